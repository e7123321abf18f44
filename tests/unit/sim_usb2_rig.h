// A host's view of the simulated USB2 CMOS camera: raw vendor requests and bulk reads written
// from the byte layouts, nothing of the library's encoders.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string_view>
#include <vector>

#include "sim/series_framing.h"
#include "sim/usb2_cmos_model.h"
#include "sim_usb3_rig.h"

namespace zv::test {

inline const std::vector<uint8_t> kUsb2Marker = {0xAA, 0x11, 0xCC, 0xEE};

class SimUsb2 : public SimUsb3 {
 protected:
  static constexpr uint8_t kUsb2BulkIn = 0x82;

  // Plugs the camera of that name; reads go to its bulk-in endpoint.
  sim::Usb2CmosModel& attach(std::string_view name) {
    usb::set_wait_ceiling_ms(5000);
    device_ = sim::make_usb2_camera(name);
    EXPECT_NE(device_, nullptr) << name;
    bulk_in_ = kUsb2BulkIn;
    device_->plug();
    return static_cast<sim::Usb2CmosModel&>(*device_->model());
  }
  // One sensor register as the bridge takes it: the value most significant byte first.
  void write_reg(uint16_t reg, uint16_t value) {
    ASSERT_EQ(out(0xBB, 0, reg, {static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value & 0xFF)}),
              usb::Status::Ok);
  }
  uint16_t read_reg(uint16_t reg) {
    const auto b = in(0xB7, 0, reg, 2);
    return b.size() == 2 ? static_cast<uint16_t>(b[0] << 8 | b[1]) : 0xFFFF;
  }
  // The register-9 window: first row and column, then the size.
  void window(uint16_t column, uint16_t row, uint16_t width, uint16_t height) {
    write_reg(0x01, row);
    write_reg(0x02, column);
    write_reg(0x03, height - 1);
    write_reg(0x04, width - 1);
  }
  void start_stream() { ASSERT_EQ(out(0xB3, 0, 0, {100}), usb::Status::Ok); }

  // The transfers of one streamed frame, up to the one that ends in the marker and the
  // temperature byte. `transfers` gets the size of each.
  std::vector<uint8_t> read_frame(std::vector<size_t>* transfers = nullptr) {
    std::vector<uint8_t> frame;
    for (int i = 0; i < 64; ++i) {
      const auto t = read(sim::kStreamTransferBytes, 2000);
      if (t.empty()) break;
      if (transfers != nullptr) transfers->push_back(t.size());
      frame.insert(frame.end(), t.begin(), t.end());
      if (t.size() >= 5 && std::equal(kUsb2Marker.begin(), kUsb2Marker.end(), t.end() - 5)) break;
    }
    return frame;
  }
};

// Splits a streamed frame into its image and its end block, checking the marker and the
// temperature byte.
inline std::vector<uint8_t> image_of(const std::vector<uint8_t>& frame, int8_t temperature = 25) {
  if (frame.size() < 5) {
    ADD_FAILURE() << "no end block";
    return {};
  }
  EXPECT_TRUE(std::equal(kUsb2Marker.begin(), kUsb2Marker.end(), frame.end() - 5));
  EXPECT_EQ(static_cast<int8_t>(frame.back()), temperature);
  return {frame.begin(), frame.end() - 5};
}

// The image a window sends, from the sensor's pattern: 8-bit samples, or 12-bit samples as
// [v >> 4, v & 0x0F].
inline std::vector<uint8_t> usb2_image(const sim::Usb2CmosModel& cam, const sim::Usb2Window& w, unsigned bits,
                                       uint64_t frame) {
  std::vector<uint8_t> bytes;
  for (uint32_t y = w.row; y < w.row + w.height; ++y)
    for (uint32_t x = w.column; x < w.column + w.width; ++x) {
      if (bits == 8) {
        bytes.push_back(cam.sample8(x, y, frame));
        continue;
      }
      const uint16_t v = cam.sample12(x, y, frame);
      bytes.push_back(static_cast<uint8_t>(v >> 4));
      bytes.push_back(static_cast<uint8_t>(v & 0x0F));
    }
  return bytes;
}

}  // namespace zv::test
