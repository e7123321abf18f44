// The firmware exports: a camera waiting in its boot loader that does not take the image is a
// failure the caller hears of; the loaders of another platform do nothing.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/usb/host_controls.h"
#include "sim/sim_device.h"
#include "zorvex.h"

namespace {

constexpr uint16_t kVendor = 0x04B4;
constexpr uint16_t kWaiting = 0x00F3;

std::shared_ptr<zv::sim::SimDevice> boot_loader(uint16_t pid) {
  auto spec = zv::sim::DeviceSpec::vendor_kit(pid);
  spec.vendor_id = kVendor;
  spec.boot_loader = true;
  auto device = zv::sim::SimDevice::create(spec);
  device->plug();
  return device;
}

TEST(FirmwareDownload, FailedDownloadToAMatchingCameraIsAnError) {
  auto waiting = boot_loader(kWaiting);
  auto other = boot_loader(0x00F4);
  // No image to load: the matching camera stays in its boot loader.
  EXPECT_EQ(DownloadFX3FirmWare(kVendor, kWaiting, ""), ZORVEX_ERROR);
  EXPECT_EQ(DownloadFX3FirmWare(kVendor, kWaiting, nullptr), ZORVEX_ERROR);
  EXPECT_TRUE(waiting->firmware_downloads().empty());
  // Nothing of that id waiting: nothing failed.
  EXPECT_EQ(DownloadFX3FirmWare(kVendor, 0x1234, ""), ZORVEX_SUCCESS);
  EXPECT_EQ(DownloadFX3FirmWare(kVendor, kWaiting, "camera.img"), ZORVEX_SUCCESS);
  EXPECT_EQ(waiting->firmware_downloads(), std::vector<std::string>{"camera.img"});
  EXPECT_TRUE(other->firmware_downloads().empty());
  waiting->unplug();
  other->unplug();
  EXPECT_EQ(zv::usb::host_counters().device_objects, 0);
}

TEST(FirmwareDownload, OtherPlatformLoadersAreRefused) {
  char path[] = "camera.img";
  EXPECT_EQ(OSXInitZORVEXFirmware(path), ZORVEX_ERROR);
  EXPECT_EQ(OSXInitZORVEXFirmware(nullptr), ZORVEX_ERROR);
  EXPECT_EQ(OSXInitZORVEXFirmwareArray(), ZORVEX_ERROR);
}

}  // namespace
