// What the host's threads reach at once: the dialog's timer rewriting the selection and options
// and rescanning the shared list, while another thread exposes and polls the temperature and a
// third makes and deletes a second driver. Meant for ThreadSanitizer.
#include <thread>

#include "tests/x2/x2_rig.h"

namespace zv::test {
namespace {

TEST_F(X2Test, DialogExposureAndASecondDriverAtOnce) {
  api.script.ids = {"KITE-1", "KITE-2"};
  api.script.scan_result = 2;
  api.script.available[CONTROL_COOLER] = 0;
  api.script.gain_ranges = {{"KITE-1", {0, 729, 1}}, {"KITE-2", {0, 400, 1}}};
  api.script.read_modes = {{"KITE-1", {"Standard", "Fast"}}, {"KITE-2", {"Standard"}}};
  X2Camera& driver = linked_driver();
  ASSERT_EQ(driver.CCRegulateTemp(true, -10), 0);

  std::thread exposures([&] {
    for (int i = 0; i < 200; ++i) {
      double t = 0, p = 0, s = 0;
      bool enabled = false, complete = false;
      unsigned status = 0;
      FakeString name;
      EXPECT_EQ(driver.CCStartExposure(0, 0, 0.001 * (i % 3), true, 1, 0, 0), 0);
      EXPECT_EQ(driver.CCQueryTemperature(t, p, nullptr, 0, enabled, s), 0);
      driver.CCIsExposureComplete(0, 0, complete, status);
      driver.deviceInfoNameLong(name);
    }
  });
  std::thread second_driver([&] {
    for (int i = 0; i < 20; ++i) {
      const FakeServices s = make_fake_services(probe);
      void* out = nullptr;
      sbPlugInFactory2("ZORVEX", 1, s.serx, s.facade, s.sleeper, s.ini, s.logger, s.mutex, s.tick_count, &out);
      auto* other = static_cast<CameraDriverInterface*>(out);
      FakeString detail;
      other->driverInfoDetailedInfo(detail);
      EXPECT_EQ(detail.text, "V20200203_0\n");
      delete other;
    }
  });
  probe.queue_dialog({.press_ok = true, .user = [](DialogSession& s) {
                        for (int i = 0; i < 100; ++i) {
                          s.control("comboBoxCamera").current_index = i % 2;
                          s.timer();
                        }
                      }});
  EXPECT_EQ(driver.execModalSettingsDialog(), 0);
  exposures.join();
  second_driver.join();
  EXPECT_EQ(probe.mutex_faults(), std::vector<std::string>{});
}

}  // namespace
}  // namespace zv::test
