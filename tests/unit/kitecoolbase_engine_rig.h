// A camera on the simulated USB3 camera for the tests of the cooled base's engines: its
// firmware cooler with the thermal model and its filter wheel answer the engines' requests.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "sim/usb3_camera_model.h"
#include "support/attached_camera.h"
#include "support/clock_fixture.h"

namespace zv::test {

class CooledEngineTest : public ClockTest {
 protected:
  // Each filter-wheel question waits 100 ms for its answer.
  static constexpr double kScale = 50;

  void SetUp() override {
    set_scale(kScale);
    auto model = std::make_unique<sim::Usb3CameraModel>(profile());
    model_ = model.get();
    attached_ = std::make_unique<AttachedCamera>(full_profile(), std::move(model), 0x5301);
  }
  void TearDown() override {
    attached_.reset();
    ClockTest::TearDown();
  }
  virtual sim::Usb3ModelProfile profile() const { return {}; }

  ZORBASE& camera() { return *attached_->camera; }
  uint64_t handle() const { return attached_->handle; }
  sim::SimDevice& device() { return *attached_->device; }
  sim::Usb3CameraModel& model() { return *model_; }
  // The data of each control transfer of the request, in order.
  std::vector<std::vector<uint8_t>> sent(uint8_t request) const {
    std::vector<std::vector<uint8_t>> out;
    for (const sim::TraceEntry& e : attached_->device->trace().controls(request)) out.push_back(e.data);
    return out;
  }

 private:
  std::unique_ptr<AttachedCamera> attached_;
  sim::Usb3CameraModel* model_ = nullptr;  // owned by the device
};

}  // namespace zv::test
