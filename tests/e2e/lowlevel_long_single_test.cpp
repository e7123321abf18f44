// Single exposures on the low-level cameras as an imager takes them, through the exports on a fast
// clock. In the mode EPIDOTE, GARNET, CALCITE and LAUREL open in their firmware streams and buffers
// no single frame: a single is refused at once, the begin and the read answering ZORVEX_ERROR with
// a log line and nothing started on the camera, until InitZORVEX has set the camera up for single
// frames (during live view: lowlevel_live_test.cpp). Set up so, two-minute singles deliver the
// frame of an exposure begun after each begin: the first after InitZORVEX, the first after an
// exposure change and two more begun at other times.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "e2e/lowlevel_rig.h"
#include "platform/clock.h"
#include "support/log_capture.h"
#include "zorvex.h"

namespace {

using zv::test::LowLevelCameraTest;

constexpr uint8_t kStart = 0xA6;
// Two minutes of camera time run in a second and a half of real time.
constexpr double kFastClock = 80;
constexpr double kTwoMinutesUs = 120e6;
constexpr char kRefusal[] = "a single exposure needs SetZORVEXStreamMode(0) and InitZORVEX";

class LowLevelLongSingle : public LowLevelCameraTest {
 protected:
  // Begin and read one single into a buffer of the camera's memory length (left uninitialised:
  // a whole-sensor frame's buffer costs more to fill than the frame). The results, and how long
  // the two took on the library clock.
  struct Single {
    uint32_t begun = 0, read = 0;
    double took_us = 0;
    uint32_t w = 0, h = 0, bpp = 0;
    std::vector<uint8_t> frame;
  };
  Single TakeSingle() {
    Single s;
    const size_t length = GetZORVEXMemLength(handle_);
    const std::unique_ptr<uint8_t[]> buffer(new uint8_t[length]);
    const int64_t start = zv::platform::now_us();
    s.begun = ExpZORVEXSingleFrame(handle_);
    uint32_t channels = 0;
    s.read = GetZORVEXSingleFrame(handle_, &s.w, &s.h, &s.bpp, &channels, buffer.get());
    s.took_us = static_cast<double>(zv::platform::now_us() - start);
    if (s.read == ZORVEX_SUCCESS) s.frame.assign(buffer.get(), buffer.get() + size_t{s.w} * s.h * (s.bpp / 8));
    return s;
  }
  size_t starts() const { return model().commands_of(kStart).size(); }

  // A single refused at once: both calls answer ZORVEX_ERROR with the reason in the log, before an
  // exposure of two minutes could have ended, and the camera was asked to start nothing.
  void ExpectRefusedAtOnce(const char* when) {
    SCOPED_TRACE(when);
    zv::test::LogCapture log;
    const size_t before = starts();
    const Single s = TakeSingle();
    EXPECT_EQ(s.begun, ZORVEX_ERROR);
    EXPECT_EQ(s.read, ZORVEX_ERROR);
    EXPECT_LT(s.took_us, kTwoMinutesUs);
    EXPECT_EQ(starts(), before);
    EXPECT_TRUE(log.contains(kRefusal));
  }
};

class OpensStreaming : public LowLevelLongSingle, public ::testing::WithParamInterface<const char*> {};

TEST_P(OpensStreaming, RefusesASingleAtOnceUntilInitialisedForSingleFrames) {
  ASSERT_NO_FATAL_FAILURE(Open(GetParam(), kModeItOpensIn, kFastClock));
  ASSERT_EQ(SetZORVEXParam(handle_, CONTROL_EXPOSETIME, kTwoMinutesUs), ZORVEX_SUCCESS);
  ExpectRefusedAtOnce("in the mode it opens in");
  // The mode takes effect at the next initialisation: until then the firmware streams on.
  ASSERT_EQ(SetZORVEXStreamMode(handle_, 0), ZORVEX_SUCCESS);
  ExpectRefusedAtOnce("single-frame mode asked, not yet initialised");
}

INSTANTIATE_TEST_SUITE_P(Models, OpensStreaming, ::testing::Values("EPIDOTE", "GARNET", "CALCITE", "LAUREL"),
                         [](const auto& info) { return std::string(info.param); });

// Initialised for single frames, the camera that opened streaming takes two-minute singles one
// after another; each frame is the simulated camera's newest, exposed after its begin.
TEST_F(LowLevelLongSingle, SetUpForSingleFramesTwoMinuteSinglesDeliverTheirOwnFrames) {
  ASSERT_NO_FATAL_FAILURE(Open("CALCITE", kModeItOpensIn, kFastClock));
  ASSERT_EQ(SetZORVEXStreamMode(handle_, 0), ZORVEX_SUCCESS);
  ASSERT_EQ(InitZORVEX(handle_), ZORVEX_SUCCESS);
  struct Step {
    const char* what;
    double exposure_us;
    double pause_before_us;  // library time before the begin: another phase of the camera's clock
  };
  const Step steps[] = {{"the first after InitZORVEX", kTwoMinutesUs, 0},
                        {"the first after an exposure change", kTwoMinutesUs - 1e6, 0},
                        {"a later one", kTwoMinutesUs - 1e6, 17e6},
                        {"another later one", kTwoMinutesUs - 1e6, 53e6}};
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    ASSERT_EQ(SetZORVEXParam(handle_, CONTROL_EXPOSETIME, step.exposure_us), ZORVEX_SUCCESS);
    zv::platform::sleep_ms(step.pause_before_us / 1000);
    const uint32_t exposed_before = model().state().exposures;
    const Single s = TakeSingle();
    ASSERT_EQ(s.begun, ZORVEX_SUCCESS);
    ASSERT_EQ(s.read, ZORVEX_SUCCESS);
    EXPECT_EQ(model().state().exposures, exposed_before + 1);
    EXPECT_EQ((std::vector<uint32_t>{s.w, s.h, s.bpp}), (std::vector<uint32_t>{2112, 2048, 16}));
    const std::vector<uint8_t> expected = expected_single_raster();
    ASSERT_EQ(s.frame.size(), expected.size());
    EXPECT_EQ(std::memcmp(s.frame.data(), expected.data(), expected.size()), 0) << "not the newest exposure's frame";
  }
}

}  // namespace
