// A host's view of the simulated USB3 camera: raw vendor requests and bulk reads, nothing of the
// library's encoders.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/clock.h"
#include "sim/pattern.h"
#include "sim/sim_device.h"
#include "sim/usb3_camera_model.h"

namespace zv::test {

class SimUsb3 : public ::testing::Test {
 protected:
  static constexpr uint8_t kBulkIn = 0x81;

  void TearDown() override {
    usb::UsbBus::instance().detach_all();
    platform::set_time_scale(1);
  }
  // Plugs a camera of `product_id` with this profile.
  sim::Usb3CameraModel& attach(sim::Usb3ModelProfile profile = {}, uint16_t product_id = 0x5301) {
    usb::set_wait_ceiling_ms(5000);
    device_ = sim::SimDevice::create(sim::Usb3CameraModel::device_spec(product_id));
    model_ = new sim::Usb3CameraModel(std::move(profile));
    device_->set_model(std::unique_ptr<sim::CameraModel>(model_));
    device_->plug();
    return *model_;
  }
  usb::Status out(uint8_t request, uint16_t value, uint16_t index, std::vector<uint8_t> bytes) {
    return device_->control({0x40, request, value, index, static_cast<uint16_t>(bytes.size())}, bytes.data(), 1000)
        .status;
  }
  std::vector<uint8_t> in(uint8_t request, uint16_t value, uint16_t index, uint16_t length,
                          usb::Status expect = usb::Status::Ok) {
    std::vector<uint8_t> data(length, 0xEE);
    const auto r = device_->control({0xC0, request, value, index, length}, data.data(), 1000);
    EXPECT_EQ(r.status, expect);
    data.resize(r.transferred);
    return data;
  }
  // A register write as the host sends it: the value in wValue, a data byte that means nothing.
  void fpga(uint8_t reg, uint8_t value) { ASSERT_EQ(out(0xB9, value, reg, {0x5A}), usb::Status::Ok); }
  std::vector<uint8_t> read(size_t length, uint32_t timeout_ms = 1000, usb::Status expect = usb::Status::Ok) {
    std::vector<uint8_t> data(length);
    const auto r = device_->read_pipe(bulk_in_, data.data(), length, timeout_ms);
    EXPECT_EQ(r.status, expect);
    data.resize(r.transferred);
    return data;
  }
  // Reads `total` bytes in pieces.
  std::vector<uint8_t> read_bytes(size_t total, size_t piece = sim::DdrMemory::kPacketBytes) {
    std::vector<uint8_t> bytes;
    while (bytes.size() < total) {
      const auto p = read(std::min(piece, total - bytes.size()));
      if (p.empty()) break;
      bytes.insert(bytes.end(), p.begin(), p.end());
    }
    return bytes;
  }
  // The DDR fill level in its 3-byte form.
  uint32_t level3() {
    const auto b = in(0xBC, 0, 4, 3);
    return b.size() == 3 ? (uint32_t{b[0]} << 16) | (uint32_t{b[1]} << 8) | b[2] : 0;
  }

  std::shared_ptr<sim::SimDevice> device_;
  uint8_t bulk_in_ = kBulkIn;
  sim::Usb3CameraModel* model_ = nullptr;  // owned by the device
};

// An image as the camera sends it: the pattern, 16-bit samples most significant byte first, its
// first pixel at sensor position (x0, y0).
inline std::vector<uint8_t> usb3_image(uint32_t width, uint32_t height, unsigned bytes_per_pixel, uint64_t frame,
                                       uint32_t x0 = 0, uint32_t y0 = 0) {
  std::vector<uint8_t> bytes;
  bytes.reserve(size_t{width} * height * bytes_per_pixel);
  for (uint32_t y = y0; y < y0 + height; ++y)
    for (uint32_t x = x0; x < x0 + width; ++x) {
      if (bytes_per_pixel == 1) {
        bytes.push_back(sim::pattern8(x, y, frame));
        continue;
      }
      const uint16_t v = sim::pattern16(x, y, frame);
      bytes.push_back(static_cast<uint8_t>(v >> 8));
      bytes.push_back(static_cast<uint8_t>(v & 0xFF));
    }
  return bytes;
}

}  // namespace zv::test
