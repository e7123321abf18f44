// YARROW frames through the exports: the single frame out of the DDR memory (two frames a
// capture, the second delivered, cut at 60 and 13 out of the 4720-wide readout), live frames,
// the fill level polled during a live run, a single frame after a live run, and a gain setter
// beside a callback worker reading live frames.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "e2e/yarrow_rig.h"
#include "sdk/library_lifecycle.h"
#include "sim/pattern.h"
#include "support/library_run.h"
#include "support/wait_until.h"
#include "zorvex.h"

namespace {

using zv::test::wait_until;

class YarrowFrames : public zv::test::YarrowCamera {
 protected:
  void SetUp() override { out_.clear(); }
  int32_t Single() {
    out_.resize(GetZORVEXMemLength(handle_));
    // The frame is read out of the DDR memory by the getter.
    if (ExpZORVEXSingleFrame(handle_) != ZORVEX_READ_DIRECTLY) return -1;
    return static_cast<int32_t>(GetZORVEXSingleFrame(handle_, &w_, &h_, &bpp_, &channels_, out_.data()));
  }
  bool Live(uint32_t width, uint32_t height) {
    out_.resize(GetZORVEXMemLength(handle_));
    return wait_until([&] {
      return GetZORVEXLiveFrame(handle_, &w_, &h_, &bpp_, &channels_, out_.data()) == ZORVEX_SUCCESS &&
             w_ == width && h_ == height;
    });
  }
  // Every 16-bit pixel (host order) of the delivered region against the pattern of frame `n` at
  // (x0 + x, y0 + y) of the readout; the count of those that differ.
  size_t wrong16(uint32_t width, uint32_t height, uint32_t x0, uint32_t y0, uint64_t n) const {
    size_t wrong = 0;
    for (uint32_t y = 0; y < height; ++y)
      for (uint32_t x = 0; x < width; ++x) {
        const size_t i = 2 * (size_t{y} * width + x);
        const uint16_t v = static_cast<uint16_t>(out_[i] | out_[i + 1] << 8);
        if (v != zv::sim::pattern16(x0 + x, y0 + y, n)) ++wrong;
      }
    return wrong;
  }
  size_t wrong8(uint32_t width, uint32_t height, uint32_t x0, uint32_t y0, uint64_t n) const {
    size_t wrong = 0;
    for (uint32_t y = 0; y < height; ++y)
      for (uint32_t x = 0; x < width; ++x)
        if (out_[size_t{y} * width + x] != zv::sim::pattern8(x0 + x, y0 + y, n)) ++wrong;
    return wrong;
  }

