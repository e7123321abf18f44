// A camera on a simulated vendor-kit device: the camera's transfers cross the real USB layer and
// land in the device's handlers and request trace. The camera is a TestCamera unless the test
// puts another model in its place before put_in_record.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/usb/cyapi.h"
#include "sim/camera_model.h"
#include "sim/sim_device.h"
#include "support/test_camera.h"

namespace zv::test {

class AttachedCamera {
 public:
  // `model`, when given, answers for the camera (the device owns it).
  explicit AttachedCamera(TestCameraProfile profile = full_profile(), std::unique_ptr<sim::CameraModel> model = nullptr,
                          uint16_t product_id = 0xC179);
  ~AttachedCamera();
  AttachedCamera(const AttachedCamera&) = delete;
  AttachedCamera& operator=(const AttachedCamera&) = delete;

  // Puts the camera into device record `index`, which owns it from then on, as an open camera
  // would stand there; its reader thread has nothing to read and ends at once. Cleared again by
  // the destructor.
  void put_in_record(uint32_t index);
  // Replaces the camera not yet put in a record.
  void set_camera(std::unique_ptr<ZORBASE> replacement);

  std::shared_ptr<sim::SimDevice> device;
  std::unique_ptr<CCyUSBDevice> host;
  ZORBASE* camera = nullptr;  // ours until put in a record, then the record's
  uint64_t handle = 0;

  // The camera as the TestCamera it is by default.
  TestCamera& test_camera() const { return dynamic_cast<TestCamera&>(*camera); }

 private:
  std::unique_ptr<ZORBASE> owned_;
  int32_t record_ = -1;
};

}  // namespace zv::test
