// The frame getters in callback mode, through the exports of a started library whose workers
// answer: single requests (done, failed after the time limit, one at a time), two cameras apart,
// and a live stream until StopZORVEXLive.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "sdk/device_table.h"
#include "sdk/library_lifecycle.h"
#include "support/api_rig.h"
#include "support/clock_fixture.h"
#include "support/library_run.h"
#include "support/scripted_camera.h"
#include "support/wait_until.h"
#include "zorvex.h"

namespace {

using zv::test::Event;
using zv::test::Events;
using zv::test::ScriptedCamera;
using zv::test::wait_until;

constexpr uint32_t kUntouched = 777;

class CallbackFrames : public zv::test::LibraryRun {
 protected:
  void SetUp() override {
    LibraryRun::SetUp();
    Start(false);  // the workers run; no hot plug
    rig_ = std::make_unique<zv::test::ApiRig>();
    for (uint32_t i = 0; i < 2; ++i) {
      const std::string id = "TESTCAM-CB" + std::to_string(i);
      auto camera = std::make_unique<ScriptedCamera>();
      cameras_[i] = camera.get();
      rig_->add_camera(i, id, std::move(camera));
      handles_[i] = OpenZORVEX(id.c_str());
      ASSERT_NE(handles_[i], 0u);
      buffers_[i].assign(cameras_[i]->frame_bytes(), 0xEE);
    }
  }
  void TearDown() override {
    // The workers end before the cameras go with the rig.
    ZORVEXQuit();
    EXPECT_TRUE(wait_until([] { return zv::RunningCallbackWorkers() == 0; }));
    rig_.reset();
    LibraryRun::TearDown();
  }

  uint32_t Single(uint32_t i) { return GetZORVEXSingleFrame(handles_[i], &w_, &h_, &bpp_, &channels_, buffers_[i].data()); }
  uint32_t Live(uint32_t i) { return GetZORVEXLiveFrame(handles_[i], &w_, &h_, &bpp_, &channels_, buffers_[i].data()); }
  size_t Answers(uint32_t i, uint32_t event, uint64_t code) const {
    const uint64_t h = handles_[i];
    return Events::Count([=](const Event& e) { return e.handle == h && e.event == event && e.param == code; });
  }
  // The last answer of kind `event` for camera i.
  Event Last(uint32_t i, uint32_t event) const {
    Event last{};
    for (const Event& e : Events::All())
      if (e.handle == handles_[i] && e.event == event) last = e;
    return last;
  }

