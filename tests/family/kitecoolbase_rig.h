// The test-only cooled model in device record 0 as a scan leaves it (known, not open), on the
// simulated USB3 camera with its firmware cooler, filter wheel and guide relays, for tests
// through the exported API. Its stream port reads the simulator's bulk stream.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "family/kitecoolbase_model.h"
#include "platform/usb/cyapi.h"
#include "sdk/device_table.h"
#include "sim/sim_device.h"
#include "sim/usb3_camera_model.h"
#include "support/usb3_test_camera.h"
#include "zorvex.h"

namespace zv::test {

class CooledCameraRig {
 public:
  static constexpr const char* kId = "KITECOOLTEST-0001";
  static constexpr uint16_t kProduct = 0x5301;

  explicit CooledCameraRig(sim::Usb3ModelProfile sim = {}) {
    const PluggedUsb3Camera plugged = plug_usb3_camera(kProduct, std::move(sim));
    device = plugged.device;
    model = plugged.model;
    host_ = std::make_unique<CCyUSBDevice>();
    host_->Open(0);

    CyDev& d = cydev[0];
    d.handle = HandleOfCyDevice(host_.get());
    d.vid = host_->VendorID;
    d.pid = host_->ProductID;
    d.usbType = ZORVEX_USBTYPE_CYUSB;
    d.port.set_usb_driver(ZORVEX_USBTYPE_CYUSB);
    d.port.set_ids(d.vid, d.pid);
    auto cam = std::make_unique<KITECOOLTEST>();
    cam->usbtype = ZORVEX_USBTYPE_CYUSB;
    cam->attach({&d.port, d.vid, d.pid});
    camera = cam.get();
    SetRecordCamera(0, std::move(cam));
    std::strncpy(d.camid, kId, sizeof d.camid - 1);
    d.status = ZORVEX_CAMERA_ADDED;
    numdev = 1;
  }
  ~CooledCameraRig() {
    cydev[0].port.stop();
    cydev[0].port.release(true);
    ResetCyDev(0);  // deletes the camera
    numdev = 0;
    host_.reset();
    usb::UsbBus::instance().detach_all();
  }
  CooledCameraRig(const CooledCameraRig&) = delete;
  CooledCameraRig& operator=(const CooledCameraRig&) = delete;

  // Opens and initialises the camera through the API; its handle.
  uint64_t open_and_init() {
    const uint64_t handle = OpenZORVEX(kId);
    EXPECT_NE(handle, 0u);
    EXPECT_EQ(InitZORVEX(handle), ZORVEX_SUCCESS);
    return handle;
  }
  // The data of each control transfer of the request, in order.
  std::vector<std::vector<uint8_t>> sent(uint8_t request) const {
    std::vector<std::vector<uint8_t>> out;
    for (const sim::TraceEntry& e : device->trace().controls(request)) out.push_back(e.data);
    return out;
  }

  std::shared_ptr<sim::SimDevice> device;
  sim::Usb3CameraModel* model = nullptr;  // owned by the device
  KITECOOLTEST* camera = nullptr;         // owned by the record

 private:
  std::unique_ptr<CCyUSBDevice> host_;
};

}  // namespace zv::test
