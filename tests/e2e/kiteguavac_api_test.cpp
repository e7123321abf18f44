// KITEGUAVAC through the exports against its simulated camera: found by a scan at both link
// speeds, opened and initialised; its controls and ranges; the settings it keeps without a
// request and the one it sends (the sample width); frames refused without touching the
// caller's buffer; and the golden request trace of a session.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "camera/zorbase.h"
#include "sdk/device_table.h"
#include "sdk/library_lifecycle.h"
#include "sim/sensor_identities.h"
#include "support/clock_fixture.h"
#include "support/frame_buffer.h"
#include "support/golden_trace.h"
#include "support/log_capture.h"
#include "support/scan_rig.h"
#include "transport/stream_port.h"
#include "zorvex.h"

namespace {

class KiteGuavaCApi : public zv::test::ClockTest {
 protected:
  void TearDown() override {
    if (handle_ != 0) CloseZORVEX(handle_);
    rig_.reset();
    ClockTest::TearDown();
  }

  void Open(bool super_speed = true) {
    set_scale(50);  // the frame getter's one-minute retry bound in about a second
    rig_ = std::make_unique<zv::test::ScanRig>();
    device_ = rig_->plug(zv::sim::make_sensor_camera("KITEGUAVAC", super_speed));
    ASSERT_NE(device_, nullptr);
    ASSERT_EQ(ScanZORVEXInside(), 1u);
    char id[64] = {};
    ASSERT_EQ(GetZORVEXId(0, id), ZORVEX_SUCCESS);
    ASSERT_EQ(std::string(id).rfind("KITEGUAVAC-", 0), 0u) << id;
    handle_ = OpenZORVEX(id);
    ASSERT_NE(handle_, 0u);
    ASSERT_EQ(InitZORVEX(handle_), ZORVEX_SUCCESS);
  }

  size_t requests() const { return device_->trace().controls().size(); }

