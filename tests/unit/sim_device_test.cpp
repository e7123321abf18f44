// The simulated device: its bare answers, a model on its handlers, the trace, fault counting, a
// pipe gone silent.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <set>
#include <thread>

#include "platform/usb/cyapi.h"
#include "sim/camera_model.h"
#include "sim/pattern.h"
#include "sim/pipe_source.h"
#include "sim/sim_device.h"
#include "sim/stream_engine.h"
#include "support/wait_until.h"

namespace {

using zv::sim::ControlAnswer;
using zv::sim::FaultKind;
using zv::sim::SimDevice;
using zv::usb::ControlSetup;
using zv::usb::Status;

// Checks the simulated device from the wire side, mostly through raw control and pipe transfers
// and once through the vendor kit's classes. A bare device answers some requests by itself, and a
// model or a pipe source adds behaviour through handlers. The concurrent tests start a transfer on
// another thread and wait until the device reports it, or its source signals it, before changing
// anything, because the outcome depends on that order. The trace serves as the record of what
// really crossed the wire.
class SimBareDevice : public ::testing::Test {
 protected:
  void SetUp() override {
    zv::usb::set_wait_ceiling_ms(5000);
    const std::array<uint8_t, 16> serial = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0,
                                            0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
    device_ = SimDevice::create(zv::sim::DeviceSpec::vendor_kit(0x0921, serial));
    device_->plug();
  }
  void TearDown() override { zv::usb::UsbBus::instance().detach_all(); }
  // Returns just the bytes transferred, and the 0xEE filler shows up wherever the device claimed a
  // byte without writing it.
  std::vector<uint8_t> in(uint8_t request, uint16_t value, uint16_t index, uint16_t length,
                          Status expect = Status::Ok) {
    std::vector<uint8_t> data(length, 0xEE);
    const auto r = device_->control({0xC0, request, value, index, length}, data.data(), 1000);
    EXPECT_EQ(r.status, expect);
    data.resize(r.transferred);
    return data;
  }
  std::shared_ptr<SimDevice> device_;
};

TEST_F(SimBareDevice, EepromIsAddressedByIndexAndIgnoresValue) {
  const auto serial = in(0xCA, 0x0010, 0x0010, 16);
  EXPECT_EQ(serial[0], 0x12);
  EXPECT_EQ(serial[15], 0xEF);
  // The same 16 bytes come back with wValue 0 as with 0x0010 above, so the address is taken from
  // wIndex alone.
  EXPECT_EQ(in(0xCA, 0, 0x10, 16), serial);

  // The block fills addresses 8 and 9, and a 16-byte read from 8 runs up to 23, so its byte 8 is
  // address 0x10, the first of the serial.
  device_->set_series_block(8, 3, 1);
  const auto block = in(0xCA, 0, 8, 16);
  EXPECT_EQ(block[0], 3);
  EXPECT_EQ(block[1], 1);
  EXPECT_EQ(block[8], 0x12) << "the serial follows at 0x10";
  device_->set_series_block(16, 6, 1);  // the USB2 series block is the start of the serial
  EXPECT_EQ(in(0xCA, 0x10, 0x10, 2), (std::vector<uint8_t>{6, 1}));

  const std::vector<uint8_t> page = {0x5A, 0xA5};
  device_->write_eeprom(190, page);
  // The image ends at 192, so the page written at 190 is its last two bytes and this 64-byte read
  // runs over the end.
  const auto tail = in(0xCA, 0, 192 - 2, 64);
  EXPECT_EQ(tail[0], 0x5A);
  // A read that starts past the end still succeeds at full length, filled with zeros.
  EXPECT_EQ(in(0xCA, 0, 300, 4), (std::vector<uint8_t>(4, 0))) << "beyond the image";
}

TEST_F(SimBareDevice, FirmwareDateAndUnknownRequests) {
  EXPECT_EQ(in(0xC2, 0, 0, 10), std::vector<uint8_t>(10, 0));
  device_->set_firmware_date({0x13, 0x1E, 0, 0, 0, 0, 0, 0, 0, 0x42});
  EXPECT_EQ(in(0xC2, 0, 0, 10)[9], 0x42);
  // With no handler installed, this read stalls, while the write below is accepted and recorded.
  in(0xF2, 0, 0, 4, Status::Stalled);
  uint8_t byte = 1;
  EXPECT_TRUE(device_->control({0x40, 0xD0, 0, 0, 1}, &byte, 1000).ok());
  const auto recorded = device_->trace().controls(0xD0);
  ASSERT_EQ(recorded.size(), 1u);
  EXPECT_EQ(recorded[0].data, std::vector<uint8_t>{1});
}

// A minimal camera: request 0xD0 [1] starts a stream of 8-bit 32 x 2 frames on 0x82.
class StreamingModel : public zv::sim::CameraModel {
 public:
  void install(SimDevice& device) override {
    // The stream is shared between the device, which pulls data from it, and the model, whose
    // handler starts it. One frame is 32 * 2 pixels of one byte plus the 4-byte end marker, 68
    // bytes.
    stream_ = std::make_shared<zv::sim::StreamEngine>(zv::sim::FrameFormat{32, 2, 1},
                                                      zv::sim::Framing{{}, 0, {0xEE, 0x11, 0xDD, 0x22}, false, 0});
    device.set_in_source(0x82, stream_);
    device.on_request(0xD0, [this](const ControlSetup&, std::span<uint8_t> data) {
      // Other data is acknowledged too, but does not start the stream.
      if (data.size() == 1 && data[0] == 1) stream_->start();
      return ControlAnswer::ok(data.size());
    });
  }
  std::shared_ptr<zv::sim::StreamEngine> stream_;
};

TEST_F(SimBareDevice, AModelStartsItsStreamFromARequestThroughTheVendorKit) {
  device_->set_model(std::make_unique<StreamingModel>());
  CCyUSBDevice host;
  ASSERT_TRUE(host.IsOpen());
  host.ControlEndPt->ReqCode = 0xD0;
  UCHAR one = 1;
  LONG length = 1;
  ASSERT_TRUE(host.ControlEndPt->Write(&one, length));
  // The buffer is larger than a frame on purpose: the transfer has to end short, at the frame's 68
  // bytes, instead of waiting to be filled.
  std::vector<UCHAR> frame(1024);
  length = static_cast<LONG>(frame.size());
  host.BulkInEndPt->TimeOut = 1000;
  ASSERT_TRUE(host.BulkInEndPt->XferData(frame.data(), length));
  ASSERT_EQ(length, 68);
  // Rows are 32 bytes long, so byte 32 + 5 is column 5 of row 1. The marker takes bytes 64 to 67.
  EXPECT_EQ(frame[32 + 5], zv::sim::pattern8(5, 1, 0));
  EXPECT_EQ(frame[67], 0x22);
}

// A camera that stops sending sends nothing into a transfer that waits already, nor into later
// ones, until it sends again.
TEST_F(SimBareDevice, ASilentPipeMovesNothingUntilItSendsAgain) {
  device_->set_model(std::make_unique<StreamingModel>());
  std::vector<uint8_t> frame(1024);
  auto waiting = std::async(std::launch::async, [&] { return device_->read_pipe(0x82, frame.data(), frame.size(), 300); });
  // Without this wait the pipe could be silenced before the read begins, and the case of a
  // transfer already waiting would go untested.
  ASSERT_TRUE(zv::test::wait_until([&] { return device_->waiting_transfers() == 1; }));
  device_->set_silent(0x82, true);
  uint8_t one = 1;
  // The start request still succeeds on the control endpoint, so the stream has data to give while
  // the pipe holds it back.
  ASSERT_TRUE(device_->control({0x40, 0xD0, 0, 0, 1}, &one, 1000).ok());
  EXPECT_EQ(waiting.get().status, Status::Timeout);
  EXPECT_EQ(device_->read_pipe(0x82, frame.data(), frame.size(), 100).status, Status::Timeout);
  device_->set_silent(0x82, false);
  // No second start is sent: the stream begun during the silence delivers as soon as the pipe is
  // let go.
  const auto r = device_->read_pipe(0x82, frame.data(), frame.size(), 1000);
  EXPECT_TRUE(r.ok());
  EXPECT_GT(r.transferred, 0u);
}

// A source whose one transfer is taken only once the test lets it go.
class HeldSource : public zv::sim::PipeSource {
 public:
  // Signals that the transfer has reached the source, then blocks until the test releases it. A
  // promise can be fulfilled and its future taken only once, so an instance serves a single
  // transfer.
  Chunk fill(uint8_t* dst, size_t max) override {
    filling_.set_value();
    release_.get_future().wait();
    dst[0] = 0x5A;
    return {true, std::min<size_t>(max, 1)};
  }
  std::promise<void> filling_;
  std::promise<void> release_;
};

// A transfer taking its data as the camera falls silent ends, recorded, before the silence
// returns: nothing the camera sends is counted after it.
TEST_F(SimBareDevice, TheSilenceReturnsOnceATransferTakingDataHasEnded) {
  auto source = std::make_shared<HeldSource>();
  device_->set_in_source(0x82, source);
  std::vector<uint8_t> data(16);
  auto reading = std::async(std::launch::async, [&] { return device_->read_pipe(0x82, data.data(), data.size(), 3000); });
  // From here the transfer is certainly inside the source, so the silencing below meets it
  // halfway.
  source->filling_.get_future().wait();
  auto silencing = std::async(std::launch::async, [&] { device_->set_silent(0x82, true); });
  EXPECT_EQ(silencing.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout)
      << "returned while the camera was still sending";
  // The release must come before the wait on the silencing thread, which is itself waiting for
  // this transfer to end.
  source->release_.set_value();
  silencing.get();
  // A zero wait demands that the read has already finished by the time the silence returns.
  EXPECT_EQ(reading.wait_for(std::chrono::seconds(0)), std::future_status::ready);
  EXPECT_EQ(reading.get().transferred, 1u);
  EXPECT_EQ(device_->trace().bytes_in_since(0), 1u);
}

TEST_F(SimBareDevice, FaultsCountMatchingTransfersFromWhenTheyAreAdded) {
  // The last two numbers are the matches to let pass and the matches to hit, so the third and
  // fourth 0xC2 stall.
  device_->add_fault(zv::sim::RequestFault{FaultKind::Stall, 0xC2, 2, 2});
  // With no request given it matches any transfer, and it also counts the two that the other fault
  // stalls: five pass it by, then the sixth and later ones fail.
  device_->add_fault(zv::sim::RequestFault{FaultKind::Fail, std::nullopt, 5, zv::sim::kEveryTime});
  std::vector<Status> seen;
  for (int i = 0; i < 7; ++i) {
    std::vector<uint8_t> data(10);
    seen.push_back(device_->control({0xC0, 0xC2, 0, 0, 10}, data.data(), 1000).status);
  }
  EXPECT_EQ(seen, (std::vector<Status>{Status::Ok, Status::Ok, Status::Stalled, Status::Stalled, Status::Ok,
                                       Status::Failed, Status::Failed}));
  std::vector<uint8_t> data(16);
  // A different request fails as well, since the second fault has no request filter and no end.
  EXPECT_EQ(device_->control({0xC0, 0xCA, 0, 0x10, 16}, data.data(), 1000).status, Status::Failed);
  device_->clear_faults();
  EXPECT_TRUE(device_->control({0xC0, 0xCA, 0, 0x10, 16}, data.data(), 1000).ok());
}

// A held transfer lets others by, goes through once released, and ends on its timeout if never.
TEST_F(SimBareDevice, AHeldTransferGoesThroughOnceReleased) {
  device_->add_fault(zv::sim::RequestFault{FaultKind::Hold, 0xC2});
  std::vector<uint8_t> date(10, 0xEE);
  auto held = std::async(std::launch::async,
                         [&] { return device_->control({0xC0, 0xC2, 0, 0, 10}, date.data(), 5000).status; });
  ASSERT_TRUE(zv::test::wait_until([&] { return device_->held_transfers() == 1; }));
  // Another request is answered while the first is held, so a hold does not block the whole
  // device.
  EXPECT_EQ(in(0xCA, 0, 0x10, 2), (std::vector<uint8_t>{0x12, 0x34}));
  EXPECT_TRUE(device_->trace().controls(0xC2).empty()) << "not answered while held";
  device_->release_held();
  EXPECT_EQ(held.get(), Status::Ok);
  // The zeros replaced the 0xEE filler, so the released transfer was really answered and not just
  // completed.
  EXPECT_EQ(date, std::vector<uint8_t>(10, 0));
  EXPECT_EQ(device_->held_transfers(), 0);

  device_->add_fault(zv::sim::RequestFault{FaultKind::Hold, 0xC2});
  // Nobody releases this one, so its own 20 ms timeout ends it, and it must not stay counted as
  // waiting.
  EXPECT_EQ(device_->control({0xC0, 0xC2, 0, 0, 10}, date.data(), 20).status, Status::Timeout);
  EXPECT_EQ(device_->waiting_transfers(), 0);
}

TEST_F(SimBareDevice, TheTraceKeepsOrderTimeAndThreadOfEveryTransfer) {
  auto send = [&](uint8_t request) {
    for (int i = 0; i < 20; ++i) {
      // The payload repeats the request code, so an entry that mixed up the two threads' transfers
      // would show data that differs from its setup.
      uint8_t byte = request;
      device_->control({0x40, request, 0, 0, 1}, &byte, 1000);
    }
  };
  std::thread a(send, 0xF5), b(send, 0xF6);
  a.join();
  b.join();
  const auto trace = device_->trace().entries();
  ASSERT_EQ(trace.size(), 40u);
  std::set<std::thread::id> threads;
  for (size_t i = 0; i < trace.size(); ++i) {
    threads.insert(trace[i].thread);
    if (i > 0) {
      // Equal times are allowed because two transfers can fall within the same microsecond.
      EXPECT_LE(trace[i - 1].time_us, trace[i].time_us);
    }
    EXPECT_EQ(trace[i].data[0], trace[i].setup.request);
  }
  EXPECT_EQ(threads.size(), 2u);

  device_->unplug();
  uint8_t byte = 0;
  EXPECT_EQ(device_->control({0x40, 0xF5, 0, 0, 1}, &byte, 1000).status, Status::Gone);
  EXPECT_EQ(device_->trace().size(), 40u) << "nothing reaches the wire of an unplugged device";
}

}  // namespace
