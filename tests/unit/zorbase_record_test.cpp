// The base operations that reach the camera's stream port: the reader's start and stop, the queue
// emptied before a single exposure, the identity read before the firmware date, a camera with
// no port, and the camera entries the record's code reaches a camera through.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "sdk/device_table.h"
#include "support/log_capture.h"
#include "support/test_camera.h"
#include "support/wait_until.h"

namespace {

constexpr uint32_t kIndex = 2;
constexpr uint64_t kHandle = 0x5A5A00;

// A camera attached to the port of record kIndex on the WinUSB driver, whose reader thread has
// nothing to read and ends at once. The camera's transfers go nowhere (no transport), so each
// fails.
class ZorbaseRecord : public ::testing::Test {
 protected:
  ZorbaseRecord() {
    cam->usbtype = 0;
    CyDev& d = cydev[kIndex];
    d.handle = kHandle;
    d.camera.reset(cam.get());  // lent: the fixture keeps it
    port.set_usb_driver(2);
    port.bind(0x1618, 0xC179);
    cam->attach({&port, 0x1618, 0xC179});
  }
  ~ZorbaseRecord() override {
    cam->StopLiveExposure(kHandle);
    (void)cydev[kIndex].camera.release();
    ResetCyDev(kIndex);
  }

  std::unique_ptr<zv::test::TestCamera> cam = std::make_unique<zv::test::TestCamera>();
  zv::StreamPort& port = cydev[kIndex].port;
};

TEST_F(ZorbaseRecord, SingleExposureAfterAStopRestartsTheReader) {
  cam->flagquit = 1;
  zv::test::LogCapture log;
  // The stream request fails here; its failure is the result, the reader runs all the same.
  EXPECT_EQ(cam->BeginSingleExposure(kHandle), -1);
  EXPECT_TRUE(log.contains("req:0xd0"));
  EXPECT_EQ(cam->flagquit, 0);
  EXPECT_EQ(cam->islive, 1);
  EXPECT_TRUE(port.live());

  log.clear();
  EXPECT_EQ(cam->BeginSingleExposure(kHandle), static_cast<int32_t>(ZORVEX_READ_DIRECTLY));
  EXPECT_FALSE(log.contains("req:"));

  EXPECT_EQ(cam->CancelExposing(kHandle), 0);
  EXPECT_FALSE(port.live());
  EXPECT_EQ(cam->flagquit, 1);
  EXPECT_EQ(cam->islive, 0);
}

TEST_F(ZorbaseRecord, SingleExposureDropsQueuedFramesFromTheConsumerSide) {
  // A USB2 product: frames of 4 x 2 bytes close with a 5-byte end block, one transfer each.
  port.bind(0x1618, 0x0921);
  ASSERT_EQ(port.init(4, 2, 8, 8, cam->GetChipMemoryLength()), 0);
  ASSERT_TRUE(port.begin());
  const uint8_t frame[13] = {1, 2, 3, 4, 5, 6, 7, 8, 0xAA, 0x11, 0xCC, 0xEE, 30};
  port.parse(frame, sizeof frame);
  ASSERT_EQ(port.queue().GetDataLen(), 8u);
  const uint32_t in = port.queue().in;
  cam->BeginSingleExposure(kHandle);
  EXPECT_EQ(port.queue().GetDataLen(), 0u);
  EXPECT_EQ(port.queue().in, in);  // the producer's counter is left to the producer
  EXPECT_EQ(port.raw_data_len(), 0);
  uint8_t out[8];
  EXPECT_EQ(cam->read_stream_frame(out, sizeof out), -1);
}

TEST_F(ZorbaseRecord, LiveExposureStartsAndStopsTheReaderOnce) {
  EXPECT_EQ(cam->BeginLiveExposure(kHandle), -1);  // the request's result
  EXPECT_EQ(cam->BeginLiveExposure(kHandle), -1);
  EXPECT_TRUE(port.live());
  EXPECT_EQ(cam->islive, 1);
  EXPECT_EQ(cam->DisConnectCamera(kHandle), 0);
  EXPECT_FALSE(port.live());
}

TEST_F(ZorbaseRecord, FirmwareDateIsNotAskedOfUndatedCameras) {
  uint8_t date[10] = {0xAB, 0xCD};
  for (auto [vid, pid] : {std::pair<uint16_t, uint16_t>{0x1618, 0x296D}, {0x16C0, 0x0001}}) {
    cam->attach({&port, vid, pid});
    zv::test::LogCapture log;
    EXPECT_EQ(cam->GetFWVersion(kHandle, date), 0);
    EXPECT_FALSE(log.contains("req:0xc2"));
    EXPECT_EQ(date[0], 0xAB);
  }
  cam->attach({&port, 0x1618, 0xC179});
  zv::test::LogCapture log;
  EXPECT_EQ(cam->GetFWVersion(kHandle, date), -1);  // asked, and the transfer fails
  EXPECT_TRUE(log.contains("req:0xc2"));
  // A camera without a record: no identity to go by, the date is asked for.
  log.clear();
  zv::test::TestCamera bare;
  bare.usbtype = 0;
  bare.GetFWVersion(0x777, date);
  EXPECT_TRUE(log.contains("req:0xc2"));
}

}  // namespace
