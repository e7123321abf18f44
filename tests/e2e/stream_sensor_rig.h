// A stream-sensor camera of one model, found by a scan of its simulated camera and opened and
// initialised through the exports, with what its sensor was told and what it streams.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "camera/zorbase.h"
#include "sdk/library_lifecycle.h"
#include "sim/sensor_identities.h"
#include "sim/series_framing.h"
#include "sim/stream_sensor_camera.h"
#include "support/clock_fixture.h"
#include "support/frame_buffer.h"
#include "sim/pattern.h"
#include "support/scan_rig.h"
#include "support/wait_until.h"
#include "zorvex.h"

namespace zv::test {

// Where a frame's first pixel lies on the sensor, as the test placed the window: frame pixel
// (x, y) shows the sensor's (x0 + x, y0 + y). A sensor that reads a window sends its place.
struct FrameOrigin {
  uint32_t x0 = 0, y0 = 0;
};

class StreamSensorRig : public ClockTest {
 protected:
  static constexpr uint64_t kFramesBack = 4096;

  void TearDown() override {
    if (handle_ != 0) CloseZORVEX(handle_);
    handle_ = 0;
    rig_.reset();
    ClockTest::TearDown();
  }

  // Plugs the model's camera (of any kind the identities know), scans, opens and (unless told not
  // to) initialises it.
  void Open(const std::string& model, bool super_speed = true, bool init = true) {
    // Fast enough for the long exposures, slow enough that a loaded machine under a sanitizer still
    // makes the largest sensors' frames within the library's one-minute single-frame bound (15 s
    // of real time here).
    set_scale(4);
    model_ = model;
    rig_ = std::make_unique<ScanRig>();
    device_ = rig_->plug(sim::make_sensor_camera(model, super_speed));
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
    frame_ = FrameBuffer(GetZORVEXMemLength(handle_));
  }

  sim::StreamSensorCamera& sensor() const { return static_cast<sim::StreamSensorCamera&>(*device_->model()); }
  // The requests the camera was sent so far; a stream reader's bulk reads, which land at any
  // time, are not requests.
  size_t requests_sent() const {
    const std::vector<sim::TraceEntry> entries = device_->trace().entries();
    return static_cast<size_t>(std::count_if(entries.begin(), entries.end(), [](const sim::TraceEntry& e) {
      return e.kind == sim::TraceEntry::Kind::Control;
    }));
  }
  uint16_t product_id() const { return sim::sensor_camera_identity(model_)->product_id; }

  struct ChipInfo {
    double chip_w = 0, chip_h = 0;  // as the camera reports them
    uint32_t image_w = 0, image_h = 0, bpp = 0;
    double pixel_w = 0, pixel_h = 0;
  };
  ChipInfo GetChipInfo() const {
    ChipInfo i;
    EXPECT_EQ(GetZORVEXChipInfo(handle_, &i.chip_w, &i.chip_h, &i.image_w, &i.image_h, &i.pixel_w, &i.pixel_h, &i.bpp),
              ZORVEX_SUCCESS);
    return i;
  }

  // In stream mode `mode` (0 single frames, 1 live) with bins `bin`, the window (x, y, w, h), then
  // a single frame, or a live start and a live frame: 16-bit, exactly the window's size.
  void TakeFrame(uint8_t mode, uint32_t x, uint32_t y, uint32_t w, uint32_t h, uint32_t bin) {
    ASSERT_EQ(SetZORVEXStreamMode(handle_, mode), ZORVEX_SUCCESS);
    ASSERT_EQ(SetZORVEXBinMode(handle_, bin, bin), ZORVEX_SUCCESS);
    ASSERT_EQ(SetZORVEXResolution(handle_, x, y, w, h), ZORVEX_SUCCESS);
    if (mode == 0) {
      ASSERT_EQ(Single(), ZORVEX_SUCCESS);
    } else {
      ASSERT_EQ(BeginZORVEXLive(handle_), ZORVEX_SUCCESS);
      ASSERT_EQ(NextLive(), ZORVEX_SUCCESS);
    }
    EXPECT_EQ(w_, w);
    EXPECT_EQ(h_, h);
    EXPECT_EQ(bpp_, 16u);
  }

  uint32_t Single() {
    const uint32_t begun = ExpZORVEXSingleFrame(handle_);
    if (begun != ZORVEX_SUCCESS && begun != ZORVEX_READ_DIRECTLY) return begun;
    return GetZORVEXSingleFrame(handle_, &w_, &h_, &bpp_, &channels_, frame_.data());
  }
  uint32_t NextLive() {
    uint32_t r = ZORVEX_ERROR;
    // Far above a frame's time: a full-size frame of the largest sensors on a loaded sanitizer
    // build takes seconds.
    wait_until([&] { return (r = GetZORVEXLiveFrame(handle_, &w_, &h_, &bpp_, &channels_, frame_.data())) == 0; },
               std::chrono::seconds(60));
    return r;
  }

