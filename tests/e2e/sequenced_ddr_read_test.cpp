// BAOBAB's single frames out of its DDR memory through the exports, against its simulated camera:
// the first frame after start-up at the application's 8 bits, the re-arm of a DDR found empty after
// the read, a frame without an image head, an over-reported level, the full frame's fill
// estimate, and a head in mid-stream restarting the copy.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "e2e/sequenced_api_rig.h"
#include "platform/win32/hooks.h"
#include "sdk/device_table.h"
#include "sdk/library_lifecycle.h"
#include "sim/ddr_memory.h"
#include "sim/sensor_identities.h"
#include "sim/sequenced_camera.h"
#include "support/clock_fixture.h"
#include "support/frame_buffer.h"
#include "support/log_capture.h"
#include "support/scan_rig.h"
#include "zorvex.h"

namespace {

constexpr uint8_t kGuard = 0xA5;
constexpr size_t kTail = 64;  // the caller's buffer past the memory length

class SequencedDdrRead : public zv::test::ClockTest {
 protected:
  void SetUp() override {
    set_scale(50);
    for (uint32_t i = 0; i < kDeviceRecords; ++i) ResetCyDev(i);
    device_ = rig_.plug(zv::sim::make_sensor_camera("BAOBABC"));
    model_ = dynamic_cast<zv::sim::SequencedCamera*>(device_->model());
    ASSERT_NE(model_, nullptr);
    handle_ = zv::test::open_only_camera(ScanZORVEXInside);
    ASSERT_NE(handle_, 0u);
  }
  void TearDown() override {
    if (handle_ != 0) CloseZORVEX(handle_);
    ClockTest::TearDown();
  }
  void layout(const zv::sim::DdrLayout& l) { model_->usb3().ddr().set_layout(l); }

  struct Frame {
    uint32_t result = 0, width = 0, height = 0, bpp = 0, channels = 0;
    zv::test::FrameBuffer bytes;  // the memory length and kTail bytes more
    size_t frame_bytes = 0;
    // Nothing was written past the frame expected (through as many bytes again, where a frame
    // run past its size goes on: a 16-bit frame in an 8-bit buffer fills them all) nor past the
    // memory length.
    bool nothing_past() const {
      return bytes.marked(frame_bytes, frame_bytes, kGuard) && bytes.marked(bytes.size() - kTail, kTail, kGuard);
    }
  };
  // A single frame, the guards of Frame::nothing_past marked with kGuard before the read.
  Frame single(size_t frame_bytes = 0) {
    Frame f;
    const size_t length = GetZORVEXMemLength(handle_);
    f.bytes = zv::test::FrameBuffer(length + kTail);
    f.frame_bytes = frame_bytes;
    f.bytes.mark(frame_bytes, frame_bytes, kGuard);
    f.bytes.mark(length, kTail, kGuard);
    EXPECT_EQ(ExpZORVEXSingleFrame(handle_), ZORVEX_SUCCESS);
    f.result = GetZORVEXSingleFrame(handle_, &f.width, &f.height, &f.bpp, &f.channels, f.bytes.data());
    return f;
  }

