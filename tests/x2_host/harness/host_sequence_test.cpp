// The planetarium host's session with the plug-in, played through dlopen and dlsym only, against
// two simulated cooled cameras: dialog, link, a binned subframe read pixel-exact into the host's
// buffer, temperature, guide relays, filter wheel, disconnect and delete.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "host_sequence.h"
#include "support/wait_until.h"

namespace zv::test {
namespace {

TEST_F(HostSequence, TheHostDrivesTwoCamerasThroughThePlugIn) {
  EXPECT_EQ(host_->plugin_name(), "ZORVEXX2Plugin");
  HostDriver& imager = host_->create(0);
  HostDriver& guider = host_->create(1);
  ASSERT_NE(imager.camera, nullptr);
  ASSERT_NE(guider.camera, nullptr);

  const auto imager_dialog = settings_dialog(imager, 0, 20);
  EXPECT_EQ(imager_dialog->control("label_3").text, "Setting - CCD/CMOS Imager");
  const std::vector<std::string> items = imager_dialog->control("comboBoxCamera").items;
  ASSERT_EQ(items.size(), 2u);
  EXPECT_NE(items[0], items[1]);
  for (const std::string& item : items) EXPECT_TRUE(item == id_of(kFirst) || item == id_of(kSecond)) << item;
  const std::string first = items[0];
  const char* const first_serial = first == id_of(kFirst) ? kFirst : kSecond;
  const char* const second_serial = first_serial == kFirst ? kSecond : kFirst;
  EXPECT_EQ(imager.probe->ini_get(first, "Selected Device"), first);
  EXPECT_EQ(imager.probe->ini_get(first, "Gain"), "20");
  for (const char* key : {"Offset", "Read Mode", "Rotate"}) EXPECT_TRUE(imager.probe->ini_has(first, key)) << key;

  const auto guider_dialog = settings_dialog(guider, 1, 30);
  EXPECT_EQ(guider_dialog->control("label_3").text, "Setting - Guide Camera");

  link(imager, first_serial);
  link(guider, second_serial);
  // The camera's firmware date (year 20, month 3, day 27) as the library packs it.
  ASSERT_EQ(controls_.set_firmware_date(first_serial, 20, 3, 27), 0);
  FakeString firmware;
  EXPECT_EQ(imager.camera->deviceInfoFirmwareVersion(firmware), 0);
  EXPECT_EQ(firmware.text, "4-3-27");
  expose_and_read(imager, first_serial);
  regulate_and_query(imager, first_serial);
  pulse_relays(imager, first_serial);
  move_wheel(imager, first_serial);
  disconnect(imager, first_serial);
  delete_drivers(imager, guider);
}

// A camera that rounds the window up returns 104 x 100 for a 101 x 99 subframe: the host gets the
// subframe, cut from the top left of the larger frame, pixel for pixel.
TEST_F(HostSequence, ASubframeTheCameraRoundsUpIsCutFromTheLargerFrame) {
  HostDriver& imager = host_->create(0);
  ASSERT_NE(imager.camera, nullptr);
  const std::string first = settings_dialog(imager, 0, 20)->control("comboBoxCamera").items.at(0);
  const char* const serial = first == id_of(kFirst) ? kFirst : kSecond;
  link(imager, serial);
  expose_and_read(imager, serial, 101, 99);
  disconnect(imager, serial);
  host_->destroy(imager);
}

// An exposure of two minutes as the host takes one: started, polled until the plug-in calls it
// complete, read out. The camera sends a frame an exposure, so the frame the library waits for
// comes up to two exposures after the start.
TEST_F(HostSequence, ALongExposureComesThroughThePlugIn) {
  constexpr double kSeconds = 120;
  HostDriver& imager = host_->create(0);
  ASSERT_NE(imager.camera, nullptr);
  const std::string first = settings_dialog(imager, 0, 20)->control("comboBoxCamera").items.at(0);
  const char* const serial = first == id_of(kFirst) ? kFirst : kSecond;
  controls_.set_clock_scale(100);  // two minutes in 1.2 s
  ASSERT_EQ(controls_.set_frame_interval(serial, kSeconds * 1000), 0);
  link(imager, serial);
  expose_and_read(imager, serial, kWidth, kHeight, kSeconds);
  disconnect(imager, serial);
  host_->destroy(imager);
}

// The library has a class of its own for the product the simulated cameras answer as; the camera
// the plug-in links is the module's test camera all the same, as the module asked before the start.
TEST_F(HostSequence, TheLinkedCameraIsTheModulesTestCamera) {
  HostDriver& imager = host_->create(0);
  ASSERT_NE(imager.camera, nullptr);
  const std::string first = settings_dialog(imager, 0, 20)->control("comboBoxCamera").items.at(0);
  EXPECT_EQ(first.rfind(controls_.id_prefix(), 0), 0u) << first;
  const char* const serial = first == id_of(kFirst) ? kFirst : kSecond;
  link(imager, serial);
  const std::string lines = log();
  EXPECT_NE(lines.find("|KITECOOLX2TEST|"), std::string::npos);
  EXPECT_EQ(lines.find("|PINE|"), std::string::npos);
  disconnect(imager, serial);
  host_->destroy(imager);
}

// The library finds cameras plugged or unplugged after its start on its hot-plug check; each
// dialog the host opens lists them as they are then.
TEST_F(HostSequence, ACameraPluggedOrUnpluggedBetweenDialogsIsListedOrNotInTheNext) {
  HostDriver& imager = host_->create(0);
  ASSERT_NE(imager.camera, nullptr);
  const auto listed = [&] { return settings_dialog(imager, -1, 0)->control("comboBoxCamera").items; };
  EXPECT_EQ(listed().size(), 2u);
  constexpr const char* kThird = "0000000000000003";
  ASSERT_EQ(controls_.attach_camera(kThird), 0);
  std::vector<std::string> items;
  ASSERT_TRUE(wait_until([&] { return (items = listed()).size() == 3; }));
  EXPECT_NE(std::find(items.begin(), items.end(), id_of(kThird)), items.end());
  ASSERT_EQ(controls_.detach_camera(kThird), 0);
  ASSERT_TRUE(wait_until([&] { return (items = listed()).size() == 2; }));
  EXPECT_EQ(std::find(items.begin(), items.end(), id_of(kThird)), items.end());
}

// Exposures and readouts on one thread, temperature polls on a second, the settings dialog's
// timer on a third, as a host's threads come in.
TEST_F(HostSequence, ExposureTemperatureAndDialogTimerComeFromThreeThreads) {
  HostDriver& imager = host_->create(0);
  HostDriver& guider = host_->create(1);
  ASSERT_NE(imager.camera, nullptr);
  ASSERT_NE(guider.camera, nullptr);
  const std::string first = settings_dialog(imager, 0, 20)->control("comboBoxCamera").items.at(0);
  const char* const first_serial = first == id_of(kFirst) ? kFirst : kSecond;
  const char* const second_serial = first_serial == kFirst ? kSecond : kFirst;
  settings_dialog(guider, 1, 30);
  link(imager, first_serial);
  link(guider, second_serial);
  regulate_and_query(imager, first_serial);

  std::atomic<bool> exposing{true};
  std::thread temperature([&] {
    while (exposing) {
      query_temperature(imager);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));  // the host's polling period
    }
  });
  std::thread dialog([&] {
    // The dialog stays open, its timer running, until the exposures end; then the user cancels.
    DialogScript script;
    script.user = [&](DialogSession& session) {
      while (exposing) {
        session.timer();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));  // the timer's period
      }
    };
    imager.probe->queue_dialog(std::move(script));
    EXPECT_EQ(imager.settings->execModalSettingsDialog(), 0);
  });
  for (int i = 0; i < 3; ++i) expose_and_read(imager, first_serial);
  exposing = false;
  temperature.join();
  dialog.join();

  pulse_relays(imager, first_serial);
  move_wheel(imager, first_serial);
  disconnect(imager, first_serial);
  delete_drivers(imager, guider);
}

}  // namespace
}  // namespace zv::test
