// The simulated old CCD cameras on the wire: identity, the readout the register packet asks for
// and when it comes, the camera that never sends, cancels, and the accessories.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/clock.h"
#include "sdk/discovery.h"
#include "sim/ccd_cameras.h"
#include "support/wait_until.h"
#include "support/zorcam_rig.h"

namespace {

using zv::sim::CcdCameraKnobs;
using zv::test::Shape;
using zv::test::ZorcamRig;

// Drives simulated CCD cameras through the host library's own calls and checks both what the host
// receives and what the model recorded. An exposure is a register packet followed by a start
// request; the register call also fills in totalp, the packet count that sizes the frame buffer
// and the reads after it. Commands travel either as messages on the interrupt endpoints or as
// vendor requests, and the tests compare their effect on the model with the bytes read back.
constexpr uint32_t kPacket = 4096;

class SimCcdCameras : public ::testing::Test {
 protected:
  void SetUp() override { zv::platform::set_time_scale(10.0); }  // a loaded machine keeps the 1 s windows
  void TearDown() override { zv::platform::set_time_scale(1.0); }

  // The camera plugged behind the vendor kit, with the host reading packets of kPacket bytes.
  static std::unique_ptr<ZorcamRig> rig(std::string_view model, CcdCameraKnobs knobs = {}) {
    auto r = std::make_unique<ZorcamRig>(Shape::VendorKit, zv::sim::make_ccd_camera(model, knobs));
    // Must be set before expose(), which hands psize to the register call that works out totalp.
    r->cam.psize = kPacket;
    return r;
  }
  // Sends the packet and the start request.
  static void expose(ZorcamRig& r, CCDREG reg) {
    // A failed ASSERT leaves only this helper, not the test that called it, so later failures in
    // the same test may follow from this one.
    ASSERT_EQ(r.cam.sendRegisterZORVEXOld(r.handle, &reg, r.cam.psize, &r.cam.totalp, &r.cam.patchnumber), 0);
    ASSERT_EQ(r.cam.beginVideo(r.handle), 0);
  }
  // Valid only after expose(), since totalp comes from the register call. The buffer holds whole
  // packets, including the filler of the last one.
  static std::vector<uint8_t> frame_buffer(const ZorcamRig& r) { return std::vector<uint8_t>(size_t{r.cam.psize} * r.cam.totalp); }
  // 300 x 20 samples are 12000 bytes, which take three packets of 4096 and leave room for filler.
  static CCDREG small_packet(uint32_t exposure_ms, uint16_t extra) {
    CCDREG reg{};
    reg.HBIN = reg.VBIN = 1;
    reg.LineSize = 300;
    reg.VericalSize = 20;
    reg.ExtraPixels = extra;
    reg.ExpTime = exposure_ms;
    return reg;
  }
};

TEST_F(SimCcdCameras, EveryModelIsFoundAsTheScanLooksForIt) {
  struct Row {
    const char* model;
    uint16_t product_id;
    const char* winusb_code;  // null: vendor kit only
    uint16_t vendor_id = 0x1618;
    uint8_t bulk_in = 0x82;
  };
  // The WinUSB code is a column of its own because it can differ from the model name, as with
  // HAZELPRO and HAZELP.
  const Row rows[] = {{"OSIER", 0x6741, "OSIER"},   {"PEAR", 0x6941, "PEAR"},   {"HAZELL", 0x6005, "HAZELL"},
                      {"JUNIPER", 0x1001, "JUNIPER"}, {"LARCH", 0x1201, "LARCH"}, {"HAZELPRO", 0x6003, "HAZELP"},
                      {"PECAN", 0x8141, "PECAN"},   {"VIEWBALSAP", 0x2851, "VIEWBALSAP"},
                      {"ELDER", 0x025A, nullptr},   {"HAZEL", 0x6001, "HAZELS"},
                      {"GINKGO", 0x4023, nullptr},  {"BALSAPRO", 0x2971, nullptr, 0x16C0},
                      {"COREGYPSUM", 0x8311, nullptr}, {"PLUM", 0x1651, nullptr}, {"TEAKA", 0x8321, nullptr},
                      {"KYANITEA", 0x1621, nullptr}, {"POPLAR", 0x1671, nullptr}, {"BERYLA", 0xA815, nullptr},
                      {"LAZULIA", 0x1631, nullptr}, {"QUINCE", 0x2951, nullptr}, {"TAMARACKA", 0x6953, nullptr},
                      {"IOLITEA", 0x9001, nullptr},
                      {"DAMSON", 0x296D, "DAMSONS", 0x16C0}, {"VIEWALDERH", 0xA618, nullptr, 0x1618, 0x86},
                      {"HOLLYS", 0x8301, "HOLLYS", 0x1618, 0x86}, {"KAPOK", 0x1111, "KAPOK", 0x1618, 0x86},
                      {"MAPLE", 0x1501, nullptr, 0x1618, 0x86},   {"HOLLYT", 0x8303, "HOLLYT", 0x1618, 0x86},
                      {"MYRTLE", 0x1601, nullptr, 0x1618, 0x86},
                      {"JADE", 0x1611, nullptr, 0x1618, 0x86}, {"MICAAD", 0x8614, nullptr, 0x04B4, 0x86}};
  // Makes a model added to the simulator fail here until it gets a row.
  ASSERT_EQ(zv::sim::ccd_camera_models().size(), std::size(rows));
  for (const Row& row : rows) {
    SCOPED_TRACE(row.model);
    const auto kit = zv::sim::make_ccd_camera(row.model);
    ASSERT_NE(kit, nullptr);
    EXPECT_EQ(kit->identity().transport, zv::usb::Transport::VendorKit);
    EXPECT_EQ(kit->identity().vendor_id, row.vendor_id);
    EXPECT_EQ(kit->identity().product_id, row.product_id);
    EXPECT_TRUE(kit->has_endpoint(row.bulk_in) && kit->has_endpoint(0x81) && kit->has_endpoint(0x01));
    // Asked for even where the model has no WinUSB code; the request then falls back to the vendor
    // kit instead of failing.
    const auto winusb = zv::sim::make_ccd_camera(row.model, {.winusb = true});
    EXPECT_EQ(zv::sim::ccd_camera_has_winusb(row.model), row.winusb_code != nullptr);
    if (row.winusb_code == nullptr) {
      EXPECT_EQ(winusb->identity().transport, zv::usb::Transport::VendorKit);  // no code: the kit
      continue;
    }
    EXPECT_EQ(winusb->identity().transport, zv::usb::Transport::WinUsb);
    EXPECT_EQ(winusb->identity().product_code, row.winusb_code);
    const GUID* guid = GetWINUSBGuid(row.winusb_code);  // the class the scan enumerates
    ASSERT_NE(guid, nullptr);
    EXPECT_EQ(std::memcmp(guid, &winusb->identity().interface_guid, sizeof(GUID)), 0);
  }
  EXPECT_EQ(zv::sim::make_ccd_camera("NOSUCHCCD"), nullptr);
}

// ExpTime ms after the start request the readout comes: ExtraPixels samples, the readout of
// LineSize x VericalSize samples, most significant byte first, and the filler of the last packet.
TEST_F(SimCcdCameras, ReadoutComesAfterTheExposureWithTheExtraPixelsAhead) {
  auto r = rig("PEAR");
  const int64_t start = zv::platform::now_us();  // before the start request: the exposure runs from it
  expose(*r, small_packet(2000, 3));
  // 6003 samples make 12006 bytes, which round up to three packets, so the frame is 12288 bytes
  // with 282 bytes of filler.
  const uint64_t readout_bytes = (300 * 20 + 3) * 2;
  EXPECT_EQ(r->cam.totalp, (readout_bytes + kPacket - 1) / kPacket);
  EXPECT_EQ(r->model->frame_bytes(), uint64_t{r->cam.totalp} * kPacket);
  std::vector<uint8_t> frame = frame_buffer(*r);
  // A 1000 ms wait cannot reach the end of a 2000 ms exposure. The timeout must leave the pending
  // readout intact, because the next read collects that same frame.
  EXPECT_EQ(r->cam.readFrame(r->handle, frame.data(), kPacket, r->cam.totalp, &r->cam.readp, 1000),
            zv::usb::Status::Timeout);  // still exposing
  ASSERT_EQ(r->cam.readUSB2B(r->handle, frame.data(), kPacket, r->cam.totalp, &r->cam.readp, 5000), 0);
  EXPECT_GE(zv::platform::now_us() - start, 2000 * 1000);
  EXPECT_FALSE(r->model->readout().pending());

  const auto [w, h] = r->model->last_readout_size();
  ASSERT_EQ(w, 300u);
  ASSERT_EQ(h, 20u);
  const std::vector<uint16_t> image = r->model->last_readout_image();
  ASSERT_EQ(image.size(), size_t{300} * 20);
  for (size_t i = 0; i < image.size(); ++i) {
    // Skips the three extra samples: image sample 0 starts at byte 6.
    const size_t at = (3 + i) * 2;
    ASSERT_EQ((frame[at] << 8) | frame[at + 1], image[i]) << "sample " << i;
  }
  for (size_t i = readout_bytes; i < frame.size(); ++i) ASSERT_EQ(frame[i], 0) << "filler byte " << i;
}

TEST_F(SimCcdCameras, CameraThatNeverSendsTakesThePacketsAndStaysSilent) {
  auto r = rig("HAZELL", {.never_sends = true});
  expose(*r, small_packet(0, 0));
  EXPECT_EQ(r->model->register_packets().size(), 2u);  // the packet goes out twice
  // The host still computes totalp from the packet it sent, so the buffer has its full size though
  // nothing will arrive.
  std::vector<uint8_t> frame = frame_buffer(*r);
  EXPECT_EQ(r->cam.readFrame(r->handle, frame.data(), kPacket, r->cam.totalp, &r->cam.readp, 2000),
            zv::usb::Status::Timeout);
  // The timeout alone would also fit a partial frame; a zero count shows that not one packet came.
  EXPECT_EQ(r->cam.readp.load(), 0u);
}

// Both cancel messages drop the pending frame; the next exposure reads out as usual.
TEST_F(SimCcdCameras, CancelMessagesDropThePendingFrame) {
  for (uint8_t opcode : {uint8_t{0x00}, uint8_t{0xFF}}) {
    // Cast to int so the trace prints a number; a uint8_t would be printed as a character.
    SCOPED_TRACE(int{opcode});
    auto r = rig("OSIER");
    expose(*r, small_packet(500, 0));
    uint8_t cancel[2] = {opcode, 0};
    ASSERT_EQ(r->cam.iTXD_Ex(r->handle, cancel, 2, r->cam.intoutep), 0);
    // Checked before any read, so it is the message itself that clears the readout.
    EXPECT_FALSE(r->model->readout().pending());
    std::vector<uint8_t> frame = frame_buffer(*r);
    // The wait is longer than the 500 ms exposure, so a timeout means the frame was dropped and
    // not merely late.
    EXPECT_EQ(r->cam.readFrame(r->handle, frame.data(), kPacket, r->cam.totalp, &r->cam.readp, 2000),
              zv::usb::Status::Timeout);
    // The geometry is unchanged, so totalp stays the same and the buffer can be reused.
    expose(*r, small_packet(0, 0));
    EXPECT_EQ(r->cam.readUSB2B(r->handle, frame.data(), kPacket, r->cam.totalp, &r->cam.readp, 2000), 0);
  }
}

// The wheel reports slot n as position n + 1 in status byte 9; the 4-byte status read takes the
// block's first bytes, the thermistor in bytes 1-2.
TEST_F(SimCcdCameras, WheelGuideAndTriggerOnTheWire) {
  auto r = rig("ELDER");
  ZORCAM& cam = r->cam;
  // The wheel starts in slot 0, which is reported as position 1.
  EXPECT_EQ(r->model->wheel_position(), 1);
  uint8_t slot = 3;
  ASSERT_EQ(cam.vendTXD(r->handle, 0xC1, &slot, 1), 0);
  EXPECT_EQ(r->model->wheel_position(), 4);
  EXPECT_EQ(r->model->wheel_orders().back(), std::vector<uint8_t>{3});
  uint8_t status[64] = {};
  ASSERT_EQ(cam.iRXD_Ex(r->handle, status, 64, cam.intinep), 0);
  EXPECT_EQ(status[9], 4);
  // The exact comparison below relies on the thermistor value staying the same between this line
  // and the status read.
  const auto raw = static_cast<uint16_t>(r->model->thermal().thermistor_raw());
  uint8_t four[4] = {};
  ASSERT_EQ(cam.iRXD_Ex(r->handle, four, 4, cam.intinep), 0);
  // High byte first: byte 1 is the upper half of the value.
  EXPECT_EQ((four[1] << 8) | four[2], raw);

  uint8_t guide[2] = {0x40, 100};
  ASSERT_EQ(cam.vendTXD(r->handle, 0xC9, guide, 2), 0);
  ASSERT_EQ(r->model->guide_requests().size(), 1u);
  EXPECT_EQ(r->model->guide_requests()[0], (std::array<uint8_t, 2>{0x40, 100}));

  uint8_t trigger[2] = {0xFE, 1};
  ASSERT_EQ(cam.iTXD_Ex(r->handle, trigger, 2, cam.intoutep), 0);
  uint8_t pwm[3] = {0x01, 200, 0x80};
  ASSERT_EQ(cam.iTXD_Ex(r->handle, pwm, 3, cam.intoutep), 0);
  const auto messages = r->model->messages();
  // Only the two interrupt messages count here; the wheel order and the guide request went out as
  // vendor requests and are recorded in lists of their own.
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0].kind, zv::sim::MessageKind::Trigger);
  // The opcode is turned into the message kind, so values holds just the byte after it.
  EXPECT_EQ(messages[0].values, std::vector<int64_t>{1});
  EXPECT_EQ(messages[1].kind, zv::sim::MessageKind::CoolerPwm);
  // The duty byte is a fraction of 255, so 200 gives a power of about 0.784.
  EXPECT_NEAR(r->model->thermal().power(), 200 / 255.0, 1e-9);
}

}  // namespace
