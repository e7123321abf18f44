// Single exposures of the cameras that take them from their stream (the stream sensors and KITEMOORM)
// through the exports, one after another as an imager takes them: exposures of minutes, in
// single-frame mode and in the mode the camera opens in, each delivered as a whole frame sent after
// its begin; at any phase of the camera's frame, a single takes the next whole frame; and the
// longest exposure the camera offers, also where its registers hold a shorter one.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

#include "e2e/stream_sensor_rig.h"
#include "family/simulated_models.h"
#include "sdk/library_lifecycle.h"
#include "platform/win32/hooks.h"
#include "sdk/device_table.h"
#include "sim/lowlevel_camera.h"
#include "sim/stream_engine.h"
#include "zorvex.h"

namespace {

using zv::test::FrameBuffer;

constexpr char kMoor[] = "KITEMOORM";

// A region of the output, well inside every sensor.
struct Region {
  uint32_t x, y, w, h;
};
constexpr Region kRegion{64, 32, 256, 128};

class StreamSingles : public zv::test::StreamSensorRig {
 protected:
  // The class's simulated camera plugged, scanned and opened on the clock at `scale`; put in
  // single-frame mode when asked (else left in the mode it opens in), initialised, and the region
  // set.
  void OpenClass(const std::string& name, double scale, bool single_frame_mode) {
    set_scale(scale);
    model_ = name;
    rig_ = std::make_unique<zv::test::ScanRig>();
    device_ = zv::test::plug_simulated_model(*rig_, name, {});
    ASSERT_NE(device_, nullptr) << name;
    handle_ = zv::test::open_only_camera(ScanZORVEXInside,
                                         single_frame_mode ? std::optional<uint8_t>(0) : std::nullopt);
    ASSERT_NE(handle_, 0u) << name;
    ASSERT_EQ(SetZORVEXResolution(handle_, kRegion.x, kRegion.y, kRegion.w, kRegion.h), ZORVEX_SUCCESS);
    frame_ = FrameBuffer(GetZORVEXMemLength(handle_));
  }
  bool moor() const { return model_ == kMoor; }
  zv::sim::LowLevelCamera& moor_model() const { return static_cast<zv::sim::LowLevelCamera&>(*device_->model()); }
  zv::sim::StreamEngine& stream() const { return moor() ? moor_model().usb3().stream() : sensor().usb3().stream(); }

  void SetExposure(double seconds) {
    ASSERT_EQ(SetZORVEXParam(handle_, CONTROL_EXPOSETIME, seconds * 1e6), ZORVEX_SUCCESS);
  }

  // Whether the delivered frame is the region of the frame the camera's stream numbers n (KITEMOORM:
  // its 8-bit samples after the channel reorder).
  bool Holds(uint64_t n) const {
    if (!moor()) {
      // Where the region lies in the camera's frame, and where the sensor read that frame from.
      const ZORBASE& camera = *cydev[0].camera;
      const zv::sim::SensorWindow window = sensor().state().sensor.window;
      return IsRegionOfFrame(n, camera.roixstart, camera.roiystart, kRegion.w, kRegion.h, 1, {window.x, window.y});
    }
    const uint64_t number = moor_model().live_frame_number(n);
    for (uint32_t y = 0; y < kRegion.h; y += kRegion.h - 1)
      for (uint32_t x = 0; x < kRegion.w; ++x)
        if (frame_[size_t{y} * kRegion.w + x] != moor_model().sensor_value(kRegion.x + x, kRegion.y + y, number, 8))
          return false;
    return true;
  }
  // The stream's number of the frame delivered, among those from `from` to the last one begun.
  std::optional<uint64_t> Delivered(uint64_t from) const {
    for (uint64_t n = from; n < stream().next_frame_number(); ++n)
      if (Holds(n)) return n;
    return std::nullopt;
  }

