// The stream engine: framing, cutting into device transfers, the test pattern, pacing.
#include <gtest/gtest.h>

#include <cstdint>
#include <future>
#include <memory>
#include <vector>

#include "platform/clock.h"
#include "sim/pattern.h"
#include "sim/sim_device.h"
#include "sim/stream_engine.h"
#include "support/clock_fixture.h"
#include "support/wait_until.h"

namespace {

using zv::sim::FrameFormat;
using zv::sim::Framing;
using zv::sim::StreamEngine;
using zv::usb::Status;

constexpr uint8_t kBulkIn = 0x82;

class SimStream : public zv::test::ClockTest {
 protected:
  void SetUp() override {
    zv::usb::set_wait_ceiling_ms(5000);
    device_ = zv::sim::SimDevice::create(zv::sim::DeviceSpec::vendor_kit(0xC179));
    device_->plug();
  }
  void TearDown() override {
    zv::usb::UsbBus::instance().detach_all();
    ClockTest::TearDown();
  }
  std::shared_ptr<StreamEngine> feed(const FrameFormat& format, const Framing& framing) {
    auto stream = std::make_shared<StreamEngine>(format, framing);
    device_->set_in_source(kBulkIn, stream);
    return stream;
  }
  // One host read of up to `length` bytes.
  std::vector<uint8_t> read(size_t length, uint32_t timeout_ms = 1000, Status expect = Status::Ok) {
    std::vector<uint8_t> data(length);
    const auto r = device_->read_pipe(kBulkIn, data.data(), length, timeout_ms);
    EXPECT_EQ(r.status, expect);
    data.resize(r.transferred);
    return data;
  }
  std::shared_ptr<zv::sim::SimDevice> device_;
};

// What a frame should look like on the wire, built byte by byte from the documented formula.
std::vector<uint8_t> expected_frame(const FrameFormat& f, const Framing& framing, uint64_t n) {
  std::vector<uint8_t> bytes(framing.header);
  for (uint32_t y = 0; y < f.height; ++y)
    for (uint32_t x = 0; x < f.width; ++x) {
      if (f.bytes_per_pixel == 1) {
        bytes.push_back(zv::sim::pattern8(x, y, n));
        continue;
      }
      const uint16_t v = zv::sim::pattern16(x, y, n);
      const uint8_t hi = static_cast<uint8_t>(v >> 8), lo = static_cast<uint8_t>(v);
      bytes.push_back(f.big_endian ? hi : lo);
      bytes.push_back(f.big_endian ? lo : hi);
    }
  if (framing.pad_to)
    while ((bytes.size() - framing.header.size()) % framing.pad_to) bytes.push_back(0);
  bytes.insert(bytes.end(), framing.end_block.begin(), framing.end_block.end());
  return bytes;
}

struct FramingCase {
  const char* name;
  FrameFormat format;
  Framing framing;
  std::vector<size_t> transfers;  // sizes of the device transfers of one frame
};

TEST_F(SimStream, FramesAreCutIntoTransfersInOrder) {
  const std::vector<FramingCase> cases = {
      {"padded image, end block alone", {10, 10, 2, true}, {{}, 64, {0xAA, 0x11, 0xCC, 0xEE, 0x21}, true, 64},
       {64, 64, 64, 64, 5}},
      {"end block after the image", {20, 5, 1}, {{}, 0, {0xAA, 0x11, 0xCC, 0xEE, 0x07}, false, 64}, {64, 41}},
      {"header before the image", {60, 1, 2, false}, {{1, 2, 3, 4}, 0, {0xEE, 0x11, 0xDD, 0x22}, false, 64},
       {64, 64}},
      {"one transfer per frame", {8, 2, 1}, {{}, 0, {}, false, 0}, {16}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto stream = feed(c.format, c.framing);
    stream->start(2);
    for (uint64_t n = 0; n < 2; ++n) {
      std::vector<uint8_t> frame;
      for (size_t size : c.transfers) {
        const auto t = read(1 << 20);
        EXPECT_EQ(t.size(), size);
        frame.insert(frame.end(), t.begin(), t.end());
      }
      EXPECT_EQ(frame, expected_frame(c.format, c.framing, n)) << "frame " << n;
    }
    EXPECT_EQ(stream->frames_sent(), 2u);
    EXPECT_FALSE(stream->running());
    read(64, 20, Status::Timeout);  // two frames, then nothing
  }
}

TEST_F(SimStream, AShortHostReadLeavesTheRestOfTheTransferForTheNext) {
  auto stream = feed({100, 1, 1}, {{}, 0, {}, false, 64});
  stream->start(1);
  EXPECT_EQ(read(40).size(), 40u);
  const auto rest = read(1000);
  ASSERT_EQ(rest.size(), 24u);
  EXPECT_EQ(rest[0], zv::sim::pattern8(40, 0, 0));
  EXPECT_EQ(read(1000).size(), 36u);
}

TEST_F(SimStream, InsertedTransfersGoBeforeTheNextFrameAndStopCutsAFrame) {
  auto stream = feed({100, 1, 1}, {{}, 0, {0xAA}, false, 64});
  stream->start();
  EXPECT_EQ(read(1000).size(), 64u);
  stream->insert_transfer({9, 9, 9});
  EXPECT_EQ(read(1000).size(), 37u) << "a frame under way is finished first";
  EXPECT_EQ(read(1000), (std::vector<uint8_t>{9, 9, 9}));
  EXPECT_EQ(read(1000)[0], zv::sim::pattern8(0, 0, 1));
  stream->stop();
  read(1000, 20, Status::Timeout);
  stream->start(1);
  EXPECT_EQ(read(1000)[0], zv::sim::pattern8(0, 0, 2)) << "numbering goes on after a stop";
}

TEST_F(SimStream, FramesComeOneIntervalApartOnTheLibraryClock) {
  set_scale(20);
  auto stream = feed({16, 1, 1}, {{}, 0, {}, false, 0});
  stream->set_frame_interval_ms(1000);  // wide margin over the short wait, for loaded machines
  // Stamped before the start: each frame is due a whole interval after the one before.
  const int64_t started = zv::platform::now_us();
  stream->start(2);
  read(16, 100, Status::Timeout);
  read(16, 5000);
  EXPECT_GE(zv::platform::now_us() - started, 1'000'000);
  read(16, 5000);
  EXPECT_GE(zv::platform::now_us() - started, 2'000'000);
}

// A camera sets a new interval with each exposure: the next frame comes one new interval after
// the last one began, not at the run's frame count times the new interval.
TEST_F(SimStream, ALongerIntervalCountsFromTheLastFrame) {
  set_scale(10);
  auto stream = feed({16, 1, 1}, {{}, 0, {}, false, 0});
  stream->set_frame_interval_ms(10);
  stream->start();
  for (int n = 0; n < 100; ++n) read(16, 5000);
  const int64_t last = zv::platform::now_us();
  stream->set_frame_interval_ms(400);
  // Counted from the run's start the frame would be 101 x 400 ms away; the read's 5 s bound
  // leaves a loaded machine many intervals.
  read(16, 5000);
  EXPECT_LT(zv::platform::now_us() - last, 5'000'000);
}

// After a long interval, or a host that read late, the frames keep one interval apart: the host
// gets no burst of the frames a schedule counted from the run's start would owe it. Frame k after
// the one the cadence starts from comes no sooner than k intervals after it began.
TEST_F(SimStream, AShorterIntervalOrALateHostBringsNoBurstOfFrames) {
  set_scale(10);
  constexpr int64_t kIntervalUs = 10'000;
  const auto expect_paced = [&](int64_t cadence_from) {
    for (int64_t k = 1; k <= 20; ++k) {
      read(16, 5000);
      ASSERT_GE(zv::platform::now_us() - cadence_from, k * kIntervalUs) << "frame " << k;
    }
  };
  {
    SCOPED_TRACE("the interval shrinks");
    auto stream = feed({16, 1, 1}, {{}, 0, {}, false, 0});
    stream->set_frame_interval_ms(400);
    const int64_t started = zv::platform::now_us();
    stream->start();
    read(16, 5000);  // began 400 ms after the start
    stream->set_frame_interval_ms(kIntervalUs / 1000.0);
    expect_paced(started + 400'000);
  }
  {
    SCOPED_TRACE("the host reads late");
    auto stream = feed({16, 1, 1}, {{}, 0, {}, false, 0});
    stream->set_frame_interval_ms(kIntervalUs / 1000.0);
    stream->start();
    read(16, 5000);
    zv::platform::sleep_ms(500);  // fifty intervals late
    const int64_t asked = zv::platform::now_us();
    read(16, 5000);
    expect_paced(asked);
  }
}

TEST_F(SimStream, AReadWaitingOutALongIntervalTakesAShorterOne) {
  auto stream = feed({16, 1, 1}, {{}, 0, {}, false, 0});
  stream->set_frame_interval_ms(60'000);
  stream->start();
  auto result = std::async(std::launch::async, [&] {
    std::vector<uint8_t> data(16);
    return device_->read_pipe(kBulkIn, data.data(), data.size(), 5000).status;
  });
  ASSERT_TRUE(zv::test::wait_until([&] { return device_->waiting_transfers() == 1; }));
  stream->set_frame_interval_ms(10);
  EXPECT_EQ(result.get(), Status::Ok) << "the read slept on through the shorter interval";
}

TEST_F(SimStream, TheEndBlockCanChangeBetweenFrames) {
  auto stream = feed({4, 1, 1}, {{}, 0, {0xAA, 0x11, 0xCC, 0xEE, 20}, false, 0});
  stream->start(1);
  EXPECT_EQ(read(100).back(), 20);
  stream->set_end_block({0xAA, 0x11, 0xCC, 0xEE, 25});
  stream->start(1);
  EXPECT_EQ(read(100).back(), 25);
}

}  // namespace
