// KITEMOORM's frames end to end: single frames taken from its stream, also at a depth changed between them in
// single-frame mode, and live frames at 16 bits, each compared pixel by pixel with the simulated sensor after the
// channel reorder and the byte order (the simulator interleaves and turns its rows by hand, from what the camera does),
// while another thread sets gain and region; and an unplug under the stream that ends both getters with ZORVEX_ERROR.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <optional>
#include <thread>
#include <vector>

#include "cameras/lowlevel/kitemoorm.h"
#include "e2e/lowlevel_rig.h"
#include "sim/fpga_bank.h"
#include "support/frame_buffer.h"
#include "support/wait_until.h"
#include "zorvex.h"

namespace {

// Whole 8 MB frames move slowly under the sanitizers on a loaded machine.
constexpr std::chrono::seconds kMoorFrameBound{90};

struct MoorRegion {
  uint32_t x, y, width, height;
};

class KiteMoorMFrames : public zv::test::LowLevelCameraTest {
 protected:
  void OpenMoor() {
    // Real time: whole outputs take longer than a scaled transfer timeout under the sanitizers.
    ASSERT_NO_FATAL_FAILURE(Open("KITEMOORM", 1, 1));
    // A frame every exposure: paced so that the sanitizers keep up.
    ASSERT_EQ(SetZORVEXParam(handle_, CONTROL_EXPOSETIME, 200000), ZORVEX_SUCCESS);
    out_ = zv::test::FrameBuffer(GetZORVEXMemLength(handle_));
  }

  // The sample the sensor gave at (x, y) of frame n, as the library delivers it (16-bit samples little-endian).
  uint32_t sensor(uint32_t x, uint32_t y, uint64_t n, unsigned bits) const { return model().sensor_value(x, y, n, bits); }
  static uint32_t delivered(const zv::test::FrameBuffer& image, size_t pixel, unsigned pixel_bytes) {
    return pixel_bytes == 1 ? image[pixel] : (uint32_t{image[2 * pixel + 1]} << 8 | image[2 * pixel]);
  }

  // The frame number whose sensor image begins as the delivered one (the pattern carries it); none when no frame of
  // the first 2^16 does.
  std::optional<uint64_t> frame_number(const zv::test::FrameBuffer& image, const MoorRegion& r, unsigned bits) const {
    const unsigned p = bits > 8 ? 2 : 1;
    for (uint64_t n = 0; n < (1u << 16); ++n)
      if (sensor(r.x, r.y, n, bits) == delivered(image, 0, p) && sensor(r.x + 1, r.y, n, bits) == delivered(image, 1, p) &&
          sensor(r.x, r.y + 1, n, bits) == delivered(image, r.width, p))
        return n;
    return std::nullopt;
  }

  // Every pixel of the delivered region is the sensor's; the first that is not is reported.
  void ExpectSensorImage(const zv::test::FrameBuffer& image, const MoorRegion& r, unsigned bits) const {
    const std::optional<uint64_t> n = frame_number(image, r, bits);
    ASSERT_TRUE(n.has_value()) << "no frame of the sensor begins as this one";
    const unsigned p = bits > 8 ? 2 : 1;
    for (uint32_t y = 0; y < r.height; ++y)
      for (uint32_t x = 0; x < r.width; ++x)
        if (delivered(image, size_t{y} * r.width + x, p) != sensor(r.x + x, r.y + y, *n, bits)) {
          ADD_FAILURE() << "pixel (" << x << ", " << y << ") of the region at (" << r.x << ", " << r.y << ")";
          return;
        }
  }

