// The base operations that reach the camera's device record: the stream reader's start and stop,
// the queue emptied before a single exposure, the identity read before the firmware date, and
// the camera entries the record's code reaches a camera through.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "sdk/camera_hooks.h"
#include "sdk/device_table.h"
#include "support/log_capture.h"
#include "support/test_camera.h"

namespace {

constexpr uint32_t kIndex = 2;
constexpr uint64_t kHandle = 0x5A5A00;

// A camera in record kIndex on the WinUSB driver, whose reader thread has nothing to read and
// ends at once. The camera's transfers go nowhere (no transport), so each fails.
class ZorbaseRecord : public ::testing::Test {
 protected:
  ZorbaseRecord() {
    cam->usbtype = 0;
    CyDev& d = cydev[kIndex];
    d.handle = kHandle;
    d.vid = 0x1618;
    d.pid = 0xC179;
    d.usbDriver = 2;
    d.camera.reset(cam.get());  // lent: the fixture keeps it
  }
  ~ZorbaseRecord() override {
    StopAsyZCamLiveQuietly();
    (void)record.camera.release();
    ResetCyDev(kIndex);
  }
  void StopAsyZCamLiveQuietly() { cam->StopLiveExposure(kHandle); }

  std::unique_ptr<zv::test::TestCamera> cam = std::make_unique<zv::test::TestCamera>();
  CyDev& record = cydev[kIndex];
};

TEST_F(ZorbaseRecord, SingleExposureAfterAStopRestartsTheReader) {
  cam->flagquit = 1;
  zv::test::LogCapture log;
  // The stream request fails here; its failure is the result, the reader runs all the same.
  EXPECT_EQ(cam->BeginSingleExposure(kHandle), -1);
  EXPECT_TRUE(log.contains("req:0xd0"));
  EXPECT_EQ(cam->flagquit, 0);
  EXPECT_EQ(cam->islive, 1);
  EXPECT_EQ(record.Live, 1);

  log.clear();
  EXPECT_EQ(cam->BeginSingleExposure(kHandle), static_cast<int32_t>(ZORVEX_READ_DIRECTLY));
  EXPECT_FALSE(log.contains("req:"));

  EXPECT_EQ(cam->CancelExposing(kHandle), 0);
  EXPECT_EQ(record.Live, 0);
  EXPECT_EQ(cam->flagquit, 1);
  EXPECT_EQ(cam->islive, 0);
}

TEST_F(ZorbaseRecord, SingleExposureDropsQueuedFramesFromTheConsumerSide) {
  ASSERT_TRUE(record.imagequeue.Initialize(64));
  const uint8_t frame[16] = {1, 2, 3};
  record.imagequeue.Put(frame, sizeof frame);
  record.RawDataLen = 1234;
  cam->BeginSingleExposure(kHandle);
  EXPECT_EQ(record.imagequeue.GetDataLen(), 0u);
  EXPECT_EQ(record.imagequeue.in, 16u);  // the producer's counter is left to the producer
  EXPECT_EQ(record.RawDataLen, 0);
  record.imagequeue.Free();
}

TEST_F(ZorbaseRecord, LiveExposureStartsAndStopsTheReaderOnce) {
  EXPECT_EQ(cam->BeginLiveExposure(kHandle), -1);  // the request's result
  EXPECT_EQ(cam->BeginLiveExposure(kHandle), -1);
  EXPECT_EQ(record.Live, 1);
  EXPECT_EQ(cam->islive, 1);
  EXPECT_EQ(cam->DisConnectCamera(kHandle), 0);
  EXPECT_EQ(record.Live, 0);
}

TEST_F(ZorbaseRecord, ReaderThatCannotStartIsReported) {
  cam->flagquit = 1;
  (void)record.camera.release();
  ResetCyDev(kIndex);  // no record holds the handle: there is no reader to start
  EXPECT_EQ(cam->BeginSingleExposure(kHandle), -1);
  EXPECT_EQ(cam->flagquit, 1);  // the next exposure tries again
  EXPECT_EQ(cam->islive, 0);
  EXPECT_EQ(cam->BeginLiveExposure(kHandle), -1);
  EXPECT_EQ(cam->islive, 0);
}

TEST_F(ZorbaseRecord, FirmwareDateIsNotAskedOfUndatedCameras) {
  uint8_t date[10] = {0xAB, 0xCD};
  for (auto [vid, pid] : {std::pair<uint16_t, uint16_t>{0x1618, 0x296D}, {0x16C0, 0x0001}}) {
    record.vid = vid;
    record.pid = pid;
    zv::test::LogCapture log;
    EXPECT_EQ(cam->GetFWVersion(kHandle, date), 0);
    EXPECT_FALSE(log.contains("req:0xc2"));
    EXPECT_EQ(date[0], 0xAB);
  }
  record.vid = 0x1618;
  record.pid = 0xC179;
  zv::test::LogCapture log;
  EXPECT_EQ(cam->GetFWVersion(kHandle, date), -1);  // asked, and the transfer fails
  EXPECT_TRUE(log.contains("req:0xc2"));
  // A handle no record holds: nothing to read the identity from, the date is asked for.
  log.clear();
  cam->GetFWVersion(0x777, date);
  EXPECT_TRUE(log.contains("req:0xc2"));
}

TEST_F(ZorbaseRecord, RecordCodeReachesTheCameraThroughItsEntries) {
  const zv::CameraHooks hooks = zv::camera_hooks();
  ASSERT_NE(hooks.chipMemoryLength, nullptr);
  EXPECT_EQ(hooks.chipMemoryLength(*cam), cam->GetChipMemoryLength());
  EXPECT_EQ(hooks.resetUsbPipe(*cam, kHandle), 0);
}

}  // namespace
