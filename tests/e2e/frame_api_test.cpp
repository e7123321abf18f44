// The frame API read directly (no callback mode) through the exported functions, against a
// scripted camera opened in a record: single exposures with their dropped frames, retries and
// 60 s limit, live frames, the virtual-webcam feed, cancels, countdown, stream mode, and what
// waits for a read in progress.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/com/com.h"
#include "sdk/device_table.h"
#include "sim/series_framing.h"
#include "support/api_rig.h"
#include "support/clock_fixture.h"
#include "support/fake_virtual_cam.h"
#include "support/library_run.h"
#include "support/scripted_camera.h"
#include "support/wait_until.h"
#include "zorvex.h"

namespace {

using zv::test::Event;
using zv::test::Events;
using zv::test::ScriptedCamera;
using zv::test::wait_until;

constexpr char kId[] = "TESTCAM-FRAMES";

class FrameApi : public zv::test::ClockTest {
 protected:
  void SetUp() override {
    set_scale(50);
    camera_ = &Add(0, kId, zv::test::full_profile());
    handle_ = OpenZORVEX(kId);
    ASSERT_NE(handle_, 0u);
    buffer_.assign(camera_->GetChipMemoryLength(), 0xEE);
  }

  ScriptedCamera& Add(uint32_t index, const std::string& id, zv::test::TestCameraProfile profile) {
    auto camera = std::make_unique<ScriptedCamera>(std::move(profile));
    ScriptedCamera& added = *camera;
    rig_.add_camera(index, id, std::move(camera));
    return added;
  }

  uint32_t Single() { return GetZORVEXSingleFrame(handle_, &w_, &h_, &bpp_, &channels_, buffer_.data()); }
  uint32_t Live() { return GetZORVEXLiveFrame(handle_, &w_, &h_, &bpp_, &channels_, buffer_.data()); }

  size_t Count(const std::string& op) const {
    const auto ops = camera_->operations();
    return static_cast<size_t>(std::count(ops.begin(), ops.end(), op));
  }
  // Position of the first `op` among the camera's operations; -1 when absent.
  long Position(const std::string& op) const {
    const auto ops = camera_->operations();
    const auto it = std::find(ops.begin(), ops.end(), op);
    return it == ops.end() ? -1 : static_cast<long>(it - ops.begin());
  }

  void SetChangeFlags(uint8_t value) {
    for (auto* flag : ChangeFlags()) *flag = value;
  }
  std::vector<std::atomic<uint8_t>*> ChangeFlags() {
    ScriptedCamera& c = *camera_;
    return {&c.isexposureupdate, &c.isgainupdate,  &c.iswbupdate,         &c.isoffsetupdate,
            &c.isbitsupdate,     &c.isspeedupdate, &c.isresolutionupdate, &c.isusbtrafficupdate};
  }
  bool FlagsClear() {
    const auto flags = ChangeFlags();
    return std::all_of(flags.begin(), flags.end(), [](auto* f) { return f->load() == 0; });
  }

