// The live session over a stream port that reads a simulated camera: the reader set up for a
// format and kept with its frames for the same one, restarted for another, a camera whose reader
// cannot start left idle, the stop, and threads setting the reader up and stopping it at once.
#include "camera/live_session.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/usb/cyapi.h"
#include "platform/usb/usb_backend.h"
#include "sim/series_framing.h"
#include "sim/sim_device.h"
#include "sim/stream_engine.h"
#include "support/log_capture.h"
#include "support/test_camera.h"
#include "support/wait_until.h"
#include "transport/stream_port.h"
#include "zorvex.h"

namespace {

using zv::StreamFormat;
using zv::test::wait_until;

constexpr uint16_t kVid = 0x1618;
constexpr uint16_t kPid = 0x0343;
constexpr uint8_t kBulkIn = 0x82;
constexpr zv::sim::FrameFormat kWide{800, 600, 1};
constexpr StreamFormat kWideFormat{800, 600, 8};
constexpr zv::sim::FrameFormat kDeep{640, 400, 2};
constexpr StreamFormat kDeepFormat{640, 400, 16};

TEST(StreamFormat, CarriesTheOutputInWholeBytesAndCountsTheFrameOnce) {
  struct Case {
    uint32_t width, height, output_bits, wire_bits;
    uint64_t frame_bytes;
  };
  const Case cases[] = {
      {1920, 1080, 8, 8, 1920ull * 1080},
      {1000, 600, 12, 16, 1000ull * 600 * 2},
      {8000, 6000, 16, 16, 8000ull * 6000 * 2},
      {70000, 70000, 16, 16, 70000ull * 70000 * 2},  // past 32 bits: no wrap
  };
  for (const Case& c : cases) {
    const StreamFormat f = StreamFormat::of_output(c.width, c.height, c.output_bits);
    EXPECT_EQ(f.bits, c.wire_bits) << c.width;
    EXPECT_EQ(f.frame_bytes(), c.frame_bytes) << c.width;
  }
}

// A test camera whose live session the test drives itself.
class LiveCamera : public zv::test::TestCamera {
 public:
  using ZORBASE::live_session;
  using ZORBASE::told;
};

TEST(LiveSession, ACameraWhoseReaderCannotStartIsLeftIdle) {
  LiveCamera camera;  // no port: no reader can start
  camera.live_session().arm();
  EXPECT_EQ(camera.live_session().ensure(kWideFormat), -1);
  EXPECT_EQ(camera.islive, 0);
  EXPECT_EQ(camera.flagquit, 1);
  EXPECT_FALSE(camera.live_session().running());
}

class LiveSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    zv::usb::set_wait_ceiling_ms(5000);
    device_ = zv::sim::SimDevice::create(zv::sim::DeviceSpec::vendor_kit(kPid));
    engine_ = std::make_shared<zv::sim::StreamEngine>(kWide, *zv::sim::SeriesFraming(kPid, 0x20));
    engine_->set_frame_interval_ms(2);
    device_->set_in_source(kBulkIn, engine_);
    device_->plug();
    usb_ = std::make_unique<CCyUSBDevice>();
    ASSERT_TRUE(usb_->IsOpen());
    port_.set_usb_driver(ZORVEX_USBTYPE_CYUSB);
    port_.bind(kVid, kPid);
    port_.bind_device(usb_.get(), &camera_.pipelock);
    camera_.attach({&port_, kVid, kPid});
  }
  void TearDown() override {
    port_.stop();
    zv::usb::UsbBus::instance().detach_all();
  }

  zv::LiveSession& live() { return camera_.live_session(); }
  // A whole frame of `bytes` is read within the bound.
  bool FrameOf(uint32_t bytes) {
    std::vector<uint8_t> buffer(camera_.GetChipMemoryLength());
    return wait_until([&] { return camera_.read_stream_frame(buffer.data(), buffer.size()) == int32_t(bytes); });
  }
  static long Count(const zv::test::LogCapture& log, const std::string& text) {
    const auto lines = log.lines();
    return std::count_if(lines.begin(), lines.end(),
                         [&](const std::string& l) { return l.find(text) != std::string::npos; });
  }

  std::shared_ptr<zv::sim::SimDevice> device_;
  std::shared_ptr<zv::sim::StreamEngine> engine_;
  std::unique_ptr<CCyUSBDevice> usb_;
  zv::StreamPort port_;
  LiveCamera camera_;
};

