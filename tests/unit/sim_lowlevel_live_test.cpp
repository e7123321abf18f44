// The simulated low-level cameras' live frames: streamed in the series' framing (the image, then
// EE 11 DD 22) at the geometry and depth the commands select, numbered from the last capture reset,
// and streamed again once a mode command follows a stop of the capture.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "sim_lowlevel_rig.h"

namespace {

using zv::sim::FrameShape;
using zv::test::kImageHead;
using zv::test::SimLowLevel;

class SimLowLevelLive : public SimLowLevel {
 protected:
  // One streamed frame: its image, checked to end with the end mark.
  std::vector<uint8_t> live_frame(const FrameShape& shape) {
    auto bytes = read_bytes(shape.bytes() + 4, 0x80000);
    EXPECT_EQ(bytes.size(), shape.bytes() + 4);
    if (bytes.size() < 4) return bytes;
    EXPECT_TRUE(std::equal(bytes.end() - 4, bytes.end(), kImageHead.begin())) << "the end mark";
    bytes.resize(bytes.size() - 4);
    return bytes;
  }
  static FrameShape numbered(FrameShape shape, uint32_t number) {
    shape.number = number;
    return shape;
  }
};

TEST_F(SimLowLevelLive, EpidoteStreamsInterleavedEightBitFramesNumberedFromTheReset) {
  auto& camera = attach_model("EPIDOTE");
  mode(0);
  fpga(96, 1);
  const FrameShape shape = camera.live_shape();
  ASSERT_EQ(shape.width, 2048u);
  ASSERT_EQ(shape.height, 2048u);
  ASSERT_EQ(shape.bits, 8u);
  EXPECT_EQ(live_frame(shape), zv::sim::wire_frame(numbered(shape, 1)));
  const auto second = live_frame(shape);
  EXPECT_EQ(std::vector<uint8_t>(second.begin(), second.begin() + 4), (std::vector<uint8_t>{0, 0, 0, 2}));
  // Row 3 of frame 2, four channels of 512: wire pixel 4i + k is pixel 512k + i.
  EXPECT_EQ(second[3 * 2048 + 4 * 10 + 2], camera.sensor_value(512 * 2 + 10, 3, 2, 8));
  fpga(35, 0);
  fpga(35, 1);
  const auto next = live_frame(shape);
  EXPECT_EQ(std::vector<uint8_t>(next.begin(), next.begin() + 4), (std::vector<uint8_t>{0, 0, 0, 1}));
}

TEST_F(SimLowLevelLive, TheDepthAndGeometryEachModelStreams) {
  struct Case {
    const char* model;
    std::vector<std::vector<uint8_t>> commands;
    uint32_t width, height, bits;
  };
  const std::vector<Case> cases = {
      // FLUORITE's 16-bit live words carry 12-bit samples.
      {"FLUORITE", {{0xA0, 0}, {0xA7, 1}}, 4096, 4118, 12},
      {"CALCITE", {{0xA0, 0}}, 2112, 2048, 8},
      // SASSAFRAS sends the A2 window: h + 34 rows from the programmed row.
      {"SASSAFRASC", {{0xA0, 0}, {0xA2, 0, 0, 0, 0, 0, 0, 44, 0, 125}}, 9600, 44, 8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.model);
    auto& camera = attach_model(c.model);
    for (const auto& bytes : c.commands) command(bytes);
    const FrameShape shape = camera.live_shape();
    EXPECT_EQ(shape.width, c.width);
    EXPECT_EQ(shape.height, c.height);
    EXPECT_EQ(shape.bits, c.bits);
    const auto frame = live_frame(shape);
    EXPECT_EQ(frame, zv::sim::wire_frame(numbered(shape, 1)));
    if (c.bits == 12) {
      bool twelve = true;
      for (size_t i = 4; i < frame.size(); i += 2) twelve = twelve && frame[i] < 0x10;
      EXPECT_TRUE(twelve) << "12-bit samples, most significant byte first";
    }
    TearDown();
  }
}

TEST_F(SimLowLevelLive, SallowproStreamsOnlyWhileRegister142IsOne) {
  auto& camera = attach_model("SALLOWPRO");
  mode(2);  // HDR live
  read(2048, 50, zv::usb::Status::Timeout);
  fpga(142, 1);
  const FrameShape shape = camera.live_shape();
  ASSERT_EQ(shape.width, 4096u);
  EXPECT_EQ(live_frame(shape), zv::sim::wire_frame(numbered(shape, 1)));
  fpga(142, 0);
  read(0x80000, 50, zv::usb::Status::Timeout);
}

TEST_F(SimLowLevelLive, AFrameEveryExposure) {
  zv::platform::set_time_scale(10);
  auto& camera = attach_model("SASSAFRASM");
  mode(0);
  command({0xA2, 0, 0, 0, 0, 0, 0, 36, 0, 25});
  exposure(200'000);
  fpga(35, 0);
  const int64_t started = zv::platform::now_us();
  fpga(35, 1);
  const FrameShape shape = camera.live_shape();
  live_frame(shape);
  live_frame(shape);
  EXPECT_GE(zv::platform::now_us() - started, 400'000) << "two exposures from the capture's start";
}

// A single frame's read ends with FPGA 35 = 0; the firmware's mode command then sets the camera up
// afresh and its capture runs again, numbered from that reset.
TEST_F(SimLowLevelLive, TheModeCommandRunsACaptureTheHostStopped) {
  auto& camera = attach_model("CALCITE");
  mode(1);
  fpga(35, 0);
  mode(0);
  EXPECT_EQ(live_frame(camera.live_shape()), zv::sim::wire_frame(numbered(camera.live_shape(), 1)));
  fpga(35, 0);
  read(2048, 50, zv::usb::Status::Timeout);
}

TEST_F(SimLowLevelLive, SingleFrameModeStreamsNothing) {
  attach_model("GARNET");
  mode(1);
  read(2048, 50, zv::usb::Status::Timeout);
}

}  // namespace

namespace {

// The host's reader drains the stream on one thread while another changes the geometry, the
// depth and the capture, and reads what the camera recorded.
TEST_F(SimLowLevelLive, CommandsWhileStreaming) {
  auto& camera = attach_model("SASSAFRASM");
  mode(0);
  command({0xA2, 0, 0, 0, 0, 0, 0, 40, 0, 25});
  std::atomic<bool> stop{false};
  std::atomic<uint64_t> bytes{0};
  std::thread reader([&] {
    std::vector<uint8_t> data(0x80000);
    while (!stop) bytes += device_->read_pipe(bulk_in_, data.data(), data.size(), 20).transferred;
  });
  for (int i = 0; i < 30; ++i) {
    command({0xA2, 0, 0, 0, 0, 0, 0, static_cast<uint8_t>(36 + i % 8), 0, 25});
    command({0xA7, static_cast<uint8_t>(i % 2)});
    if (i % 7 == 0) {
      fpga(35, 0);
      fpga(35, 1);
    }
    camera.live_shape();
    camera.commands();
    camera.state();
  }
  EXPECT_TRUE(zv::test::wait_until([&] { return bytes > 0; }));
  stop = true;
  reader.join();
}

}  // namespace
