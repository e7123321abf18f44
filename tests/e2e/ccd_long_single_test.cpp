// Long single exposures of the CCD cameras whose frame read itself waits out the exposure, through
// the exports on a fast clock, as an imager takes them: exposure set, then singles one after
// another, each begun at another moment. DAMSON starts its exposure in the frame call, held at the
// 65 535 ms its request carries; HAZEL claims no exposure control, so no countdown runs and its read
// starts at the begin. Both reads wait longer than one USB transfer may (60 s). Every frame is
// told from the one before by what it holds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

#include "e2e/ccd_rig.h"
#include "platform/win32/win32.h"
#include "sim/trace.h"
#include "support/log_capture.h"
#include "zorvex.h"

namespace {

using zv::test::CcdFrame;

// An hour-long exposure takes seven seconds: the frames come once their exposure is over, whatever
// the scale, and the readout keeps a tenth of a second of real time within the minute a read waits
// past the exposure (a loaded machine's reader thread may wait that long for a core).
constexpr double kFastClock = 500;
constexpr double kTwoMinutesUs = 120e6;
constexpr double kLongestUs = 3600e6;  // the longest exposure every CCD model offers
// Library time between one frame and the next begin, so that each single starts at another phase.
constexpr DWORD kPhasesMs[] = {0, 17300, 41900};

struct Rect {
  uint32_t x, y, w, h;
};

class CcdLongSingle : public zv::test::CcdCamera {
 protected:
  void SetExposure(double us) { ASSERT_EQ(SetZORVEXParam(handle_, CONTROL_EXPOSETIME, us), ZORVEX_SUCCESS); }

  // A single of the window at each phase; each frame must hold what `expected` says the camera
  // sent last, and differ from the frame before it.
  template <typename Expected>
  void SinglesAtEachPhase(const Rect& window, size_t sample_bytes, Expected expected) {
    std::vector<uint8_t> before;
    for (const DWORD phase : kPhasesMs) {
      SCOPED_TRACE("begun " + std::to_string(phase) + " ms after the last frame");
      Sleep(phase);
      ASSERT_NO_FATAL_FAILURE(ExpectSingle(window, sample_bytes, expected));
      EXPECT_NE(last_.bytes, before) << "a new frame, not the last one again";
      before = last_.bytes;
    }
  }

  template <typename Expected>
  void ExpectSingle(const Rect& window, size_t sample_bytes, Expected expected) {
    last_ = Single(size_t{window.w} * window.h * sample_bytes);
    ASSERT_EQ(last_.result, ZORVEX_SUCCESS);
    ASSERT_EQ(last_.w, window.w);
    ASSERT_EQ(last_.h, window.h);
    const std::vector<uint8_t> want = expected();
    EXPECT_TRUE(want == last_.bytes) << zv::test::first_difference(want, last_.bytes);
  }

  CcdFrame last_;
};

// ---- DAMSON ----

constexpr uint32_t kDamsonRawWidth = 1280 + 244;
constexpr Rect kDamsonWindow{100, 200, 320, 64};
constexpr char kDamsonHold[] = "longer than the camera holds, 65535 ms sent";

// The window's bytes of the raw frame the camera sent last.
std::vector<uint8_t> damson_window(const zv::sim::CcdProtocolModel& model) {
  const std::vector<uint8_t> raw = model.last_block_frame();
  std::vector<uint8_t> out;
  for (uint32_t row = 0; row < kDamsonWindow.h; ++row) {
    const size_t from = size_t{kDamsonWindow.y + row} * kDamsonRawWidth + kDamsonWindow.x;
    if (from + kDamsonWindow.w > raw.size()) return {};
    out.insert(out.end(), raw.begin() + static_cast<ptrdiff_t>(from),
               raw.begin() + static_cast<ptrdiff_t>(from + kDamsonWindow.w));
  }
  return out;
}

size_t count_lines(const zv::test::LogCapture& log, const std::string& text) {
  const std::vector<std::string> lines = log.lines();
  return static_cast<size_t>(
      std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; }));
}

