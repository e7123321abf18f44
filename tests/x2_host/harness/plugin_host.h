// The planetarium host as a test plays it: drivers made through the plug-in's factory, each with
// its own fake services and a probe that outlives them, and its optional interfaces found
// through queryAbstraction.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "loaded_module.h"
#include "platform/x2/camera_driver.h"
#include "platform/x2/camera_extensions.h"
#include "platform/x2/gui.h"
#include "tests/x2/fake_host.h"

namespace zv::test {

// One driver object and what the host keeps beside it.
struct HostDriver {
  std::unique_ptr<HostProbe> probe = std::make_unique<HostProbe>();
  CameraDriverInterface* camera = nullptr;
  ModalSettingsDialogInterface* settings = nullptr;
  SubframeInterface* subframe = nullptr;
  FilterWheelMoveToInterface* wheel = nullptr;
  ExtendedCameraInterface* extended = nullptr;
};

class PluginHost {
 public:
  explicit PluginHost(PluginEntries entries) : entries_(entries) {}
  // Deletes the drivers left, then stops the library's threads.
  ~PluginHost();
  PluginHost(const PluginHost&) = delete;
  PluginHost& operator=(const PluginHost&) = delete;

  std::string plugin_name() const;
  // sbPlugInFactory2 for the instance (0 the imager, 1 the guider), then the optional interfaces.
  HostDriver& create(int instance);
  // Deletes the driver through its primary interface, as the host does.
  void destroy(HostDriver& driver);

 private:
  PluginEntries entries_;
  std::vector<std::unique_ptr<HostDriver>> drivers_;
};

// After the driver's delete: each of its services was deleted exactly once, and its mutex was
// locked and unlocked in balance, never re-entered.
void expect_services_deleted_once(const HostProbe& probe);

inline constexpr Service kServices[] = {kSerXService,  kFacadeService, kSleeperService, kIniService,
                                        kLoggerService, kMutexService,  kTickCountService};

}  // namespace zv::test