  std::unique_ptr<zv::test::ApiRig> rig_;
  ScriptedCamera* cameras_[2] = {};
  uint64_t handles_[2] = {};
  std::vector<uint8_t> buffers_[2];
  uint32_t w_ = kUntouched, h_ = kUntouched, bpp_ = kUntouched, channels_ = kUntouched;
};

// The getter answers at once and writes nothing; the worker reads the frame into the caller's
// buffer and answers with the frame's description, which the record keeps too. A second request
// while the first is pending is refused and posts nothing.
TEST_F(CallbackFrames, SingleRequestIsAnsweredOnceThroughTheCallback) {
  cameras_[0]->hold_single(true);
  EXPECT_EQ(Single(0), ZORVEX_ERROR);
  ASSERT_TRUE(wait_until([&] { return cameras_[0]->reads_held == 1; }));
  EXPECT_EQ(Single(0), ZORVEX_ERROR);
  cameras_[0]->hold_single(false);
  ASSERT_TRUE(wait_until([&] { return Answers(0, ZORVEX_EVENT_SINGLE, ZORVEX_SINGLE_DONE) == 1; }));
  EXPECT_EQ(w_, kUntouched);
  const Event done = Last(0, ZORVEX_EVENT_SINGLE);
  EXPECT_NE(done.data, 0u);
  EXPECT_EQ(done.frame.handle, handles_[0]);
  EXPECT_EQ(done.frame.buffer, buffers_[0].data());
  EXPECT_EQ(done.frame.w, cameras_[0]->frame_w);
  EXPECT_EQ(done.frame.h, cameras_[0]->frame_h);
  EXPECT_EQ(done.frame.bpp, 8u);
  EXPECT_EQ(done.frame.channels, 1u);
  EXPECT_EQ(buffers_[0][0], 1);
  EXPECT_EQ(cameras_[0]->single_reads, 1u);
  // Cleared by the worker once the callback has returned.
  ASSERT_TRUE(wait_until([] { return cydev[0].asyncRequest == 0u; }));
  EXPECT_EQ(cydev[0].callbackFrame.w, cameras_[0]->frame_w);
  EXPECT_EQ(cydev[0].callbackFrame.buffer, buffers_[0].data());
}

// A request the camera keeps failing is given up after 60 s: the timeout, then the failure.
TEST_F(CallbackFrames, SingleRequestThatTimesOutIsReportedTwice) {
  const zv::test::ScopedTimeScale clock(2000);
  cameras_[0]->script_single({}, -2);
  EXPECT_EQ(Single(0), ZORVEX_ERROR);
  ASSERT_TRUE(wait_until([&] { return Answers(0, ZORVEX_EVENT_SINGLE, ZORVEX_SINGLE_FAILED) == 1; }));
  EXPECT_EQ(Answers(0, ZORVEX_EVENT_SINGLE, ZORVEX_SINGLE_TIMEOUT), 1u);
  const Event failed = Last(0, ZORVEX_EVENT_SINGLE);
  EXPECT_EQ(failed.param, static_cast<uint64_t>(ZORVEX_SINGLE_FAILED));
  EXPECT_EQ(failed.frame.buffer, buffers_[0].data());
}

TEST_F(CallbackFrames, TwoCamerasAreAnsweredEachWithItsOwnFrame) {
  cameras_[1]->frame_w = 16;
  cameras_[1]->script_single({0, 0});  // camera 1 delivers its second frame
  cameras_[1]->badframenum = 1;
  buffers_[1].assign(cameras_[1]->frame_bytes(), 0xEE);
  EXPECT_EQ(Single(0), ZORVEX_ERROR);
  EXPECT_EQ(Single(1), ZORVEX_ERROR);
  ASSERT_TRUE(wait_until([&] {
    return Answers(0, ZORVEX_EVENT_SINGLE, ZORVEX_SINGLE_DONE) == 1 && Answers(1, ZORVEX_EVENT_SINGLE, ZORVEX_SINGLE_DONE) == 1;
  }));
  for (uint32_t i = 0; i < 2; ++i) {
    const Event done = Last(i, ZORVEX_EVENT_SINGLE);
    EXPECT_EQ(done.frame.handle, handles_[i]);
    EXPECT_EQ(done.frame.buffer, buffers_[i].data());
    EXPECT_EQ(done.frame.w, cameras_[i]->frame_w);
    EXPECT_EQ(buffers_[i][0], i + 1);
  }
}

// A live request posted while a single request is in service leaves the single one as its
// worker took it (its frame goes into its own buffer), and is not lost when the single one is
// answered: its frames keep coming into its buffer.
TEST_F(CallbackFrames, APostDuringServiceNeverChangesTheRequestInService) {
  cameras_[0]->hold_single(true);
  EXPECT_EQ(Single(0), ZORVEX_ERROR);
  ASSERT_TRUE(wait_until([&] { return cameras_[0]->reads_held == 1; }));
  std::vector<uint8_t> live_buffer(cameras_[0]->frame_bytes(), 0xEE);
  EXPECT_EQ(GetZORVEXLiveFrame(handles_[0], &w_, &h_, &bpp_, &channels_, live_buffer.data()), ZORVEX_ERROR);
  cameras_[0]->hold_single(false);
  ASSERT_TRUE(wait_until([&] { return Answers(0, ZORVEX_EVENT_SINGLE, ZORVEX_SINGLE_DONE) == 1; }));
  // The live worker may deliver before the held single read ends, so the single frame's number is
  // not known; it is in the single request's buffer and no live frame lands there afterwards.
  const uint8_t single_frame = buffers_[0][0];
  EXPECT_NE(single_frame, 0xEE) << "the single frame went to the single request's buffer";
  const size_t frames = Answers(0, ZORVEX_EVENT_LIVE, ZORVEX_LIVE_FRAME);
  ASSERT_TRUE(wait_until([&] { return Answers(0, ZORVEX_EVENT_LIVE, ZORVEX_LIVE_FRAME) >= frames + 3; }))
      << "the live request outlives the single one";
  EXPECT_EQ(buffers_[0][0], single_frame) << "no live frame went to the single request's buffer";
  EXPECT_EQ(Last(0, ZORVEX_EVENT_LIVE).frame.buffer, live_buffer.data());
  EXPECT_EQ(StopZORVEXLive(handles_[0]), 0u);
}

// The application posts the next request from its own thread while a worker's callback reads the
// frame description it was handed: the callback's description is its own, never rewritten under
// it, and each answer describes the frame of the request it answers.
TEST_F(CallbackFrames, ANewRequestNeverRewritesTheFrameACallbackReads) {
  constexpr uint32_t kRounds = 12;
  ScriptedCamera& camera = *cameras_[0];
  std::vector<uint8_t> live_buffer(camera.frame_bytes(), 0xEE);
  // The poster waits for the camera's reads, which come before the callbacks, never for the
  // events: nothing it does orders its next post after a callback.
  std::thread poster([&] {
    for (uint32_t round = 0; round < kRounds; ++round) {
      const uint32_t live = camera.live_reads, single = camera.single_reads;
      GetZORVEXLiveFrame(handles_[0], nullptr, nullptr, nullptr, nullptr, live_buffer.data());
      wait_until([&] { return camera.live_reads > live; });
      GetZORVEXSingleFrame(handles_[0], nullptr, nullptr, nullptr, nullptr, buffers_[0].data());
      wait_until([&] { return camera.single_reads > single; });
    }
  });
  poster.join();
  const bool answered = wait_until([&] {
    return Answers(0, ZORVEX_EVENT_LIVE, ZORVEX_LIVE_FRAME) >= kRounds &&
           Answers(0, ZORVEX_EVENT_SINGLE, ZORVEX_SINGLE_DONE) >= kRounds;
  });
  ASSERT_TRUE(answered);
  for (const Event& e : Events::All()) {
    const bool live = e.event == ZORVEX_EVENT_LIVE && e.param == ZORVEX_LIVE_FRAME;
    const bool single = e.event == ZORVEX_EVENT_SINGLE && e.param == ZORVEX_SINGLE_DONE;
    if (e.handle != handles_[0] || (!live && !single)) continue;
    EXPECT_EQ(e.frame.handle, handles_[0]);
    EXPECT_EQ(e.frame.buffer, live ? live_buffer.data() : buffers_[0].data());
    EXPECT_EQ(e.frame.w, cameras_[0]->frame_w);
    EXPECT_EQ(e.frame.h, cameras_[0]->frame_h);
  }
  StopZORVEXLive(handles_[0]);
}

// One live request streams frames until StopZORVEXLive, whose event is the stream's last.
TEST_F(CallbackFrames, LiveRequestStreamsUntilStop) {
  EXPECT_EQ(Live(0), ZORVEX_ERROR);
  ASSERT_TRUE(wait_until([&] { return Answers(0, ZORVEX_EVENT_LIVE, ZORVEX_LIVE_FRAME) >= 5; }));
  EXPECT_EQ(Live(0), ZORVEX_ERROR);  // pending: nothing posted again
  EXPECT_EQ(w_, kUntouched);
  EXPECT_EQ(Answers(1, ZORVEX_EVENT_LIVE, ZORVEX_LIVE_FRAME), 0u);
  const Event frame = Last(0, ZORVEX_EVENT_LIVE);
  EXPECT_EQ(frame.frame.handle, handles_[0]);
  EXPECT_EQ(frame.frame.buffer, buffers_[0].data());
  EXPECT_EQ(frame.frame.h, cameras_[0]->frame_h);

  EXPECT_EQ(StopZORVEXLive(handles_[0]), 0u);
  const uint32_t reads = cameras_[0]->live_reads;
  const Event stopped = Last(0, ZORVEX_EVENT_LIVE);
  EXPECT_EQ(stopped.param, static_cast<uint64_t>(ZORVEX_LIVE_STOPPED));
  EXPECT_EQ(stopped.data, 0u);
  EXPECT_EQ(Answers(0, ZORVEX_EVENT_LIVE, ZORVEX_LIVE_STOPPED), 1u);
  // A single request of the other camera is answered meanwhile, several worker rounds long.
  EXPECT_EQ(Single(1), ZORVEX_ERROR);
  ASSERT_TRUE(wait_until([&] { return Answers(1, ZORVEX_EVENT_SINGLE, ZORVEX_SINGLE_DONE) == 1; }));
  EXPECT_EQ(cameras_[0]->live_reads, reads);
  EXPECT_EQ(Last(0, ZORVEX_EVENT_LIVE).param, static_cast<uint64_t>(ZORVEX_LIVE_STOPPED));
}

}  // namespace
