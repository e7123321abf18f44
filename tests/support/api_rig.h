// Cameras on simulated devices standing in device records as a scan leaves them (known, with an
// id, not open), for tests through the exported API.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "sdk/device_table.h"
#include "support/attached_camera.h"
#include "support/recording_camera.h"

namespace zv::test {

class ApiRig {
 public:
  ApiRig() = default;
  ~ApiRig();
  ApiRig(const ApiRig&) = delete;
  ApiRig& operator=(const ApiRig&) = delete;

  // A recording camera in record `index` under `id`, counted in numdev.
  RecordingCamera& add(uint32_t index, const std::string& id, TestCameraProfile profile = full_profile(),
                       uint16_t product_id = 0xC179);
  // Any camera model in record `index` under `id`, counted in numdev.
  ZORBASE& add_camera(uint32_t index, const std::string& id, std::unique_ptr<ZORBASE> camera,
                      uint16_t product_id = 0xC179);
  uint64_t handle(uint32_t index) const { return cameras_.at(index)->handle; }
  // The device record the camera stands in.
  static CyDev& record(uint32_t index) { return cydev[index]; }
  RecordingCamera& camera(uint32_t index) const;
  // The simulated device the camera's transfers reach.
  sim::SimDevice& device(uint32_t index) const { return *cameras_.at(index)->device; }
  // Adds the camera and opens it through the API; its handle.
  uint64_t open(uint32_t index, const std::string& id, TestCameraProfile profile = full_profile());

 private:
  std::map<uint32_t, std::unique_ptr<AttachedCamera>> cameras_;
};

// A fixture with one recording camera opened through the API in record 0.
class OpenCameraTest : public ::testing::Test {
 protected:
  void SetUp() override { handle_ = rig_.open(0, "TESTCAM-OPEN"); }
  RecordingCamera& camera() { return rig_.camera(0); }
  // The calls `action` made on the camera.
  template <typename Action>
  std::vector<std::string> CallsOf(Action&& action) {
    camera().clear_calls();
    action();
    return camera().calls();
  }

  ApiRig rig_;
  uint64_t handle_ = 0;
};

}  // namespace zv::test
