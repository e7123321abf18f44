/*
 * Builds a plugged device, a host object opened on it and a camera, then lends the camera to a
 * device record on request. Ownership moves from owned_ to the record, and record_ remembers which
 * one to clear.
 */
#include "support/attached_camera.h"

#include "sdk/device_table.h"

namespace zv::test {

AttachedCamera::AttachedCamera(TestCameraProfile profile, std::unique_ptr<sim::CameraModel> model,
                               uint16_t product_id)
    : device(sim::SimDevice::create(sim::DeviceSpec::vendor_kit(product_id))),
      owned_(std::make_unique<TestCamera>(std::move(profile))) {
  camera = owned_.get();
  if (model) device->set_model(std::move(model));
  device->plug();
  host = std::make_unique<CCyUSBDevice>();
  host->Open(0);
  handle = HandleOfCyDevice(host.get());
  camera->usbtype = ZORVEX_USBTYPE_CYUSB;
}

// The port stops before its camera is deleted, and the host object goes before the bus is emptied.
AttachedCamera::~AttachedCamera() {
  if (record_ >= 0) {
    cydev[record_].port.stop();
    ResetCyDev(static_cast<uint32_t>(record_));  // deletes the record's camera
  }
  owned_.reset();
  host.reset();
  usb::UsbBus::instance().detach_all();
}

void AttachedCamera::put_in_record(uint32_t index) {
  CyDev& d = cydev[index];
  d.handle = handle;
  d.vid = host->VendorID;
  d.pid = host->ProductID;
  d.port.set_usb_driver(ZORVEX_USBTYPE_WINUSB);  // the reader thread reads only the vendor kit's ring
  d.port.set_ids(d.vid, d.pid);
  // The camera is attached first because the next call moves it out of owned_.
  owned_->attach({&d.port, d.vid, d.pid, &d.autoExposure});
  SetRecordCamera(index, std::move(owned_));
  record_ = static_cast<int32_t>(index);
}

void AttachedCamera::set_camera(std::unique_ptr<ZORBASE> replacement) {
  owned_ = std::move(replacement);
  camera = owned_.get();
}

}  // namespace zv::test
