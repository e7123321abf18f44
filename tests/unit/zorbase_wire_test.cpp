// The base operations' requests as a simulated camera receives them.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "platform/clock.h"
#include "sim/trace.h"
#include "support/attached_camera.h"
#include "support/control_outs.h"

namespace {

using zv::sim::FaultKind;
using zv::sim::RequestFault;
using zv::sim::TraceEntry;
using zv::test::Out;
using zv::test::outs;

// Gives each test its own attached camera and a sped-up library clock. Tests call the camera's
// operations and then compare what the simulated device recorded, mostly through outs(), which is
// compared as a whole list, so an extra request or a changed order fails too.
class ZorbaseWire : public ::testing::Test {
 protected:
  // Members are built before this body runs, so the camera is already attached when the scale is
  // set; the scale covers the test's own calls, not the attaching.
  ZorbaseWire() { zv::platform::set_time_scale(100); }
  zv::test::AttachedCamera cam;
};

TEST_F(ZorbaseWire, InitChipRegsEndsWithTheFourWhiteBalanceRequests) {
  EXPECT_EQ(cam.camera->InitChipRegs(cam.handle), 0);
  const std::vector<Out> expected = {
      {0xF5, 0, 0, {0x40}}, {0xF6, 0, 0, {0x40}}, {0xF7, 0, 0, {0x40}}, {0xF8, 0, 0, {0x40}}};
  EXPECT_EQ(outs(*cam.device), expected);
}

TEST_F(ZorbaseWire, InitChipRegsIgnoresRefusedWhiteBalanceRequests) {
  // kEveryTime keeps each stall in force. The trace records refused requests as well, so a count
  // of four shows that a refusal neither cuts the sequence short nor causes a retry.
  for (uint8_t request : {0xF5, 0xF6, 0xF7, 0xF8})
    cam.device->add_fault(RequestFault{FaultKind::Stall, request, 0, zv::sim::kEveryTime});
  EXPECT_EQ(cam.camera->InitChipRegs(cam.handle), 0);
  EXPECT_EQ(cam.device->trace().controls().size(), 4u);
}

TEST_F(ZorbaseWire, SingleExposureStartsTheStreamOnlyAfterAStop) {
  cam.put_in_record(1);
  EXPECT_EQ(cam.camera->BeginSingleExposure(cam.handle), static_cast<int32_t>(ZORVEX_READ_DIRECTLY));
  EXPECT_EQ(cam.device->trace().size(), 0u);  // the reader runs: nothing to ask

  // Raising flagquit makes the next begin send the stream request again, though the return value
  // is the same as when nothing is sent; only the trace tells the two apart.
  cam.camera->flagquit = 1;
  EXPECT_EQ(cam.camera->BeginSingleExposure(cam.handle), static_cast<int32_t>(ZORVEX_READ_DIRECTLY));
  EXPECT_EQ(outs(*cam.device), (std::vector<Out>{{0xD0, 0, 0, {1}}}));
  EXPECT_EQ(cam.camera->islive, 1);

  // The stop is needed before the fault: while the stream runs, begin sends nothing, so the stall
  // on 0xD0 would not be met.
  cam.camera->StopLiveExposure(cam.handle);
  cam.device->add_fault(RequestFault{FaultKind::Stall, 0xD0});
  EXPECT_EQ(cam.camera->BeginSingleExposure(cam.handle), -1);  // the request's failure
}

TEST_F(ZorbaseWire, LiveExposureSendsTheStreamRequest) {
  cam.put_in_record(1);
  EXPECT_EQ(cam.camera->BeginLiveExposure(cam.handle), 0);
  EXPECT_EQ(outs(*cam.device), (std::vector<Out>{{0xD0, 0, 0, {1}}}));
}

TEST_F(ZorbaseWire, FirmwareDateIsRepackedFromEitherLayout) {
  // date is what the device answers; byte0, byte1 and year are what the caller must find. With
  // isfx3 set, byte0 is the year's low nibble above the month: 26 is 0x1A and month 12 is 0xC,
  // giving 0xAC.
  struct Case {
    uint8_t isfx3;
    std::array<uint8_t, 3> date;
    uint8_t byte0, byte1, year;
  };
  const Case cases[] = {
      {1, {0x14, 0x03, 0x1B}, 0x43, 0x1B, 20},  // 2020-3-27: the packed year keeps its low nibble
      {1, {26, 12, 31}, 0xAC, 31, 26},          // 2026 packs like 2010; the raw year tells them apart
      {0, {0x43, 0x1B, 0x77}, 0x43, 0x1B, 0},   // FX2 layout stays as read
  };
  cam.put_in_record(0);
  for (const Case& c : cases) {
    cam.device->set_firmware_date({c.date[0], c.date[1], c.date[2], 9, 9, 9, 9, 9, 9, 9});
    cam.camera->isfx3 = c.isfx3;
    // Cleared for each case, so the FX2 case shows that fx3year is left alone instead of keeping
    // 26 from the case before.
    cam.camera->fx3year = 0;
    std::array<uint8_t, 10> buffer{};  // exactly the read's length: a longer read shows under ASan
    EXPECT_EQ(cam.camera->GetFWVersion(cam.handle, buffer.data()), 0);
    EXPECT_EQ(buffer[0], c.byte0);
    EXPECT_EQ(buffer[1], c.byte1);
    EXPECT_EQ(cam.camera->fx3year, c.year);
  }
  const auto reads = cam.device->trace().controls(0xC2);
  ASSERT_EQ(reads.size(), 3u);
  EXPECT_EQ(reads[0].setup.length, 10);
}

TEST_F(ZorbaseWire, AmpvSendsItsSwitchOnlyForNonZeroValues) {
  cam.camera->SetAMPV(cam.handle, 0.0);
  cam.camera->SetAMPV(cam.handle, 2.0);
  cam.camera->SetAMPV(cam.handle, 1.0);
  // Three calls give two requests, with data 0 and then 1, and a single call of SetChipExposeTime.
  EXPECT_EQ(outs(*cam.device), (std::vector<Out>{{0xF1, 0, 0, {0}}, {0xF1, 0, 0, {1}}}));
  EXPECT_EQ(cam.test_camera().calls(), (std::vector<std::string>{"SetChipExposeTime 0"}));
}

TEST_F(ZorbaseWire, DdrSwitchGoesToFpgaRegisterThirty) {
  // Any setting is reduced to on or off: 0.5 reads back as 1.0. The switch travels in the
  // request's value field, while the data byte is 1 both times.
  EXPECT_EQ(cam.camera->SetDDR(cam.handle, 0.5), 0);
  EXPECT_EQ(cam.camera->GetDDR(cam.handle), 1.0);
  EXPECT_EQ(cam.camera->SetDDR(cam.handle, 0.0), 0);
  EXPECT_EQ(outs(*cam.device), (std::vector<Out>{{0xB9, 1, 30, {1}}, {0xB9, 0, 30, {1}}}));
  cam.device->add_fault(RequestFault{FaultKind::Stall, 0xB9});
  EXPECT_EQ(cam.camera->SetDDR(cam.handle, 1.0), -1);
}

TEST_F(ZorbaseWire, RawRequestsPassTheirFieldsThrough) {
  // The handler echoes the low bytes of value and index, so the buffer read back proves that each
  // field arrived in its own place.
  cam.device->on_request(0xCB, [](const zv::usb::ControlSetup& s, std::span<uint8_t> data) {
    data[0] = static_cast<uint8_t>(s.value);
    data[1] = static_cast<uint8_t>(s.index);
    return zv::sim::ControlAnswer::ok(2);
  });
  uint8_t out[3] = {7, 8, 9};
  EXPECT_EQ(cam.camera->VendRequestWrite(cam.handle, 0xD9, 0x1234, 0x0056, 3, out), 0);
  EXPECT_EQ(outs(*cam.device), (std::vector<Out>{{0xD9, 0x1234, 0x0056, {7, 8, 9}}}));
  uint8_t in[2] = {};
  EXPECT_EQ(cam.camera->VendRequestRead(cam.handle, 0xCB, 0x11, 0x22, 2, in), 0);
  EXPECT_EQ(in[0], 0x11);
  EXPECT_EQ(in[1], 0x22);
}

}  // namespace