  std::unique_ptr<zv::test::ScanRig> rig_;
  std::shared_ptr<zv::sim::SimDevice> device_;
  uint64_t handle_ = 0;
};

TEST_F(KiteGuavaCApi, OpensAndInitialisesAtBothLinkSpeedsWithItsGeometry) {
  for (bool super_speed : {true, false}) {
    SCOPED_TRACE(super_speed ? "USB3" : "USB2");
    ASSERT_NO_FATAL_FAILURE(Open(super_speed));
    double chipw = 0, chiph = 0, pixelw = 0, pixelh = 0;
    uint32_t imagew = 0, imageh = 0, bpp = 0;
    ASSERT_EQ(GetZORVEXChipInfo(handle_, &chipw, &chiph, &imagew, &imageh, &pixelw, &pixelh, &bpp), ZORVEX_SUCCESS);
    EXPECT_EQ(imagew, 1952u);
    EXPECT_EQ(imageh, 1237u);
    EXPECT_DOUBLE_EQ(pixelw, 2.4);
    EXPECT_DOUBLE_EQ(chipw, 9.993);
    EXPECT_DOUBLE_EQ(chiph, 8.431);
    EXPECT_EQ(GetZORVEXParam(handle_, CONTROL_EXPOSETIME), 20000.0);
    EXPECT_EQ(GetZORVEXParam(handle_, CONTROL_GAIN), 30.0);
    TearDown();
    handle_ = 0;
  }
}

TEST_F(KiteGuavaCApi, AnswersItsControlsAndRanges) {
  ASSERT_NO_FATAL_FAILURE(Open());
  for (const CONTROL_ID id : {CONTROL_BRIGHTNESS, CONTROL_CONTRAST, CONTROL_GAMMA, CONTROL_GAIN, CONTROL_EXPOSETIME,
                              CONTROL_BITSMODE, CONTROL_USBTRAFFIC, CAM_GUIDERPORT, CAM_BIN1X1MODE, CAM_BIN2X2MODE,
                              CONTROL_AMPV, CONTROL_VCAM, CAM_SINGLEFRAME, CAM_LIVEFRAME, CAM_COLORBUFFER})
    EXPECT_EQ(IsZORVEXControlAvailable(handle_, id), 0u) << id;
  EXPECT_EQ(IsZORVEXControlAvailable(handle_, CAM_BAYERPATTERN), 4u);
  for (const CONTROL_ID id : {CONTROL_OFFSET, CONTROL_SPEED, CONTROL_WBRED, CAM_BIN3X3MODE, CONTROL_COOLER,
                              CAM_8BITMODE, CAM_16BITMODE, CONTROL_DDR})
    EXPECT_NE(IsZORVEXControlAvailable(handle_, id), 0u) << id;

  struct Range {
    CONTROL_ID id;
    double min, max, step;
  };
  // The offset's row stands though the control is not offered.
  const Range ranges[] = {{CONTROL_GAIN, 0, 100, 1},   {CONTROL_OFFSET, 0, 511, 1},  {CONTROL_EXPOSETIME, 1, 3.6e9, 1},
                          {CONTROL_SPEED, 0, 2, 1},    {CONTROL_BITSMODE, 8, 12, 2}, {CONTROL_USBTRAFFIC, 0, 255, 1}};
  for (const Range& r : ranges) {
    double min = -1, max = -1, step = -1;
    EXPECT_EQ(GetZORVEXParamMinMaxStep(handle_, r.id, &min, &max, &step), ZORVEX_SUCCESS) << r.id;
    EXPECT_EQ((std::vector<double>{min, max, step}), (std::vector<double>{r.min, r.max, r.step})) << r.id;
  }
  for (const CONTROL_ID id : {CONTROL_WBRED, CONTROL_GAMMA, CONTROL_COOLTEMP}) {
    double min = -1, max = -1, step = -1;
    EXPECT_NE(GetZORVEXParamMinMaxStep(handle_, id, &min, &max, &step), ZORVEX_SUCCESS) << id;
  }
}

// Gain and exposure reach no request; the depth goes out as the sample-width byte.
TEST_F(KiteGuavaCApi, KeepsItsSettingsOnTheHostAndSendsOnlyTheSampleWidth) {
  ASSERT_NO_FATAL_FAILURE(Open());
  const size_t before = requests();
  EXPECT_EQ(SetZORVEXParam(handle_, CONTROL_GAIN, 64), ZORVEX_SUCCESS);
  SetZORVEXParam(handle_, CONTROL_EXPOSETIME, 5000);
  EXPECT_EQ(requests(), before);
  EXPECT_EQ(GetZORVEXParam(handle_, CONTROL_GAIN), 64.0);
  EXPECT_EQ(GetZORVEXParam(handle_, CONTROL_EXPOSETIME), 20000.0);

  SetZORVEXParam(handle_, CONTROL_BITSMODE, 12);
  const auto widths = device_->trace().controls(0xD1);
  ASSERT_FALSE(widths.empty());
  EXPECT_EQ(widths.back().data, std::vector<uint8_t>{1});
  EXPECT_EQ(widths.back().setup.value, 0u);
  EXPECT_EQ(widths.back().setup.index, 0u);
  SetZORVEXParam(handle_, CONTROL_BITSMODE, 8);
  EXPECT_EQ(device_->trace().controls(0xD1).back().data, std::vector<uint8_t>{0});
}

// No frame of this camera is ever read: both getters fail (the single one once its retries ran
// out) and the buffer stays as it was. The exports hand back no frame size: the camera writes
// none, and the exports' own outputs are zero.
TEST_F(KiteGuavaCApi, FramesAreRefusedWithTheBufferUntouched) {
  ASSERT_NO_FATAL_FAILURE(Open());
  std::vector<uint8_t> buffer(GetZORVEXMemLength(handle_), 0x5A);
  const std::vector<uint8_t> untouched = buffer;
  auto no_size = [](uint32_t v) { return v == 0 || v == 7; };

  ExpZORVEXSingleFrame(handle_);
  uint32_t w = 7, h = 7, bpp = 7, channels = 7;
  EXPECT_EQ(GetZORVEXSingleFrame(handle_, &w, &h, &bpp, &channels, buffer.data()), ZORVEX_ERROR);
  EXPECT_TRUE(no_size(w) && no_size(h) && no_size(bpp) && no_size(channels)) << w << " " << h << " " << bpp;
  EXPECT_TRUE(buffer == untouched);

  BeginZORVEXLive(handle_);
  w = h = bpp = channels = 7;
  EXPECT_EQ(GetZORVEXLiveFrame(handle_, &w, &h, &bpp, &channels, buffer.data()), ZORVEX_ERROR);
  EXPECT_TRUE(no_size(w) && no_size(h) && no_size(bpp) && no_size(channels)) << w << " " << h << " " << bpp;
  EXPECT_TRUE(buffer == untouched);
  EXPECT_EQ(StopZORVEXLive(handle_), ZORVEX_SUCCESS);
}

// A live start leaves the reader running; a depth change then sets the reader up for the new
// frame through the port, which stops the running thread first and starts it again after.
TEST_F(KiteGuavaCApi, ADepthChangeBesideTheRunningReaderRestartsIt) {
  ASSERT_NO_FATAL_FAILURE(Open());
  zv::StreamPort& port = *cydev[0].camera->stream_port();
  ASSERT_EQ(BeginZORVEXLive(handle_), ZORVEX_SUCCESS);
  ASSERT_TRUE(port.live());
  for (const double bits : {12.0, 8.0, 12.0}) {
    SetZORVEXParam(handle_, CONTROL_BITSMODE, bits);
    EXPECT_TRUE(port.live()) << bits;
    EXPECT_EQ(GetZORVEXParam(handle_, CONTROL_BITSMODE), bits == 12.0 ? 16.0 : 8.0);
  }
  EXPECT_EQ(StopZORVEXLive(handle_), ZORVEX_SUCCESS);
  EXPECT_FALSE(port.live());
  EXPECT_FALSE(port.thread_running());
}

// Its Bayer code is a fixed answer: the camera keeps no mosaic, so its memory holds a mono frame
// and the demosaic is refused.
TEST_F(KiteGuavaCApi, AMonoCameraBesideItsBayerCode) {
  ASSERT_NO_FATAL_FAILURE(Open());
  EXPECT_EQ(IsZORVEXControlAvailable(handle_, CAM_BAYERPATTERN), 4u);
  // A camera with a mosaic keeps room for its demosaiced frame: three 16-bit channels a pixel.
  EXPECT_LT(GetZORVEXMemLength(handle_), 1952u * 1237u * 6u) << "room for a demosaiced frame";
  EXPECT_NE(SetZORVEXDebayerOnOff(handle_, 1), 0u);
}

// A depth set while the reader is down reaches the reader that the next live start sets up; one
// set while it runs sets it up again.
TEST_F(KiteGuavaCApi, TheReaderIsSetUpAtTheDepthSet) {
  ASSERT_NO_FATAL_FAILURE(Open());
  zv::test::LogCapture log;
  // The depth of the reader's last set-up.
  const auto reader_depth = [&log]() -> std::string {
    std::string depth;
    for (const std::string& line : log.lines())
      if (const size_t at = line.find("InitAsyZCamLive|x "); at != std::string::npos)
        depth = line.substr(line.find(" depth ", at) + 7, 2);
    return depth;
  };
  SetZORVEXParam(handle_, CONTROL_BITSMODE, 12);
  ASSERT_EQ(BeginZORVEXLive(handle_), ZORVEX_SUCCESS);
  EXPECT_EQ(reader_depth(), "16");
  SetZORVEXParam(handle_, CONTROL_BITSMODE, 8);
  EXPECT_EQ(reader_depth(), "8 ");
  EXPECT_EQ(StopZORVEXLive(handle_), ZORVEX_SUCCESS);
}

TEST_F(KiteGuavaCApi, GoldenTraceOfASession) {
  ASSERT_NO_FATAL_FAILURE(Open());
  SetZORVEXParam(handle_, CONTROL_GAIN, 50);
  SetZORVEXParam(handle_, CONTROL_OFFSET, 20);
  ASSERT_EQ(SetZORVEXResolution(handle_, 100, 50, 800, 600), ZORVEX_SUCCESS);
  SetZORVEXParam(handle_, CONTROL_EXPOSETIME, 1000);
  SetZORVEXParam(handle_, CONTROL_EXPOSETIME, 2e6);
  SetZORVEXParam(handle_, CONTROL_BITSMODE, 12);
  zv::test::FrameBuffer buffer(GetZORVEXMemLength(handle_));
  uint32_t w = 0, h = 0, bpp = 0, channels = 0;
  ExpZORVEXSingleFrame(handle_);
  EXPECT_EQ(GetZORVEXSingleFrame(handle_, &w, &h, &bpp, &channels, buffer.data()), ZORVEX_ERROR);
  BeginZORVEXLive(handle_);
  EXPECT_EQ(GetZORVEXLiveFrame(handle_, &w, &h, &bpp, &channels, buffer.data()), ZORVEX_ERROR);
  StopZORVEXLive(handle_);
  zv::test::expect_golden_trace("usb3/KITEGUAVAC.trace",
                                "scan, open, init, gain, offset, a window, a short and a long exposure, 12 bits, "
                                "a single frame and a live attempt",
                                zv::test::golden_lines(device_->trace().entries()));
}

}  // namespace
