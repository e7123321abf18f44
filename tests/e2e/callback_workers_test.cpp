// The callback workers of a started library: requests in records without camera, the control
// reports after an opening, single and live requests, and records they must leave alone.
#include <gtest/gtest.h>

#include <array>

#include "platform/clock.h"
#include "sdk/callback_workers.h"
#include "sdk/callbacks.h"
#include "sdk/device_table.h"
#include "support/clock_fixture.h"
#include "support/library_run.h"
#include "support/test_discovery.h"
#include "support/wait_until.h"
#include "zorvex.h"

namespace {

using zv::EventAddress;
using zv::test::Event;
using zv::test::Events;
using zv::test::ProbedCamera;
using zv::test::wait_until;

// Starts the library without hot plug and plays the part of the exports by writing directly into
// the global device records. A test usually puts a ProbedCamera into a record and then sets a
// state or posts a request. The library's workers pick that up on their own threads, so the tests
// wait for an event count or a cleared request before they check anything else. Requests and
// events are matched through the record's handle and its buffer address.
class CallbackWorkers : public zv::test::LibraryRun {
 protected:
  void SetUp() override {
    LibraryRun::SetUp();
    Start(false);  // no hot plug: the test owns the records
  }

  // An opened camera (without a device behind it) in record `index`.
  ProbedCamera& Camera(uint32_t index) {
    // The raw pointer is kept before the move, because the record owns the camera from then on.
    // The handle carries the index, 0xCA02 for record 2, so an event can be traced to its record.
    auto camera = std::make_unique<ProbedCamera>();
    camera->usbtype = 0;
    cameras_[index] = camera.get();
    zv::SetRecordCamera(index, std::move(camera));  // deleted by the record's release
    CyDev& d = cydev[index];
    d.handle = 0xCA00 + index;
    MarkOpen(index, 1);
    return *cameras_[index];
  }
  // As the getters post: under the record's request lock, for the record's generation.
  void Post(uint32_t index, uint16_t request) {
    // The request itself is written last, when the frame's handle and buffer and the generation it
    // belongs to are already in place.
    CyDev& d = cydev[index];
    std::lock_guard lock(d.requestLock);
    d.callbackFrame.handle = d.handle;
    d.callbackFrame.buffer = buffers_[index].data();
    d.requestGeneration = d.generation;
    ++d.requestPosts;
    d.asyncRequest = request;
  }
  // Matches the handle as well as the code, so frames of another record served at the same time
  // don't count.
  static size_t CountFor(uint64_t handle, uint32_t event, uint64_t code) {
    return Events::Count([=](const Event& e) { return e.handle == handle && e.event == event && e.param == code; });
  }

  // Not owning: an entry is valid only as long as its record holds that camera.
  std::array<ProbedCamera*, kDeviceRecords> cameras_{};
  std::array<std::array<uint8_t, 64>, kDeviceRecords> buffers_{};
};

TEST_F(CallbackWorkers, RequestWithoutCameraIsDroppedWithNoCameraEvent) {
  for (uint16_t request : {ZORVEX_EVENT_LIVE, ZORVEX_EVENT_SINGLE}) {
    // Events add up over both rounds, so the second request must raise the count from 1 to 2.
    const size_t before = Events::Count(ZORVEX_EVENT_NOCAMERA);
    cydev[3].asyncRequest = request;
    ASSERT_TRUE(wait_until([&] { return Events::Count(ZORVEX_EVENT_NOCAMERA) == before + 1; })) << request;
    // Checked without a wait: the request must already be cleared when the event is counted.
    EXPECT_EQ(cydev[3].asyncRequest, 0u);
  }
  EXPECT_EQ(Events::Count([](const Event& e) { return e.event == ZORVEX_EVENT_NOCAMERA && e.handle != 0; }), 0u);
}

TEST_F(CallbackWorkers, OpenedCameraGetsItsControlTablesReportedOnce) {
  Camera(2);
  cydev[2].state = kStateJustOpened;
  // The ranges are the second of the two events, so once they are counted the controls have
  // arrived too.
  ASSERT_TRUE(wait_until([] { return Events::Count(ZORVEX_EVENT_RANGES) == 1; }));
  const std::vector<Event> all = Events::All();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].handle, cydev[2].handle);
  EXPECT_EQ(all[0].event, static_cast<uint32_t>(ZORVEX_EVENT_CONTROLS));
  // The parameter is the address of the record's own table, not of a copy.
  EXPECT_EQ(all[0].param, EventAddress(cydev[2].controlAvailable));
  EXPECT_EQ(all[1].param, EventAddress(cydev[2].controlRange));
  EXPECT_EQ(cydev[2].state, kStateIdle);
}

