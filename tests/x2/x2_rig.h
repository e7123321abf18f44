// The plug-in's test fixture: drivers made through the factory with fake host services, the
// recording mock behind them and a performance counter the test sets.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "platform/win32/hooks.h"
#include "tests/x2/fake_host.h"
#include "tests/x2/mock_api.h"
#include "x2/plugin_entry.h"
#include "x2/x2camera.h"

namespace zv::test {

class X2Test : public ::testing::Test {
 protected:
  static constexpr uint64_t kHandle = 7;

  void SetUp() override {
    platform::set_performance_counter_source([this] { return counter.load(); });
  }

  void TearDown() override {
    for (X2Camera* driver : drivers_) delete driver;
    drivers_.clear();
    platform::set_performance_counter_source(nullptr);
  }

  // A driver from the factory, as the host makes one; deleted at the end of the test.
  X2Camera& make_driver(int instance = 0, unsigned services = kAllServices) {
    const FakeServices s = make_fake_services(probe, services);
    void* out = nullptr;
    EXPECT_EQ(sbPlugInFactory2("ZORVEX", instance, s.serx, s.facade, s.sleeper, s.ini, s.logger, s.mutex,
                               s.tick_count, &out),
              0);
    auto* driver = static_cast<X2Camera*>(static_cast<CameraDriverInterface*>(out));
    drivers_.push_back(driver);
    return *driver;
  }

  // Deletes a driver before the end of the test.
  void destroy(X2Camera& driver) {
    std::erase(drivers_, &driver);
    delete static_cast<CameraDriverInterface*>(&driver);
  }

  // Chooses the camera at list index `index` in the settings dialog and presses OK.
  void choose_in_dialog(X2Camera& driver, int index = 0, DialogUser also = {}) {
    probe.queue_dialog({.press_ok = true, .user = [index, also](DialogSession& session) {
                          session.control("comboBoxCamera").current_index = index;
                          if (also) also(session);
                        }});
    ASSERT_EQ(driver.execModalSettingsDialog(), 0);
  }

  // The driver chooses the first camera and links to it; the mock's calls start afresh.
  X2Camera& linked_driver(unsigned services = kAllServices) {
    X2Camera& driver = make_driver(0, services);
    choose_in_dialog(driver);
    int found_camera = 0, found_wheel = 0;
    EXPECT_EQ(driver.CCEstablishLink(0, 0, 0, found_camera, 0, found_wheel), 0);
    api.clear_calls();
    return driver;
  }

  int link(X2Camera& driver) {
    int found_camera = 0, found_wheel = 0;
    return driver.CCEstablishLink(0, 0, 0, found_camera, 0, found_wheel);
  }

  HostProbe probe;
  MockApi& api = mock_api();
  std::atomic<LONGLONG> counter{1000000};  // the performance counter; ticks of 1 us

 private:
  std::vector<X2Camera*> drivers_;
};

}  // namespace zv::test
