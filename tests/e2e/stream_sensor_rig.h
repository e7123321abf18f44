// A stream-sensor camera of one model, found by a scan of its simulated camera and opened and
// initialised through the exports, with what its sensor was told and what it streams.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "camera/zorbase.h"
#include "sdk/library_lifecycle.h"
#include "sim/sensor_identities.h"
#include "sim/series_framing.h"
#include "sim/stream_sensor_camera.h"
#include "support/clock_fixture.h"
#include "support/frame_pattern.h"
#include "support/scan_rig.h"
#include "support/wait_until.h"
#include "zorvex.h"

namespace zv::test {

class StreamSensorRig : public ClockTest {
 protected:
  static constexpr uint64_t kFramesBack = 4096;

  void TearDown() override {
    if (handle_ != 0) CloseZORVEX(handle_);
    handle_ = 0;
    rig_.reset();
    ClockTest::TearDown();
  }

  // Plugs the model's camera, scans, opens and (unless told not to) initialises it.
  void Open(const std::string& model, bool super_speed = true, bool init = true) {
    set_scale(50);
    model_ = model;
    rig_ = std::make_unique<ScanRig>();
    device_ = rig_->plug(sim::make_stream_sensor_camera(model, super_speed));
    ASSERT_NE(device_, nullptr) << model;
    ASSERT_EQ(ScanZORVEXInside(), 1u) << model;
    char id[64] = {};
    ASSERT_EQ(GetZORVEXId(0, id), ZORVEX_SUCCESS);
    ASSERT_EQ(std::string(id).rfind(model + "-", 0), 0u) << id;
    handle_ = OpenZORVEX(id);
    ASSERT_NE(handle_, 0u);
    if (init) {
      ASSERT_EQ(InitZORVEX(handle_), ZORVEX_SUCCESS);
    }
    frame_.assign(GetZORVEXMemLength(handle_), 0);
  }

  sim::StreamSensorCamera& sensor() const { return static_cast<sim::StreamSensorCamera&>(*device_->model()); }
  uint16_t product_id() const { return sim::sensor_camera_identity(model_)->product_id; }

  uint32_t Single() {
    const uint32_t begun = ExpZORVEXSingleFrame(handle_);
    if (begun != ZORVEX_SUCCESS && begun != ZORVEX_READ_DIRECTLY) return begun;
    return GetZORVEXSingleFrame(handle_, &w_, &h_, &bpp_, &channels_, frame_.data());
  }
  uint32_t NextLive() {
    uint32_t r = ZORVEX_ERROR;
    wait_until([&] { return (r = GetZORVEXLiveFrame(handle_, &w_, &h_, &bpp_, &channels_, frame_.data())) == 0; });
    return r;
  }

  // Whether the delivered frame is the region (x, y, w, h) of one of the sensor's recent frames,
  // little-endian after the library's byte swap, binned by `bin`.
  bool IsRegionOfASensorFrame(uint32_t x, uint32_t y, uint32_t w, uint32_t h, uint32_t bin = 1) const {
    const sim::FrameFormat f = sensor().usb3().format();
    const sim::Framing framing = *sim::SeriesFraming(product_id());
    const uint64_t next = sensor().usb3().stream().next_frame_number();
    const size_t bytes = size_t{w / bin} * (h / bin) * f.bytes_per_pixel;
    // The sensor streams fast on the scaled clock: the first pixel picks the frames worth a look.
    for (uint64_t back = 0; back < kFramesBack && back <= next; ++back) {
      if (bin == 1 && !FirstPixelIs(f, next - back, x, y)) continue;
      std::vector<uint8_t> want = Region(f, framing, next - back, x, y, w, h);
      if (bin > 1) want = Binned(want, w, h, f.bytes_per_pixel * 8, bin);
      if (std::equal(want.begin(), want.end(), frame_.begin()) && want.size() == bytes) return true;
    }
    return false;
  }

  bool FirstPixelIs(const sim::FrameFormat& f, uint64_t n, uint32_t x, uint32_t y) const {
    if (f.bytes_per_pixel == 1) return frame_[0] == sim::pattern8(x, y, n);
    const uint16_t v = sim::pattern16(x, y, n);
    return frame_[0] == static_cast<uint8_t>(v) && frame_[1] == static_cast<uint8_t>(v >> 8);
  }

  static std::vector<uint8_t> Binned(const std::vector<uint8_t>& region, uint32_t w, uint32_t h, uint32_t bits,
                                     uint32_t bin) {
    std::vector<uint8_t> out(size_t{w / bin} * (h / bin) * bits / 8);
    ZORBASE::SoftwareBinning({region.data(), region.size(), w, h, bits, 1}, {bin, bin}, out);
    return out;
  }

  static std::vector<uint8_t> Region(const sim::FrameFormat& f, const sim::Framing& framing, uint64_t n, uint32_t x,
                                     uint32_t y, uint32_t w, uint32_t h) {
    std::vector<uint8_t> raw = DeliveredImage(f, framing, n);
    const uint32_t bpp = f.bytes_per_pixel;
    if (bpp == 2)
      for (size_t i = 0; i + 1 < raw.size(); i += 2) std::swap(raw[i], raw[i + 1]);
    std::vector<uint8_t> out;
    out.reserve(size_t{w} * h * bpp);
    for (uint32_t row = y; row < y + h; ++row) {
      const auto begin = raw.begin() + (size_t{row} * f.width + x) * bpp;
      out.insert(out.end(), begin, begin + size_t{w} * bpp);
    }
    return out;
  }

  std::string model_;
  std::unique_ptr<ScanRig> rig_;
  std::shared_ptr<sim::SimDevice> device_;
  uint64_t handle_ = 0;
  std::vector<uint8_t> frame_;
  uint32_t w_ = 0, h_ = 0, bpp_ = 0, channels_ = 0;
};

}  // namespace zv::test