// The exposure goes out in the frame call, after the countdown, held at 65 535 ms; the read waits
// for it in the frame call and delivers, at two minutes and at the longest exposure offered. The
// hold is logged once for each exposure set, not at every frame.
TEST_F(CcdLongSingle, DamsonExposesPastItsRequestsLimitAndDelivers) {
  ASSERT_NO_FATAL_FAILURE(Open("DAMSON", {}, kFastClock));
  ASSERT_EQ(SetZORVEXResolution(handle_, kDamsonWindow.x, kDamsonWindow.y, kDamsonWindow.w, kDamsonWindow.h),
            ZORVEX_SUCCESS);
  const auto expected = [&] { return damson_window(model()); };
  zv::test::LogCapture log;
  ASSERT_NO_FATAL_FAILURE(SetExposure(kTwoMinutesUs));
  ASSERT_NO_FATAL_FAILURE(SinglesAtEachPhase(kDamsonWindow, 1, expected));
  EXPECT_EQ(count_lines(log, kDamsonHold), 1u) << log.text();

  // The first exposure after the setting is counted down before its request goes out. A read whose
  // few milliseconds of margin a loaded machine overran asks for its exposure again: at least one
  // request a single.
  const std::vector<zv::sim::TraceEntry> blocks = device_->trace().controls(0x13);
  const std::vector<zv::sim::TraceEntry> exposures = device_->trace().controls(0x12);
  ASSERT_GE(exposures.size(), std::size(kPhasesMs));
  ASSERT_FALSE(blocks.empty());
  for (const zv::sim::TraceEntry& e : exposures) EXPECT_EQ(e.setup.value, 0xFFFF);
  EXPECT_GE(exposures.front().time_us - blocks.front().time_us, int64_t{118'000'000}) << "the countdown ran first";

  log.clear();
  ASSERT_NO_FATAL_FAILURE(SetExposure(kLongestUs));
  ASSERT_NO_FATAL_FAILURE(ExpectSingle(kDamsonWindow, 1, expected));
  EXPECT_EQ(count_lines(log, kDamsonHold), 1u) << log.text();
}

// ---- HAZEL ----

// 4x4, whose readout the simulated camera lays out fastest.
constexpr Rect kHazelWindow{100, 50, 200, 40};

class CcdLongHazel : public CcdLongSingle, public ::testing::WithParamInterface<bool> {};

// In single-frame mode and in the mode it opens in, the read begun with the exposure waits for it:
// two minutes, then the longest exposure offered.
TEST_P(CcdLongHazel, ReadBegunWithTheExposureDelivers) {
  single_frame_mode_ = GetParam();
  ASSERT_NO_FATAL_FAILURE(Open("HAZEL", {}, kFastClock));
  ASSERT_NO_FATAL_FAILURE(Window(4, kHazelWindow.x, kHazelWindow.y, kHazelWindow.w, kHazelWindow.h));
  const auto expected = [&] {
    return zv::test::expected_region(model(), kHazelWindow.x, kHazelWindow.y, kHazelWindow.w, kHazelWindow.h, 16);
  };
  ASSERT_NO_FATAL_FAILURE(SetExposure(kTwoMinutesUs));
  ASSERT_NO_FATAL_FAILURE(SinglesAtEachPhase(kHazelWindow, 2, expected));
  ASSERT_NO_FATAL_FAILURE(SetExposure(kLongestUs));
  ASSERT_NO_FATAL_FAILURE(ExpectSingle(kHazelWindow, 2, expected));
}

INSTANTIATE_TEST_SUITE_P(Modes, CcdLongHazel, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "SingleFrameMode" : "ModeItOpensIn"; });

// ---- a frame call made once the exposure was over ----

// A frame call that comes after the exposure ended ends the countdown for good: the next single
// at the same setting counts nothing down, and its frame call waits from the begin. The bulk read
// of the old models waits the exposure out itself; the A-series getter waits for its frame.
struct LateRow {
  const char* model;
  uint32_t bin;
  Rect window;
  uint32_t readout_y;  // the window's first line in the readout image
};

class CcdLongAfterLateCall : public CcdLongSingle, public ::testing::WithParamInterface<LateRow> {};

TEST_P(CcdLongAfterLateCall, TheNextSingleStillDelivers) {
  constexpr double kTenMinutesUs = 600e6;
  const LateRow& row = GetParam();
  const Rect& w = row.window;
  ASSERT_NO_FATAL_FAILURE(Open(row.model, {}, kFastClock));
  ASSERT_NO_FATAL_FAILURE(Window(row.bin, w.x, w.y, w.w, w.h));
  const auto expected = [&] { return zv::test::expected_region(model(), w.x, row.readout_y, w.w, w.h, 16); };
  ASSERT_NO_FATAL_FAILURE(SetExposure(kTenMinutesUs));
  const uint32_t begun = ExpZORVEXSingleFrame(handle_);
  ASSERT_TRUE(begun == ZORVEX_SUCCESS || begun == ZORVEX_READ_DIRECTLY) << begun;
  Sleep(static_cast<DWORD>(kTenMinutesUs / 1000) + 10000);
  auto late = ReadInBackground(size_t{w.w} * w.h * 2);
  ASSERT_TRUE(zv::test::ready_within(late));
  const CcdFrame first = late.get();
  ASSERT_EQ(first.result, ZORVEX_SUCCESS);
  EXPECT_TRUE(expected() == first.bytes);

  ASSERT_NO_FATAL_FAILURE(ExpectSingle(w, 2, expected));
  EXPECT_NE(last_.bytes, first.bytes) << "a new frame, not the last one again";
}

const LateRow kLateRows[] = {
    {"OSIER", 4, {16, 8, 128, 32}, 8},
    // Below the 24 extra lines the A-series reads above a window (12 at 2x2).
    {"COREGYPSUM", 2, {10, 20, 100, 50}, 12},
};

INSTANTIATE_TEST_SUITE_P(Models, CcdLongAfterLateCall, ::testing::ValuesIn(kLateRows),
                         [](const auto& info) { return std::string(info.param.model); });

}  // namespace
