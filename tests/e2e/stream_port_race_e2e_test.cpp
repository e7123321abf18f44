// Two threads on one record's stream port, against a simulated camera that streams frames over
// the bulk ring: stop against begin, a frame read against re-initialisation, a read against
// stop. Run under the thread and address sanitizers: no race, no use of freed storage, no wait
// past its bound, and every frame handed out is whole and exact.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/usb/cyapi.h"
#include "sdk/device_table.h"
#include "sim/series_framing.h"
#include "sim/sim_device.h"
#include "sim/stream_engine.h"
#include "support/frame_pattern.h"
#include "support/log_capture.h"
#include "support/wait_until.h"

namespace {

using zv::sim::FrameFormat;
using zv::test::wait_until;

constexpr uint8_t kBulkIn = 0x82;
constexpr uint16_t kPid = 0x0205;  // a USB3 product: image at the start of the raw frame
constexpr int kRounds = 1000;
constexpr FrameFormat kStreamed{256, 128, 2};
constexpr FrameFormat kOther{128, 64, 2};  // a geometry the camera does not send
constexpr uint32_t kChipMemory = (256 + 100) * (128 + 100) * 2;

class PortRace : public ::testing::Test {
 protected:
  void SetUp() override {
    zv::usb::set_wait_ceiling_ms(5000);
    framing_ = *zv::sim::SeriesFraming(kPid);
    device_ = zv::sim::SimDevice::create(zv::sim::DeviceSpec::vendor_kit(kPid));
    engine_ = std::make_shared<zv::sim::StreamEngine>(kStreamed, framing_);
    engine_->set_frame_interval_ms(1);
    device_->set_in_source(kBulkIn, engine_);
    device_->plug();
    object_ = std::make_unique<CCyUSBDevice>();
    ASSERT_TRUE(object_->IsOpen());
    InitializeCriticalSection(&pipeLock_);
    port_.set_usb_driver(1);
    port_.bind(0x1618, kPid);
    port_.bind_device(object_.get(), &pipeLock_);
    engine_->start();
  }
  void TearDown() override {
    EXPECT_TRUE(port_.stop());
    port_.release(true);
    DeleteCriticalSection(&pipeLock_);
    object_.reset();
    zv::usb::UsbBus::instance().detach_all();
  }

  void Start(const FrameFormat& f) {
    ASSERT_EQ(port_.init(f.width, f.height, f.bytes_per_pixel * 8u, 0, kChipMemory), 0);
    ASSERT_TRUE(port_.begin());
  }

  // Reads until `done`; every frame taken must be one the camera sent, whole, in order, in one
  // of the geometries it sends.
  void ReadExactFramesUntil(const std::atomic<bool>& done) {
    std::vector<uint8_t> buffer(kChipMemory);
    uint64_t next = 0;
    while (!done) {
      const int32_t n = port_.read_frame(buffer.data(), buffer.size());
      if (n < 0) {
        std::this_thread::yield();
        continue;
      }
      const FrameFormat* f = n == static_cast<int32_t>(kStreamed.image_bytes()) ? &kStreamed
                             : n == static_cast<int32_t>(kOther.image_bytes())  ? &kOther
                                                                                 : nullptr;
      if (f == nullptr) {
        ++badFrames_;
        continue;
      }
      const uint64_t sent = engine_->next_frame_number();
      while (next < sent && !zv::test::StartsLikeFrame(*f, buffer.data(), next)) ++next;
      const auto want = zv::test::DeliveredImage(*f, framing_, next);
      if (next >= sent || !std::equal(want.begin(), want.end(), buffer.begin())) ++badFrames_;
      ++next;
      ++frames_;
    }
  }

