// The two entry points through which the planetarium host finds the camera plug-in. The shared
// library exports them beside the API of include/zorvex.h.
#pragma once

#include "platform/x2/basic_string.h"
#include "platform/x2/host_services.h"

#if defined(_WIN32)
#define ZORVEX_X2_API extern "C" __declspec(dllexport)
#else
#define ZORVEX_X2_API extern "C" __attribute__((visibility("default")))
#endif

// Assigns the plug-in's name to *name; 0.
ZORVEX_X2_API int sbPlugInName2(BasicStringInterface* name);

// Makes one camera driver (instance 0 the imager, any other the guider) that owns the seven
// services from then on; *out receives its CameraDriverInterface*, or null when it could not be
// made. 0 in both cases.
ZORVEX_X2_API int sbPlugInFactory2(const char* selection, const int& instanceIndex, SerXInterface* serX,
                                   TheSkyXFacadeForDriversInterface* facade, SleeperInterface* sleeper,
                                   BasicIniUtilInterface* ini, LoggerInterface* logger, MutexInterface* mutex,
                                   TickCountInterface* tickCount, void** out);

// The entry points' types, for a host that resolves them by name.
using SbPlugInName2Function = int (*)(BasicStringInterface*);
using SbPlugInFactory2Function = int (*)(const char*, const int&, SerXInterface*, TheSkyXFacadeForDriversInterface*,
                                         SleeperInterface*, BasicIniUtilInterface*, LoggerInterface*,
                                         MutexInterface*, TickCountInterface*, void**);
