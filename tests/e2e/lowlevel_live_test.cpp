// Live frames of the low-level models through the exports: the frames dropped after a setting
// changed (returning their byte counts), the reader restarted for a new region while another
// thread reads frames, a frame of the wrong length refused with the caller's buffer untouched,
// FLUORITE's 16-bit stream set up once as 12-bit words, a close after a cancel of the readout, a
// single refused at once beside the stream, live view going on, and the fill level in each model's form.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "e2e/lowlevel_rig.h"
#include "platform/clock.h"
#include "sim/faults.h"
#include "sim/lowlevel_camera.h"
#include "sim/stream_engine.h"
#include "support/frame_buffer.h"
#include "support/log_capture.h"
#include "support/wait_until.h"
#include "transport/stream_port.h"
#include "zorvex.h"

namespace {

using zv::test::LowLevelCameraTest;

// Generous: whole 8 MB outputs move slowly under the sanitizers on a loaded machine.
constexpr std::chrono::seconds kFrameBound{90};

class LowLevelLive : public LowLevelCameraTest {
 protected:
  void StartLive(const char* model, uint32_t bits, uint32_t width, uint32_t height) {
    // Real time: whole outputs take longer than a scaled transfer timeout under the sanitizers.
    ASSERT_NO_FATAL_FAILURE(Open(model, 1, 1));
    // The camera streams a frame an exposure: paced so that the sanitizers keep up with whole outputs.
    ASSERT_EQ(SetZORVEXParam(handle_, CONTROL_EXPOSETIME, 200000), ZORVEX_SUCCESS);
    ASSERT_EQ(SetZORVEXBitsMode(handle_, bits), ZORVEX_SUCCESS);
    ASSERT_EQ(SetZORVEXResolution(handle_, 0, 0, width, height), ZORVEX_SUCCESS);
    ASSERT_EQ(BeginZORVEXLive(handle_), ZORVEX_SUCCESS);
    out_ = zv::test::FrameBuffer(GetZORVEXMemLength(handle_));
  }
  // The next answer of GetZORVEXLiveFrame other than "no frame yet", within the bound.
  uint32_t Next() {
    uint32_t result = ZORVEX_ERROR;
    zv::test::wait_until([&] {
      result = GetZORVEXLiveFrame(handle_, &w_, &h_, &bpp_, &channels_, out_.data());
      return result != ZORVEX_ERROR;
    }, kFrameBound);
    return result;
  }
  // The first frame delivered (the settings made before the start drop the first ones).
  bool Delivered() {
    return zv::test::wait_until(
        [&] { return GetZORVEXLiveFrame(handle_, &w_, &h_, &bpp_, &channels_, out_.data()) == ZORVEX_SUCCESS; },
        kFrameBound);
  }
  zv::test::FrameBuffer out_;
  uint32_t w_ = 0, h_ = 0, bpp_ = 0, channels_ = 0;
};

TEST_F(LowLevelLive, AfterAGainChangeEpidoteDropsTwoFramesWithTheirByteCountsAndDeliversTheThird) {
  StartLive("EPIDOTE", 8, 1024, 512);
  ASSERT_TRUE(Delivered());
  ASSERT_EQ(SetZORVEXParam(handle_, CONTROL_GAIN, 64), ZORVEX_SUCCESS);
  constexpr uint32_t kRawFrame = 4096 * 2048;  // the whole output at 8 bits
  EXPECT_EQ(Next(), kRawFrame);
  EXPECT_EQ(Next(), kRawFrame);
  EXPECT_EQ(Next(), ZORVEX_SUCCESS);
  EXPECT_EQ(w_, 1024u);
  EXPECT_EQ(h_, 512u);
  EXPECT_EQ(bpp_, 8u);
}

// A single begun and read while the reader streams live frames in stream mode, where the firmware
// buffers no single: both calls answer ZORVEX_ERROR at once (long before a read gives up), the
// camera is asked to start nothing, and live view goes on: frames keep coming, each one the camera
// began after the one delivered before.
class LowLevelLiveRefusedSingle : public LowLevelLive, public ::testing::WithParamInterface<const char*> {
 protected:
  static constexpr uint32_t kWidth = 256, kHeight = 128;
  // The frame number, among the last 64 the camera began (the 8-bit pattern under a colour mosaic
  // repeats every 64), whose samples the delivered region shows. Its first two rows are left out: the
  // camera writes the number itself over the first bytes it sends, which CALCITE's two-line runs put
  // in both.
  std::optional<uint64_t> FrameNumber() const {
    const zv::sim::LowLevelModel& m = model().model();
    const uint64_t next = model().live_frame_number(model().usb3().stream().next_frame_number());
    for (uint64_t n = next; n + 64 > next && n > 0; --n) {
      bool same = true;
      for (uint32_t r = 2; r < kHeight && same; ++r)
        for (uint32_t c = 0; c < kWidth && same; ++c)
          same = out_[size_t{r} * kWidth + c] == model().sensor_value(m.trim_left + c, m.trim_top + r, n, 8);
      if (same) return n;
    }
    return std::nullopt;
  }
};

TEST_P(LowLevelLiveRefusedSingle, IsRefusedAtOnceAndLiveViewGoesOn) {
  // Longer than anything the two calls take: a read that retried would wait this long for a frame.
  constexpr int64_t kReadGiveUpUs = 60000000;
  StartLive(GetParam(), 8, kWidth, kHeight);
  ASSERT_TRUE(Delivered());
  std::optional<uint64_t> last = FrameNumber();
  ASSERT_TRUE(last.has_value()) << "no frame of the camera matches the delivered region";
  zv::test::LogCapture log;
  const int64_t start = zv::platform::now_us();
  EXPECT_EQ(ExpZORVEXSingleFrame(handle_), ZORVEX_ERROR);
  EXPECT_EQ(GetZORVEXSingleFrame(handle_, &w_, &h_, &bpp_, &channels_, out_.data()), ZORVEX_ERROR);
  EXPECT_LT(zv::platform::now_us() - start, kReadGiveUpUs);
  EXPECT_TRUE(model().commands_of(0xA6).empty());
  EXPECT_TRUE(log.contains("a single exposure needs SetZORVEXStreamMode(0) and InitZORVEX"));
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(Delivered()) << "live view ended with the refused single";
    const std::optional<uint64_t> number = FrameNumber();
    ASSERT_TRUE(number.has_value()) << "no frame of the camera matches the delivered region";
    EXPECT_GT(*number, *last) << "not a frame begun after the last one delivered";
    last = number;
  }
  EXPECT_EQ(StopZORVEXLive(handle_), ZORVEX_SUCCESS);
}

