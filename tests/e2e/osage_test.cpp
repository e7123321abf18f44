// OSAGE end to end through the exports against its simulated camera: a single frame of a region
// is bins x the region from the sensor's origin whatever its start, the exposure starts on the
// register pulses (no A6), the DDR read counts 4-byte units and finds a head that ends no packet,
// live frames carry their number drawn in, and what it refuses or leaves alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <opencv2/imgproc.hpp>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "cameras/lowlevel/osage.h"
#include "e2e/lowlevel_rig.h"
#include "platform/win32/hooks.h"
#include "support/log_capture.h"
#include "support/wait_until.h"
#include "transport/stream_port.h"
#include "zorvex.h"

namespace {

using zv::test::LowLevelCameraTest;

constexpr uint8_t kOsageA6 = 0xA6;
constexpr uint8_t kOsageA7 = 0xA7;

// More than any frame of these tests.
constexpr size_t kOsageMarked = 4 << 20;

class Osage : public LowLevelCameraTest {
 protected:
  // Single-frame mode with the camera's output at the region the test sets.
  void OpenSingle(uint32_t width, uint32_t height, zv::sim::LowLevelKnobs knobs = {}, double scale = 20) {
    knobs.output_width = width;
    knobs.output_height = height;
    ASSERT_NO_FATAL_FAILURE(Open("OSAGE", 0, scale, knobs));
  }
  // The caller's buffer holds GetZORVEXMemLength bytes (about 469 MB, taken lazily): only the part a
  // test frame can reach is marked before each exposure.
  void Mark() {
    Allocate();
    std::fill_n(out_.begin(), std::min(out_.size(), kOsageMarked), 0xCC);
  }
  bool Untouched() const {
    return std::all_of(out_.begin(), out_.begin() + static_cast<std::ptrdiff_t>(std::min(out_.size(), kOsageMarked)),
                       [](uint8_t b) { return b == 0xCC; });
  }
  uint32_t Expose() {
    Mark();
    if (ExpZORVEXSingleFrame(handle_) != ZORVEX_SUCCESS) return ZORVEX_ERROR;
    return GetZORVEXSingleFrame(handle_, &w_, &h_, &bpp_, &channels_, out_.data());
  }
  // The frame delivered equals the simulator's last single frame, which is exactly w x h.
  void ExpectTheSimulatorsFrame(uint32_t width, uint32_t height) {
    EXPECT_EQ(w_, width);
    EXPECT_EQ(h_, height);
    EXPECT_EQ(bpp_, 16u);
    const std::vector<uint8_t> expected = expected_single_raster();
    ASSERT_EQ(expected.size(), size_t{width} * height * 2);
    EXPECT_EQ(std::memcmp(expected.data(), out_.data(), expected.size()), 0);
    EXPECT_EQ(out_[expected.size()], 0xCC);
  }
  std::vector<zv::sim::FpgaWrite> WritesSince(size_t mark) const {
    const auto all = model().fpga_writes();
    return {all.begin() + static_cast<std::ptrdiff_t>(std::min(mark, all.size())), all.end()};
  }
  // Left uninitialised: pages no frame touches are never mapped in.
  void Allocate() {
    if (!out_.empty()) return;
    buffer_.reset(new uint8_t[GetZORVEXMemLength(handle_)]);
    out_ = {buffer_.get(), GetZORVEXMemLength(handle_)};
  }
  std::unique_ptr<uint8_t[]> buffer_;
  std::span<uint8_t> out_;
  uint32_t w_ = 0, h_ = 0, bpp_ = 0, channels_ = 0;
};

// The region's start selects nothing: the camera always sends from its origin.
TEST_F(Osage, ASingleFrameIsTheRegionsSizeFromTheOriginWhateverItsStart) {
  ASSERT_NO_FATAL_FAILURE(OpenSingle(1000, 1000));
  for (const uint32_t start : {0u, 500u}) {
    ASSERT_EQ(SetZORVEXResolution(handle_, start, start, 1000, 1000), ZORVEX_SUCCESS);
    EXPECT_EQ(camera().chipoutputsizex, 1000u);
    EXPECT_EQ(camera().roixstart, 0u);
    ASSERT_EQ(Expose(), ZORVEX_SUCCESS) << start;
    ExpectTheSimulatorsFrame(1000, 1000);
  }
  EXPECT_EQ(camera().singleframestatus.load(), 5);
  // The level is kept in 4-byte units: what the read left is below one piece.
  EXPECT_LT(camera().ddrbuffercap.load(), 2048u / 4);
}

// At bin 2 the camera sends twice the region, which is binned back to the region's size.
TEST_F(Osage, ABinnedSingleFrameIsTwiceTheRegionSummedInBlocks) {
  ASSERT_NO_FATAL_FAILURE(OpenSingle(512, 256));
  ASSERT_EQ(SetZORVEXBinMode(handle_, 2, 2), ZORVEX_SUCCESS);
  ASSERT_EQ(SetZORVEXResolution(handle_, 0, 0, 256, 128), ZORVEX_SUCCESS);
  ASSERT_EQ(Expose(), ZORVEX_SUCCESS);
  EXPECT_EQ(w_, 256u);
  EXPECT_EQ(h_, 128u);
  const std::vector<uint8_t> whole = expected_single_raster();
  ASSERT_EQ(whole.size(), size_t{512} * 256 * 2);
  auto sample = [](const uint8_t* p) { return uint32_t{p[0]} | uint32_t{p[1]} << 8; };
  size_t differences = 0;
  for (uint32_t y = 0; y < 128; ++y)
    for (uint32_t x = 0; x < 256; ++x) {
      uint32_t sum = 0;
      for (uint32_t dy = 0; dy < 2; ++dy)
        for (uint32_t dx = 0; dx < 2; ++dx) sum += sample(&whole[((2 * y + dy) * 512 + 2 * x + dx) * 2]);
      differences += sample(&out_[(size_t{y} * 256 + x) * 2]) != std::min<uint32_t>(sum, 65535);
    }
  EXPECT_EQ(differences, 0u);
}

// The 1000 Hz cue, then 63 = 0, 1, 0, 98 = 1, 57 = 1, 0 with their pauses; no A6. Register 98 goes
// back to 0 as the transfer starts, and the read ends on the 500 Hz cue. (The frame is large enough
// for a packet of the first cycle to end in the head: a smaller one has its head found by the
// search, with the long cue.)
TEST_F(Osage, TheExposureStartsOnRegisterPulsesAndTheTransferClearsRegister98) {
  ASSERT_NO_FATAL_FAILURE(OpenSingle(512, 300));
  ASSERT_EQ(SetZORVEXResolution(handle_, 0, 0, 512, 300), ZORVEX_SUCCESS);
  const size_t commands = model().commands().size();
  const size_t writes = model().fpga_writes().size();
  zv::platform::clear_recorded_cues();
  ASSERT_EQ(Expose(), ZORVEX_SUCCESS);
  ExpectTheSimulatorsFrame(512, 300);
  const auto w = WritesSince(writes);
  const std::vector<std::pair<int, int>> expected{{63, 0}, {63, 1}, {63, 0}, {98, 1}, {57, 1}, {57, 0}, {98, 0}};
  ASSERT_EQ(w.size(), expected.size());
  const int64_t pauses_ms[] = {50, 50, 50, 50, 100};
  for (size_t i = 0; i < w.size(); ++i) {
    EXPECT_EQ(std::make_pair(int{w[i].reg}, int{w[i].value}), expected[i]) << i;
    if (i > 0 && i < 6) {
      EXPECT_GE(w[i].time_us - w[i - 1].time_us, pauses_ms[i - 1] * 1000) << i;
    }
  }
  for (const auto& c : commands_since(commands)) EXPECT_NE(c.opcode, kOsageA6);
  const auto cues = zv::platform::beeps();
  ASSERT_EQ(cues.size(), 2u);
  EXPECT_EQ(cues[0].frequency, 1000u);
  EXPECT_EQ(cues[0].duration, 100u);
  EXPECT_EQ(cues[1].frequency, 500u);
  EXPECT_EQ(cues[1].duration, 100u);
}

// A head 2048 bytes before a packet's end ends no packet: the long cue, the line, and the search
// puts the frame at the start.
TEST_F(Osage, AHeadThatEndsNoPacketIsFoundByTheSearch) {
  ASSERT_NO_FATAL_FAILURE(OpenSingle(512, 300, {.head_packet = 2, .head_at_packet_end = false}));
  ASSERT_EQ(SetZORVEXResolution(handle_, 0, 0, 512, 300), ZORVEX_SUCCESS);
  zv::test::LogCapture log;
  zv::platform::clear_recorded_cues();
  ASSERT_EQ(Expose(), ZORVEX_SUCCESS);
  ExpectTheSimulatorsFrame(512, 300);
  EXPECT_TRUE(log.contains("ZORVEX|OSAGE|GetSingleFrame|HEAD NOT FOUND"));
  const auto cues = zv::platform::beeps();
  EXPECT_TRUE(std::any_of(cues.begin(), cues.end(),
                          [](const auto& c) { return c.frequency == 1000 && c.duration == 1000; }));
}

TEST_F(Osage, ACancelWhileTheDdrFillsIsAnErrorWithoutATransfer) {
  ASSERT_NO_FATAL_FAILURE(OpenSingle(256, 128, {.fill_bytes_per_ms = 1}, 1));
  ASSERT_EQ(SetZORVEXResolution(handle_, 0, 0, 256, 128), ZORVEX_SUCCESS);
  Mark();
  ASSERT_EQ(ExpZORVEXSingleFrame(handle_), ZORVEX_SUCCESS);
  std::thread cancel([&] {
    zv::test::wait_until([&] { return camera().singleframestatus.load() == 2; }, std::chrono::seconds(30));
    CancelZORVEXExposing(handle_);
  });
  EXPECT_EQ(GetZORVEXSingleFrame(handle_, &w_, &h_, &bpp_, &channels_, out_.data()), ZORVEX_ERROR);
  cancel.join();
  EXPECT_EQ(model().usb3().ddr().bytes_read(), 0u);
  EXPECT_TRUE(Untouched());
}

// The fill is estimated at the frame's own bytes a pixel: an 8-bit frame reaches its target and
// is delivered at 8 bits, the simulator's raster as it sent it.
TEST_F(Osage, AnEightBitSingleFrameIsDelivered) {
  ASSERT_NO_FATAL_FAILURE(OpenSingle(1000, 1000));
  ASSERT_EQ(SetZORVEXResolution(handle_, 0, 0, 1000, 1000), ZORVEX_SUCCESS);
  ASSERT_EQ(SetZORVEXBitsMode(handle_, 8), ZORVEX_SUCCESS);
  ASSERT_EQ(Expose(), ZORVEX_SUCCESS);
  EXPECT_EQ(w_, 1000u);
  EXPECT_EQ(h_, 1000u);
  EXPECT_EQ(bpp_, 8u);
  const std::vector<uint8_t> expected = expected_single_raster();
  ASSERT_EQ(expected.size(), size_t{1000} * 1000);
  EXPECT_EQ(std::memcmp(expected.data(), out_.data(), expected.size()), 0);
  EXPECT_EQ(out_[expected.size()], 0xCC);
}

// A level that says far more than the camera holds ends the read in bounded time, within the
// caller's buffer (the sanitizers watch the writes).
TEST_F(Osage, AGarbageLevelEndsTheReadInBoundedTime) {
  ASSERT_NO_FATAL_FAILURE(OpenSingle(256, 128, {.garbage_level = 0x7FFFFFF0}));
  ASSERT_EQ(SetZORVEXResolution(handle_, 0, 0, 256, 128), ZORVEX_SUCCESS);
  const auto since = std::chrono::steady_clock::now();
  const uint32_t result = Expose();
  EXPECT_LT(std::chrono::steady_clock::now() - since, std::chrono::seconds(60));
  EXPECT_TRUE(result == ZORVEX_SUCCESS || result == ZORVEX_ERROR) << result;
}

// A readout that stops 100 rows short of the 1000 x 1100 region set up is no frame: the export
// fails (its retries find the DDR empty) and the caller's buffer keeps what it held. The next
// whole frame is delivered again.
TEST_F(Osage, AFrameTheCameraSendsShortIsAnError) {
  ASSERT_NO_FATAL_FAILURE(OpenSingle(1000, 1100, {.missing_rows = 100}));
  ASSERT_EQ(SetZORVEXResolution(handle_, 0, 0, 1000, 1100), ZORVEX_SUCCESS);
  EXPECT_EQ(Expose(), ZORVEX_ERROR);
  EXPECT_TRUE(Untouched());
  model().set_knobs({.output_width = 1000, .output_height = 1100});
  ASSERT_EQ(Expose(), ZORVEX_SUCCESS);
  ExpectTheSimulatorsFrame(1000, 1100);
}

// Bins x the region must fit the sensor (14304 x 10748), since that is what the camera sends.
TEST_F(Osage, ABinnedRegionLargerThanTheSensorIsRefusedInEitherAxis) {
  ASSERT_NO_FATAL_FAILURE(OpenSingle(256, 128));
  ASSERT_EQ(SetZORVEXResolution(handle_, 0, 0, 256, 128), ZORVEX_SUCCESS);
  ASSERT_EQ(SetZORVEXBinMode(handle_, 2, 2), ZORVEX_SUCCESS);
  const struct {
    uint32_t x, y, w, h;
    bool fits;
  } cases[] = {{0, 0, 7152, 5374, true}, {0, 0, 7153, 100, false}, {1, 0, 7152, 100, false},
               {0, 0, 100, 5375, false}, {0, 1, 100, 5374, false}, {0, 0, 14304, 10748, false}};
  for (const auto& c : cases) {
    ASSERT_EQ(SetZORVEXResolution(handle_, 0, 0, 128, 64), ZORVEX_SUCCESS);
    EXPECT_EQ(SetZORVEXResolution(handle_, c.x, c.y, c.w, c.h), c.fits ? ZORVEX_SUCCESS : ZORVEX_ERROR)
        << c.x << " " << c.y << " " << c.w << " " << c.h;
    EXPECT_EQ(camera().chipoutputsizex, c.fits ? 2 * c.w : 256u);
    EXPECT_EQ(camera().chipoutputsizey, c.fits ? 2 * c.h : 128u);
  }
}

// With no region remembered the depth changes and nothing else: the output keeps its size rather
// than becoming 0 x 0. A depth other than 8 or 16 sends nothing and applies the region again.
TEST_F(Osage, TheBitsSetterAppliesTheRegionAgainOnlyWhenOneIsRemembered) {
  ASSERT_NO_FATAL_FAILURE(OpenSingle(256, 128));
  ASSERT_EQ(camera().lastxsize, 0u);
  const uint32_t width = camera().chipoutputsizex, height = camera().chipoutputsizey;
  size_t mark = model().commands().size();
  EXPECT_EQ(camera().SetChipBitsMode(handle_, 8), 0);
  EXPECT_EQ(camera().cambits, 8u);
  EXPECT_EQ(camera().chipoutputsizex, width);
  EXPECT_EQ(camera().chipoutputsizey, height);
  ASSERT_EQ(commands_since(mark).size(), 1u);
  EXPECT_EQ(commands_since(mark)[0].opcode, kOsageA7);
  EXPECT_EQ(commands_since(mark)[0].args[0], 0u);

  ASSERT_EQ(SetZORVEXResolution(handle_, 10, 20, 256, 128), ZORVEX_SUCCESS);
  ASSERT_EQ(camera().SetChipBitsMode(handle_, 16), 0);
  EXPECT_EQ(camera().chipoutputbits, 16u);
  mark = model().commands().size();
  EXPECT_EQ(camera().SetChipBitsMode(handle_, 12), 0);
  EXPECT_EQ(camera().cambits, 16u);
  EXPECT_TRUE(commands_since(mark).empty());
  EXPECT_EQ(camera().chipoutputsizex, 256u);
  ASSERT_EQ(Expose(), ZORVEX_SUCCESS);
  ExpectTheSimulatorsFrame(256, 128);
  // The region is applied again: at bin 2 the same request no longer fits, and the setter says so.
  ASSERT_EQ(SetZORVEXResolution(handle_, 1, 0, 7152, 100), ZORVEX_SUCCESS);
  ASSERT_EQ(camera().SetChipBinMode(handle_, 2, 2), 0);
  EXPECT_EQ(camera().SetChipBitsMode(handle_, 12), static_cast<int32_t>(ZORVEX_ERROR));
}

// White balance reaches the camera as nothing but the exposure sent again; speed, traffic and the
// burst bank are refused without a request.
TEST_F(Osage, WhiteBalanceResendsTheExposureAndSpeedTrafficAndBurstAreRefused) {
  ASSERT_NO_FATAL_FAILURE(OpenSingle(256, 128));
  ASSERT_EQ(SetZORVEXParam(handle_, CONTROL_EXPOSETIME, 12345), ZORVEX_SUCCESS);
  for (const CONTROL_ID id : {CONTROL_WBRED, CONTROL_WBGREEN, CONTROL_WBBLUE}) {
    device_->trace().clear();
    const size_t mark = model().commands().size();
    const int32_t r = id == CONTROL_WBRED     ? camera().SetChipWBRed(handle_, 40)
                      : id == CONTROL_WBGREEN ? camera().SetChipWBGreen(handle_, 41)
                                              : camera().SetChipWBBlue(handle_, 42);
    EXPECT_EQ(r, 0);
    const auto sent = commands_since(mark);
    ASSERT_EQ(sent.size(), 1u) << id;
    EXPECT_EQ(sent[0].opcode, 0xA3);
    EXPECT_EQ(sent[0].args[0], 12345u);
    EXPECT_EQ(device_->trace().controls(0xD1).size(), 1u);  // and no vendor request of its own
  }
  EXPECT_EQ(camera().camred2green.load(), 40.0);
  EXPECT_EQ(camera().camgreen.load(), 41.0);
  EXPECT_EQ(camera().camblue2green.load(), 42.0);

  device_->trace().clear();
  EXPECT_EQ(camera().SetChipSpeed(handle_, 1), static_cast<int32_t>(ZORVEX_ERROR));
  EXPECT_EQ(camera().SetChipUSBTraffic(handle_, 10), static_cast<int32_t>(ZORVEX_ERROR));
  EXPECT_EQ(camera().EnableBurstMode(handle_, 1), static_cast<int32_t>(ZORVEX_ERROR));
  EXPECT_TRUE(device_->trace().entries().empty());
}

// The gain goes as A4(analog, digital, 0, 0, 0, 0), the offset times 16 in the first word of A8.
TEST_F(Osage, GainAndOffsetTravelInTheirPackets) {
  ASSERT_NO_FATAL_FAILURE(OpenSingle(256, 128));
  const struct {
    double gain;
    uint32_t analog, digital;
  } gains[] = {{50, 2000, 16}, {100, 4000, 16}, {101, 4000, 17}, {339, 4000, 255}};
  for (const auto& g : gains) {
    const size_t mark = model().commands().size();
    ASSERT_EQ(SetZORVEXParam(handle_, CONTROL_GAIN, g.gain), ZORVEX_SUCCESS);
    const auto sent = commands_since(mark);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].args, (std::vector<uint32_t>{g.analog, g.digital, 0, 0, 0, 0})) << g.gain;
  }
  const size_t mark = model().commands().size();
  ASSERT_EQ(SetZORVEXParam(handle_, CONTROL_OFFSET, 10), ZORVEX_SUCCESS);
  ASSERT_EQ(commands_since(mark).size(), 1u);
  EXPECT_EQ(commands_since(mark)[0].args, (std::vector<uint32_t>{160, 0, 0, 0, 0, 0}));
}

