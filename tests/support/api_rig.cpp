/*
 * Fills device records with cameras for API tests and empties them again. The map keeps each
 * simulated device alive while the record owns the camera model placed in it.
 */
#include "support/api_rig.h"

#include <cstring>

#include "sdk/device_table.h"

namespace zv::test {

ApiRig::~ApiRig() {
  for (auto& [index, attached] : cameras_) {
    // The reader was bound to the device object that goes with the camera.
    cydev[index].port.release(true);
  }
  // Destroying one entry detaches every device from the bus, so all ports are released before
  // this.
  cameras_.clear();
  numdev = 0;
}

RecordingCamera& ApiRig::add(uint32_t index, const std::string& id, TestCameraProfile profile, uint16_t product_id) {
  add_camera(index, id, std::make_unique<RecordingCamera>(std::move(profile)), product_id);
  return camera(index);
}

ZORBASE& ApiRig::add_camera(uint32_t index, const std::string& id, std::unique_ptr<ZORBASE> model,
                            uint16_t product_id) {
  auto attached = std::make_unique<AttachedCamera>(TestCameraProfile{}, nullptr, product_id);
  attached->set_camera(std::move(model));
  attached->camera->usbtype = ZORVEX_USBTYPE_CYUSB;
  attached->put_in_record(index);
  CyDev& d = cydev[index];
  std::strncpy(d.camid, id.c_str(), sizeof d.camid - 1);
  d.status = ZORVEX_CAMERA_ADDED;
  d.usbType = ZORVEX_USBTYPE_CYUSB;
  // Use an index once per rig: replacing an entry destroys the older one, which resets this same
  // record.
  cameras_[index] = std::move(attached);
  ++numdev;
  return *cameras_.at(index)->camera;
}

// The unchecked cast holds only for indexes filled with a RecordingCamera.
RecordingCamera& ApiRig::camera(uint32_t index) const {
  return static_cast<RecordingCamera&>(*cameras_.at(index)->camera);
}

uint64_t ApiRig::open(uint32_t index, const std::string& id, TestCameraProfile profile) {
  add(index, id, std::move(profile));
  return OpenZORVEX(id.c_str());
}

}  // namespace zv::test
