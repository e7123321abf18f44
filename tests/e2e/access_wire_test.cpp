// GPS blocks, raw vendor requests, sensor registers and synchronous bulk reads as the simulated
// camera sees them on the wire.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <ostream>
#include <vector>

#include "sim/faults.h"
#include "sim/pipe_source.h"
#include "sim/trace.h"
#include "support/access_rig.h"
#include "support/control_outs.h"
#include "support/log_capture.h"
#include "zorvex.h"

namespace {

using zv::test::AccessRig;
using zv::test::Out;
using zv::test::outs;
using zv::test::RecordState;

// One export call and the control OUT requests it must cause, in order. An Out lists the request
// code, value, index and data bytes.
struct GpsCase {
  const char* name;
  std::function<void(uint64_t)> call;
  std::vector<Out> wire;
};

void PrintTo(const GpsCase& c, std::ostream* os) { *os << c.name; }

class GpsBlocks : public ::testing::TestWithParam<GpsCase> {};

// The whole list is compared, so an extra, missing or reordered request fails too, and an empty
// wire means that nothing may be sent.
TEST_P(GpsBlocks, GoOutAsVendorRequestsBigEndian) {
  AccessRig rig;
  GetParam().call(rig.attached.handle);
  EXPECT_EQ(outs(*rig.attached.device), GetParam().wire);
}

// The request for position 0x01020304 and second argument 5: the 5 travels in the value field and
// the position in the last four data bytes, high byte first. The LedCal, PosA and PosB cases share
// it.
const Out kLedCal1234{0xDA, 5, 0, {0, 0, 0, 0, 1, 2, 3, 4}};

// VcoxFreq keeps the low twelve bits: 0x1234 and 0xF234 both become 02 34. SlaveMode packs its
// first argument in four bytes and the next three in three bytes each, 13 in all, so 0x11223344
// goes out as 22 33 44; the fifth argument ends the second request. PosA and PosB send a mode
// request before the position, with opposite values: flag 0 gives 2 for PosA and 1 for PosB, flag
// 1 the reverse. Another flag, tried on PosA with 2, sends nothing.
INSTANTIATE_TEST_SUITE_P(
    Exports, GpsBlocks,
    ::testing::Values(
        GpsCase{"VcoxFreq", [](uint64_t h) { SetZORVEXGPSVCOXFreq(h, 0x1234); }, {{0xDD, 0, 0, {0x02, 0x34}}}},
        GpsCase{"VcoxFreqKeepsTwelveBits", [](uint64_t h) { SetZORVEXGPSVCOXFreq(h, 0xF234); },
                {{0xDD, 0, 0, {0x02, 0x34}}}},
        GpsCase{"LedCalMode", [](uint64_t h) { SetZORVEXGPSLedCalMode(h, 3); }, {{0xD9, 3, 0, {0}}}},
        GpsCase{"LedCal", [](uint64_t h) { SetZORVEXGPSLedCal(h, 0x01020304, 5); }, {kLedCal1234}},
        GpsCase{"MasterSlave", [](uint64_t h) { SetZORVEXGPSMasterSlave(h, 1); }, {{0xD8, 1, 0, {0}}}},
        GpsCase{"SlaveMode", [](uint64_t h) { SetZORVEXGPSSlaveModeParameter(h, 1, 2, 3, 4, 5); },
                {{0xDC, 0, 0, {0, 0, 0, 1, 0, 0, 2, 0, 0, 3, 0, 0, 4}}, {0xDB, 0, 0, {0, 0, 0, 0x64, 0, 0, 0, 5}}}},
        GpsCase{"SlaveModeKeeps24Bits",
                [](uint64_t h) { SetZORVEXGPSSlaveModeParameter(h, 0xA1B2C3D4, 0x11223344, 0xFF000001, 0, 0); },
                {{0xDC, 0, 0, {0xA1, 0xB2, 0xC3, 0xD4, 0x22, 0x33, 0x44, 0, 0, 1, 0, 0, 0}},
                 {0xDB, 0, 0, {0, 0, 0, 0x64, 0, 0, 0, 0}}}},
        GpsCase{"PosAFlag0", [](uint64_t h) { SetZORVEXGPSPOSA(h, 0, 0x01020304, 5); }, {{0xD9, 2, 0, {0}}, kLedCal1234}},
        GpsCase{"PosAFlag1", [](uint64_t h) { SetZORVEXGPSPOSA(h, 1, 0x01020304, 5); }, {{0xD9, 1, 0, {0}}, kLedCal1234}},
        GpsCase{"PosBFlag0", [](uint64_t h) { SetZORVEXGPSPOSB(h, 0, 0x01020304, 5); }, {{0xD9, 1, 0, {0}}, kLedCal1234}},
        GpsCase{"PosBFlag1", [](uint64_t h) { SetZORVEXGPSPOSB(h, 1, 0x01020304, 5); }, {{0xD9, 2, 0, {0}}, kLedCal1234}},
        GpsCase{"PosAOtherFlagSendsNothing", [](uint64_t h) { SetZORVEXGPSPOSA(h, 2, 1, 1); }, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// Slave mode sends 0xDC and then 0xDB. Stalling the second makes the export return the failure -1
// cut to 16 bits, 65535, although the first went through. The master/slave call uses another
// request code, so the fault does not touch it.
TEST(GpsResult, IsTheLastRequestsSixteenBits) {
  AccessRig rig;
  rig.attached.device->add_fault(zv::sim::RequestFault{zv::sim::FaultKind::Stall, 0xDB, 0, 1});
  EXPECT_EQ(SetZORVEXGPSSlaveModeParameter(rig.attached.handle, 1, 2, 3, 4, 5), 65535);
  EXPECT_EQ(SetZORVEXGPSMasterSlave(rig.attached.handle, 0), 0);
}

TEST(RawRequests, WriteAndReadCrossTheWire) {
  AccessRig rig;
  // Ascending bytes make a shifted, repeated or short copy visible in the comparison below.
  rig.attached.device->on_request(0xB6, [](const zv::usb::ControlSetup&, std::span<uint8_t> data) {
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(0x10 + i);
    return zv::sim::ControlAnswer::ok(data.size());
  });
  uint8_t out[3] = {0xAB, 0xCD, 0xEF};
  zv::test::LogCapture log;
  EXPECT_EQ(ZORVEXVendRequestWrite(rig.attached.handle, 0xB5, 0x0102, 0x0304, 3, out), 0);
  // The log line gives the request, value and index in hex, then the length, and shows just the
  // first two of the three data bytes.
  EXPECT_TRUE(log.contains("ZORVEXVendRequestWrite|b5 0102 0304 3 ab cd"));
  // All three bytes must cross the wire, with value and index in their own fields; 0x0102 and
  // 0x0304 differ so that a swap would be noticed.
  EXPECT_EQ(outs(*rig.attached.device), (std::vector<Out>{{0xB5, 0x0102, 0x0304, {0xAB, 0xCD, 0xEF}}}));
  uint8_t in[4] = {};
  EXPECT_EQ(ZORVEXVendRequestRead(rig.attached.handle, 0xB6, 7, 8, 4, in), 0);
  EXPECT_EQ(std::vector<uint8_t>(in, in + 4), (std::vector<uint8_t>{0x10, 0x11, 0x12, 0x13}));
  // An IN request the camera stalls: the camera's failure as 16 bits.
  EXPECT_EQ(ZORVEXVendRequestRead(rig.attached.handle, 0xB9, 0, 0, 4, in), 65535);
}

// The log line has room for two data bytes. With a length of 1 the second must be printed as 00
// without being read from the caller's buffer.
TEST(RawRequests, OneByteRequestReadsOnlyThatByte) {
  AccessRig rig;
  auto one = std::make_unique<uint8_t[]>(1);  // the sanitizer sees any read past it
  one[0] = 0x7E;
  zv::test::LogCapture log;
  EXPECT_EQ(ZORVEXVendRequestWrite(rig.attached.handle, 0xB5, 0, 0, 1, one.get()), 0);
  EXPECT_TRUE(log.contains("ZORVEXVendRequestWrite|b5 0000 0000 1 7e 00"));
  // A null pointer is accepted with length 0, while the next test refuses it with length 4.
  EXPECT_EQ(ZORVEXVendRequestWrite(rig.attached.handle, 0xB5, 0, 0, 0, nullptr), 0);  // no data stage
  EXPECT_EQ(rig.attached.device->trace().size(), 2u);
}

// The length field of a control setup has 16 bits. Cut to that width, 0x10000 would become 0 and
// 0x10002 would become 2, an ordinary request for this buffer, so the size has to be tested before
// it is narrowed.
TEST(RawRequests, SizesAControlTransferCannotCarryAreRefusedBeforeTheWire) {
  AccessRig rig;
  uint8_t buf[2] = {};
  const uint64_t h = rig.attached.handle;
  EXPECT_EQ(ZORVEXVendRequestWrite(h, 0xB5, 0, 0, 0x10000, buf), 65535);
  EXPECT_EQ(ZORVEXVendRequestRead(h, 0xB6, 0, 0, 0x10002, buf), 65535);
  EXPECT_EQ(ZORVEXVendRequestWrite(h, 0xB5, 0, 0, 4, nullptr), 65535);
  EXPECT_EQ(ZORVEXVendRequestRead(h, 0xB6, 0, 0, 4, nullptr), 65535);
  EXPECT_EQ(rig.attached.device->trace().size(), 0u);
}

// The register address travels in the index field and the value as two data bytes, high byte
// first: 0xBEEF is sent as BE EF, and the answer 12 34 is put together as 0x1234.
TEST(SensorRegisters, TwoByteWriteAndReadGoBigEndian) {
  AccessRig rig;
  rig.attached.device->on_request(0xB7, [](const zv::usb::ControlSetup&, std::span<uint8_t> data) {
    data[0] = 0x12;
    data[1] = 0x34;
    return zv::sim::ControlAnswer::ok(2);
  });
  EXPECT_EQ(ZORVEXI2CTwoWrite(rig.attached.handle, 0x3012, 0xBEEF), 0u);
  EXPECT_EQ(outs(*rig.attached.device), (std::vector<Out>{{0xBB, 0, 0x3012, {0xBE, 0xEF}}}));
  EXPECT_EQ(ZORVEXI2CTwoRead(rig.attached.handle, 0x3014), 0x1234);
  // at(0) throws if no 0xB7 request was recorded, so a missing read fails the test instead of
  // reading past the list.
  EXPECT_EQ(rig.attached.device->trace().controls(0xB7).at(0).setup.index, 0x3014);
}

// Bytes for one bulk read at a time.
class BytesSource : public zv::sim::PipeSource {
 public:
  explicit BytesSource(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
  // Each call copies from the start again and uses nothing up, so a second read would get the same
  // bytes. The copy is limited to the smaller of the room offered and the bytes held.
  Chunk fill(uint8_t* dst, size_t max) override {
    const size_t n = std::min(max, bytes_.size());
    std::memcpy(dst, bytes_.data(), n);
    return {true, n, -1};
  }

 private:
  std::vector<uint8_t> bytes_;
};

// Puts 16 known bytes behind bulk endpoint 0x82 of the rig's device.
class BulkRead : public ::testing::Test {
 protected:
  // The bytes run 0, 3, 6 up to 45, all different. The source takes its own copy, so the member
  // stays available as the expected data.
  BulkRead() {
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 3);
    rig.attached.device->set_in_source(0x82, std::make_shared<BytesSource>(bytes));
  }
  size_t pipe_reads() const { return rig.attached.device->trace().on_endpoint(0x82).size(); }

  AccessRig rig;
  std::vector<uint8_t> bytes = std::vector<uint8_t>(16);
};

// The handle is that of a closed record, for which the exports in the refusal matrix do nothing.
// This read still returns the full count of 16.
TEST_F(BulkRead, ReadsTheBytesOfTheEndpointWhetherOrNotTheCameraIsOpen) {
  std::vector<uint8_t> data(16);
  EXPECT_EQ(ZORVEXReadUSB_SYNC(rig.handle_for(RecordState::Closed), 0x82, 16, data.data(), 100), 16u);
  EXPECT_EQ(data, bytes);
}

// Each call has one thing wrong with it and is otherwise like the successful read, so each 0 can
// be put down to a single cause.
TEST_F(BulkRead, BadRequestsReadNothing) {
  std::vector<uint8_t> data(16);
  const uint64_t h = rig.attached.handle;
  EXPECT_EQ(ZORVEXReadUSB_SYNC(h + 1, 0x82, 16, data.data(), 100), 0u);     // no record
  EXPECT_EQ(ZORVEXReadUSB_SYNC(h, 0x82, 16, nullptr, 100), 0u);             // no buffer
  EXPECT_EQ(ZORVEXReadUSB_SYNC(h, 0x82, 0, data.data(), 100), 0u);          // nothing to read
  // As a signed 32-bit length this count would be negative.
  EXPECT_EQ(ZORVEXReadUSB_SYNC(h, 0x82, 0x80000000u, data.data(), 100), 0u);  // beyond a transfer's count
  EXPECT_EQ(ZORVEXReadUSB_SYNC(h, 0x01, 16, data.data(), 100), 0u);         // an OUT endpoint
  EXPECT_EQ(ZORVEXReadUSB_SYNC(h, 0x86, 16, data.data(), 100), 0u);         // no such endpoint
  EXPECT_EQ(rig.attached.device->trace().size(), 0u);
  // Changed after the other cases, because from here on even a well-formed read is refused and
  // would hide what they test.
  rig.camera().usbtype = ZORVEX_USBTYPE_WINUSB;
  EXPECT_EQ(ZORVEXReadUSB_SYNC(h, 0x82, 16, data.data(), 100), 0u);
  EXPECT_EQ(pipe_reads(), 0u);
}

// Unplugged, the camera's device goes with its removal: the read is refused before it, even if
// the camera was never opened.
TEST_F(BulkRead, AnUnpluggedCameraIsRefused) {
  std::vector<uint8_t> data(16);
  // A closed record alone does not stop a read, as the first test shows, so the refusal below
  // comes from MarkGone.
  const uint64_t h = rig.handle_for(RecordState::Closed);
  zv::MarkGone(0);
  EXPECT_EQ(ZORVEXReadUSB_SYNC(h, 0x82, 16, data.data(), 100), 0u);
  EXPECT_EQ(pipe_reads(), 0u);
}

// A stalled endpoint stays halted until it is cleared. The export therefore resets the pipe once
// after the failure and reports 0 bytes.
TEST_F(BulkRead, FailedTransferResetsTheEndpoint) {
  rig.attached.device->add_fault(zv::sim::PipeFault{zv::sim::FaultKind::Stall, 0x82, 0, 1});
  std::vector<uint8_t> data(16);
  EXPECT_EQ(ZORVEXReadUSB_SYNC(rig.attached.handle, 0x82, 16, data.data(), 100), 0u);
  EXPECT_EQ(rig.attached.device->pipe_resets(0x82), 1u);
}

// The 99 shows that the count is left alone as well: the call returns 0 without writing to its
// outputs or causing any traffic.
TEST(LibusbBulkTransfer, DoesNothing) {
  AccessRig rig;
  uint8_t data[4] = {};
  uint32_t moved = 99;
  EXPECT_EQ(ZORVEXLibusbBulkTransfer(rig.attached.handle, 0x82, data, 4, &moved, 100), 0u);
  EXPECT_EQ(moved, 99u);
  EXPECT_EQ(rig.attached.device->trace().size(), 0u);
}

}  // namespace