  zv::test::ApiRig rig_;
  ScriptedCamera* camera_ = nullptr;
  uint64_t handle_ = 0;
  std::vector<uint8_t> buffer_;
  uint32_t w_ = 0, h_ = 0, bpp_ = 0, channels_ = 0;
};

TEST_F(FrameApi, SingleFrameReadsTheSpoiltFramesFirstAndClearsTheChangeFlags) {
  for (const uint8_t bad : {0, 2}) {
    camera_->clear_calls();
    camera_->badframenum = bad;
    SetChangeFlags(1);
    const uint32_t before = camera_->frames_delivered();
    ASSERT_EQ(Single(), ZORVEX_SUCCESS) << +bad;
    EXPECT_EQ(camera_->frames_delivered() - before, bad + 1u);
    EXPECT_EQ(Count("GetSingleFrame"), bad + 1u);
    EXPECT_EQ(buffer_[0], camera_->frames_delivered());  // the last frame read is the one kept
    EXPECT_EQ(w_, camera_->frame_w);
    EXPECT_EQ(h_, camera_->frame_h);
    EXPECT_EQ(bpp_, 8u);
    EXPECT_EQ(channels_, 1u);
    EXPECT_TRUE(FlagsClear());
  }
}

// Every failed attempt, whatever its code, is followed by a 2 ms pause and a new attempt.
TEST_F(FrameApi, SingleFrameRetriesEveryFailureAfterAPause) {
  camera_->script_single({-1, -2, 4096, 0});
  const DWORD start = timeGetTime();
  ASSERT_EQ(Single(), ZORVEX_SUCCESS);
  EXPECT_GE(static_cast<DWORD>(timeGetTime() - start), 6u);
  EXPECT_EQ(camera_->single_reads, 4u);
  EXPECT_EQ(buffer_[0], 1);
}

// A camera that keeps failing, with -1 or with another code, is given up after 60 s of library
// time, also when the ticks wrap round meanwhile; the timeout is reported through the callback.
TEST_F(FrameApi, SingleFrameGivesUpAfterSixtySecondsOfFailures) {
  struct Case {
    int32_t result;
    uint32_t ticks_before_wrap;  // 0: no wrap
  };
  set_scale(2000);
  Events::Register(0);  // events only; frames are read directly
  for (const Case c : {Case{-1, 0}, Case{-2, 0}, Case{-1, 1000}}) {
    if (c.ticks_before_wrap != 0) zv::platform::set_tick_offset(0xFFFFFFFFu - timeGetTime() - c.ticks_before_wrap);
    camera_->script_single({}, c.result);
    std::atomic<bool> done{false};
    uint32_t ret = 0;
    const DWORD start = timeGetTime();
    std::thread reader([&] {
      ret = Single();
      done = true;
    });
    const bool ended = wait_until([&] { return done.load(); });
    camera_->flagquit = 1;  // a read that never gives up is ended here
    reader.join();
    camera_->flagquit = 0;
    zv::platform::set_tick_offset(0);
    EXPECT_TRUE(ended) << c.result << " " << c.ticks_before_wrap;
    EXPECT_EQ(ret, static_cast<uint32_t>(c.result));
    EXPECT_GE(static_cast<DWORD>(timeGetTime() - start), 60000u);
  }
  const auto timeouts = Events::Count([&](const Event& e) {
    return e.handle == handle_ && e.event == ZORVEX_EVENT_SINGLE && e.param == ZORVEX_SINGLE_TIMEOUT && e.data == 0;
  });
  EXPECT_EQ(timeouts, 3u);
}

// A camera whose stream brings a frame every exposure once it runs. The first frames it is told to
// end in the record's stream port without a frame, as a reader lets a frame end pass (its first end
// while it hunts, a frame cut short); a single read takes each later frame as it comes, and fails
// with -1 while none has come (or for ever, where it delivers none). It keeps the library ticks of
// its attempts.
class StreamingCamera : public ScriptedCamera {
 public:
  struct Stream {
    DWORD first_ms = 0, every_ms = 0;
    uint32_t let_pass = 0;
    bool delivers = true;
  };
  explicit StreamingCamera(zv::StreamPort& port) : port_(port) {
    const std::vector<uint8_t> end = zv::sim::SeriesFraming(kProduct)->end_block;
    short_frame_.insert(short_frame_.end(), end.begin(), end.end());
  }
  void stream(const Stream& s) { stream_ = s; }
  int32_t GetSingleFrame(uint64_t handle, uint32_t* w, uint32_t* h, uint32_t* bpp, uint32_t* channels,
                         uint8_t* buffer) override {
    const DWORD now = timeGetTime();
    attempts.push_back(now);
    const auto come = [&] { return stream_.every_ms != 0 && static_cast<int32_t>(now - stream_.first_ms) >= 0; };
    for (; stream_.let_pass > 0 && come(); --stream_.let_pass, stream_.first_ms += stream_.every_ms)
      port_.parse(short_frame_.data(), static_cast<uint32_t>(short_frame_.size()));
    if (!stream_.delivers || !come()) return -1;
    stream_.first_ms += stream_.every_ms;
    return ScriptedCamera::GetSingleFrame(handle, w, h, bpp, channels, buffer);
  }
  static constexpr uint16_t kProduct = 0x0205;
  std::vector<DWORD> attempts;