// What OSAGE sends for an open, an init, settings and a single frame or a live start and stop, kept
// as golden traces beside the other low-level models'; the level reads are left out.
class OsageGolden : public Osage, public ::testing::WithParamInterface<uint8_t> {};

// The camera sends the region it is set up for.
TEST_P(OsageGolden, OpenInitSettingsAndAFrame) {
  ASSERT_NO_FATAL_FAILURE(Open("OSAGE", GetParam(), 5, {.output_width = 256, .output_height = 128}));
  ExpectGoldenSession("OSAGE", GetParam());
}

INSTANTIATE_TEST_SUITE_P(Modes, OsageGolden, ::testing::Values(uint8_t{0}, uint8_t{1}),
                         [](const auto& info) { return info.param == 0 ? "single" : "stream"; });

// ---- live ----

class OsageLive : public Osage {
 protected:
  void StartLive(uint32_t bits, uint32_t width, uint32_t height) {
    ASSERT_NO_FATAL_FAILURE(Open("OSAGE", 1, 1, {.output_width = width, .output_height = height}));
    ASSERT_EQ(SetZORVEXParam(handle_, CONTROL_EXPOSETIME, 50000), ZORVEX_SUCCESS);
    ASSERT_EQ(SetZORVEXBitsMode(handle_, bits), ZORVEX_SUCCESS);
    ASSERT_EQ(SetZORVEXResolution(handle_, 0, 0, width, height), ZORVEX_SUCCESS);
    ASSERT_EQ(BeginZORVEXLive(handle_), ZORVEX_SUCCESS);
    Allocate();
  }
  bool Delivered() {
    return zv::test::wait_until(
        [&] { return GetZORVEXLiveFrame(handle_, &w_, &h_, &bpp_, &channels_, out_.data()) == ZORVEX_SUCCESS; },
        std::chrono::seconds(60));
  }
};

