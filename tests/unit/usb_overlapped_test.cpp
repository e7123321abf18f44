// Overlapped bulk reads of the vendor-kit endpoint: queue order, abort, cancellation of a read
// whose wait timed out, unplug and close under pending reads.
#include <gtest/gtest.h>

#include <array>
#include <thread>

#include "platform/usb/cyapi.h"
#include "platform/usb/host_controls.h"
#include "sim/pattern.h"
#include "sim/sim_device.h"
#include "sim/stream_engine.h"
#include "support/wait_until.h"

namespace {

// Sixteen transfers of 1024 bytes make exactly four frames of 4096 bytes.
constexpr size_t kRing = 16;
constexpr size_t kTransfer = 1024;
constexpr uint32_t kFrameWidth = 4 * kTransfer;  // one 8-bit row: four transfers a frame

// Event handles, OVERLAPPED blocks and buffers live in the fixture, since a pending read needs
// them at the same address until it is finished.
class UsbOverlapped : public ::testing::Test {
 protected:
  void SetUp() override {
    // This bounds the waits given as INFINITE, so a read that is never woken fails the test and
    // doesn't hang it.
    zv::usb::set_wait_ceiling_ms(5000);
    device_ = zv::sim::SimDevice::create(zv::sim::DeviceSpec::vendor_kit(0xC179));
    // The stream sends nothing until start is called, which lets the tests queue reads that stay
    // pending.
    stream_ = std::make_shared<zv::sim::StreamEngine>(zv::sim::FrameFormat{kFrameWidth, 1, 1},
                                                      zv::sim::Framing{{}, 0, {}, false, kTransfer});
    device_->set_in_source(0x82, stream_);
    device_->plug();
    object_ = std::make_unique<CCyUSBDevice>();
    ASSERT_TRUE(object_->IsOpen());
    ep_ = object_->BulkInEndPt;
    ASSERT_NE(ep_, nullptr);
    // The events are manual-reset and start unsignalled. A successful wait doesn't clear them, so
    // the same event can be checked more than once until Finish resets it.
    for (auto& ov : overlapped_) ov.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  }
  void TearDown() override {
    // The object goes first, which completes the reads still pending, before the events they
    // signal are closed.
    object_.reset();
    for (auto& ov : overlapped_) CloseHandle(ov.hEvent);
    zv::usb::UsbBus::instance().detach_all();
  }
  // The 0xEE fill makes a write into a buffer visible. An ASSERT that fails in here leaves only
  // this helper, not the test that called it.
  void begin_all() {
    for (size_t i = 0; i < kRing; ++i) {
      buffers_[i].fill(0xEE);
      contexts_[i] = ep_->BeginDataXfer(buffers_[i].data(), kTransfer, &overlapped_[i]);
      ASSERT_NE(contexts_[i], nullptr);
    }
  }
  bool finish(size_t i, LONG& length) {
    return ep_->FinishDataXfer(buffers_[i].data(), length, &overlapped_[i], contexts_[i]);
  }
  // A zero timeout only polls, so this can be called repeatedly while waiting.
  bool all_signalled() {
    for (auto& ov : overlapped_)
      if (WaitForSingleObject(ov.hEvent, 0) != WAIT_OBJECT_0) return false;
    return true;
  }
  // Every pending read completes as failed, and all their events are set.
  void expect_all_failed() {
    EXPECT_TRUE(zv::test::wait_until([&] { return all_signalled(); }));
    for (size_t i = 0; i < kRing; ++i) {
      // The odd start value proves that Finish itself sets the length to 0 on failure.
      LONG length = 99;
      EXPECT_FALSE(finish(i, length)) << i;
      EXPECT_EQ(length, 0);
      EXPECT_EQ(buffers_[i][0], 0xEE) << "a failed read wrote into its buffer";
    }
    EXPECT_EQ(ep_->PendingTransfers(), 0u);
  }

