/*
 * Takes one simulated camera from plug to close and computes the images it ought to deliver. Open
 * has to come first, since it sets the device, the slot 0 camera and the handle that the accessors
 * and frame readers use. Each reader fills its buffer with a known byte beforehand, so a write
 * past the image shows. The pattern helpers use the sensor model alone: frame_of8 recovers a frame
 * number from one sample, and the region functions rebuild that frame's image.
 */
#include "e2e/usb2_rig.h"

#include <chrono>

#include "sdk/device_table.h"
#include "sdk/library_lifecycle.h"
#include "support/wait_until.h"
#include "zorvex.h"

namespace zv::test {

SensorOrigin usb2_sensor_origin(const std::string& model) {
  if (model == "WREN") return {16, 8};
  if (model == "FINCH_C") return {28, 20};
  return {16, 54};  // SISKIN_C, SISKIN_M
}

void Usb2Camera::TearDown() {
  if (handle_ != 0) CloseZORVEX(handle_);
  rig_.reset();
  ClockTest::TearDown();
}

void Usb2Camera::Open(const std::string& name, double scale) {
  set_scale(scale);
  name_ = name;
  for (uint32_t i = 0; i < kDeviceRecords; ++i) ResetCyDev(i);
  rig_ = std::make_unique<ScanRig>();
  device_ = rig_->plug(sim::make_usb2_camera(name));
  ASSERT_NE(device_, nullptr);
  handle_ = open_only_camera(ScanZORVEXInside);
  ASSERT_NE(handle_, 0u);
  // camera() casts this same slot by reference, which would throw on another type; here the
  // mismatch fails the test instead.
  ASSERT_NE(dynamic_cast<WRENBASE*>(cydev[0].camera.get()), nullptr);
}

WRENBASE& Usb2Camera::camera() const { return dynamic_cast<WRENBASE&>(*cydev[0].camera); }
sim::Usb2CmosModel& Usb2Camera::model() const { return static_cast<sim::Usb2CmosModel&>(*device_->model()); }

Usb2Frame Usb2Camera::Single(const std::function<void()>& after_begin) {
  Usb2Frame f;
  f.bytes.assign(GetZORVEXMemLength(handle_), Usb2Frame::kFill);
  const uint32_t begun = ExpZORVEXSingleFrame(handle_);
  // Either code leads on to the read; any other is returned as the result with all sizes still
  // zero.
  if (begun != ZORVEX_SUCCESS && begun != ZORVEX_READ_DIRECTLY) {
    f.result = begun;
    return f;
  }
  if (after_begin) after_begin();
  f.result = GetZORVEXSingleFrame(handle_, &f.w, &f.h, &f.bpp, &f.channels, f.bytes.data());
  return f;
}

Usb2Frame Usb2Camera::Live() {
  Usb2Frame f;
  f.bytes.assign(GetZORVEXMemLength(handle_), Usb2Frame::kFill);
  // The wait's own outcome is dropped: after a timeout f.result holds the last failure code.
  zv::test::wait_until([&] {
    f.result = GetZORVEXLiveFrame(handle_, &f.w, &f.h, &f.bpp, &f.channels, f.bytes.data());
    return f.result == ZORVEX_SUCCESS;
  });
  return f;
}

std::optional<uint64_t> frame_of8(const sim::Usb2CmosModel& model, uint32_t column, uint32_t row, uint8_t value) {
  // The lowest match wins, so frame 300 comes back as 44.
  for (uint64_t n = 0; n < 256; ++n)
    if (model.sample8(column, row, n) == value) return n;
  return std::nullopt;
}

std::vector<uint8_t> region8(const sim::Usb2CmosModel& model, uint32_t column, uint32_t row, uint32_t w, uint32_t h,
                             uint64_t frame) {
  std::vector<uint8_t> out;
  out.reserve(size_t{w} * h);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) out.push_back(model.sample8(column + x, row + y, frame));
  return out;
}

std::vector<uint8_t> region12_left(const sim::Usb2CmosModel& model, uint32_t column, uint32_t row, uint32_t w,
                                   uint32_t h, uint64_t frame) {
  std::vector<uint8_t> out;
  out.reserve(size_t{w} * h * 2);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      // Sample 0xABC becomes 0xABC0, stored as C0 then AB.
      const auto v = static_cast<uint16_t>(model.sample12(column + x, row + y, frame) << 4);
      out.push_back(static_cast<uint8_t>(v & 0xFF));
      out.push_back(static_cast<uint8_t>(v >> 8));
    }
  return out;
}

std::vector<uint8_t> widened(const std::vector<uint8_t>& samples8) {
  std::vector<uint8_t> out;
  out.reserve(samples8.size() * 2);
  for (uint8_t s : samples8) {
    // Sample 0x7F is stored as 00 7F, the word 0x7F00.
    out.push_back(0);
    out.push_back(s);
  }
  return out;
}

}  // namespace zv::test
