/*
 * Names the plug-in and builds one camera driver per factory call, passing it the host's services;
 * both functions return 0, so a failed allocation shows only as a null *out.
 */
#include "x2/plugin_entry.h"

#include <new>

#include "x2/x2camera.h"

int sbPlugInName2(BasicStringInterface* name) {
  if (name != nullptr) name->assign("ZORVEXX2Plugin");
  return 0;
}

int sbPlugInFactory2(const char* selection, const int& instanceIndex, SerXInterface* serX,
                     TheSkyXFacadeForDriversInterface* facade, SleeperInterface* sleeper, BasicIniUtilInterface* ini,
                     LoggerInterface* logger, MutexInterface* mutex, TickCountInterface* tickCount, void** out) {
  // With nothrow, running out of memory gives null rather than an exception crossing the C
  // interface.
  auto* camera = new (std::nothrow) X2Camera(selection, instanceIndex, serX, facade, sleeper, ini, logger, mutex,
                                             tickCount);
  // The host casts back to the primary interface, whatever the object's layout.
  if (out != nullptr) *out = camera != nullptr ? static_cast<CameraDriverInterface*>(camera) : nullptr;
  return 0;
}
