// DOGWOOD single frames out of the camera's DDR memory, through the exports: the FPGA order of
// the capture start, the region delivered pixel for pixel, and the reads that give no frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <future>
#include <vector>

#include "e2e/dogwood_rig.h"
#include "sim/pattern.h"
#include "support/frame_buffer.h"
#include "support/wait_until.h"
#include "transport/stream_port.h"
#include "zorvex.h"

namespace {

using zv::test::DogwoodCamera;
using zv::test::fpga;
using zv::test::Wire;

// The pattern of frame n over w x h pixels from (sx, sy) of the sensor output, as delivered:
// 8-bit samples, or 16-bit ones little-endian.
std::vector<uint8_t> PatternRegion(uint32_t sx, uint32_t sy, uint32_t w, uint32_t h, uint64_t n, uint32_t bytes) {
  std::vector<uint8_t> out(size_t{w} * h * bytes);
  uint8_t* p = out.data();
  for (uint32_t r = 0; r < h; ++r)
    for (uint32_t c = 0; c < w; ++c) {
      if (bytes == 1) {
        *p++ = zv::sim::pattern8(sx + c, sy + r, n);
        continue;
      }
      const uint16_t v = zv::sim::pattern16(sx + c, sy + r, n);
      *p++ = static_cast<uint8_t>(v);
      *p++ = static_cast<uint8_t>(v >> 8);
    }
  return out;
}

// Whether `got` begins with `want`, an image `w` pixels wide; else the first pixel that differs.
::testing::AssertionResult BeginsWithImage(const zv::test::FrameBuffer& got, const std::vector<uint8_t>& want,
                                           uint32_t w, uint32_t bytes) {
  if (got.size() < want.size()) return ::testing::AssertionFailure() << "the buffer is too small";
  if (std::memcmp(got.data(), want.data(), want.size()) == 0) return ::testing::AssertionSuccess();
  const auto at = std::mismatch(want.begin(), want.end(), got.begin()).first;
  const auto pixel = static_cast<size_t>(at - want.begin()) / bytes;
  return ::testing::AssertionFailure() << "differs at " << pixel % w << "," << pixel / w;
}

// The region of the sensor output a frame of `w` x `h` at (x, y) shows, 8-bit: every pixel is
// the pattern of one frame of the capture, 96 columns and 18 rows into the output.
void ExpectRegion(const zv::test::FrameBuffer& out, uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
  const uint32_t sx = x + 96, sy = y + 18;
  // The frame number is whatever the capture gave; every pixel must agree with it.
  const uint8_t first = out[0];
  uint64_t n = 0;
  while (n < 256 && zv::sim::pattern8(sx, sy, n) != first) ++n;
  ASSERT_LT(n, 256u);
  EXPECT_TRUE(BeginsWithImage(out, PatternRegion(sx, sy, w, h, n, 1), w, 1));
}

class DogwoodSingleFrame : public DogwoodCamera, public ::testing::WithParamInterface<const char*> {
 protected:
  // A single frame of the region at the depth, exposed 50 ms; false when none came.
  bool Expose(uint32_t bits, uint32_t x, uint32_t y, uint32_t width, uint32_t height) {
    Open(GetParam());
    out_ = zv::test::FrameBuffer(GetZORVEXMemLength(handle_));
    return SetZORVEXBitsMode(handle_, bits) == ZORVEX_SUCCESS &&
           SetZORVEXResolution(handle_, x, y, width, height) == ZORVEX_SUCCESS &&
           SetZORVEXParam(handle_, CONTROL_EXPOSETIME, 50000) == ZORVEX_SUCCESS &&
           ExpZORVEXSingleFrame(handle_) == ZORVEX_SUCCESS &&
           GetZORVEXSingleFrame(handle_, &w_, &h_, &bpp_, &channels_, out_.data()) == ZORVEX_SUCCESS;
  }
  zv::test::FrameBuffer out_;
  uint32_t w_ = 0, h_ = 0, bpp_ = 0, channels_ = 0;
};

TEST_P(DogwoodSingleFrame, DeliversTheRegionOfTheDdrFrame) {
  ASSERT_TRUE(Expose(8, 100, 200, 640, 480));
  EXPECT_EQ(w_, 640u);
  EXPECT_EQ(h_, 480u);
  EXPECT_EQ(bpp_, 8u);
  EXPECT_EQ(camera().singleframestatus.load(), 5);
  ExpectRegion(out_, 100, 200, 640, 480);
}

// A 16-bit frame of the full sensor output must fit the camera's buffers, mono or colour.
TEST_P(DogwoodSingleFrame, DeliversA16BitRegion) {
  ASSERT_TRUE(Expose(16, 8, 4, 320, 240));
  ASSERT_EQ(bpp_, 16u);
  ASSERT_EQ(w_, 320u);
  const auto sample = [&](uint32_t c, uint32_t r) {
    const size_t i = (size_t{r} * w_ + c) * 2;
    return static_cast<uint16_t>(out_[i] | out_[i + 1] << 8);
  };
  const uint32_t sx = 8 + 96, sy = 4 + 18;
  uint64_t n = 0;
  while (n < 0x10000 && zv::sim::pattern16(sx, sy, n) != sample(0, 0)) ++n;
  ASSERT_LT(n, 0x10000u);
  EXPECT_TRUE(BeginsWithImage(out_, PatternRegion(sx, sy, w_, h_, n, 2), w_, 2));
}

INSTANTIATE_TEST_SUITE_P(Models, DogwoodSingleFrame, ::testing::Values("DOGWOOD", "DOGWOODC"));

TEST_F(DogwoodCamera, SingleStartProgramsTheCaptureInOrderAndDropsTheFirstPart) {
  Open("DOGWOODC");
  const size_t from = mark();
  ASSERT_EQ(ExpZORVEXSingleFrame(handle_), ZORVEX_SUCCESS);
  std::vector<Wire> w = writes_since(from);
  // From register 41 on: the direct capture settings, the restart, and the reset after the drop.
  const auto start = std::find(w.begin(), w.end(), fpga(41, 0xFF));
  ASSERT_NE(start, w.end());
  const std::vector<Wire> expected{
      fpga(41, 0xFF), fpga(42, 0xFF), fpga(43, 0xFF), fpga(44, 0xFF),  // register 41 = 0xFFFFFFFF
      fpga(31, 0), fpga(32, 0xEA), fpga(33, 0x60),                     // DDR frame size 60000
      fpga(30, 1), fpga(37, 0), fpga(38, 2), fpga(36, 1), fpga(35, 1),  // DDR, 2 frames, single, start
      fpga(35, 0), fpga(1, 1), fpga(1, 0), fpga(35, 1),                  // restart after 200 ms
      fpga(1, 1), fpga(1, 0)};                                           // the first part dropped
  EXPECT_EQ(std::vector<Wire>(start, w.end()), expected);
  // The level was read between the restart and the last reset.
  EXPECT_FALSE(device_->trace().controls(0xBC).empty());
}

// In stream mode the settings that send the output format would start the stream reader, which
// drains the exposure's frame off the endpoint the DDR read takes: between single exposures it
// stays down, and live view starts it.
TEST_F(DogwoodCamera, StreamModeSinglesKeepTheReaderDownUntilLiveView) {
  Open("DOGWOODC");
  ASSERT_EQ(SetZORVEXStreamMode(handle_, 1), ZORVEX_SUCCESS);
  ASSERT_EQ(SetZORVEXResolution(handle_, 0, 0, 640, 480), ZORVEX_SUCCESS);
  const auto reader_up = [this] { return camera().stream_port() != nullptr && camera().stream_port()->live(); };
  zv::test::FrameBuffer out(GetZORVEXMemLength(handle_));
  uint32_t w = 0, h = 0, bpp = 0, channels = 0;
  for (uint32_t bits : {16u, 8u}) {
    SCOPED_TRACE(bits);
    ASSERT_EQ(SetZORVEXBitsMode(handle_, bits), ZORVEX_SUCCESS);
    ASSERT_EQ(ExpZORVEXSingleFrame(handle_), ZORVEX_SUCCESS);
    EXPECT_FALSE(reader_up());
    ASSERT_EQ(GetZORVEXSingleFrame(handle_, &w, &h, &bpp, &channels, out.data()), ZORVEX_SUCCESS);
    EXPECT_EQ(w, 640u);
    EXPECT_EQ(h, 480u);
    EXPECT_EQ(bpp, bits);
  }
  ASSERT_EQ(SetZORVEXResolution(handle_, 0, 0, 320, 240), ZORVEX_SUCCESS);
  ASSERT_EQ(SetZORVEXBitsMode(handle_, 16), ZORVEX_SUCCESS);
  EXPECT_FALSE(reader_up());
  ASSERT_EQ(BeginZORVEXLive(handle_), ZORVEX_SUCCESS);
  EXPECT_TRUE(reader_up());
  EXPECT_TRUE(zv::test::wait_until(
      [&] { return GetZORVEXLiveFrame(handle_, &w, &h, &bpp, &channels, out.data()) == ZORVEX_SUCCESS; }));
  EXPECT_EQ(w, 320u);
  EXPECT_EQ(h, 240u);
  EXPECT_EQ(StopZORVEXLive(handle_), ZORVEX_SUCCESS);
}

TEST_F(DogwoodCamera, AFrameWithoutImageHeadIsAnError) {
  Open("DOGWOODC", 500);  // the frame never comes right: the read's limits run out in milliseconds
  model().usb3().set_ddr_capture([](zv::sim::DdrMemory& ddr, uint32_t) {
    zv::sim::DdrLayout layout;
    layout.unit = 1024;
    layout.lead_bytes = uint64_t{zv::sim::DogwoodModel::kPartLevelUnits} * 1024;
    layout.frames_after_us = 50000;
    layout.head = false;
    ddr.set_layout(layout);
    ddr.capture({5640, 3710, 1, false}, 1);
  });
  zv::test::FrameBuffer out(GetZORVEXMemLength(handle_));
  ASSERT_EQ(camera().BeginSingleExposure(handle_), 0);
  uint32_t w = 0, h = 0, bpp = 0, channels = 0;
  EXPECT_EQ(GetZORVEXSingleFrame(handle_, &w, &h, &bpp, &channels, out.data()), ZORVEX_ERROR);
}

TEST_F(DogwoodCamera, ACancelDuringTheReadIsAnError) {
  Open("DOGWOODC", 1);
  // The camera gives the part of a frame under way but never the exposed frame, so the read is
  // still waiting when the cancel comes, however loaded the machine.
  auto& usb3 = model().usb3();
  usb3.set_ddr_capture([&usb3](zv::sim::DdrMemory& ddr, uint32_t) {
    ddr.set_layout({.unit = 1024, .lead_bytes = uint64_t{zv::sim::DogwoodModel::kPartLevelUnits} * 1024});
    ddr.capture(usb3.format(), 0);
  });
  ASSERT_EQ(SetZORVEXParam(handle_, CONTROL_EXPOSETIME, 10e3), ZORVEX_SUCCESS);
  zv::test::FrameBuffer out(GetZORVEXMemLength(handle_));
  ASSERT_EQ(ExpZORVEXSingleFrame(handle_), ZORVEX_SUCCESS);
  auto read = std::async(std::launch::async, [&] {
    uint32_t w = 0, h = 0, bpp = 0, channels = 0;
    return GetZORVEXSingleFrame(handle_, &w, &h, &bpp, &channels, out.data());
  });
  ASSERT_TRUE(zv::test::wait_until([&] { return camera().singleframestatus.load() == 2; }));
  EXPECT_EQ(CancelZORVEXExposing(handle_), ZORVEX_SUCCESS);
  ASSERT_TRUE(zv::test::ends_in_time(read));
  EXPECT_EQ(read.get(), ZORVEX_ERROR);
}

TEST_F(DogwoodCamera, AnUnplugDuringTheFirstPartWaitReturns) {
  Open("DOGWOODC", 1);
  // No capture ever fills the memory: the start waits for the first part until the unplug.
  model().usb3().set_ddr_capture([](zv::sim::DdrMemory&, uint32_t) {});
  auto begun = std::async(std::launch::async, [&] { return camera().BeginSingleExposure(handle_); });
  ASSERT_TRUE(zv::test::wait_until([&] { return !device_->trace().controls(0xBC).empty(); }));
  device_->unplug();
  ASSERT_TRUE(zv::test::ends_in_time(begun));
  EXPECT_EQ(begun.get(), 0);
}

}  // namespace