// The simulator's live frame of that number with the text drawn by OpenCV as the camera's font,
// scale and point give it, in the delivered byte order: a 16-bit stroke sample is 255 in the wire
// order, so it reads 0xFF00.
std::vector<uint8_t> ExpectedLiveFrame(zv::sim::FrameShape shape, uint32_t number) {
  shape.number = number;
  std::vector<uint8_t> raw = zv::sim::raster_frame(shape);
  char text[16];
  std::snprintf(text, sizeof text, "%d", static_cast<int32_t>(number));
  cv::Mat image(static_cast<int>(shape.height), static_cast<int>(shape.width), shape.bits > 8 ? CV_16UC1 : CV_8UC1,
                raw.data());
  cv::putText(image, text, cv::Point(8, 12), cv::FONT_HERSHEY_COMPLEX, 0.5, cv::Scalar(255), 1, cv::LINE_8);
  if (shape.bits > 8)
    for (size_t i = 0; i + 1 < raw.size(); i += 2) std::swap(raw[i], raw[i + 1]);
  return raw;
}

class OsageLiveDepth : public OsageLive, public ::testing::WithParamInterface<uint32_t> {};

// Another thread sets the gain meanwhile: the settings travel beside the frames.
TEST_P(OsageLiveDepth, FramesCarryTheirNumberDrawnIn) {
  const uint32_t bits = GetParam();
  ASSERT_NO_FATAL_FAILURE(StartLive(bits, 320, 200));
  std::atomic<bool> done{false};
  std::thread setter([&] {
    for (double gain = 0; !done; gain = gain < 339 ? gain + 1 : 0) SetZORVEXParam(handle_, CONTROL_GAIN, gain);
  });
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(Delivered()) << i;
    EXPECT_EQ(w_, 320u);
    EXPECT_EQ(h_, 200u);
    EXPECT_EQ(bpp_, bits);
    // The number is the first four wire bytes, most significant first; a 16-bit frame delivers
    // them swapped in pairs.
    const uint32_t number = bits == 8 ? uint32_t{out_[0]} << 24 | uint32_t{out_[1]} << 16 | uint32_t{out_[2]} << 8 | out_[3]
                                      : uint32_t{out_[1]} << 24 | uint32_t{out_[0]} << 16 | uint32_t{out_[3]} << 8 | out_[2];
    ASSERT_GT(number, 0u);
    const std::vector<uint8_t> expected = ExpectedLiveFrame(model().live_shape(), number);
    ASSERT_EQ(expected.size(), size_t{320} * 200 * (bits / 8));
    EXPECT_EQ(std::memcmp(expected.data(), out_.data(), expected.size()), 0) << "frame " << number;
    if (bits == 16) {
      // A stroke sample reads 0xFF00: its high byte.
      const auto end = out_.begin() + static_cast<std::ptrdiff_t>(expected.size());
      EXPECT_NE(std::find(out_.begin(), end, uint8_t{0xFF}), end);
    }
  }
  done = true;
  setter.join();
  ASSERT_EQ(StopZORVEXLive(handle_), ZORVEX_SUCCESS);
}