  std::vector<uint8_t> out_;
  uint32_t w_ = 0, h_ = 0, bpp_ = 0, channels_ = 0;
};

TEST_F(YarrowFrames, ASingleFrameIsTheCapturesSecondFrameCutOutOfTheWholeReadout) {
  Open("YARROWC");
  ASSERT_EQ(SetZORVEXResolution(handle_, 0, 0, 4656, 3522), ZORVEX_SUCCESS);
  EXPECT_EQ(camera().roixstart, 60u);
  EXPECT_EQ(camera().roiystart, 13u);
  ASSERT_EQ(Single(), ZORVEX_SUCCESS);
  EXPECT_EQ(model().state().vlines, 3556u) << "the readout the sensor was given";
  EXPECT_EQ(camera().chipoutputsizex, 4720u);
  EXPECT_EQ(camera().chipoutputsizey, 3556u);
  EXPECT_EQ(w_, 4656u);
  EXPECT_EQ(h_, 3522u);
  EXPECT_EQ(bpp_, 16u);
  EXPECT_EQ(wrong16(4656, 3522, 60, 13, 1), 0u);
  EXPECT_EQ(camera().isddrreading.load(), 0);
}

TEST_F(YarrowFrames, ABinnedRegionIsCutAtItsBinnedStart) {
  Open("YARROWM");
  ASSERT_EQ(SetZORVEXBitsMode(handle_, 8), ZORVEX_SUCCESS);
  ASSERT_EQ(SetZORVEXBinMode(handle_, 2, 2), ZORVEX_SUCCESS);
  ASSERT_EQ(SetZORVEXResolution(handle_, 100, 40, 320, 200), ZORVEX_SUCCESS);
  EXPECT_EQ(SetZORVEXResolution(handle_, 0, 0, 2329, 100), ZORVEX_ERROR) << "past the sensor at bin 2";
  ASSERT_EQ(Single(), ZORVEX_SUCCESS);
  ASSERT_EQ(w_, 320u);
  ASSERT_EQ(h_, 200u);
  EXPECT_EQ(model().state().vlines, 434u);
  // Each output pixel: the sum of its 2 x 2 sensor pixels, held at 255.
  size_t wrong = 0;
  for (uint32_t y = 0; y < 200; ++y)
    for (uint32_t x = 0; x < 320; ++x) {
      const uint32_t sx = 260 + 2 * x, sy = 13 + 2 * y;
      const uint32_t sum = zv::sim::pattern8(sx, sy, 1) + zv::sim::pattern8(sx + 1, sy, 1) +
                           zv::sim::pattern8(sx, sy + 1, 1) + zv::sim::pattern8(sx + 1, sy + 1, 1);
      if (out_[size_t{y} * 320 + x] != std::min<uint32_t>(sum, 255)) ++wrong;
    }
  EXPECT_EQ(wrong, 0u);
}

TEST_F(YarrowFrames, LiveFramesAndPollingTheFillLevelSendNothingButLevelReads) {
  Open("YARROWC", 5, true, /*stream=*/true);
  ASSERT_EQ(SetZORVEXResolution(handle_, 0, 0, 640, 480), ZORVEX_SUCCESS);
  ASSERT_EQ(SetZORVEXParam(handle_, CONTROL_EXPOSETIME, 5000), ZORVEX_SUCCESS);
  ASSERT_EQ(BeginZORVEXLive(handle_), ZORVEX_SUCCESS);
  ASSERT_TRUE(Live(640, 480));
  ASSERT_TRUE(Live(640, 480));
  EXPECT_EQ(model().state().vlines, 514u);
  uint64_t n = 0;
  while (n < 256 && zv::sim::pattern8(56, 13, n) != out_[0]) ++n;
  ASSERT_LT(n, 256u);
  EXPECT_EQ(wrong8(640, 480, 56, 13, n), 0u);

  const size_t m = mark();
  for (int i = 0; i < 5; ++i) {
    EXPECT_GE(GetZORVEXParam(handle_, CONTROL_DDR), 0.0);
    ASSERT_TRUE(Live(640, 480)) << i;
  }
  size_t level_reads = 0, others = 0;
  const auto entries = device_->trace().entries();
  for (size_t i = m; i < entries.size(); ++i) {
    if (entries[i].kind != zv::sim::TraceEntry::Kind::Control) continue;
    (entries[i].is_request(0xBC) ? level_reads : others) += 1;
  }
  EXPECT_EQ(others, 0u) << "no table, no FPGA_DDR, no reader restart";
  EXPECT_GE(level_reads, 5u);
  EXPECT_EQ(camera().ddrvalue, 1);
  EXPECT_EQ(StopZORVEXLive(handle_), ZORVEX_SUCCESS);
}

// The ring would drain the DDR memory on the endpoint the single read uses: it stops first, and
// the next live start brings it back without uploading the list again.
TEST_F(YarrowFrames, ASingleFrameAfterALiveRunStopsTheRingFirst) {
  Open("YARROWC", 5, true, /*stream=*/true);
  ASSERT_EQ(SetZORVEXResolution(handle_, 0, 0, 640, 480), ZORVEX_SUCCESS);
  ASSERT_EQ(SetZORVEXParam(handle_, CONTROL_EXPOSETIME, 5000), ZORVEX_SUCCESS);
  ASSERT_EQ(BeginZORVEXLive(handle_), ZORVEX_SUCCESS);
  ASSERT_TRUE(Live(640, 480));
  ASSERT_EQ(StopZORVEXLive(handle_), ZORVEX_SUCCESS);
  ASSERT_EQ(Single(), ZORVEX_SUCCESS);
  ASSERT_EQ(w_, 640u);
  EXPECT_EQ(wrong8(640, 480, 56, 13, 1), 0u) << "cut where stream mode's window starts";

  const size_t m = mark();
  ASSERT_EQ(BeginZORVEXLive(handle_), ZORVEX_SUCCESS);
  ASSERT_TRUE(Live(640, 480));
  for (const zv::test::YarrowWire& w : writes_since(m))
    EXPECT_FALSE(w.request == 0xB9 && w.index == 0) << "no sensor reset: " << w;
  EXPECT_EQ(StopZORVEXLive(handle_), ZORVEX_SUCCESS);
}

// A gain setter on the application's thread while the callback worker reads live frames.
TEST_F(YarrowFrames, AGainSetterBesideACallbackWorkerReadingLiveFrames) {
  SetZORVEXAutoDetectCamera(0);
  ASSERT_EQ(InitZORVEXResource(), ZORVEX_SUCCESS);
  Open("YARROWC", 5, true, /*stream=*/true);
  ASSERT_EQ(SetZORVEXResolution(handle_, 0, 0, 320, 240), ZORVEX_SUCCESS);
  ASSERT_EQ(SetZORVEXParam(handle_, CONTROL_EXPOSETIME, 2000), ZORVEX_SUCCESS);
  zv::test::Events::Register(1);
  ASSERT_EQ(BeginZORVEXLive(handle_), ZORVEX_SUCCESS);
  out_.resize(GetZORVEXMemLength(handle_));
  EXPECT_EQ(GetZORVEXLiveFrame(handle_, &w_, &h_, &bpp_, &channels_, out_.data()), ZORVEX_ERROR);  // posted
  for (int i = 0; i < 20; ++i) {
    EXPECT_EQ(SetZORVEXParam(handle_, CONTROL_GAIN, 10 * (i % 7)), ZORVEX_SUCCESS);
    const size_t before = zv::test::Events::LiveFrames();
    if (i % 5 == 0) {
      EXPECT_TRUE(wait_until([&] { return zv::test::Events::LiveFrames() > before; })) << i;
    }
  }
  EXPECT_EQ(StopZORVEXLive(handle_), ZORVEX_SUCCESS);
  CloseZORVEX(handle_);
  handle_ = 0;
  ZORVEXQuit();
  EXPECT_TRUE(wait_until([] { return zv::RunningCallbackWorkers() == 0; }));
}

}  // namespace
