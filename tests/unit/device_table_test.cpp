/*
 * Exercises the global camera records in cydev: finding one by handle, wiping one, and releasing
 * one or all of them. A wipe clears the fields in the record, while a release also destroys the
 * camera, or puts that off while a thread or an export still uses it. The later tests follow such
 * a leftover until it is freed. cydev and numdev are shared by the whole process, so a test must
 * put back the records it touched before the next one runs.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>

#include "camera/zorbase.h"
#include "platform/clock.h"
#include "sdk/device_table.h"
#include "sdk/export_guard.h"
#include "sdk/hotplug.h"
#include "sdk/teardown.h"
#include "sdk/zorvex_3a.h"
#include "support/fake_camera.h"
#include "support/log_capture.h"
#include "support/wait_until.h"

namespace {

using zv::test::AttachRecord;
using zv::test::FakeCamera;

// Reads four fields only, so a record can pass while its port is still live. Tests that care about
// other fields check them separately.
bool IsFree(const CyDev& d) {
  return d.handle == 0 && d.camera == nullptr && d.status == ZORVEX_CAMERA_REMOVED && d.camid[0] == 0;
}

TEST(DeviceTable, HandleLookup) {
  EXPECT_EQ(ZORVEX_handle2index(0), -1);  // free records hold 0, yet 0 names no camera
  // Records 3 and 5 share a handle on purpose: the lookup must answer with the lower index, 3.
  cydev[3].handle = 0x1234;
  cydev[5].handle = 0x1234;
  cydev[6].handle = 0x9999;
  EXPECT_EQ(ZORVEX_handle2index(0x1234), 3);
  EXPECT_EQ(ZORVEX_handle2index(0x9999), 6);
  EXPECT_EQ(ZORVEX_handle2index(0x4321), -1);
  for (uint32_t i = 0; i < kDeviceRecords; ++i) ResetCyDev(i);
}

TEST(DeviceTable, ResetForgetsTheCameraButKeepsTheRingAndQueue) {
  CyDev& d = cydev[2];
  ZUsbReader& ring = d.port.ring();
  // Both event handles are noted before the reset, so that the later checks can tell the same
  // event from a newly created one.
  const HANDLE abortEvent = ring.abortEvent;
  const HANDLE firstEvent = ring.transfers[0].overlapped.hEvent;
  // The ring's storage comes with its first device.
  EXPECT_EQ(ring.transfers[kZUsbTransferCount - 1].buffer, nullptr);
  // A device without endpoints is enough here: the bind still succeeds and allocates the transfer
  // buffers, which were null until then.
  CCyUSBDevice no_endpoints;
  ASSERT_TRUE(ZUsbBind(ring, &no_endpoints, nullptr));
  uint8_t* const lastBuffer = ring.transfers[kZUsbTransferCount - 1].buffer.get();
  ASSERT_NE(lastBuffer, nullptr);

  FakeCamera camera;
  AttachRecord(2, 0x0921, camera, 1);
  ASSERT_EQ(d.port.init(8, 8, 8, 0, 128), 0);
  uint8_t* const queueStorage = d.port.queue().buffer;
  ASSERT_NE(queueStorage, nullptr);
  ASSERT_TRUE(d.port.begin());  // no bulk device bound: the thread leaves at once, the reader stays on
  // Not a real handle, only a value other than null, so that the check after the reset can see the
  // field cleared.
  d.winusbFile = reinterpret_cast<HANDLE>(0x77);
  d.asyncRequest = ZORVEX_EVENT_LIVE;
  d.controlAvailable[60] = 1;
  d.controlRange[7].max = 5;
  d.state = kStateJustOpened;

  ResetCyDev(2);
  EXPECT_TRUE(IsFree(d));
  EXPECT_EQ(d.winusbFile, nullptr);
  EXPECT_EQ(d.vid, 0);
  EXPECT_EQ(d.isopen.load(), 0);
  EXPECT_EQ(d.asyncRequest.load(), 0);
  EXPECT_EQ(d.state.load(), kStateIdle);
  EXPECT_EQ(d.controlAvailable[60], 0);
  EXPECT_EQ(d.controlRange[7].max, 0.0);
  // Left alone, as a reset only forgets.
  EXPECT_TRUE(d.port.live());
  EXPECT_EQ(ring.abortEvent, abortEvent);
  EXPECT_EQ(ring.transfers[0].overlapped.hEvent, firstEvent);
  EXPECT_EQ(ring.transfers[kZUsbTransferCount - 1].buffer.get(), lastBuffer);
  EXPECT_EQ(d.port.queue().buffer, queueStorage);
  EXPECT_TRUE(SetEvent(abortEvent));  // still a live event
  EXPECT_EQ(WaitForSingleObject(abortEvent, 0), WAIT_OBJECT_0);
  // The reset left the reader live, so the test has to stop it itself.
  EXPECT_TRUE(d.port.stop());
}

// Sets up closed records backed by fake cameras. TearDown runs before the members are destroyed,
// so the records let go of their cameras while the cameras and their flags still exist.
class Release : public ::testing::Test {
 protected:
  void TearDown() override {
    for (uint32_t i = 0; i < kDeviceRecords; ++i) ResetCyDev(i);
    numdev = 0;
  }
  FakeCamera cameras[3];
  std::atomic<bool> destroyed[3] = {false, false, false};

  void Attach(uint32_t i) {
    cameras[i].destroyed = &destroyed[i];
    AttachRecord(i, 0x0921, cameras[i], 2);
    cydev[i].isopen = 0;
  }
};

TEST_F(Release, OneLowersACountedRecordAndLeavesZeroAtZero) {
  Attach(0);
  Attach(1);
  numdev = 2;
  EXPECT_EQ(ReleaseZORVEXResourceOne(1), 0);
  EXPECT_EQ(numdev.load(), 1u);
  EXPECT_TRUE(IsFree(cydev[1]));
  EXPECT_TRUE(destroyed[1]);
  EXPECT_EQ(cydev[1].port.reader(), kReleasedZUsb);

  // With the count already at 0, a plain decrement would take it below zero. The record must be
  // freed all the same.
  numdev = 0;  // a duplicate the scan never counted
  EXPECT_EQ(ReleaseZORVEXResourceOne(0), 0);
  EXPECT_EQ(numdev.load(), 0u);
  EXPECT_TRUE(IsFree(cydev[0]));

  EXPECT_EQ(ReleaseZORVEXResourceOne(4), 0);  // nothing held: nothing to free
  EXPECT_EQ(ReleaseZORVEXResourceOne(-1), 0);
  EXPECT_EQ(ReleaseZORVEXResourceOne(8), 0);
}

TEST_F(Release, InsideRefusesWhileOneOfSeveralIsOpen) {
  zv::test::LogCapture log;
  Attach(0);
  Attach(1);
  cydev[1].isopen = 1;
  numdev = 2;
  // A refusal returns 0 just as a success does, so the result says nothing. The log line, the
  // unchanged count and the surviving camera show that nothing was freed.
  EXPECT_EQ(ReleaseZORVEXResourceInside(), 0);
  EXPECT_TRUE(log.contains("isopen:1"));
  EXPECT_EQ(numdev.load(), 2u);
  EXPECT_FALSE(destroyed[0]);
  EXPECT_EQ(cydev[0].camera.get(), cameras[0].camera());

  cydev[1].isopen = 0;
  EXPECT_EQ(ReleaseZORVEXResourceInside(), 0);
  EXPECT_EQ(numdev.load(), 0u);
  EXPECT_TRUE(IsFree(cydev[0]) && IsFree(cydev[1]));
  EXPECT_TRUE(destroyed[0] && destroyed[1]);
}

// One open camera is no reason to refuse when it is the only one counted. It is closed first,
// which ends auto exposure, and then destroyed.
TEST_F(Release, InsideClosesASingleOpenCameraBeforeFreeingIt) {
  Attach(0);
  cydev[0].isopen = 1;
  numdev = 1;
  InitAECAGC(cydev[0].handle, 1000, 10);  // auto exposure on: it stops with the close
  ASSERT_TRUE(cydev[0].autoExposure.running);
  EXPECT_EQ(ReleaseZORVEXResourceInside(), 0);
  EXPECT_FALSE(cydev[0].autoExposure.running);
  EXPECT_EQ(cameras[0].stopAndCloseCalls.load(), 1);
  EXPECT_TRUE(cameras[0].flagquit);
  EXPECT_TRUE(destroyed[0]);
  EXPECT_TRUE(IsFree(cydev[0]));
  EXPECT_EQ(numdev.load(), 0u);

  EXPECT_EQ(ReleaseZORVEXResourceInside(), 0);  // numdev 0: nothing
}

// A camera thread that overruns the release's bound keeps its camera: it is not deleted under
// the thread, and the record is not taken again until the thread has left; then the camera goes.
TEST_F(Release, ACameraWhoseThreadOverrunsIsKeptAndItsRecordNotReusedUntilTheThreadLeaves) {
  zv::test::LogCapture log;
  Attach(0);
  std::atomic<bool> release{false};
  ASSERT_TRUE(cameras[0].start_overrunning_thread(release));
  zv::platform::set_time_scale(100);
  EXPECT_EQ(ReleaseZORVEXResourceOne(0), 0);
  EXPECT_FALSE(destroyed[0]);
  EXPECT_TRUE(log.contains("still busy"));
  EXPECT_EQ(cydev[0].handle, 0u);
  EXPECT_EQ(cydev[0].camera, nullptr);  // out of the exports' sight
  EXPECT_EQ(zv::LeftoverRecords(), 1u);
  // Handle and camera are already cleared, so the record looks free by its fields. The search has
  // to take the leftover state into account as well.
  EXPECT_NE(zv::FirstFreeRecord(), 0) << "a record still in use is not taken again";
  zv::ReapLeftovers();
  EXPECT_FALSE(destroyed[0]) << "not while the thread runs";

  release = true;
  // The thread leaves some time after the flag is set, and a single reap could come too early, so
  // the reap is repeated until it succeeds.
  ASSERT_TRUE(zv::test::wait_until([&] {
    zv::ReapLeftovers();
    return destroyed[0].load();
  }));
  EXPECT_EQ(zv::LeftoverRecords(), 0u);
  EXPECT_EQ(zv::FirstFreeRecord(), 0);
  EXPECT_TRUE(log.contains("is left by its last user, freed"));
}

// The last export that held a record a teardown left frees the camera as it goes.
TEST_F(Release, TheLastExportLeavingARecordFreesWhatItsReleaseLeft) {
  Attach(0);
  zv::platform::set_time_scale(100);
  // Kept in a unique_ptr so that the hold can be dropped at a chosen point, in the middle of the
  // test.
  auto held = std::make_unique<zv::api::Record>(zv::api::FindRecord(cydev[0].handle));
  ASSERT_EQ(held->found, zv::api::Found::Closed);
  EXPECT_EQ(ReleaseZORVEXResourceOne(0), 0);
  EXPECT_FALSE(destroyed[0]) << "the export still holds the camera";
  // This is how an export that is still running can tell that its record was released under it.
  EXPECT_FALSE(held->same_generation());
  EXPECT_EQ(zv::LeftoverRecords(), 1u);
  // No reap is called here: dropping the last hold frees the camera by itself.
  held.reset();
  EXPECT_TRUE(destroyed[0]);
  EXPECT_EQ(zv::LeftoverRecords(), 0u);
}

}  // namespace