INSTANTIATE_TEST_SUITE_P(Depths, OsageLiveDepth, ::testing::Values(8u, 16u),
                         [](const auto& info) { return std::to_string(info.param) + "bit"; });

// A region change while live sets the reader up again for it: once the camera sends the new size,
// its frames come without a new begin. Frames of the old size meanwhile are refused untouched.
TEST_F(OsageLive, ARegionChangeWhileLiveSetsTheReaderUpAgain) {
  ASSERT_NO_FATAL_FAILURE(StartLive(8, 320, 200));
  ASSERT_TRUE(Delivered());
  ASSERT_EQ(SetZORVEXResolution(handle_, 0, 0, 160, 100), ZORVEX_SUCCESS);
  Mark();
  EXPECT_EQ(GetZORVEXLiveFrame(handle_, &w_, &h_, &bpp_, &channels_, out_.data()), ZORVEX_ERROR);
  EXPECT_TRUE(Untouched());
  EXPECT_EQ(camera().stream_port()->width(), 160u);
  model().set_knobs({.output_width = 160, .output_height = 100});
  ASSERT_TRUE(Delivered());
  EXPECT_EQ(w_, 160u);
  EXPECT_EQ(h_, 100u);
  ASSERT_EQ(StopZORVEXLive(handle_), ZORVEX_SUCCESS);
}

}  // namespace
