// ZORCAM's transfers against a simulated camera over both transports: results of every
// operation on each failure path, the frame read, lock behaviour, pipe reset and recovery.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/usb/cyapi.h"
#include "platform/usb/host_controls.h"
#include "platform/win32/hooks.h"
#include "sim/pattern.h"
#include "sim/sim_device.h"
#include "support/ddr_camera_rig.h"
#include "support/log_capture.h"
#include "support/wait_until.h"
#include "support/zorcam_rig.h"
#include "transport/kit_device_reset.h"

namespace {

using zv::sim::FaultKind;
using zv::sim::PipeFault;
using zv::sim::RequestFault;
using zv::sim::TraceEntry;
using zv::test::Shape;
using zv::test::ZorcamRig;

constexpr uint8_t kReadRequest = 0xB7;   // answered by the camera model
constexpr uint8_t kWriteRequest = 0xC8;  // recorded by the camera
// Endpoint addresses used to provoke a failure on the interrupt operations. Both are endpoint 5;
// the top bit, 0x80, marks the direction towards the host.
constexpr uint8_t kAbsentOut = 0x05;
constexpr uint8_t kAbsentIn = 0x85;

// Runs each test once per transport. The clock scale and the wait ceiling are set through free
// functions and not on the rig, so they are set afresh before each test: one test below lowers the
// ceiling to 1000, and the next one must not inherit that.
class ZorcamTransfers : public ::testing::TestWithParam<Shape> {
 protected:
  void SetUp() override {
    zv::platform::set_time_scale(50.0);
    zv::usb::set_wait_ceiling_ms(60000);
  }
};

enum class Op { vendTXD, vendRXD, vendTXD_Ex, vendRXD_Ex, iTXD_Ex, iRXD_Ex };
enum class Condition { Ok, TransferFails, DeviceClosed, NoEndpoint, UnknownUsbType };

const char* name_of(Op op) {
  // Indexed by the enumerator's value, so the names must keep the order of Op. A new operation
  // without a name here would read past the end of the array.
  static const char* const names[] = {"vendTXD", "vendRXD", "vendTXD_Ex", "vendRXD_Ex", "iTXD_Ex", "iRXD_Ex"};
  return names[static_cast<int>(op)];
}
const char* name_of(Condition c) {
  // Follows the order of Condition in the same way.
  static const char* const names[] = {"ok", "transfer fails", "device closed", "no endpoint", "unknown usbtype"};
  return names[static_cast<int>(c)];
}
// Separates the operations that go through control requests from the two that use the interrupt
// endpoints; arrange needs a different fault for each group.
bool is_control(Op op) { return op != Op::iTXD_Ex && op != Op::iRXD_Ex; }

// Runs one operation with arguments that succeed on an undisturbed rig. endpoint_absent matters to
// the interrupt operations only, as they take an endpoint address; for control operations arrange
// has already removed the endpoint object.
int32_t run(ZorcamRig& rig, Op op, bool endpoint_absent) {
  uint8_t data[4] = {1, 2, 3, 4};
  const uint64_t h = rig.handle;
  switch (op) {
    case Op::vendTXD:
      return rig.cam.vendTXD(h, kWriteRequest, data, 1);
    case Op::vendRXD:
      return rig.cam.vendRXD(h, kReadRequest, data, 2);
    case Op::vendTXD_Ex:
      return rig.cam.vendTXD_Ex(h, kWriteRequest, 7, 9, data, 1);
    case Op::vendRXD_Ex:
      return rig.cam.vendRXD_Ex(h, kReadRequest, 0, 0x3012, data, 2);
    case Op::iTXD_Ex:
      return rig.cam.iTXD_Ex(h, data, 3, endpoint_absent ? kAbsentOut : rig.cam.intoutep);
    case Op::iRXD_Ex:
      return rig.cam.iRXD_Ex(h, data, 4, endpoint_absent ? kAbsentIn : rig.cam.intinep);
  }
  // Matches neither expected result, 0 or -1, so an operation left out of the switch makes the
  // test fail.
  return 99;
}

// Puts the rig into the condition; false when the condition does not exist for this op there.
bool arrange(ZorcamRig& rig, Op op, Condition c, CCyControlEndPoint** saved_control) {
  switch (c) {
    case Condition::Ok:
      return true;
    case Condition::TransferFails:
      if (is_control(op)) {
        // The fault is tied to the request that run will send, the write request for the two
        // sending operations and the read request for the others. On any other request it would
        // not be met.
        rig.device->add_fault(RequestFault{FaultKind::Fail, op == Op::vendTXD || op == Op::vendTXD_Ex
                                                                 ? kWriteRequest
                                                                 : kReadRequest});
      } else {
        rig.device->add_fault(PipeFault{FaultKind::Fail, op == Op::iTXD_Ex ? rig.cam.intoutep : rig.cam.intinep});
      }
      return true;
    case Condition::DeviceClosed:
      // The two transports hold different things in the handle: for the kit it is a pointer to the
      // device object, for WinUSB an interface handle. Closing therefore goes through the object
      // in one case and through the host in the other.
      if (rig.shape == Shape::VendorKit)
        reinterpret_cast<CCyUSBDevice*>(rig.handle)->Close();  // the object stays, closed
      else
        rig.host->close();  // the interface handle is freed: a stale handle
      return true;
    case Condition::NoEndpoint:
      // Nothing to prepare for an interrupt operation: run passes it an address that the device
      // does not have.
      if (!is_control(op)) return true;
      if (rig.shape != Shape::VendorKit) return false;  // WinUSB has no endpoint objects
      *saved_control = reinterpret_cast<CCyUSBDevice*>(rig.handle)->ControlEndPt;
      // The caller must put the saved pointer back before the rig goes away; it is handed out
      // through saved_control for that reason.
      reinterpret_cast<CCyUSBDevice*>(rig.handle)->ControlEndPt = nullptr;
      return true;
    case Condition::UnknownUsbType:
      // Only the camera's own idea of the driver changes. The handle stays good, so the failure
      // must come from the choice of transport.
      rig.cam.usbtype = 0;
      return true;
  }
  return false;
}

TEST_P(ZorcamTransfers, EveryFailurePathGivesMinusOneAndFreesTheLock) {
  const Op ops[] = {Op::vendTXD, Op::vendRXD, Op::vendTXD_Ex, Op::vendRXD_Ex, Op::iTXD_Ex, Op::iRXD_Ex};
  const Condition conditions[] = {Condition::Ok, Condition::TransferFails, Condition::DeviceClosed,
                                  Condition::NoEndpoint, Condition::UnknownUsbType};
  for (Op op : ops) {
    for (Condition c : conditions) {
      // A new rig for each pair, because a closed device or a leftover fault would spoil the next
      // one. The kit runs all 30 pairs; WinUSB runs 26, since its four control operations have no
      // endpoint object to remove.
      ZorcamRig rig(GetParam());
      CCyControlEndPoint* saved_control = nullptr;
      if (!arrange(rig, op, c, &saved_control)) continue;
      const int32_t expected = c == Condition::Ok ? 0 : -1;
      EXPECT_EQ(run(rig, op, c == Condition::NoEndpoint), expected) << name_of(op) << ", " << name_of(c);
      // The lock is tried from another thread because this one might simply re-enter a lock that
      // the operation had failed to give back.
      EXPECT_TRUE(zv::test::free_for_another_thread(rig.cam.iolock)) << name_of(op) << ", " << name_of(c);
      // Put back only after the checks, since the operation must run without the endpoint.
      if (saved_control) reinterpret_cast<CCyUSBDevice*>(rig.handle)->ControlEndPt = saved_control;
    }
  }
}

TEST_P(ZorcamTransfers, FailuresAreLoggedInTheSystemsWords) {
  // Declared before the rig, so it is destroyed after it and also captures what the rig's own
  // set-up and closing write.
  zv::test::LogCapture log;
  ZorcamRig rig(GetParam());
  uint8_t byte = 0;
  // Two calls have to fail, so the fault stays in force instead of ending with the first.
  rig.device->add_fault(RequestFault{FaultKind::Fail, kWriteRequest, 0, zv::sim::kEveryTime});
  rig.cam.vendTXD(rig.handle, kWriteRequest, &byte, 1);
  rig.cam.vendTXD_Ex(rig.handle, kWriteRequest, 0, 0, &byte, 1);
  EXPECT_TRUE(log.contains("ZORVEX|ZORCAM|vendTXD|req:0xc8"));
  if (GetParam() == Shape::VendorKit) {
    EXPECT_TRUE(log.contains("ZORVEX|ZORCAM|vendTXD_Ex|TXD Transfer Error CODE="));
    // The closed device leads to a different message than a failed transfer does, so both are
    // reached in one test, the transfer failure first.
    reinterpret_cast<CCyUSBDevice*>(rig.handle)->Close();
    rig.cam.vendTXD_Ex(rig.handle, kWriteRequest, 0, 0, &byte, 1);
    EXPECT_TRUE(log.contains("ZORVEX|ZORCAM|vendTXD_Ex|vendTXD_Ex dev_handle->IsOpen()"));
  } else {
    EXPECT_TRUE(log.contains("ZORVEX|ZORCAM|vendTXD|WinUsb_ControlTransfer_Write "));
    EXPECT_TRUE(log.contains("ZORVEX|ZORCAM|vendTXD_Ex|WinUsb_ControlTransfer_Write_Ex "));
  }
}

TEST_P(ZorcamTransfers, UnansweredStatusReadTimesOutAndReleasesTheLock) {
  ZorcamRig rig(GetParam());
  rig.device->add_fault(PipeFault{FaultKind::NoAnswer, rig.cam.intinep});
  // 2000 ms of library time, about 40 ms of real time at this scale. The lower bound below is
  // measured on the library's clock, the same one that the timeout uses.
  rig.cam.pipetimeoutms = 2000;
  uint8_t status[4];
  const auto real_start = std::chrono::steady_clock::now();
  const int64_t start = zv::platform::now_us();
  EXPECT_EQ(rig.cam.iRXD_Ex(rig.handle, status, sizeof status, rig.cam.intinep), -1);
  const int64_t waited_ms = (zv::platform::now_us() - start) / 1000;
  EXPECT_GE(waited_ms, 2000);
  // That it ends is bounded in real time, far off: the scaled clock turns a busy machine's delays
  // into library seconds.
  EXPECT_LT(std::chrono::steady_clock::now() - real_start, std::chrono::seconds(20));
  EXPECT_TRUE(zv::test::free_for_another_thread(rig.cam.iolock));
  EXPECT_EQ(rig.cam.iRXD_Ex(rig.handle, status, sizeof status, rig.cam.intinep), 0);  // the next one is answered
}

// Both threads send through one camera object, so the gap has to be kept by something that they
// share; a pause in each thread alone would let their messages fall close together. The times
// compared are those the device recorded.
TEST_P(ZorcamTransfers, InterruptMessagesOfTwoThreadsAreTenMillisecondsApart) {
  ZorcamRig rig(GetParam());
  auto send = [&rig] {
    for (int i = 0; i < 5; ++i) rig.cam.sendCoolerPWM(rig.handle, static_cast<uint8_t>(10 + i), 1);
  };
  std::thread other(send);
  send();
  other.join();
  const auto sent = rig.device->trace().on_endpoint(rig.cam.intoutep);
  ASSERT_EQ(sent.size(), 10u);
  // Starts at 1 because each message is compared with the one before it. 10000 is in microseconds.
  for (size_t i = 1; i < sent.size(); ++i)
    EXPECT_GE(sent[i].time_us - sent[i - 1].time_us, 10000) << "messages " << i - 1 << " and " << i;
}

// --- the single-shot frame read ---

// A small frame: 64 x 32 pixels of 16 bits in 8 packets of 512 bytes.
constexpr uint32_t kPacket = 512;
constexpr uint32_t kPackets = 8;

// The model's packet size has to agree with the size given to the register packet and to the read,
// or packet k would not begin at k * kPacket.
zv::sim::CcdModelProfile small_frame_profile() {
  zv::sim::CcdModelProfile p;
  p.psize = kPacket;
  return p;
}

// Starts the camera's readout of the frame, sent once the exposure is over.
void expose_small_frame(ZORCAM& cam, uint64_t handle, uint32_t exposure_ms = 0) {
  // With the default exposure of 0, sendRegisterZORVEXOld raises the time to 1 ms, so the frame
  // follows almost at once.
  CCDREG reg{};
  reg.ExpTime = exposure_ms;
  reg.LineSize = 64;
  reg.VericalSize = 32;
  uint32_t totalp = 0, filler = 0;
  // A failed ASSERT leaves this helper only; the calling test goes on and then fails at its read.
  ASSERT_EQ(cam.sendRegisterZORVEXOld(handle, &reg, kPacket, &totalp, &filler), 0);
  ASSERT_EQ(totalp, kPackets);
  ASSERT_EQ(cam.beginVideo(handle), 0);
}
void expose_small_frame(ZorcamRig& rig, uint32_t exposure_ms = 0) { expose_small_frame(rig.cam, rig.handle, exposure_ms); }

// Byte i of the frame the camera sends first (16-bit pattern, most significant byte first).
uint8_t frame_byte(size_t i) {
  // Two bytes make a pixel and 64 pixels a row. Byte 131 belongs to pixel 65, which is column 1 of
  // row 1, and being odd it is the low byte.
  const uint16_t v = zv::sim::pattern16(static_cast<uint32_t>(i / 2 % 64), static_cast<uint32_t>(i / 2 / 64), 0);
  return static_cast<uint8_t>(i % 2 == 0 ? v >> 8 : v & 0xFF);
}

// Whether frame bytes [from, to) are what the camera sent there.
::testing::AssertionResult matches_camera(const std::vector<uint8_t>& frame, size_t from, size_t to) {
  // Stops at the first difference and reports its index, so that a shifted frame does not print
  // thousands of lines. An empty range matches.
  for (size_t i = from; i < to; ++i)
    if (frame[i] != frame_byte(i)) return ::testing::AssertionFailure() << "byte " << i << " differs";
  return ::testing::AssertionSuccess();
}

TEST_P(ZorcamTransfers, ReadsTheWholeFrame) {
  ZorcamRig rig(GetParam(), small_frame_profile());
  expose_small_frame(rig);
  // 0xEE marks bytes that the read has not written, here and in the tests below.
  std::vector<uint8_t> frame(kPacket * kPackets, 0xEE);
  EXPECT_EQ(rig.cam.readUSB2B(rig.handle, frame.data(), kPacket, kPackets, &rig.cam.readp), 0);
  EXPECT_EQ(rig.cam.readp.load(), kPackets);
  EXPECT_TRUE(matches_camera(frame, 0, frame.size()));
}

// A frame read waits as long as its caller allows (an exposure and its readout), not the default,
// and tells its caller inside the library why it ended; the export folds that to -1.
TEST_P(ZorcamTransfers, FrameReadTakesTheCallersBoundAndTellsWhyItEnded) {
  ZorcamRig rig(GetParam(), small_frame_profile());
  std::vector<uint8_t> frame(kPacket * kPackets);
  // No exposure has been started, so nothing arrives and the bound of 300 ends the read. Staying
  // below kDefaultPipeTimeoutMs proves that the default was not used instead.
  const int64_t start = zv::platform::now_us();
  EXPECT_EQ(rig.cam.readFrame(rig.handle, frame.data(), kPacket, kPackets, &rig.cam.readp, 300),
            zv::usb::Status::Timeout);
  const int64_t waited_ms = (zv::platform::now_us() - start) / 1000;
  EXPECT_GE(waited_ms, 300);
  EXPECT_LT(waited_ms, static_cast<int64_t>(ZORCAM::kDefaultPipeTimeoutMs));
  EXPECT_TRUE(zv::test::free_for_another_thread(rig.cam.iolock));
  // Unplugging changes the reason from Timeout to Gone with the same arguments. readUSB2B then
  // gives -1 for it.
  rig.device->unplug();
  EXPECT_EQ(rig.cam.readFrame(rig.handle, frame.data(), kPacket, kPackets, &rig.cam.readp, 300),
            zv::usb::Status::Gone);
  EXPECT_EQ(rig.cam.readUSB2B(rig.handle, frame.data(), kPacket, kPackets, &rig.cam.readp, 300), -1);
}

// An exposure longer than one transfer of the USB layer may wait: the first packet is waited for
// in transfers as long as the caller's bound, without the I/O lock, and a give-up flag raised
// meanwhile ends the wait.
TEST_P(ZorcamTransfers, FirstPacketIsWaitedForPastOneTransfersLimit) {
  // With a ceiling of 1000 and an exposure of 3000 a single transfer cannot last until the frame
  // comes, so the wait has to be renewed. The later arguments of readFrame are 500 for each packet
  // and 8000 for the first.
  zv::usb::set_wait_ceiling_ms(1000);
  ZorcamRig rig(GetParam(), small_frame_profile());
  expose_small_frame(rig, 3000);
  std::vector<uint8_t> frame(kPacket * kPackets, 0xEE);
  EXPECT_EQ(rig.cam.readFrame(rig.handle, frame.data(), kPacket, kPackets, &rig.cam.readp, 500, 8000),
            zv::usb::Status::Ok);
  EXPECT_TRUE(matches_camera(frame, 0, frame.size()));

  // 600000 ms is about 12 seconds of real time, and the bound of 700000 lies beyond it, so neither
  // the frame nor the bound is expected to end this read before the flag does.
  expose_small_frame(rig, 600000);
  // Declared before the future, as is the frame. If an ASSERT leaves the test early, the future's
  // destructor waits for the reader, which still uses both.
  std::atomic<uint8_t> give_up{0};
  auto read = std::async(std::launch::async, [&] {
    return rig.cam.readFrame(rig.handle, frame.data(), kPacket, kPackets, &rig.cam.readp, 500, 700000, &give_up);
  });
  // The flag must be raised only once the reader is really waiting; set earlier, it would not show
  // that a wait under way can be ended.
  ASSERT_TRUE(zv::test::wait_until([&] { return rig.device->waiting_transfers() > 0; }));
  EXPECT_TRUE(zv::test::free_for_another_thread(rig.cam.iolock)) << "a status poll goes through meanwhile";
  give_up = 1;
  ASSERT_TRUE(zv::test::ends_in_time(read));
  // Giving up is reported with the same status as a bound that has run out, so a caller has to
  // look at its own flag to know which it was.
  EXPECT_EQ(read.get(), zv::usb::Status::Timeout);
  EXPECT_TRUE(zv::test::free_for_another_thread(rig.cam.iolock));
}

TEST_P(ZorcamTransfers, ReadOfNoPacketsSucceedsAtOnce) {
  ZorcamRig rig(GetParam(), small_frame_profile());
  // A stale count, to show that the read resets it even when there is nothing to fetch. The buffer
  // is a single byte, so the packet size must not lead to a write, and with no exposure started
  // the call must not wait either.
  rig.cam.readp = 5;
  uint8_t unused = 0;
  EXPECT_EQ(rig.cam.readUSB2B(rig.handle, &unused, kPacket, 0, &rig.cam.readp), 0);
  EXPECT_EQ(rig.cam.readp.load(), 0u);
}

TEST_P(ZorcamTransfers, FailedPacketEndsTheReadAndLeavesTheRestUntouched) {
  // The first packet, one in the middle and the last: the edges are where the count and the
  // untouched remainder are easiest to get wrong.
  for (uint32_t k : {0u, 3u, kPackets - 1}) {
    ZorcamRig rig(GetParam(), small_frame_profile());
    expose_small_frame(rig);
    // The third field lets k transfers through before the fault strikes, so packets 0 to k - 1
    // arrive whole.
    rig.device->add_fault(PipeFault{FaultKind::Fail, rig.cam.bulkinep, k});
    std::vector<uint8_t> frame(kPacket * kPackets, 0xEE);
    EXPECT_EQ(rig.cam.readUSB2B(rig.handle, frame.data(), kPacket, kPackets, &rig.cam.readp), -1) << k;
    // After a failure readp holds the index of the last whole packet, not the number received:
    // with k = 3 three packets are in the frame and readp is 2. A complete read ends at the full
    // count of 8. For k = 0 it stays at 0.
    EXPECT_EQ(rig.cam.readp.load(), k == 0 ? 0 : k - 1) << k;
    EXPECT_TRUE(matches_camera(frame, 0, size_t{k} * kPacket)) << k;
    EXPECT_TRUE(std::all_of(frame.begin() + k * kPacket, frame.end(), [](uint8_t b) { return b == 0xEE; })) << k;
    EXPECT_TRUE(zv::test::free_for_another_thread(rig.cam.iolock));
  }
}

TEST_P(ZorcamTransfers, ShortPacketHasItsUnreadTailZeroed) {
  zv::test::LogCapture log;
  ZorcamRig rig(GetParam(), small_frame_profile());
  expose_small_frame(rig);
  // Two packets pass, then one transfer delivers only 100 bytes. Bytes 0 to 1123 are the camera's,
  // 1124 to 1535 must be zero, and from 1536 on the frame goes on in its proper place. The read
  // still counts as a success; the log alone tells of the loss.
  constexpr uint32_t k = 2, arrived = 100;
  rig.device->add_fault(PipeFault{FaultKind::Short, rig.cam.bulkinep, k, 1, arrived});
  std::vector<uint8_t> frame(kPacket * kPackets, 0xEE);
  EXPECT_EQ(rig.cam.readUSB2B(rig.handle, frame.data(), kPacket, kPackets, &rig.cam.readp), 0);
  EXPECT_TRUE(matches_camera(frame, 0, k * kPacket + arrived));
  EXPECT_TRUE(std::all_of(frame.begin() + k * kPacket + arrived, frame.begin() + (k + 1) * kPacket,
                          [](uint8_t b) { return b == 0; }));
  EXPECT_TRUE(matches_camera(frame, (k + 1) * kPacket, frame.size()));
  EXPECT_TRUE(log.contains("ZORVEX|ZORCAM|readUSB2B|short packet 2: 100 of 512 bytes"));
}

TEST_P(ZorcamTransfers, ReadHoldsTheIoLockForTheWholeFrame) {
  ZorcamRig rig(GetParam(), small_frame_profile());
  std::vector<uint8_t> frame(kPacket * kPackets);
  // No exposure has started: the read waits for the camera, as long as the caller allows.
  auto read = std::async(std::launch::async, [&] {
    return rig.cam.readUSB2B(rig.handle, frame.data(), kPacket, kPackets, &rig.cam.readp, 60000);
  });
  ASSERT_TRUE(zv::test::wait_until([&] { return rig.device->waiting_transfers() > 0; }));
  // Here only the packet bound is given, without a separate one for the first packet, and the lock
  // is held through the wait. The test that passes both finds it free at this point.
  EXPECT_FALSE(zv::test::free_for_another_thread(rig.cam.iolock));
  // Another camera object on the same device is not held up by this one's lock.
  ZORCAM other;
  // The second object needs the same driver type, because it uses the first one's handle.
  other.usbtype = rig.cam.usbtype;
  // Starting the exposure through rig.cam would wait for the lock that the reader holds, while the
  // reader waits for this very exposure.
  expose_small_frame(other, rig.handle);
  EXPECT_EQ(read.get(), 0);
  EXPECT_TRUE(zv::test::free_for_another_thread(rig.cam.iolock));
}

TEST_P(ZorcamTransfers, ResetUSBPipeAbortsAPendingBulkReadOnTheVendorKitOnly) {
  ZorcamRig rig(GetParam(), small_frame_profile());
  const bool kit = GetParam() == Shape::VendorKit;
  std::vector<uint8_t> frame(kPacket * kPackets);
  auto read = std::async(std::launch::async, [&] {
    // The kit's bound is long, so an early end can only come from the abort. WinUSB is not aborted
    // and has to run into its bound, so that one is kept short.
    return rig.cam.readFrame(rig.handle, frame.data(), kPacket, kPackets, &rig.cam.readp, kit ? 60000 : 3000);
  });
  ASSERT_TRUE(zv::test::wait_until([&] { return rig.device->waiting_transfers() > 0; }));
  // Taken when the read is already waiting, so part of its 3000 ms may be gone by now. That is why
  // the WinUSB branch below asks for 2000 only.
  const int64_t start = zv::platform::now_us();
  EXPECT_EQ(rig.cam.ResetUSBPipe(rig.handle), 0);
  // Aborted on the kit, timed out on WinUSB: the reader is told which.
  EXPECT_EQ(read.get(), kit ? zv::usb::Status::Aborted : zv::usb::Status::Timeout);
  const int64_t waited_ms = (zv::platform::now_us() - start) / 1000;
  if (kit) {
    EXPECT_EQ(rig.device->pipe_aborts(rig.cam.bulkinep), 1u);
    EXPECT_LT(waited_ms, 30000);
  } else {
    EXPECT_EQ(rig.device->pipe_aborts(rig.cam.bulkinep), 0u);
    EXPECT_GE(waited_ms, 2000);
  }
}

INSTANTIATE_TEST_SUITE_P(BothTransports, ZorcamTransfers, ::testing::Values(Shape::VendorKit, Shape::WinUsb),
                         [](const auto& info) { return zv::test::shape_name(info.param); });

// --- recovery of the vendor kit's control reads ---

struct RecoveryCase {
  uint16_t product_id;
  // Port resets expected after one failed read; the beeps and the log text are derived from it.
  uint64_t resets;
};

TEST(ZorcamRecovery, FailedReadResetsListedProductsAndStillFails) {
  // A plain TEST does not pass through the fixture's SetUp, so the scale is set here.
  zv::platform::set_time_scale(50.0);
  for (const RecoveryCase c : {RecoveryCase{0xC179, 1}, RecoveryCase{0x0343, 1}, RecoveryCase{0x1234, 0}}) {
    // Cues are recorded outside the rig, so those of the previous case would be counted again at
    // the beeps check.
    zv::platform::clear_recorded_cues();
    zv::test::LogCapture log;
    ZorcamRig rig(Shape::VendorKit, {}, zv::sim::DeviceSpec::vendor_kit(c.product_id));
    rig.device->add_fault(RequestFault{FaultKind::Fail, 0xC2});
    uint8_t date[10] = {};
    // The failed read is reported as -1 even where the port was reset: recovery prepares the
    // device for later calls and does not rescue this one.
    EXPECT_EQ(rig.cam.vendRXD(rig.handle, 0xC2, date, sizeof date), -1) << std::hex << c.product_id;
    EXPECT_EQ(rig.device->port_resets(), c.resets) << std::hex << c.product_id;
    EXPECT_EQ(zv::platform::beeps().size(), 2 * c.resets);
    EXPECT_EQ(log.contains("run recovery"), c.resets == 1);
    const auto lines = log.lines();
    // Five lines of forty asterisks are expected in every case, so they belong to the failure
    // itself and not to the reset. The two beeps come only with a reset.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), std::string(40, '*')), 5);
    EXPECT_TRUE(zv::test::free_for_another_thread(rig.cam.iolock));
  }
}

TEST(ZorcamRecovery, OnlyThePlainReadRecovers) {
  ZorcamRig rig(Shape::VendorKit);
  // The request fails each time it is sent, so -1 without a port reset shows that vendRXD_Ex
  // leaves recovery to vendRXD.
  rig.device->add_fault(RequestFault{FaultKind::Fail, 0xC2, 0, zv::sim::kEveryTime});
  uint8_t date[10] = {};
  EXPECT_EQ(rig.cam.vendRXD_Ex(rig.handle, 0xC2, 0, 0, date, sizeof date), -1);
  EXPECT_EQ(rig.device->port_resets(), 0u);
}

// The start-up reset of a vendor-kit device: one port reset, the camera's handle still answers;
// on another driver nothing is reset.
TEST(ZorcamKitDeviceReset, ResetsTheVendorKitDeviceAndKeepsTheHandle) {
  zv::test::DdrCameraRig rig;
  EXPECT_TRUE(zv::reset_kit_device(rig.cam, rig.handle));
  EXPECT_EQ(rig.device->port_resets(), 1u);
  uint8_t level[3] = {};
  // Uses the handle from before the reset on purpose, because callers keep it and do not open the
  // device again.
  EXPECT_EQ(rig.cam.vendRXD_Ex(rig.handle, 0xBC, 0, 4, level, sizeof level), 0);
  // Only the type is changed, with the same device and handle, so the refusal rests on usbtype
  // alone. The count staying at 1 shows that the refusal comes without a second reset.
  rig.cam.usbtype = ZORVEX_USBTYPE_WINUSB;
  EXPECT_FALSE(zv::reset_kit_device(rig.cam, rig.handle));
  EXPECT_EQ(rig.device->port_resets(), 1u);
}

}  // namespace
