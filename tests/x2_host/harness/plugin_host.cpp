/*
 * Plays the host's side of a driver's life. Creating a driver builds its fake services on a probe,
 * calls the plug-in's factory and queries the optional interfaces; destroying it deletes the
 * camera but keeps the record and its probe, so a test can still check what happened to the
 * services.
 */
#include "plugin_host.h"

#include <gtest/gtest.h>

namespace zv::test {
namespace {

template <typename Interface>
Interface* query(CameraDriverInterface& camera, const char* name) {
  void* out = nullptr;
  EXPECT_EQ(camera.queryAbstraction(name, &out), 0) << name;
  EXPECT_NE(out, nullptr) << name;
  // A cast from void* adjusts nothing, so the plug-in must have stored a pointer to exactly this
  // interface.
  return static_cast<Interface*>(out);
}

}  // namespace

PluginHost::~PluginHost() {
  for (const auto& driver : drivers_)
    if (driver->camera != nullptr) destroy(*driver);
  // Must follow the deletes above, since a driver's destructor still runs plug-in code.
  if (entries_.quit != nullptr) entries_.quit();
}

std::string PluginHost::plugin_name() const {
  FakeString name;
  EXPECT_EQ(entries_.name(&name), 0);
  return name.text;
}

HostDriver& PluginHost::create(int instance) {
  auto driver = std::make_unique<HostDriver>();
  const FakeServices s = make_fake_services(*driver->probe);
  void* out = nullptr;
  EXPECT_EQ(entries_.factory("", instance, s.serx, s.facade, s.sleeper, s.ini, s.logger, s.mutex, s.tick_count, &out),
            0);
  driver->camera = static_cast<CameraDriverInterface*>(out);
  if (driver->camera != nullptr) {
    CameraDriverInterface& camera = *driver->camera;
    driver->settings = query<ModalSettingsDialogInterface>(camera, x2::kModalSettingsDialogInterfaceName);
    driver->subframe = query<SubframeInterface>(camera, x2::kSubframeInterfaceName);
    driver->wheel = query<FilterWheelMoveToInterface>(camera, x2::kFilterWheelMoveToInterfaceName);
    driver->extended = query<ExtendedCameraInterface>(camera, x2::kExtendedCameraInterfaceName);
  }
  // The vector holds pointers, so references returned earlier stay valid when it grows.
  drivers_.push_back(std::move(driver));
  return *drivers_.back();
}

void PluginHost::destroy(HostDriver& driver) {
  delete driver.camera;
  // Null marks the driver as deleted, and the destructor then skips it.
  driver.camera = nullptr;
  driver.settings = nullptr;
  driver.subframe = nullptr;
  driver.wheel = nullptr;
  driver.extended = nullptr;
}

void expect_services_deleted_once(const HostProbe& probe) {
  for (Service s : kServices) EXPECT_EQ(probe.deletions(s), 1) << service_name(s);
  EXPECT_TRUE(probe.mutex_faults().empty());
  const LockCounts locks = probe.lock_counts();
  EXPECT_EQ(locks.locks, locks.unlocks);
}

}  // namespace zv::test