 private:
  zv::StreamPort& port_;
  std::vector<uint8_t> short_frame_ = std::vector<uint8_t>(16);  // a few bytes and the end block
  Stream stream_;
};

// The read of a long single exposure waits for the frame as long as it can come: an exposure after
// the begin, one more for each frame end the record's stream port lets pass meanwhile (at most two:
// a reader's first, a frame a restart cut short), and one more for each frame a change spoilt; it
// gives up at its first failure 60 s past that (a minute past the countdown was the end before,
// also where the frame was still due).
class SingleGiveUp : public zv::test::ClockTest {
 protected:
  static constexpr DWORD kExposureMs = 120000;

  void SetUp() override {
    set_scale(2000);
    zv::StreamPort& port = zv::test::ApiRig::record(0).port;
    port.set_usb_driver(1);
    port.bind(0x1618, StreamingCamera::kProduct);
    ASSERT_EQ(port.init(64, 64, 8, 0, 1u << 16), 0);  // framing only: no reader runs
    auto camera = std::make_unique<StreamingCamera>(port);
    camera_ = camera.get();
    rig_.add_camera(0, kId, std::move(camera));
    handle_ = OpenZORVEX(kId);
    ASSERT_NE(handle_, 0u);
    ASSERT_EQ(SetZORVEXParam(handle_, CONTROL_EXPOSETIME, kExposureMs * 1000.0), ZORVEX_SUCCESS);
    buffer_.assign(camera_->GetChipMemoryLength(), 0);
  }
  uint32_t Single() { return GetZORVEXSingleFrame(handle_, &w_, &w_, &w_, &w_, buffer_.data()); }