  std::shared_ptr<zv::sim::SimDevice> device_;
  std::shared_ptr<zv::sim::StreamEngine> stream_;
  std::unique_ptr<CCyUSBDevice> object_;
  // Copied from the object in SetUp and not cleared when the object closes, so it must not be used
  // after Close.
  CCyUSBEndPoint* ep_ = nullptr;
  std::array<OVERLAPPED, kRing> overlapped_{};
  std::array<std::array<uint8_t, kTransfer>, kRing> buffers_{};
  std::array<PUCHAR, kRing> contexts_{};
};

TEST_F(UsbOverlapped, SixteenReadsCompleteStrictlyInQueueOrder) {
  begin_all();
  EXPECT_EQ(ep_->PendingTransfers(), kRing);
  stream_->start(4);
  for (size_t i = 0; i < kRing; ++i) {
    const HANDLE waits[] = {overlapped_[i].hEvent};
    ASSERT_EQ(WaitForMultipleObjects(1, waits, FALSE, 2000), WAIT_OBJECT_0) << i;
    // The event is already set, so even a zero timeout has to succeed.
    ASSERT_TRUE(ep_->WaitForXfer(&overlapped_[i], 0));
    LONG length = 0;
    ASSERT_TRUE(finish(i, length)) << i;
    ASSERT_EQ(length, static_cast<LONG>(kTransfer));
    // Read 6, for example, must hold frame 1 from x = 2048, since 6 / 4 = 1 and 6 % 4 = 2.
    const uint64_t frame = i / 4;
    const uint32_t first_x = static_cast<uint32_t>((i % 4) * kTransfer);
    for (size_t k = 0; k < kTransfer; ++k)
      ASSERT_EQ(buffers_[i][k], zv::sim::pattern8(first_x + static_cast<uint32_t>(k), 0, frame)) << i << ":" << k;
    EXPECT_EQ(WaitForSingleObject(overlapped_[i].hEvent, 0), WAIT_TIMEOUT) << "Finish resets the event";
  }
  EXPECT_EQ(stream_->frames_sent(), 4u);
}

TEST_F(UsbOverlapped, AbortFailsEveryPendingReadAndWakesItsWaiter) {
  begin_all();
  // The wait returns true although the read failed: it reports completion, and only Finish tells
  // whether data came. It doesn't matter whether Abort runs before or after this thread starts
  // waiting, because the event stays set.
  std::thread waiter([&] { EXPECT_TRUE(ep_->WaitForXfer(&overlapped_[kRing - 1], INFINITE)); });
  ASSERT_TRUE(ep_->Abort());
  waiter.join();
  expect_all_failed();
  EXPECT_EQ(device_->pipe_aborts(0x82), 1u);
  EXPECT_EQ(zv::usb::host_counters().endpoint_aborts, 1u);

  // The endpoint reads again after the abort.
  stream_->start(1);
  contexts_[0] = ep_->BeginDataXfer(buffers_[0].data(), kTransfer, &overlapped_[0]);
  ASSERT_TRUE(ep_->WaitForXfer(&overlapped_[0], 2000));
  LONG length = 0;
  EXPECT_TRUE(finish(0, length));
  EXPECT_EQ(buffers_[0][1], zv::sim::pattern8(1, 0, 0));
}

TEST_F(UsbOverlapped, FinishAfterATimedOutWaitCancelsTheReadWithoutLosingData) {
  buffers_[0].fill(0xEE);
  contexts_[0] = ep_->BeginDataXfer(buffers_[0].data(), kTransfer, &overlapped_[0]);
  // The read must have reached the device first, so that the timeout and the cancellation act on a
  // read in flight.
  ASSERT_TRUE(zv::test::wait_until([&] { return device_->waiting_transfers() == 1; }));
  EXPECT_FALSE(ep_->WaitForXfer(&overlapped_[0], 10));
  LONG length = 0;
  // Finishing a read that hasn't completed cancels it and takes it off the queue.
  EXPECT_FALSE(finish(0, length));
  EXPECT_EQ(ep_->PendingTransfers(), 0u);

  buffers_[1].fill(0xEE);
  contexts_[1] = ep_->BeginDataXfer(buffers_[1].data(), kTransfer, &overlapped_[1]);
  // Data starts only after the cancellation. If the cancelled read were still queued, it would
  // take x = 0 to 1023 and the second read would get nothing from the start of the frame.
  stream_->start(1);
  ASSERT_TRUE(ep_->WaitForXfer(&overlapped_[1], 2000));
  ASSERT_TRUE(finish(1, length));
  EXPECT_EQ(buffers_[1][7], zv::sim::pattern8(7, 0, 0)) << "the cancelled read took the first transfer";
  for (uint8_t byte : buffers_[0]) ASSERT_EQ(byte, 0xEE) << "a late completion wrote into a finished buffer";
}

TEST_F(UsbOverlapped, UnplugFailsEveryPendingReadPromptly) {
  begin_all();
  // Waiting for one read to reach the device makes the unplug hit a read in flight as well as
  // queued ones.
  ASSERT_TRUE(zv::test::wait_until([&] { return device_->waiting_transfers() == 1; }));
  device_->unplug();
  expect_all_failed();
  EXPECT_FALSE(object_->IsOpen());
  EXPECT_EQ(object_->EndPointOf(0x82), nullptr);
}

TEST_F(UsbOverlapped, ClosingTheObjectUnderPendingReadsCompletesThem) {
  begin_all();
  object_->Close();
  // There is no polling here: the reads must be complete by the time Close returns.
  EXPECT_TRUE(all_signalled());
  EXPECT_EQ(object_->BulkInEndPt, nullptr);
  EXPECT_EQ(device_->open_count(), 0);
}

// Without an OVERLAPPED block there is nothing to signal, so the call returns null. With a null
// buffer the failure is reported through the event instead, and the request must still be
// finished, once only.
TEST_F(UsbOverlapped, BadRequestsCompleteAtOnceAsFailed) {
  EXPECT_EQ(ep_->BeginDataXfer(buffers_[0].data(), kTransfer, nullptr), nullptr);
  contexts_[0] = ep_->BeginDataXfer(nullptr, kTransfer, &overlapped_[0]);
  ASSERT_TRUE(ep_->WaitForXfer(&overlapped_[0], 0));
  LONG length = 0;
  EXPECT_FALSE(finish(0, length));
  EXPECT_FALSE(ep_->FinishDataXfer(buffers_[0].data(), length, &overlapped_[0], contexts_[0])) << "finished twice";
  EXPECT_FALSE(ep_->WaitForXfer(&overlapped_[1], 0)) << "nothing queued on that block";
}

}  // namespace