  // A single exposure begun now and its frame delivered.
  struct Single {
    std::optional<uint64_t> frame;  // the stream's number of it; none when it is no whole frame from the begin on
    uint64_t next_at_begin = 0;     // the stream's next frame to begin as the begin returned
  };
  Single TakeSingle(const char* what) {
    const uint64_t before = stream().next_frame_number();
    const uint32_t begun = ExpZORVEXSingleFrame(handle_);
    const uint64_t next = stream().next_frame_number();
    EXPECT_TRUE(begun == ZORVEX_SUCCESS || begun == ZORVEX_READ_DIRECTLY) << what << ": " << begun;
    EXPECT_EQ(GetZORVEXSingleFrame(handle_, &w_, &h_, &bpp_, &channels_, frame_.data()), ZORVEX_SUCCESS) << what;
    EXPECT_EQ(w_, kRegion.w) << what;
    EXPECT_EQ(h_, kRegion.h) << what;
    // The frame the camera was sending at the begin is the next whole one where none of its bytes
    // had reached the host yet (a loaded machine's transfers lag): it may come, whole.
    const std::optional<uint64_t> n = Delivered(before > 0 ? before - 1 : 0);
    EXPECT_TRUE(n.has_value()) << what << ": no whole frame from the begin on";
    return {n, next};
  }
};

struct LongRow {
  const char* name;
  bool single_frame_mode;  // else the mode the camera opens in
};

class LongSingles : public StreamSingles, public ::testing::WithParamInterface<LongRow> {};

// Two-minute singles: the first after InitZORVEX (the reader starts and hunts for a frame's end, and
// the exposure set spoils a frame), the first after an exposure change, and two more at other phases
// of the camera's frame. Each is a frame the camera began after the begin.
TEST_P(LongSingles, ComeAfterInitAfterAChangeAndAtAnyPhase) {
  // Slow enough that a whole sensor's frame moves well within the read's minute past its time.
  ASSERT_NO_FATAL_FAILURE(OpenClass(GetParam().name, 30, GetParam().single_frame_mode));
  struct Step {
    const char* what;
    double pause;     // of the exposure in effect, before the begin
    double exposure;  // set before the begin, seconds; 0: as it is
  };
  double exposure = 0;
  for (const Step s : {Step{"first after InitZORVEX", 0, 120}, Step{"first after an exposure change", 0.3, 90},
                       Step{"at another phase", 0.45, 0}, Step{"at a third phase", 0.8, 0}}) {
    Sleep(static_cast<DWORD>(s.pause * exposure * 1000));
    if (s.exposure != 0) {
      exposure = s.exposure;
      ASSERT_NO_FATAL_FAILURE(SetExposure(exposure));
    }
    TakeSingle(s.what);
  }
}

INSTANTIATE_TEST_SUITE_P(Classes, LongSingles,
                         ::testing::Values(LongRow{"KITECAROBM", true}, LongRow{"KITECATALPAC", true},
                                           LongRow{"KITEEBONYC", false}, LongRow{"KITEFICUSC", false},
                                           LongRow{"KITEKAURIC", true}, LongRow{kMoor, true}, LongRow{kMoor, false}),
                         [](const auto& info) {
                           return std::string(info.param.name) +
                                  (info.param.single_frame_mode ? "_SingleFrameMode" : "_AsOpened");
                         });

class SinglePhase : public StreamSingles, public ::testing::WithParamInterface<const char*> {};

// With nothing changed between them, each single takes the next whole frame the camera begins
// sending: at a frame's end the frame it exposes is taken, inside a frame its rest is skipped. So
// no single waits more than an exposure and a transfer, whatever the phase of its begin.
TEST_P(SinglePhase, EachSingleTakesTheNextFrameTheCameraBegins) {
  constexpr double kExposureS = 1;
  ASSERT_NO_FATAL_FAILURE(OpenClass(GetParam(), 4, true));
  ASSERT_NO_FATAL_FAILURE(SetExposure(kExposureS));
  TakeSingle("the reader's start");
  for (int k = 0; k < 7; ++k) {
    Sleep(static_cast<DWORD>(kExposureS * 1000 * k / 7));
    const Single single = TakeSingle("a single");
    ASSERT_TRUE(single.frame.has_value()) << "phase " << k << "/7";
    EXPECT_LE(*single.frame, single.next_at_begin)
        << "phase " << k << "/7: frame " << *single.frame << ", the next to begin at the begin was " << single.next_at_begin;
  }
}

INSTANTIATE_TEST_SUITE_P(Classes, SinglePhase, ::testing::Values("KITECAROBM", kMoor, "KITEFICUSC", "KITEEBONYC"),
                         [](const auto& info) { return std::string(info.param); });

struct LongestRow {
  const char* name;
  double held_s;  // what the camera's registers hold of 3600 s
};

class LongestSingle : public StreamSingles, public ::testing::WithParamInterface<LongestRow> {};

// The longest exposure offered, 3600 s, in live mode: a single delivers its frame; the camera streams
// a frame every exposure it holds, all of it or as much as its registers take, and a shortening is
// logged once, not each time the exposure is sent again.
TEST_P(LongestSingle, DeliversItsFrameAndTellsOnceOfAShorterOne) {
  const LongestRow row = GetParam();
  // Live mode reads a small window: its frame moves well within the read's minute past its time on
  // a fast clock. KITEMOORM reads its whole output and cuts the window on the host, but its shorter
  // exposure brings its frame long before the countdown of the one asked ends.
  ASSERT_NO_FATAL_FAILURE(OpenClass(row.name, 500, false));
  ASSERT_EQ(SetZORVEXStreamMode(handle_, 1), ZORVEX_SUCCESS);
  ASSERT_EQ(SetZORVEXResolution(handle_, kRegion.x, kRegion.y, kRegion.w, kRegion.h), ZORVEX_SUCCESS);
  std::atomic<uint32_t> shortenings{0};
  const auto previous = zv::platform::set_debug_sink([&](const char* line) {
    if (std::strstr(line, "SetChipExposeTime") != nullptr && std::strstr(line, "shortened") != nullptr) ++shortenings;
  });
  // The single starts the reader, which lets its first frame end pass, and the setting may spoil a
  // frame: the frame comes two or three exposures after the begin.
  ASSERT_NO_FATAL_FAILURE(SetExposure(3600));
  TakeSingle("3600 s");
  // A stream start sends the exposure again; its shortening is not told again.
  EXPECT_EQ(BeginZORVEXLive(handle_), ZORVEX_SUCCESS);
  EXPECT_EQ(StopZORVEXLive(handle_), ZORVEX_SUCCESS);
  zv::platform::set_debug_sink(previous);
  const double held_us = moor() ? moor_model().state().exposure_us : sensor().state().exposure_us;
  EXPECT_NEAR(held_us / 1e6, row.held_s, row.held_s * 0.001);
  EXPECT_EQ(shortenings.load(), row.held_s < 3600 ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Classes, LongestSingle,
                         ::testing::Values(LongestRow{"KITEKAURIC", 3600}, LongestRow{"KITEFICUSC", 429.5},
                                           LongestRow{kMoor, 2147.483647}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