  zv::StreamPort& port_ = cydev[0].port;
  zv::sim::Framing framing_;
  std::shared_ptr<zv::sim::SimDevice> device_;
  std::shared_ptr<zv::sim::StreamEngine> engine_;
  std::unique_ptr<CCyUSBDevice> object_;
  CRITICAL_SECTION pipeLock_;
  std::atomic<int> frames_{0};
  std::atomic<int> badFrames_{0};
};

// A stop racing a begin never waits out its bound and never leaves a reader behind: after each
// round at most one ring is queued, and after the last stop none is.
TEST_F(PortRace, StopAgainstBegin) {
  zv::test::LogCapture log;
  Start(kStreamed);
  std::atomic<int> failedStops{0};
  std::atomic<int64_t> longestStopMs{0};
  std::thread starter([&] {
    for (int i = 0; i < kRounds; ++i) {
      port_.init(kStreamed.width, kStreamed.height, 16, 0, kChipMemory);
      port_.begin();
    }
  });
  std::thread stopper([&] {
    for (int i = 0; i < kRounds; ++i) {
      const auto since = std::chrono::steady_clock::now();
      if (!port_.stop()) ++failedStops;
      const auto ms =
          std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - since).count();
      longestStopMs = std::max<int64_t>(longestStopMs, ms);
    }
  });
  starter.join();
  stopper.join();
  EXPECT_EQ(failedStops.load(), 0);
  EXPECT_LT(longestStopMs.load(), static_cast<int64_t>(zv::StreamPort::kThreadStopWaitMs));
  EXPECT_LE(object_->BulkInEndPt->PendingTransfers(), kZUsbTransferCount);
  EXPECT_TRUE(port_.stop());
  EXPECT_FALSE(port_.thread_running());
  EXPECT_EQ(object_->BulkInEndPt->PendingTransfers(), 0u);
  EXPECT_FALSE(log.contains("did not stop"));
  EXPECT_FALSE(log.contains("still running"));

  Start(kStreamed);  // and it still streams
  std::atomic<bool> done{false};
  std::thread reader([&] { ReadExactFramesUntil(done); });
  EXPECT_TRUE(wait_until([&] { return frames_ >= 3; }));
  done = true;
  reader.join();
  EXPECT_EQ(badFrames_.load(), 0);
}

// A read racing re-initialisation for a new geometry (the camera switching with it) never copies
// a partial frame nor loses the alignment of later ones: every frame handed out is a whole, exact
// one of the geometry it was sent in.
TEST_F(PortRace, FrameReadAgainstReinitialisation) {
  Start(kStreamed);
  std::atomic<bool> done{false};
  std::thread reader([&] { ReadExactFramesUntil(done); });
  std::thread reinit([&] {
    for (int i = 0; i < kRounds; ++i) {
      const FrameFormat& f = i % 2 == 0 ? kOther : kStreamed;
      engine_->set_format(f);
      port_.init(f.width, f.height, f.bytes_per_pixel * 8u, 0, kChipMemory);
      if (i % 4 == 0) std::this_thread::yield();
    }
  });
  reinit.join();
  EXPECT_TRUE(port_.live());
  EXPECT_EQ(port_.frame_len(), kStreamed.image_bytes());
  const int before = frames_;
  EXPECT_TRUE(wait_until([&] { return frames_ >= before + 3; }));
  done = true;
  reader.join();
  EXPECT_EQ(badFrames_.load(), 0);
}

// A read racing a stop (which frees the queue storage) and the restart after it.
TEST_F(PortRace, FrameReadAgainstStop) {
  std::atomic<bool> done{false};
  std::thread reader([&] { ReadExactFramesUntil(done); });
  std::atomic<int> failedStops{0};
  std::thread cycler([&] {
    for (int i = 0; i < kRounds; ++i) {
      port_.init(kStreamed.width, kStreamed.height, 16, 0, kChipMemory);
      port_.begin();
      if (i % 4 == 0) std::this_thread::yield();
      if (!port_.stop()) ++failedStops;
    }
  });
  cycler.join();
  Start(kStreamed);
  EXPECT_TRUE(wait_until([&] { return frames_ >= 3; }));
  done = true;
  reader.join();
  EXPECT_EQ(failedStops.load(), 0);
  EXPECT_EQ(badFrames_.load(), 0);
}

}  // namespace