  zv::test::ScanRig rig_;
  std::shared_ptr<zv::sim::SimDevice> device_;
  zv::sim::SequencedCamera* model_ = nullptr;
  uint64_t handle_ = 0;
};

TEST_F(SequencedDdrRead, TheFirstFrameAfterStartUpIsDeliveredAtTheApplicationsEightBits) {
  ASSERT_EQ(SetZORVEXBitsMode(handle_, 8), ZORVEX_SUCCESS);
  ASSERT_EQ(SetZORVEXResolution(handle_, 0, 0, 512, 200), ZORVEX_SUCCESS);
  const Frame first = single(size_t{512} * 200);
  ASSERT_EQ(first.result, ZORVEX_SUCCESS);
  EXPECT_EQ(first.bpp, 8u);
  EXPECT_EQ(first.width * first.height, 512u * 200u);
  EXPECT_TRUE(first.nothing_past()) << "16-bit samples reached an 8-bit buffer";
  EXPECT_EQ(model_->usb3().fpga().value(2), 0) << "the transfer is back at 8 bits";

  const Frame second = single(size_t{512} * 200);
  ASSERT_EQ(second.result, ZORVEX_SUCCESS);
  EXPECT_EQ(second.bpp, 8u);
  EXPECT_TRUE(second.nothing_past());
}

TEST_F(SequencedDdrRead, ADdrFoundEmptyAfterTheReadIsReArmedWithAtMostFivePulses) {
  ASSERT_EQ(SetZORVEXResolution(handle_, 0, 0, 512, 200), ZORVEX_SUCCESS);
  ASSERT_EQ(SetZORVEXParam(handle_, CONTROL_EXPOSETIME, 20000), ZORVEX_SUCCESS);
  layout({.head_ends_packet = true, .empty_after_read_until_capture = 3});
  zv::test::LogCapture log;
  const size_t beeps = zv::platform::beeps().size();
  ASSERT_EQ(single().result, ZORVEX_SUCCESS);
  EXPECT_EQ(zv::platform::beeps().size(), beeps) << "the head came at the end of a packet";
  const std::vector<std::string> lines = log.lines();
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& l) { return l.find("Next Frame maybe shifted") != std::string::npos; }),
            1);
  // The level after each pulse and once more at the end: three pulses refill it.
  const auto levels = std::count_if(lines.begin(), lines.end(), [](const std::string& l) {
    const size_t at = l.find("|GetSingleFrame|DDR ");
    return at != std::string::npos && std::isdigit(static_cast<unsigned char>(l[at + 20])) != 0;
  });
  EXPECT_EQ(levels, 4);
  EXPECT_EQ(GetZORVEXParam(handle_, CONTROL_EXPOSETIME), 20000.0);
  EXPECT_GT(model_->usb3().ddr().level_units(), 0u);
}

TEST_F(SequencedDdrRead, AFrameWithoutAnImageHeadBeepsAndIsAnError) {
  ASSERT_EQ(SetZORVEXResolution(handle_, 0, 0, 512, 200), ZORVEX_SUCCESS);
  layout({.head = false, .head_ends_packet = true});
  const size_t beeps = zv::platform::beeps().size();
  const Frame f = single();
  EXPECT_EQ(f.result, ZORVEX_ERROR);
  ASSERT_EQ(zv::platform::beeps().size(), beeps + 1);
  EXPECT_EQ(zv::platform::beeps().back().frequency, 1000u);
  EXPECT_EQ(zv::platform::beeps().back().duration, 300u);
}

TEST_F(SequencedDdrRead, AnOverReportedLevelWritesNothingPastTheBuffers) {
  ASSERT_EQ(SetZORVEXResolution(handle_, 0, 0, 512, 200), ZORVEX_SUCCESS);
  layout({.head_ends_packet = true, .extra_level_units = 20000});
  const Frame f = single();
  EXPECT_TRUE(f.nothing_past());
}

TEST_F(SequencedDdrRead, AFullFrameWaitsForItsFillEstimate) {
  EXPECT_EQ(GetZORVEXParam(handle_, CONTROL_APPROXDDR), 0.0) << "before the first frame";
  const Frame f = single();  // the start-up's window: the whole sensor, 3346 + 50 lines read
  ASSERT_EQ(f.result, ZORVEX_SUCCESS);
  EXPECT_EQ(f.width, 5040u);
  EXPECT_EQ(f.height, 3346u);
  EXPECT_EQ(GetZORVEXParam(handle_, CONTROL_APPROXDDR), 16767.0 - 100);
}

class SequencedDdrHead : public zv::test::SequencedApiRig {};

// Three packets of what the FPGA held before the frame, the head ending the third: what was copied
// before it is dropped and the copy starts again at the frame, without the search's cue.
TEST_F(SequencedDdrHead, BaobabsCopyStartsAgainAtAHeadInMidStream) {
  ASSERT_NO_FATAL_FAILURE(Open("BAOBABC"));
  const zv::test::SequencedModel& m = zv::test::sequenced_model("BAOBABC");
  ddr().set_layout({.lead_bytes = zv::sim::DdrMemory::lead_for_head_at_packet_end(3), .lead_fill = 0x5A});
  ASSERT_EQ(SetZORVEXParam(handle_, CONTROL_EXPOSETIME, 1000), ZORVEX_SUCCESS);
  const size_t beeps = zv::platform::beeps().size();
  ASSERT_EQ(Single(), ZORVEX_SUCCESS);
  EXPECT_EQ(zv::platform::beeps().size(), beeps) << "the head was found at a packet's end";
  ASSERT_EQ(w_, m.single_width);
  ASSERT_EQ(h_, m.single_height);
  EXPECT_TRUE(IsRegionOfTheDdrFrame(0, m.single_top, m.single_width, m.single_height));
}

}  // namespace