TEST_F(CallbackWorkers, ReadThatStartsBeforeTheReportKeepsItPending) {
  zv::platform::set_time_scale(1);  // the read starts well within the worker's 20 ms pause
  Camera(2);
  cydev[2].state = kStateJustOpened;
  {
    // The read holds its flag until the end of this block; the report must still be due then, and
    // go out once afterwards.
    zv::RecordRead read(cydev[2], zv::ReadKind::Live);
    ASSERT_TRUE(read.ok());
    EXPECT_TRUE(cydev[2].liveReading);
    EXPECT_EQ(cydev[2].state, kStateJustOpened);
  }
  ASSERT_TRUE(wait_until([] { return Events::Count(ZORVEX_EVENT_RANGES) == 1; }));
  EXPECT_EQ(Events::Count(ZORVEX_EVENT_CONTROLS), 1u);
}

// One read of each kind at a time; a single and a live read may run together.
TEST_F(CallbackWorkers, ReadRefusesRecordsThatAreBusyClosedOrRemoved) {
  Camera(1);
  {
    zv::RecordRead single(cydev[1], zv::ReadKind::Single);
    ASSERT_TRUE(single.ok());
    // This refused read is a temporary, destroyed at the end of the statement, so its destructor
    // runs while the first read still holds the flag.
    EXPECT_FALSE(zv::RecordRead(cydev[1], zv::ReadKind::Single).ok());
    EXPECT_TRUE(cydev[1].singleReading);  // the refused read leaves the holder's flag alone
    zv::RecordRead live(cydev[1], zv::ReadKind::Live);
    EXPECT_TRUE(live.ok());
  }
  EXPECT_FALSE(zv::FrameReadRunning(cydev[1]));
  cydev[1].status = ZORVEX_CAMERA_REMOVED;
  EXPECT_FALSE(zv::RecordRead(cydev[1], zv::ReadKind::Live).ok());
  // Put back so that the closed state alone is the reason for the next refusal.
  cydev[1].status = ZORVEX_CAMERA_ADDED;
  cydev[1].isopen = 0;
  EXPECT_FALSE(zv::RecordRead(cydev[1], zv::ReadKind::Single).ok());
  EXPECT_FALSE(zv::FrameReadRunning(cydev[1]));
}

TEST_F(CallbackWorkers, SingleRequestIsAnsweredOnceWithTheFrameOrTheFailure) {
  struct Case {
    int32_t result;
    uint64_t code;
  };
  for (const Case c : {Case{0, ZORVEX_SINGLE_DONE}, Case{-1, ZORVEX_SINGLE_FAILED}}) {
    // A failing read is retried for 60 s of library time before it is answered.
    const zv::test::ScopedTimeScale clock(c.result == 0 ? zv::platform::time_scale() : 2000);
    ProbedCamera& camera = Camera(4);
    camera.singleResult = c.result;
    Post(4, ZORVEX_EVENT_SINGLE);
    const uint64_t handle = cydev[4].handle;
    // The wait is for the cleared request, not for the event, so the answer must be out before the
    // request is cleared.
    ASSERT_TRUE(wait_until([&] { return cydev[4].asyncRequest == 0; }));
    EXPECT_EQ(CountFor(handle, ZORVEX_EVENT_SINGLE, c.code), 1u);
    const Event answer = Events::All().back();
    EXPECT_EQ(answer.frame.handle, handle);
    EXPECT_EQ(answer.frame.buffer, buffers_[4].data());
    if (c.result == 0) {
      EXPECT_EQ(answer.frame.w, camera.camx);
      EXPECT_EQ(answer.frame.bpp, 8u);
      EXPECT_EQ(cydev[4].callbackFrame.w, camera.camx) << "the record keeps the frame's description";
    }
    EXPECT_EQ(cydev[4].state, kStateIdle);
  }
}