  // With live frames coming, a thread reads them until they stop while the camera is unplugged:
  // the reading ends within the bound.
  void ExpectUnplugEndsLiveReading() {
    // The frame buffer is the rig's own: zeroing a fresh one of the camera's memory length takes
    // seconds under the thread sanitizer.
    std::atomic<bool> reading{false};
    auto frames = std::async(std::launch::async, [this, &reading] {
      uint32_t w = 0, h = 0, bpp = 0, channels = 0;
      reading = true;
      while (GetZORVEXLiveFrame(handle_, &w, &h, &bpp, &channels, frame_.data()) == ZORVEX_SUCCESS) {
      }
    });
    ASSERT_TRUE(wait_until([&] { return reading.load(); }));
    device_->unplug();
    ASSERT_TRUE(zv::test::ends_in_time(frames));
  }

  // Whether the delivered frame is the region (x, y, w, h) of one of the sensor's recent frames,
  // little-endian after the library's byte swap, binned by `bin` or, with `demosaic_` set,
  // demosaiced at bin 1; the frames start at `origin` on the sensor.
  bool IsRegionOfASensorFrame(uint32_t x, uint32_t y, uint32_t w, uint32_t h, uint32_t bin = 1,
                              FrameOrigin origin = {}) const {
    return IsRegionOfAFrame(sensor().usb3().format(), *sim::SeriesFraming(product_id()),
                            sensor().usb3().stream().next_frame_number(), x, y, w, h, bin, origin);
  }

  // The same for the frames of format `f`, framed as `framing`, numbered below `next`.
  bool IsRegionOfAFrame(const sim::FrameFormat& f, const sim::Framing& framing, uint64_t next, uint32_t x,
                        uint32_t y, uint32_t w, uint32_t h, uint32_t bin, FrameOrigin origin = {}) const {
    // The sensor streams fast on the scaled clock: the first output pixel picks the frames worth
    // a whole comparison.
    for (uint64_t back = 0; back < kFramesBack && back <= next; ++back) {
      const uint64_t n = next - back;
      if (demosaic_) {
        // The first interior pixel needs the 3 x 3 block around it; the outer frame is black.
        const size_t pixel = 3u * f.bytes_per_pixel, first = (size_t{w} + 1) * pixel;
        const std::vector<uint8_t> block = Demosaiced(Region(f, framing, n, x, y, 3, 3, origin), 3, 3, f, *demosaic_);
        if (!std::equal(block.begin() + 4 * pixel, block.begin() + 5 * pixel, frame_.begin() + first)) continue;
        const std::vector<uint8_t> want = Demosaiced(Region(f, framing, n, x, y, w, h, origin), w, h, f, *demosaic_);
        if (std::equal(want.begin(), want.end(), frame_.begin())) return true;
        continue;
      }
      const std::vector<uint8_t> first = Binned(Region(f, framing, n, x, y, bin, bin, origin), bin, bin, f, bin);
      if (!std::equal(first.begin(), first.end(), frame_.begin())) continue;
      if (IsRegionBinned(f, framing, n, x, y, w, h, bin, origin)) return true;
    }
    return false;
  }

  // Whether the delivered frame is the region of frame n binned by `bin`.
  bool IsRegionBinned(const sim::FrameFormat& f, const sim::Framing& framing, uint64_t n, uint32_t x, uint32_t y,
                      uint32_t w, uint32_t h, uint32_t bin, FrameOrigin origin = {}) const {
    if (frame_.size() < size_t{w / bin} * (h / bin) * f.bytes_per_pixel) return false;
    if (bin == 1) return RegionMatches(f, framing, n, x, y, w, h, frame_.data(), nullptr, origin);
    const std::vector<uint8_t> want = Binned(Region(f, framing, n, x, y, w, h, origin), w, h, f, bin);
    return std::equal(want.begin(), want.end(), frame_.begin());
  }

  static std::vector<uint8_t> Demosaiced(const std::vector<uint8_t>& region, uint32_t w, uint32_t h,
                                         const sim::FrameFormat& f, uint8_t pattern) {
    std::vector<uint8_t> out(region.size() * 3);
    ZORBASE::DebayerImage({region.data(), region.size(), w, h, f.bytes_per_pixel * 8u, 1}, pattern, out);
    return out;
  }

  // Whether the delivered frame is the region of frame n itself (a frame the camera buffered in its
  // DDR memory is numbered within its capture).
  bool IsRegionOfFrame(uint64_t n, uint32_t x, uint32_t y, uint32_t w, uint32_t h, uint32_t bin = 1,
                       FrameOrigin origin = {}) const {
    return IsRegionBinned(sensor().usb3().format(), *sim::SeriesFraming(product_id()), n, x, y, w, h, bin, origin);
  }