  zv::test::FrameBuffer out_;
  uint32_t w_ = 0, h_ = 0, bpp_ = 0, channels_ = 0;
};

// Stream mode, 8 bits: the exposure answers "read directly", and the frame is the next whole one of the stream.
TEST_F(KiteMoorMFrames, ASingleFrameComesFromTheStreamReorderedAtEightBits) {
  ASSERT_NO_FATAL_FAILURE(OpenMoor());
  const MoorRegion r{100, 50, 640, 480};
  ASSERT_EQ(SetZORVEXResolution(handle_, r.x, r.y, r.width, r.height), ZORVEX_SUCCESS);
  EXPECT_EQ(ExpZORVEXSingleFrame(handle_), ZORVEX_READ_DIRECTLY);
  ASSERT_TRUE(zv::test::wait_until(
      [&] { return GetZORVEXSingleFrame(handle_, &w_, &h_, &bpp_, &channels_, out_.data()) == ZORVEX_SUCCESS; },
      kMoorFrameBound));
  EXPECT_EQ(w_, r.width);
  EXPECT_EQ(h_, r.height);
  EXPECT_EQ(bpp_, 8u);
  EXPECT_EQ(camera().chipoutputbits, 8u);
  ExpectSensorImage(out_, r, 8);
}

// After SetChipBitsMode(16) a stream start takes 14-bit samples in 16-bit words (FPGA_BITS16 = 1); the frames come
// whole and reordered while another thread changes the gain and the region between two windows the size tells apart.
TEST_F(KiteMoorMFrames, SixteenBitLiveFramesAreReorderedWhileAnotherThreadSetsGainAndRegion) {
  ASSERT_NO_FATAL_FAILURE(OpenMoor());
  ASSERT_EQ(SetZORVEXBitsMode(handle_, 16), ZORVEX_SUCCESS);
  const MoorRegion regions[] = {{0, 0, 1024, 512}, {64, 32, 512, 256}};
  ASSERT_EQ(SetZORVEXResolution(handle_, regions[0].x, regions[0].y, regions[0].width, regions[0].height),
            ZORVEX_SUCCESS);
  ASSERT_EQ(BeginZORVEXLive(handle_), ZORVEX_SUCCESS);
  EXPECT_EQ(camera().chipoutputbits, 14u);
  const auto writes = model().fpga_writes();
  ASSERT_FALSE(writes.empty());
  EXPECT_TRUE(std::any_of(writes.begin(), writes.end(), [](const zv::sim::FpgaWrite& w) { return w.reg == 2 && w.value == 1; }));

  std::atomic<bool> done{false};
  // The region is set every 50 ms and moves to the other one after each frame checked: a region
  // change drops the frame in flight (its exposure began before the change), the same region set
  // again none.
  std::atomic<int> checked{0};
  std::thread setter([&] {
    for (uint32_t i = 0; !done; ++i) {
      SetZORVEXParam(handle_, CONTROL_GAIN, i % 25);
      const MoorRegion& r = regions[checked % 2];
      SetZORVEXResolution(handle_, r.x, r.y, r.width, r.height);
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  });
  const auto until = std::chrono::steady_clock::now() + kMoorFrameBound;
  while (checked < 3 && std::chrono::steady_clock::now() < until) {
    if (GetZORVEXLiveFrame(handle_, &w_, &h_, &bpp_, &channels_, out_.data()) != ZORVEX_SUCCESS) continue;
    const MoorRegion& r = w_ == regions[0].width ? regions[0] : regions[1];
    EXPECT_EQ(bpp_, 16u);
    EXPECT_EQ(h_, r.height);
    if (bpp_ != 16 || h_ != r.height) break;
    ExpectSensorImage(out_, r, 14);
    ++checked;
  }
  done = true;
  setter.join();
  EXPECT_EQ(checked.load(), 3);
  StopZORVEXLive(handle_);
}

// Single-frame mode takes its frames from the stream as well: a depth changed between single frames, while the stream
// runs, is the depth of the next one, each pixel the sensor's.
TEST_F(KiteMoorMFrames, ADepthChangedBetweenSingleFramesIsTheNextFramesDepth) {
  ASSERT_NO_FATAL_FAILURE(Open("KITEMOORM", 0, 1));
  ASSERT_EQ(SetZORVEXParam(handle_, CONTROL_EXPOSETIME, 200000), ZORVEX_SUCCESS);
  out_ = zv::test::FrameBuffer(GetZORVEXMemLength(handle_));
  const MoorRegion r{64, 32, 256, 128};
  ASSERT_EQ(SetZORVEXResolution(handle_, r.x, r.y, r.width, r.height), ZORVEX_SUCCESS);
  for (const uint32_t bits : {16u, 8u, 16u}) {
    SCOPED_TRACE(bits);
    ASSERT_EQ(SetZORVEXBitsMode(handle_, bits), ZORVEX_SUCCESS);
    const uint32_t begun = ExpZORVEXSingleFrame(handle_);
    ASSERT_TRUE(begun == ZORVEX_SUCCESS || begun == ZORVEX_READ_DIRECTLY) << begun;
    ASSERT_TRUE(zv::test::wait_until(
        [&] { return GetZORVEXSingleFrame(handle_, &w_, &h_, &bpp_, &channels_, out_.data()) == ZORVEX_SUCCESS; },
        kMoorFrameBound));
    EXPECT_EQ(bpp_, bits);
    ExpectSensorImage(out_, r, bits == 16 ? 14 : 8);
  }
}

TEST_F(KiteMoorMFrames, AnUnplugUnderTheStreamEndsBothGettersWithAnError) {
  ASSERT_NO_FATAL_FAILURE(OpenMoor());
  ASSERT_EQ(SetZORVEXResolution(handle_, 0, 0, 256, 256), ZORVEX_SUCCESS);
  ASSERT_EQ(BeginZORVEXLive(handle_), ZORVEX_SUCCESS);
  std::atomic<bool> unplugged{false}, framed{false}, ended{false}, give_up{false};
  std::thread reader([&] {
    zv::test::FrameBuffer frame(out_.size());
    uint32_t w = 0, h = 0, bpp = 0, channels = 0;
    // Frames until the camera is gone, then errors only: three in a row end the loop.
    for (int errors_after = 0; errors_after < 3 && !give_up;) {
      const uint32_t r = GetZORVEXLiveFrame(handle_, &w, &h, &bpp, &channels, frame.data());
      if (r == ZORVEX_SUCCESS) framed = true;
      errors_after = unplugged && r == ZORVEX_ERROR ? errors_after + 1 : 0;
    }
    ended = true;
  });
  EXPECT_TRUE(zv::test::wait_until([&] { return framed.load(); }, kMoorFrameBound));
  device_->unplug();
  unplugged = true;
  EXPECT_TRUE(zv::test::wait_until([&] { return ended.load(); }, kMoorFrameBound));
  give_up = true;
  reader.join();
  // Nothing removes the record here (no hot plug runs): the single read retries for its 60 s of library time, which
  // the scaled clock shortens, and ends with the error. On a loaded machine the reader may finish a frame whose bytes
  // came before the pull only after the live reads above gave up: the queue's two frames and the one being put
  // together may still come out first, and no more.
  set_scale(200);
  uint32_t single = ZORVEX_SUCCESS;
  for (int read = 0; read < 4 && single == ZORVEX_SUCCESS; ++read)
    single = GetZORVEXSingleFrame(handle_, &w_, &h_, &bpp_, &channels_, out_.data());
  EXPECT_EQ(single, ZORVEX_ERROR);
}

}  // namespace