TEST_F(CallbackWorkers, LiveRequestStreamsFramesAndStaysPending) {
  Camera(5);
  MarkOpen(5, 2);
  Post(5, ZORVEX_EVENT_LIVE);
  const uint64_t handle = cydev[5].handle;
  // One post yields at least three frames: a live request is not used up by its first frame, as a
  // single one is.
  ASSERT_TRUE(wait_until([&] { return CountFor(handle, ZORVEX_EVENT_LIVE, ZORVEX_LIVE_FRAME) >= 3; }));
  EXPECT_EQ(cydev[5].asyncRequest, static_cast<uint16_t>(ZORVEX_EVENT_LIVE));
  const Event frame = Events::All().back();
  EXPECT_EQ(frame.frame.handle, handle);
  EXPECT_EQ(frame.frame.h, cameras_[5]->camy);
  EXPECT_EQ(frame.frame.buffer, buffers_[5].data());
}

TEST_F(CallbackWorkers, RequestsOfClosedOrRemovedCamerasWait) {
  Camera(0);
  Camera(1);
  Camera(6);
  cydev[0].isopen = 0;
  cydev[1].status = ZORVEX_CAMERA_REMOVED;
  Post(0, ZORVEX_EVENT_SINGLE);
  Post(1, ZORVEX_EVENT_LIVE);
  Post(6, ZORVEX_EVENT_LIVE);
  // Record 6 is served meanwhile, several worker rounds long.
  ASSERT_TRUE(wait_until([] { return CountFor(cydev[6].handle, ZORVEX_EVENT_LIVE, ZORVEX_LIVE_FRAME) >= 5; }));
  // Both requests are kept, not dropped as in a record without a camera.
  EXPECT_EQ(cydev[0].asyncRequest, static_cast<uint16_t>(ZORVEX_EVENT_SINGLE));
  EXPECT_EQ(cydev[1].asyncRequest, static_cast<uint16_t>(ZORVEX_EVENT_LIVE));
  // No frame was even read, which the absence of events alone would not show.
  EXPECT_EQ(cameras_[0]->framesRead, 0u);
  EXPECT_EQ(cameras_[1]->framesRead, 0u);
}

TEST_F(CallbackWorkers, LiveRequestWaitsWhileTheCameraQuits) {
  // Set before the request is posted, so no worker round can find the camera ready.
  Camera(7).flagquit = 1;
  MarkOpen(7, 2);
  Camera(6);
  Post(7, ZORVEX_EVENT_LIVE);
  Post(6, ZORVEX_EVENT_LIVE);
  // Five frames from record 6 show that the workers kept running while record 7 was passed over.
  ASSERT_TRUE(wait_until([] { return CountFor(cydev[6].handle, ZORVEX_EVENT_LIVE, ZORVEX_LIVE_FRAME) >= 5; }));
  EXPECT_EQ(cameras_[7]->framesRead, 0u);
  // Nothing is posted again: the request that waited is served once the flag is cleared.
  cameras_[7]->flagquit = 0;
  ASSERT_TRUE(wait_until([] { return CountFor(cydev[7].handle, ZORVEX_EVENT_LIVE, ZORVEX_LIVE_FRAME) >= 1; }));
}

}  // namespace