INSTANTIATE_TEST_SUITE_P(Models, LowLevelLiveRefusedSingle, ::testing::Values("CALCITE", "EPIDOTE", "GARNET", "LAUREL"),
                         [](const auto& info) { return std::string(info.param); });

// Another thread reads frames while the depth and the region change: the reader is stopped, set
// up for the 16-bit output and started again, and frames of the new region come.
TEST_F(LowLevelLive, ADepthAndRegionChangeWhileLiveRestartsTheReaderUnderAReadingThread) {
  StartLive("EPIDOTE", 8, 1024, 512);
  std::atomic<bool> done{false};
  std::atomic<int> delivered{0};
  std::atomic<uint32_t> last_width{0}, last_bits{0};
  std::thread reader([&] {
    zv::test::FrameBuffer frame(out_.size());
    uint32_t w = 0, h = 0, bpp = 0, channels = 0;
    while (!done) {
      if (GetZORVEXLiveFrame(handle_, &w, &h, &bpp, &channels, frame.data()) != ZORVEX_SUCCESS) continue;
      last_width = w;
      last_bits = bpp;
      ++delivered;
    }
  });
  EXPECT_TRUE(zv::test::wait_until([&] { return delivered.load() >= 1; }, kFrameBound));
  ASSERT_EQ(SetZORVEXBitsMode(handle_, 16), ZORVEX_SUCCESS);
  ASSERT_EQ(SetZORVEXResolution(handle_, 0, 0, 640, 480), ZORVEX_SUCCESS);
  EXPECT_TRUE(zv::test::wait_until([&] { return last_width.load() == 640 && last_bits.load() == 16; }, kFrameBound));
  done = true;
  reader.join();
  // The reader carries the whole 16-bit output.
  EXPECT_EQ(camera().stream_port()->depth(), 16u);
  EXPECT_EQ(camera().stream_port()->width(), 4096u);
}

