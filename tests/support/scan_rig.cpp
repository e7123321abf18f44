/*
 * Plugs simulated devices for scan tests and takes a camera from scan to initialised handle. The
 * rig shares ownership of each device it plugs, and its destructor releases the device records
 * before unplugging them. open_only_camera works on the library's global table, so the device has
 * to be plugged before it is called.
 */
#include "support/scan_rig.h"

#include <gtest/gtest.h>

#include "platform/usb/usb_backend.h"
#include "sdk/device_table.h"
#include "sdk/discovery.h"
#include "zorvex.h"

namespace zv::test {

ScanRig::ScanRig() = default;

ScanRig::~ScanRig() {
  // A record counts as in use if it has either a handle or a camera. Releasing comes before the
  // unplugging below, so cameras are let go while their devices are still attached.
  for (uint32_t i = 0; i < kDeviceRecords; ++i)
    if (cydev[i].handle != 0 || cydev[i].camera != nullptr) ReleaseZORVEXResourceOne(static_cast<int32_t>(i));
  numdev = 0;
  for (auto& device : devices_) device->unplug();
}

std::shared_ptr<sim::SimDevice> ScanRig::vendor_kit(uint16_t pid, const Serial& serial, uint16_t seriesAddress,
                                                    uint8_t series, uint8_t colour) {
  auto device = sim::SimDevice::create(sim::DeviceSpec::vendor_kit(pid, serial));
  // At 16 the series bytes are the first serial bytes: keep what the serial says there.
  if (seriesAddress != 16 || series != 0 || colour != 0) device->set_series_block(seriesAddress, series, colour);
  // Plugged only after the series block is set, so a scan cannot find the device without it.
  device->plug();
  devices_.push_back(device);
  return device;
}

std::shared_ptr<sim::SimDevice> ScanRig::winusb(const std::string& code) {
  // The GUID pointer is dereferenced unchecked, so code must be one that GetWINUSBGuid knows.
  return plug(sim::SimDevice::create(sim::DeviceSpec::winusb(code, *GetWINUSBGuid(code.c_str()))));
}

std::shared_ptr<sim::SimDevice> ScanRig::plug(std::shared_ptr<sim::SimDevice> device) {
  device->plug();
  devices_.push_back(device);
  return device;
}

uint64_t open_only_camera(uint32_t (*scan)(), std::optional<uint8_t> stream_mode) {
  const uint32_t found = scan();
  EXPECT_EQ(found, 1u);
  char id[64] = {};
  // With a count other than 1 the id is not asked for; the error value then keeps OpenZORVEX from
  // running on an empty id.
  const uint32_t got_id = found == 1 ? GetZORVEXId(0, id) : ZORVEX_ERROR;
  EXPECT_EQ(got_id, ZORVEX_SUCCESS);
  const uint64_t handle = got_id == ZORVEX_SUCCESS ? OpenZORVEX(id) : 0;
  EXPECT_NE(handle, 0u) << id;
  if (handle == 0) return 0;
  // The stream mode, when given, is set between open and InitZORVEX. On failure here or in the
  // init, 0 is returned and the opened camera is left to the rig's destructor.
  if (stream_mode) {
    const uint32_t mode = SetZORVEXStreamMode(handle, *stream_mode);
    EXPECT_EQ(mode, ZORVEX_SUCCESS);
    if (mode != ZORVEX_SUCCESS) return 0;
  }
  const uint32_t init = InitZORVEX(handle);
  EXPECT_EQ(init, ZORVEX_SUCCESS);
  return init == ZORVEX_SUCCESS ? handle : 0;
}

}  // namespace zv::test