  static std::vector<uint8_t> Binned(std::vector<uint8_t> region, uint32_t w, uint32_t h, const sim::FrameFormat& f,
                                     uint32_t bin) {
    if (bin == 1) return region;
    const uint32_t bits = f.bytes_per_pixel * 8u;
    std::vector<uint8_t> out(size_t{w / bin} * (h / bin) * f.bytes_per_pixel);
    ZORBASE::SoftwareBinning({region.data(), region.size(), w, h, bits, 1}, {bin, bin}, out);
    return out;
  }

  // The region of frame n as the pipeline holds it: pattern pixels, 16-bit ones little-endian
  // (14 significant bits where the sensor sends them), and the end marker over the image's last bytes where the camera sends it there.
  static std::vector<uint8_t> Region(const sim::FrameFormat& f, const sim::Framing& framing, uint64_t n, uint32_t x,
                                     uint32_t y, uint32_t w, uint32_t h, FrameOrigin origin = {}) {
    std::vector<uint8_t> out;
    out.reserve(size_t{w} * h * f.bytes_per_pixel);
    ForEachRegionRow(f, framing, n, x, y, w, h, origin, [&](const std::vector<uint8_t>& row) {
      out.insert(out.end(), row.begin(), row.end());
      return true;
    });
    return out;
  }

  // Whether `got` holds the region (as Region gives it) from its first byte; row by row, so that a
  // whole sensor's frame needs no second frame-sized buffer. On a difference, its offset.
  static bool RegionMatches(const sim::FrameFormat& f, const sim::Framing& framing, uint64_t n, uint32_t x,
                            uint32_t y, uint32_t w, uint32_t h, const uint8_t* got, size_t* differs_at = nullptr,
                            FrameOrigin origin = {}) {
    size_t at = 0;
    return ForEachRegionRow(f, framing, n, x, y, w, h, origin, [&](const std::vector<uint8_t>& row) {
      if (std::memcmp(row.data(), got + at, row.size()) != 0) {
        if (differs_at != nullptr)
          *differs_at = at + static_cast<size_t>(std::mismatch(row.begin(), row.end(), got + at).first - row.begin());
        return false;
      }
      at += row.size();
      return true;
    });
  }

  // Hands each row of the region to `take` (a bool(const std::vector<uint8_t>&)) top to bottom
  // while it answers true; false when it stopped early.
  template <typename TakeRow>
  static bool ForEachRegionRow(const sim::FrameFormat& f, const sim::Framing& framing, uint64_t n, uint32_t x,
                               uint32_t y, uint32_t w, uint32_t h, FrameOrigin origin, TakeRow take) {
    const size_t pixel = f.bytes_per_pixel == 1 ? 1 : 2, row_bytes = size_t{w} * pixel;
    std::vector<uint8_t> end_block;
    if (framing.end_block_over_image && x + w == f.width && y + h == f.height) {
      end_block = framing.end_block;
      if (pixel == 2)
        for (size_t i = 0; i + 1 < end_block.size(); i += 2) std::swap(end_block[i], end_block[i + 1]);
    }
    const size_t total = row_bytes * h, block_at = total - std::min(total, end_block.size());
    // Along a row the pattern repeats every 256 columns: one period is computed, then copied.
    const size_t period_bytes = std::min<size_t>(w, 256) * pixel;
    std::vector<uint8_t> row(row_bytes);
    for (uint32_t r = 0; r < h; ++r) {
      const uint32_t sy = origin.y0 + y + r;
      for (size_t i = 0; i < period_bytes / pixel; ++i) {
        const auto sx = static_cast<uint32_t>(origin.x0 + x + i);
        if (pixel == 1) {
          row[i] = sim::pattern8(sx, sy, n);
          continue;
        }
        uint16_t v = sim::pattern16(sx, sy, n);
        if (f.layout == sim::SampleLayout::Word14) v >>= 2;  // a 14-bit sample in its word
        row[2 * i] = static_cast<uint8_t>(v);
        row[2 * i + 1] = static_cast<uint8_t>(v >> 8);
      }
      for (size_t at = period_bytes; at < row_bytes; at += period_bytes)
        std::memcpy(row.data() + at, row.data(), std::min(period_bytes, row_bytes - at));
      const size_t row_at = size_t{r} * row_bytes;
      const size_t from = std::max(block_at, row_at), to = std::min(total, row_at + row_bytes);
      if (from < to) std::memcpy(row.data() + (from - row_at), end_block.data() + (from - block_at), to - from);
      if (!take(row)) return false;
    }
    return true;
  }

  std::string model_;
  std::unique_ptr<ScanRig> rig_;
  std::shared_ptr<sim::SimDevice> device_;
  uint64_t handle_ = 0;
  FrameBuffer frame_;
  std::optional<uint8_t> demosaic_;  // the Bayer pattern, while the library demosaics
  uint32_t w_ = 0, h_ = 0, bpp_ = 0, channels_ = 0;
};

}  // namespace zv::test