  zv::test::ApiRig rig_;
  StreamingCamera* camera_ = nullptr;
  uint64_t handle_ = 0;
  std::vector<uint8_t> buffer_;
  uint32_t w_ = 0;
};

struct LateFrame {
  uint32_t let_pass;  // frame ends the port lets pass first
  uint8_t spoilt;     // badframenum
  uint32_t ticks_before_wrap;  // 0: no wrap
  // Exposures from the begin until the read gives up on a frame.
  uint32_t exposures() const { return 1u + std::min(let_pass, 2u) + spoilt; }
};
void PrintTo(const LateFrame& c, std::ostream* os) { *os << c.let_pass << " let pass, " << +c.spoilt << " spoilt"; }

TEST_F(SingleGiveUp, TheFrameOfALongExposureIsDeliveredAsLateAsItCanCome) {
  for (const LateFrame c : {LateFrame{0, 0, 0}, LateFrame{1, 0, 0}, LateFrame{0, 1, 0}, LateFrame{2, 1, 1000}}) {
    SCOPED_TRACE(testing::PrintToString(c));
    if (c.ticks_before_wrap != 0) zv::platform::set_tick_offset(0xFFFFFFFFu - timeGetTime() - c.ticks_before_wrap);
    camera_->badframenum = c.spoilt;
    const uint32_t delivered = camera_->frames_delivered();
    const DWORD begun = timeGetTime();
    ASSERT_EQ(ExpZORVEXSingleFrame(handle_), ZORVEX_SUCCESS);
    camera_->stream({.first_ms = begun + kExposureMs, .every_ms = kExposureMs, .let_pass = c.let_pass});
    EXPECT_EQ(Single(), ZORVEX_SUCCESS);
    EXPECT_GE(static_cast<DWORD>(timeGetTime() - begun), c.exposures() * kExposureMs);
    EXPECT_EQ(camera_->frames_delivered() - delivered, c.spoilt + 1u);
    zv::platform::set_tick_offset(0);
  }
}

// It gives up at the first failed attempt 60 s after the frame could have come, never later, also
// where the stream lets every frame end pass, and tells the callback.
TEST_F(SingleGiveUp, AFrameThatNeverComesIsGivenUpAMinuteAfterItWasDue) {
  zv::test::Events::Register(0);  // events only; frames are read directly
  const LateFrame cases[] = {{0, 0, 0}, {1, 1, 1000}, {1000, 0, 0}};
  for (const LateFrame c : cases) {
    SCOPED_TRACE(testing::PrintToString(c));
    if (c.ticks_before_wrap != 0) zv::platform::set_tick_offset(0xFFFFFFFFu - timeGetTime() - c.ticks_before_wrap);
    camera_->badframenum = c.spoilt;
    camera_->attempts.clear();
    const DWORD before = timeGetTime();
    ASSERT_EQ(ExpZORVEXSingleFrame(handle_), ZORVEX_SUCCESS);
    const DWORD after = timeGetTime();
    camera_->stream({.first_ms = after + kExposureMs, .every_ms = kExposureMs, .let_pass = c.let_pass, .delivers = false});
    EXPECT_EQ(Single(), ZORVEX_ERROR);
    const DWORD due = c.exposures() * kExposureMs + 60000;
    const std::vector<DWORD>& a = camera_->attempts;
    ASSERT_GE(a.size(), 3u);
    EXPECT_GT(static_cast<DWORD>(a.back() - before), due);
    // Each attempt's tick is read before the next attempt looks at the time.
    EXPECT_LE(static_cast<DWORD>(a[a.size() - 3] - after), due);
    zv::platform::set_tick_offset(0);
  }
  const auto timeouts = zv::test::Events::Count([&](const Event& e) {
    return e.handle == handle_ && e.event == ZORVEX_EVENT_SINGLE && e.param == ZORVEX_SINGLE_TIMEOUT;
  });
  EXPECT_EQ(timeouts, std::size(cases));
}

TEST_F(FrameApi, SingleFrameWaitsOutTheExposureUnlessTheCameraQuits) {
  camera_->script_remaining({40, 20, 1});
  ASSERT_EQ(Single(), ZORVEX_SUCCESS);
  EXPECT_EQ(Count("ExposureRemaining"), 4u);
  EXPECT_GT(Position("GetSingleFrame"), Position("ExposureRemaining"));

  camera_->clear_calls();
  camera_->script_remaining({}, 50);
  camera_->flagquit = 1;
  EXPECT_EQ(Single(), ZORVEX_ERROR);
  EXPECT_EQ(Count("ExposureRemaining"), 1u);
  EXPECT_EQ(Count("GetSingleFrame"), 0u);
}

TEST_F(FrameApi, ExpSingleFrameStartsTheCountdownOnZeroOrReadDirectly) {
  struct Case {
    int32_t begin;
    bool counts;
  };
  for (const Case c : {Case{0, true}, Case{static_cast<int32_t>(ZORVEX_READ_DIRECTLY), true}, Case{-1, false},
                       Case{5, false}}) {
    camera_->clear_calls();
    camera_->set_result("BeginSingleExposure", c.begin);
    EXPECT_EQ(ExpZORVEXSingleFrame(handle_), static_cast<uint32_t>(c.begin));
    EXPECT_EQ(Count("StartRemainingTimesCount"), c.counts ? 1u : 0u) << c.begin;
  }
}

// Each export's answers for a handle of no record, a removed camera and a closed one; none of
// them reads a frame.
TEST_F(FrameApi, RefusalsOfUnknownRemovedAndClosedCameras) {
  constexpr uint32_t E = ZORVEX_ERROR;
  struct Case {
    const char* name;
    std::function<uint32_t(uint64_t)> call;
    uint32_t unknown, removed, closed;
  };
  uint32_t w = 0;
  uint8_t* buffer = buffer_.data();
  const std::vector<Case> cases = {
      {"Exp", [](uint64_t h) { return ExpZORVEXSingleFrame(h); }, 0, E, E},
      {"GetSingle", [&](uint64_t h) { return GetZORVEXSingleFrame(h, &w, &w, &w, &w, buffer); }, E, E, E},
      {"BeginLive", [](uint64_t h) { return BeginZORVEXLive(h); }, 0, E, E},
      {"GetLive", [&](uint64_t h) { return GetZORVEXLiveFrame(h, &w, &w, &w, &w, buffer); }, E, E, E},
      {"Stop", [](uint64_t h) { return StopZORVEXLive(h); }, 0, 0, 0},
      // The cancels look at the open flag only: a removed camera still open is cancelled.
      {"Cancel", [](uint64_t h) { return CancelZORVEXExposing(h); }, 0, 0, E},
      {"CancelReadout", [](uint64_t h) { return CancelZORVEXExposingAndReadout(h); }, 0, 0, E},
      {"Remaining", [](uint64_t h) { return GetZORVEXExposureRemaining(h); }, 0, 0, 0},
      {"StreamMode", [](uint64_t h) { return SetZORVEXStreamMode(h, 0); }, 0, E, E},
  };
  CyDev& d = zv::test::ApiRig::record(0);
  for (const Case& c : cases) {
    EXPECT_EQ(c.call(handle_ + 0x1000), c.unknown) << c.name;
    d.status = ZORVEX_CAMERA_REMOVED;
    EXPECT_EQ(c.call(handle_), c.removed) << c.name;
    d.status = ZORVEX_CAMERA_ADDED;
    d.isopen = 0;
    EXPECT_EQ(c.call(handle_), c.closed) << c.name;
    d.isopen = 1;
  }
  EXPECT_EQ(camera_->single_reads + camera_->live_reads, 0u);
}

TEST_F(FrameApi, NullBufferIsRefusedAndNullOutputsAreLeftAlone) {
  EXPECT_EQ(GetZORVEXSingleFrame(handle_, &w_, &h_, &bpp_, &channels_, nullptr), ZORVEX_ERROR);
  EXPECT_EQ(GetZORVEXLiveFrame(handle_, &w_, &h_, &bpp_, &channels_, nullptr), ZORVEX_ERROR);
  EXPECT_EQ(camera_->single_reads + camera_->live_reads, 0u);
  EXPECT_EQ(GetZORVEXSingleFrame(handle_, nullptr, nullptr, nullptr, nullptr, buffer_.data()), ZORVEX_SUCCESS);
  EXPECT_EQ(GetZORVEXLiveFrame(handle_, nullptr, &h_, nullptr, nullptr, buffer_.data()), ZORVEX_SUCCESS);
  EXPECT_EQ(h_, camera_->frame_h);
  EXPECT_EQ(buffer_[0], 2);
}

// A live read passes the camera's result on; only a delivered frame clears the change flags. A
// camera that quits is not read.
TEST_F(FrameApi, LiveFrameIsTheCameraResultAndOnlyAFrameClearsTheFlags) {
  struct Case {
    int32_t result;
    uint8_t flagquit;
    uint32_t expected;
    bool read;
  };
  for (const Case c : {Case{0, 0, 0, true}, Case{4096, 0, 4096, true}, Case{-1, 0, ZORVEX_ERROR, true},
                       Case{0, 1, ZORVEX_ERROR, false}}) {
    camera_->clear_calls();
    camera_->script_live({c.result});
    camera_->flagquit = c.flagquit;
    SetChangeFlags(1);
    EXPECT_EQ(Live(), c.expected) << c.result;
    EXPECT_EQ(Count("GetLiveFrame"), c.read ? 1u : 0u);
    EXPECT_EQ(FlagsClear(), c.result == 0 && c.read) << c.result;
  }
}

TEST_F(FrameApi, StreamModeStopsOrCancelsWhatTheOtherModeLeftRunning) {
  struct Case {
    uint8_t mode;
    uint32_t expected;
    const char* stops;  // the operation that ends the other mode, or null
    uint8_t stream_mode;
  };
  CyDev& d = zv::test::ApiRig::record(0);
  d.streamMode = 0;
  for (const Case c : {Case{0, 0, "StopLiveExposure", 1}, Case{1, 0, "CancelExposingAndReadout", 2},
                       Case{2, ZORVEX_ERROR, nullptr, 2}}) {
    camera_->clear_calls();
    EXPECT_EQ(SetZORVEXStreamMode(handle_, c.mode), c.expected);
    EXPECT_EQ(d.streamMode.load(), c.stream_mode) << +c.mode;
    if (c.stops != nullptr) {
      EXPECT_EQ(Count(c.stops), 1u) << +c.mode;
      EXPECT_GT(Position("SetStreamMode"), Position(c.stops));
      EXPECT_EQ(Count("StopRemainingTimesCount"), c.mode == 1 ? 1u : 0u);  // the cancel's countdown
    } else {
      EXPECT_EQ(Count("SetStreamMode"), 0u);
    }
  }
}

TEST_F(FrameApi, ExposureRemainingOnlyOfACameraWithAnExposureTime) {
  camera_->script_remaining({}, 40);
  EXPECT_EQ(GetZORVEXExposureRemaining(handle_), 40u);
  zv::test::TestCameraProfile no_exposure = zv::test::full_profile();
  std::erase_if(no_exposure.controls, [](const auto& c) { return c.id == CONTROL_EXPOSETIME; });
  ScriptedCamera& other = Add(1, "TESTCAM-NOEXP", no_exposure);
  other.script_remaining({}, 40);
  const uint64_t second = OpenZORVEX("TESTCAM-NOEXP");
  ASSERT_NE(second, 0u);
  EXPECT_EQ(GetZORVEXExposureRemaining(second), 0u);
  const auto ops = other.operations();
  EXPECT_EQ(std::count(ops.begin(), ops.end(), "ExposureRemaining"), 0);
}

// StopZORVEXLive stops the reader only after the live read in progress has left the camera.
TEST_F(FrameApi, StopLiveWaitsForTheLiveReadInProgress) {
  camera_->hold_live(true);
  std::thread reader([&] { EXPECT_EQ(Live(), ZORVEX_SUCCESS); });
  ASSERT_TRUE(wait_until([&] { return camera_->reads_held == 1; }));
  std::atomic<bool> stopped{false};
  const DWORD start = timeGetTime();
  std::thread stopper([&] {
    EXPECT_EQ(StopZORVEXLive(handle_), 0u);
    stopped = true;
  });
  // Well past the stop's own pause, the stop still waits for the read.
  ASSERT_TRUE(wait_until([&] { return static_cast<DWORD>(timeGetTime() - start) > 300; }));
  EXPECT_FALSE(stopped);
  EXPECT_EQ(Count("StopLiveExposure"), 0u);
  camera_->hold_live(false);
  reader.join();
  stopper.join();
  EXPECT_GT(Position("StopLiveExposure"), Position("GetLiveFrame done"));
}

// A single and a live read of one camera may run together; a second read of a kind that runs
// is refused at once.
TEST_F(FrameApi, ReadsOfOneKindAreRefusedWhileOneRuns) {
  camera_->hold_single(true);
  std::thread single([&] {
    std::vector<uint8_t> own(buffer_.size());
    uint32_t w = 0;
    EXPECT_EQ(GetZORVEXSingleFrame(handle_, &w, &w, &w, &w, own.data()), ZORVEX_SUCCESS);
  });
  ASSERT_TRUE(wait_until([&] { return camera_->reads_held == 1; }));
  EXPECT_EQ(Single(), ZORVEX_ERROR);
  EXPECT_EQ(camera_->single_reads, 1u);
  EXPECT_EQ(Live(), ZORVEX_SUCCESS);
  camera_->hold_single(false);
  single.join();
  EXPECT_FALSE(zv::FrameReadRunning(zv::test::ApiRig::record(0)));
}

// Live frames go to the virtual webcam flipped upright, grey ones expanded to three channels;
// any other format is not played, and nothing is flipped into the second buffer for it.
TEST_F(FrameApi, LiveFramesToTheVirtualWebcamByFormat) {
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  zv::test::FakeVirtualCamClass component;
  ASSERT_EQ(InitZORVEX(handle_), ZORVEX_SUCCESS);  // the camera's buffers
  ASSERT_EQ(VirutalCamInit(handle_), 0);
  camera_->isvcam = 1;
  struct Case {
    uint32_t w, h, bpp, channels;
    bool played;
  };
  const uint32_t full_w = camera_->ccdimagew, full_h = camera_->ccdimageh;
  for (const Case c : {Case{8, 4, 8, 3, true}, Case{8, 4, 8, 1, true}, Case{full_w, full_h, 16, 3, false},
                       Case{8, 4, 8, 2, false}}) {
    camera_->frame_w = c.w;
    camera_->frame_h = c.h;
    camera_->frame_bpp = c.bpp;
    camera_->frame_channels = c.channels;
    std::vector<uint8_t> frame(camera_->frame_bytes());
    std::fill(camera_->roibuffer, camera_->roibuffer + 16, 0);
    zv::test::FakeVirtualCamClass::clear_calls();
    ASSERT_EQ(GetZORVEXLiveFrame(handle_, &w_, &h_, &bpp_, &channels_, frame.data()), ZORVEX_SUCCESS);
    const auto calls = zv::test::FakeVirtualCamClass::calls();
    const auto plays = std::count_if(calls.begin(), calls.end(), [](const std::string& s) { return s.rfind("15 ", 0) == 0; });
    EXPECT_EQ(plays, c.played ? 1 : 0) << c.w << "x" << c.h << " " << c.bpp << "/" << c.channels;
    if (c.played) EXPECT_EQ(camera_->roibuffer[0], frame.back());  // the last row comes first
    else EXPECT_EQ(camera_->roibuffer[0], 0);
  }
  VirualCamRelease(handle_);
}

}  // namespace