TEST_F(LiveSessionTest, SetsTheReaderUpForAFormatAndKeepsItForTheSameOne) {
  zv::test::LogCapture log;
  ASSERT_EQ(live().ensure(kWideFormat), 0);
  EXPECT_EQ(camera_.islive, 1);
  EXPECT_TRUE(live().running());
  EXPECT_TRUE(live().serves(kWideFormat));
  engine_->start();
  EXPECT_TRUE(FrameOf(800 * 600));

  ASSERT_EQ(live().ensure(kWideFormat), 0);
  EXPECT_TRUE(FrameOf(800 * 600));
  EXPECT_EQ(Count(log, "InitAsyZCamLive|x"), 1);
  EXPECT_EQ(Count(log, "IoThread started"), 1);
}

TEST_F(LiveSessionTest, RestartsTheReaderForANewFormat) {
  zv::test::LogCapture log;
  ASSERT_EQ(live().ensure(kWideFormat), 0);
  engine_->start();
  ASSERT_TRUE(FrameOf(800 * 600));
  EXPECT_FALSE(live().serves(kDeepFormat));

  engine_->set_format(kDeep);
  ASSERT_EQ(live().ensure(kDeepFormat), 0);
  EXPECT_EQ(port_.width(), 640u);
  EXPECT_EQ(port_.depth(), 16u);
  EXPECT_EQ(port_.frame_len(), 640u * 400 * 2);
  EXPECT_TRUE(live().format() == kDeepFormat);
  EXPECT_TRUE(FrameOf(640 * 400 * 2));
  EXPECT_EQ(Count(log, "IoThread started"), 2);
}

// The camera streams on: a reader that already serves the format keeps what it holds and its
// place in the stream, and a change told since is left for the live read to drop. Only a reader
// set up anew makes the stream's frames current.
TEST_F(LiveSessionTest, OnlyAReaderSetUpAnewMakesTheStreamCurrent) {
  ASSERT_EQ(live().ensure(kWideFormat), 0);
  EXPECT_FALSE(camera_.told().frames_behind());
  engine_->start(1);
  ASSERT_TRUE(wait_until([&] { return port_.queue().GetDataLen() == 800u * 600; }));
  camera_.told().tell_window({.request = {64, 0, 800, 600}, .bits = 8, .stream = true});
  ASSERT_TRUE(camera_.told().frames_behind());

  ASSERT_EQ(live().ensure(kWideFormat), 0);
  EXPECT_EQ(camera_.islive, 1);
  EXPECT_TRUE(camera_.told().frames_behind()) << "the move is the live read's to see";
  EXPECT_EQ(port_.queue().GetDataLen(), 800u * 600) << "the frame the reader holds is left to it";

  engine_->set_format(kDeep);
  ASSERT_EQ(live().ensure(kDeepFormat), 0);
  EXPECT_FALSE(camera_.told().frames_behind()) << "a reader set up anew hunts for the next frame";
  EXPECT_EQ(port_.queue().GetDataLen(), 0u);
}

TEST_F(LiveSessionTest, StopEndsTheReaderAndLeavesTheCameraIdle) {
  ASSERT_EQ(live().ensure(kWideFormat), 0);
  live().arm();
  engine_->start();
  ASSERT_TRUE(FrameOf(800 * 600));
  EXPECT_TRUE(live().stop());
  EXPECT_FALSE(live().running());
  EXPECT_FALSE(port_.thread_running());
  EXPECT_EQ(camera_.islive, 0);
  EXPECT_EQ(camera_.flagquit, 1);
  EXPECT_EQ(port_.queue().buffer, nullptr);

  // The same format after a stop: the reader is down, so it is set up and started again.
  ASSERT_EQ(live().ensure(kWideFormat), 0);
  EXPECT_TRUE(FrameOf(800 * 600));
}

TEST_F(LiveSessionTest, ThreadsSettingTheReaderUpAndStoppingItAtOnceLeaveOneReader) {
  engine_->start();
  std::atomic<bool> done{false};
  std::thread consumer([&] {
    std::vector<uint8_t> buffer(camera_.GetChipMemoryLength());
    while (!done) camera_.read_stream_frame(buffer.data(), buffer.size());
  });
  auto setter = [&](StreamFormat format) {
    for (int i = 0; i < 30; ++i) {
      live().ensure(format);
      (void)live().serves(format);
    }
  };
  std::thread wide(setter, kWideFormat);
  std::thread deep(setter, kDeepFormat);
  std::thread stopper([&] {
    for (int i = 0; i < 10; ++i) {
      live().stop();
      (void)live().running();
    }
  });
  wide.join();
  deep.join();
  stopper.join();
  done = true;
  consumer.join();

  ASSERT_EQ(live().ensure(kWideFormat), 0);
  EXPECT_TRUE(FrameOf(800 * 600));
  EXPECT_LE(usb_->BulkInEndPt->PendingTransfers(), size_t{kZUsbTransferCount});  // one ring, one thread
}

}  // namespace
