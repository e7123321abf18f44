// The USB layer over the simulator, on both transport shapes: control round trips, blocking
// pipe transfers, unplug, busy devices, independent host objects, stale handles.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "platform/clock.h"
#include "platform/usb/host_controls.h"
#include "sim/pattern.h"
#include "sim/stream_engine.h"
#include "support/usb_host.h"
#include "support/wait_until.h"

namespace {

using namespace std::chrono_literals;
using zv::sim::ControlAnswer;
using zv::sim::FaultKind;
using zv::sim::TraceEntry;
using zv::test::Shape;
using zv::usb::ControlSetup;
using Clock = std::chrono::steady_clock;

// Bit 7 of the address gives the direction: 0x82 and 0x81 are read by the host, 0x01 is written.
constexpr uint8_t kBulkIn = 0x82;
constexpr uint8_t kIntIn = 0x81;
constexpr uint8_t kIntOut = 0x01;

// Each test body runs once for each transport shape, so it may use only what the common host
// interface offers.
class UsbTransport : public ::testing::TestWithParam<Shape> {
 protected:
  void SetUp() override {
    zv::usb::set_wait_ceiling_ms(5000);
    device_ = zv::test::make_device(GetParam());
    device_->plug();
    // The host object is made here but the tests open it themselves, as some need to prepare the
    // device or see the open refused.
    host_ = zv::test::make_host(GetParam());
  }
  void TearDown() override {
    // The host lets go of the device before the bus drops it, so the next test starts with no open
    // objects.
    host_.reset();
    zv::usb::UsbBus::instance().detach_all();
  }
  // A failed open is recorded but the object is still returned, so callers check is_open where it
  // matters.
  std::unique_ptr<zv::test::UsbHost> open_host() {
    auto host = zv::test::make_host(GetParam());
    EXPECT_TRUE(host->open());
    return host;
  }
  // A read on the bulk pipe, in another thread, that nothing will answer.
  std::future<bool> blocked_read(zv::test::UsbHost& host, uint32_t timeout_ms) {
    // The async policy forces a thread of its own; a deferred task would not run until get was
    // called. The host is captured by reference and must outlive the read. The future's destructor
    // waits for the task, so the read has to be ended before the test can leave.
    return std::async(std::launch::async, [&host, timeout_ms] {
      uint8_t buffer[64];
      size_t moved = 0;
      return host.read(kBulkIn, buffer, sizeof buffer, moved, timeout_ms);
    });
  }
  std::shared_ptr<zv::sim::SimDevice> device_;
  std::unique_ptr<zv::test::UsbHost> host_;
};

TEST_P(UsbTransport, ControlRoundTripsLeaveTheExactBytesInTheTrace) {
  // The model answers with the high byte of the index, so 0x1200 comes back as 0x12, which shows
  // that the setup fields reach it intact. The answer also states how many bytes are valid.
  device_->on_request(0xB7, [](const ControlSetup& s, std::span<uint8_t> data) {
    data[0] = static_cast<uint8_t>(s.index >> 8);
    data[1] = 0x34;
    return ControlAnswer::ok(2);
  });
  ASSERT_TRUE(host_->open());

  uint8_t out[3] = {0xA3, 0x01, 0x86};
  size_t moved = 0;
  // The setup holds request type, request, value, index and length in that order. Type 0x40 is a
  // vendor request to the device, 0xC0 one from it.
  ASSERT_TRUE(host_->control({0x40, 0xB8, 0x0081, 0x3012, 3}, out, moved));
  EXPECT_EQ(moved, 3u);
  uint8_t in[2] = {};
  ASSERT_TRUE(host_->control({0xC0, 0xB7, 0, 0x1200, 2}, in, moved));
  EXPECT_EQ(moved, 2u);
  EXPECT_EQ(in[0], 0x12);
  EXPECT_EQ(in[1], 0x34);
  uint8_t serial[16] = {};
  // No handler is registered for 0xCA, yet it succeeds: the simulated device answers this request
  // by itself.
  ASSERT_TRUE(host_->control({0xC0, 0xCA, 0x0010, 0x0010, 16}, serial, moved));

  const auto trace = device_->trace().controls();
  ASSERT_EQ(trace.size(), 3u);
  EXPECT_EQ(trace[0].setup.request_type, 0x40);
  EXPECT_EQ(trace[0].setup.request, 0xB8);
  EXPECT_EQ(trace[0].setup.value, 0x0081);
  EXPECT_EQ(trace[0].setup.index, 0x3012);
  EXPECT_EQ(trace[0].data, (std::vector<uint8_t>{0xA3, 0x01, 0x86}));
  EXPECT_EQ(trace[1].setup.request_type, 0xC0);
  EXPECT_EQ(trace[1].data, (std::vector<uint8_t>{0x12, 0x34}));
  EXPECT_EQ(trace[2].setup.value, 0x0010);
  // Equal times are allowed, since two requests can fall within the same microsecond.
  EXPECT_LE(trace[0].time_us, trace[1].time_us);
  EXPECT_EQ(trace[0].thread, std::this_thread::get_id());
}

TEST_P(UsbTransport, UnansweredInRequestStallsAndOutRequestIsAcceptedAndRecorded) {
  ASSERT_TRUE(host_->open());
  uint8_t data[4] = {1, 2, 3, 4};
  size_t moved = 0;
  EXPECT_FALSE(host_->control({0xC0, 0xF2, 0, 0, 4}, data, moved));
  // The buffer has four bytes but the setup asks for three, and only those three may appear in the
  // trace.
  EXPECT_TRUE(host_->control({0x40, 0xF3, 0, 0, 3}, data, moved));
  const auto trace = device_->trace().controls();
  ASSERT_EQ(trace.size(), 2u);
  EXPECT_EQ(trace[0].status, zv::usb::Status::Stalled);
  EXPECT_EQ(trace[1].data, (std::vector<uint8_t>{1, 2, 3}));
}

TEST_P(UsbTransport, InterruptMessagesReachTheModelAndStatusReadsGetItsBlock) {
  std::vector<uint8_t> received;
  device_->on_pipe_out(kIntOut, [&](std::span<const uint8_t> d) {
    received.assign(d.begin(), d.end());
    return true;
  });
  device_->on_interrupt_in(kIntIn, [](size_t) { return std::vector<uint8_t>{0, 0x02, 0x9A, 0x40}; });
  ASSERT_TRUE(host_->open());
  const uint8_t message[] = {0x01, 0xC8, 0x80};
  size_t moved = 0;
  ASSERT_TRUE(host_->write(kIntOut, message, sizeof message, moved, 1000));
  // The model's handler has already run when write returns, so the bytes can be compared without
  // waiting.
  EXPECT_EQ(received, (std::vector<uint8_t>{0x01, 0xC8, 0x80}));
  uint8_t status[64] = {};
  ASSERT_TRUE(host_->read(kIntIn, status, 64, moved, 1000));
  // The host offers room for 64 bytes; the shorter message ends the read and the count tells its
  // real size.
  EXPECT_EQ(moved, 4u);
  EXPECT_EQ(status[2], 0x9A);
  const auto in = device_->trace().on_endpoint(kIntIn);
  ASSERT_EQ(in.size(), 1u);
  EXPECT_EQ(in[0].data, (std::vector<uint8_t>{0, 0x02, 0x9A, 0x40}));
}

TEST_P(UsbTransport, UnplugDuringABlockedReadWakesItWithFailurePromptly) {
  ASSERT_TRUE(host_->open());
  auto read = blocked_read(*host_, INFINITE);
  // Unplugging sooner could make the read fail at its start, which would not test the waking of a
  // blocked one.
  ASSERT_TRUE(zv::test::wait_until([&] { return device_->waiting_transfers() == 1; }));
  const auto unplugged = Clock::now();
  device_->unplug();
  ASSERT_EQ(read.wait_for(2s), std::future_status::ready);
  EXPECT_FALSE(read.get());
  // The bound lies far below the wait ceiling of 5000 ms, so a read that ended only at the ceiling
  // would not pass.
  EXPECT_LT(Clock::now() - unplugged, 500ms);

  EXPECT_FALSE(host_->is_open());
  uint8_t byte = 0;
  size_t moved = 0;
  EXPECT_FALSE(host_->control({0xC0, 0xCA, 0, 0x10, 1}, &byte, moved));
  EXPECT_FALSE(zv::test::make_host(GetParam())->open()) << "nothing left to open";
}

TEST_P(UsbTransport, AbortFailsABlockedReadAndLaterReadsProceed) {
  // The stream is idle until start, so the first read blocks; one frame is 8 bytes.
  auto stream = std::make_shared<zv::sim::StreamEngine>(zv::sim::FrameFormat{8, 1, 1}, zv::sim::Framing{});
  device_->set_in_source(kBulkIn, stream);
  ASSERT_TRUE(host_->open());
  auto read = blocked_read(*host_, INFINITE);
  ASSERT_TRUE(zv::test::wait_until([&] { return device_->waiting_transfers() == 1; }));
  ASSERT_TRUE(host_->abort(kBulkIn));
  ASSERT_EQ(read.wait_for(2s), std::future_status::ready);
  EXPECT_FALSE(read.get());
  EXPECT_EQ(device_->pipe_aborts(kBulkIn), 1u);

  stream->start(1);
  uint8_t frame[8] = {};
  size_t moved = 0;
  // The aborted read took nothing from the stream, so this one gets frame 0 from x = 0.
  ASSERT_TRUE(host_->read(kBulkIn, frame, sizeof frame, moved, 1000));
  EXPECT_EQ(moved, 8u);
  EXPECT_EQ(frame[5], zv::sim::pattern8(5, 0, 0));
}

TEST_P(UsbTransport, InfiniteTimeoutEndsAtTheCeiling) {
  // This replaces the 5000 ms from SetUp, which sets it again for the next test.
  zv::usb::set_wait_ceiling_ms(50);
  ASSERT_TRUE(host_->open());
  auto read = blocked_read(*host_, INFINITE);
  ASSERT_EQ(read.wait_for(2s), std::future_status::ready);
  EXPECT_FALSE(read.get());
}

TEST_P(UsbTransport, BusyDeviceRefusesOpen) {
  // Being busy is checked when a device is opened, not on each transfer, as the last request below
  // shows.
  device_->set_busy(true);
  EXPECT_FALSE(host_->open());
  device_->set_busy(false);
  EXPECT_TRUE(host_->open());
  device_->set_busy(true);  // an open object keeps working
  uint8_t serial[16];
  size_t moved = 0;
  EXPECT_TRUE(host_->control({0xC0, 0xCA, 0x10, 0x10, 16}, serial, moved));
}

TEST_P(UsbTransport, TwoHostObjectsOnOneDeviceAreIndependent) {
  // Device files are exclusive unless this is set, and the second open would then be refused on
  // the WinUSB shape.
  zv::usb::set_device_files_exclusive(false);
  ASSERT_TRUE(host_->open());
  auto second = open_host();
  ASSERT_TRUE(second->is_open());
  EXPECT_EQ(device_->open_count(), 2);

  auto read = blocked_read(*host_, INFINITE);
  ASSERT_TRUE(zv::test::wait_until([&] { return device_->waiting_transfers() == 1; }));
  second->close();
  // Here the timeout is the wanted result: the read must still be blocked 50 ms after the other
  // object closed.
  EXPECT_EQ(read.wait_for(50ms), std::future_status::timeout) << "closing one object woke the other's read";
  EXPECT_TRUE(host_->is_open());
  uint8_t serial[16];
  size_t moved = 0;
  EXPECT_TRUE(host_->control({0xC0, 0xCA, 0x10, 0x10, 16}, serial, moved));
  // Closing the object that owns the read does end it, and only then does the device's open count
  // fall to 0.
  host_->close();
  ASSERT_EQ(read.wait_for(2s), std::future_status::ready);
  EXPECT_FALSE(read.get());
  EXPECT_EQ(device_->open_count(), 0);
}

// An object belongs to one connection, not to the device: after a replug the old object stays dead
// although the same device is attached, and only a new open reaches it.
TEST_P(UsbTransport, AReplugLeavesObjectsOfTheOldConnectionNotOpen) {
  ASSERT_TRUE(host_->open());
  device_->unplug();
  device_->plug();
  EXPECT_FALSE(host_->is_open());
  uint8_t serial[16];
  size_t moved = 0;
  EXPECT_FALSE(host_->control({0xC0, 0xCA, 0x10, 0x10, 16}, serial, moved));
  EXPECT_TRUE(open_host()->is_open());
}

TEST_P(UsbTransport, FaultKnobs) {
  // A frame of 64 bytes in transfers of 16 gives four transfers, enough for the pipe faults below
  // to use them up in a known order.
  auto stream = std::make_shared<zv::sim::StreamEngine>(zv::sim::FrameFormat{64, 1, 1},
                                                        zv::sim::Framing{{}, 0, {}, false, 16});
  device_->set_in_source(kBulkIn, stream);
  ASSERT_TRUE(host_->open());
  uint8_t data[16];
  size_t moved = 0;
  const ControlSetup serial{0xC0, 0xCA, 0x10, 0x10, 16};

  device_->add_fault(zv::sim::RequestFault{FaultKind::Fail, 0xCA, 1, 1});  // the second 0xCA fails
  EXPECT_TRUE(host_->control(serial, data, moved));
  EXPECT_FALSE(host_->control(serial, data, moved));
  EXPECT_TRUE(host_->control(serial, data, moved));
  // With no request code the fault applies to whichever request comes next. No answer means
  // waiting until the ceiling, so it is lowered to 30 ms for this call and then put back.
  device_->add_fault(zv::sim::RequestFault{FaultKind::NoAnswer, std::nullopt, 0, 1});
  zv::usb::set_wait_ceiling_ms(30);
  EXPECT_FALSE(host_->control(serial, data, moved));
  zv::usb::set_wait_ceiling_ms(5000);

  stream->start(1);  // transfers of 16 bytes: x = 0..15, 16..31, 32..47, 48..63
  // A failed read leaves the stream where it was, so the short read that follows still begins at x
  // = 0. The short read uses up its whole transfer though it delivers 5 bytes, which is why the
  // lost one is x = 16..31.
  device_->add_fault(zv::sim::PipeFault{FaultKind::Fail, kBulkIn, 0, 1});
  EXPECT_FALSE(host_->read(kBulkIn, data, 16, moved, 1000));
  device_->add_fault(zv::sim::PipeFault{FaultKind::Short, kBulkIn, 0, 1, 5});
  ASSERT_TRUE(host_->read(kBulkIn, data, 16, moved, 1000));
  EXPECT_EQ(moved, 5u);
  EXPECT_EQ(data[4], zv::sim::pattern8(4, 0, 0));
  device_->add_fault(zv::sim::PipeFault{FaultKind::Lose, kBulkIn, 0, 1});
  ASSERT_TRUE(host_->read(kBulkIn, data, 16, moved, 1000));
  EXPECT_EQ(data[0], zv::sim::pattern8(32, 0, 0)) << "the transfer of x = 16..31 was lost";

  device_->add_fault(zv::sim::PipeFault{FaultKind::NoAnswer, kIntIn, 0, zv::sim::kEveryTime});
  // The pipe does have an answer, so the failure of the read can only come from the fault.
  device_->on_interrupt_in(kIntIn, [](size_t) { return std::vector<uint8_t>(4, 7); });
  EXPECT_FALSE(host_->read(kIntIn, data, 4, moved, 30));

  device_->unplug_at_next_transfer();
  // The control request is itself the transfer that triggers the unplug, so it fails and the
  // device is gone afterwards.
  EXPECT_FALSE(host_->control(serial, data, moved));
  EXPECT_FALSE(device_->attached());
}

// The shape's name becomes part of each test's name, so a failure shows which transport it belongs
// to.
INSTANTIATE_TEST_SUITE_P(BothShapes, UsbTransport, ::testing::Values(Shape::VendorKit, Shape::WinUsb),
                         [](const auto& info) { return zv::test::shape_name(info.param); });

}  // namespace