TEST_F(LowLevelLive, AFrameOfTheWrongLengthIsAnErrorAndTheBufferIsUntouched) {
  StartLive("EPIDOTE", 8, 1024, 512);
  ASSERT_TRUE(Delivered());
  // Every transfer from now on is cut short: no whole frame reaches the queue.
  constexpr size_t kShort = 1000;
  device_->add_fault(zv::sim::PipeFault{.kind = zv::sim::FaultKind::Short, .endpoint = 0x82,
                                        .count = zv::sim::kEveryTime, .length = kShort});
  // Whole transfers read before the fault may still complete a frame. Once more short transfers
  // have come than the ring holds, one slot was queued again after its short transfer was parsed,
  // so every whole transfer before it was parsed too: the frames they made are queued, and drained.
  constexpr size_t kPastTheRing = 2 * 16 + 1;
  ASSERT_TRUE(zv::test::wait_until([&] {
    const auto in = device_->trace().on_endpoint(0x82);
    return std::count_if(in.begin(), in.end(), [](const zv::sim::TraceEntry& e) {
             return e.kind == zv::sim::TraceEntry::Kind::PipeIn && e.length == kShort;
           }) >= static_cast<std::ptrdiff_t>(kPastTheRing);
  }, kFrameBound));
  while (GetZORVEXLiveFrame(handle_, &w_, &h_, &bpp_, &channels_, out_.data()) == ZORVEX_SUCCESS) {
  }
  std::fill(out_.begin(), out_.end(), 0xCC);
  for (int i = 0; i < 20; ++i)
    EXPECT_EQ(GetZORVEXLiveFrame(handle_, &w_, &h_, &bpp_, &channels_, out_.data()), ZORVEX_ERROR);
  EXPECT_TRUE(std::all_of(out_.begin(), out_.end(), [](uint8_t b) { return b == 0xCC; }));
}

TEST_F(LowLevelLive, FluoritesFirst16BitFrameSetsTwelveBitsAndTheReaderUpOnce) {
  zv::test::LogCapture log;
  StartLive("FLUORITE", 16, 512, 512);
  ASSERT_TRUE(Delivered());
  EXPECT_EQ(camera().chipoutputbits, 12u);
  EXPECT_EQ(camera().cambits, 16u);
  EXPECT_EQ(bpp_, 16u);
  constexpr int kMoreFrames = 6;
  for (int i = 0; i < kMoreFrames; ++i) ASSERT_TRUE(Delivered());
  const auto lines = log.lines();
  // Set up for the first frame and not again for each later one; a reader that stalls on a heavily
  // loaded sanitizer build may be set up once more.
  const auto setups = std::count_if(lines.begin(), lines.end(), [](const std::string& l) {
    return l.find("UpdateParameters|reader for") != std::string::npos;
  });
  EXPECT_GE(setups, 1);
  EXPECT_LE(setups, 2) << "the reader is set up again for the later frames";
  EXPECT_EQ(camera().stream_port()->depth(), 16u);  // 12-bit words travel in 16
}

// A cancel of the readout ends the live state and leaves the reader running; the close stops it
// all the same, so that no reader goes on reading a closed device.
TEST_F(LowLevelLive, ACloseAfterACancelOfTheReadoutStopsTheReader) {
  StartLive("EPIDOTE", 8, 1024, 512);
  ASSERT_TRUE(Delivered());
  ASSERT_EQ(CancelZORVEXExposingAndReadout(handle_), ZORVEX_SUCCESS);
  EXPECT_EQ(camera().islive, 0);
  ASSERT_EQ(CloseZORVEX(handle_), ZORVEX_SUCCESS);
  EXPECT_FALSE(camera().stream_port()->thread_running());
  EXPECT_FALSE(camera().stream_port()->live());
}

}  // namespace

// While live GetDDR reads the fill level in the model's own form: GARNET the 4-byte raw count, CALCITE the 3-byte
// unit count, both in 2048-byte units; OSAGE 4 bytes as they are, in 4-byte units; whole beyond 16 bits.
struct LevelForm {
  const char* model;
  uint16_t request_length;
};

class LowLevelDdrLevel : public LowLevelCameraTest, public ::testing::WithParamInterface<LevelForm> {};

TEST_P(LowLevelDdrLevel, IsReadInTheModelsFormAndGivenInUnits) {
  constexpr uint32_t kLevel = 100000;
  ASSERT_NO_FATAL_FAILURE(Open(GetParam().model, 1, 5, {.garbage_level = kLevel}));
  device_->trace().clear();
  EXPECT_EQ(GetZORVEXParam(handle_, CONTROL_DDR), double{kLevel});
  const auto reads = device_->trace().controls(0xBC);
  ASSERT_EQ(reads.size(), 1u);
  EXPECT_EQ(reads[0].setup.length, GetParam().request_length);
}

INSTANTIATE_TEST_SUITE_P(Models, LowLevelDdrLevel,
                         ::testing::Values(LevelForm{"GARNET", 4}, LevelForm{"CALCITE", 3}, LevelForm{"OSAGE", 4}),
                         [](const auto& info) { return std::string(info.param.model); });
