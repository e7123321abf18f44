// The simulated DOGWOOD cameras: the live window streamed at its size, the exposure from the
// FPGA timing and the shutter line, the sensor switch log, and the single frame the FPGA writes
// into its DDR memory.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "sim/dogwood_model.h"
#include "sim/pattern.h"
#include "sim_sensor_rig.h"
#include "support/wait_until.h"

namespace {

using zv::sim::DogwoodModel;
using zv::test::kEndMarker;
using zv::test::SimSensor;

constexpr uint16_t kChip = 0x81;
// One whole 8-bit frame without its 4-byte lead: 3692 sensor lines plus 18 make 3710, so 5640 x
// 3710 = 20924400 bytes. At 16 bits the image takes twice that.
constexpr size_t kSingleFrame8 = size_t{5640} * 3710;

// Adds the DOGWOOD register sequences that span several writes, so the tests can state quantities
// instead of single bytes.
class SimDogwood : public SimSensor {
 protected:
  // The two chips take their bytes in opposite orders: vmax and hmax go to the FPGA high byte
  // first, shr to the sensor low byte first. For 922 (0x039A), registers 26 to 29 get 0, 0, 0x03,
  // 0x9A; for shr 1249 (0x04E1), register 11 gets 0xE1 and 12 gets 0x04. Only the low 16 bits of
  // shr are sent.
  void timing(uint32_t vmax, uint32_t hmax, uint32_t shr) {
    fpga({22, 23, 24, 25}, vmax);
    fpga({26, 27, 28, 29}, hmax);
    sensor(kChip, {11, 12}, shr);
  }
  // The single-frame capture start: DDR on, two frames, single mode, capture.
  void start_single_capture() {
    fpga(30, 1);
    fpga({37, 38}, 2);
    fpga(36, 1);
    // Register 35 comes last because it starts the capture, which must find the DDR, frame count
    // and mode already set.
    fpga(35, 1);
  }
  // A pulse on register 1. It empties the DDR level, but a capture already under way goes on and
  // still delivers its frame.
  void reset_fpga() {
    fpga(1, 1);
    fpga(1, 0);
  }
};

TEST_F(SimDogwood, LiveFramesAreTheWindowLinesPlusEighteenAtTheFpgasDepth) {
  auto& cam = attach<DogwoodModel>("DOGWOODC");
  EXPECT_EQ(cam.state().frame_height, 3710u) << "the whole sensor at power-up";
  fpga(35, 0);
  // The sensor takes half the lines cut away, not the window height: (3692 - 100) / 2 = 1796. The
  // frame then has 100 + 18 = 118 lines.
  sensor(kChip, {113, 114}, (3692 - 100) / 2);
  fpga(35, 1);
  EXPECT_EQ(cam.state().wincut, 1796);
  EXPECT_EQ(cam.state().window_lines, 100u);
  EXPECT_EQ(read_frame().size(), 4 + 5640u * 118) << "streamed with no 0xD0 while the capture runs";

  fpga(35, 0);
  fpga(2, 1);
  fpga(35, 1);
  EXPECT_EQ(cam.state().sample_bits, 16);
  EXPECT_EQ(read_frame().size(), 4 + 5640u * 118 * 2);

  // An odd window: 101 and 102 lines give the same wincut, so the test says which it is.
  fpga(35, 0);
  // 101 lines correspond to wincut 1795, while the register still holds 1796, so the statement has
  // no effect until the matching wincut is written below.
  cam.state_window_lines(101);
  EXPECT_EQ(cam.state().window_lines, 100u) << "stated for another wincut";
  sensor(kChip, {113, 114}, (3692 - 101) / 2);
  EXPECT_EQ(cam.state().window_lines, 101u);
  fpga(2, 0);
  fpga(35, 1);
  EXPECT_EQ(read_frame().size(), 4 + 5640u * 119);

  fpga(35, 0);
  // With register 35 at 0 nothing more is streamed, so the read has to run into its 50 ms timeout.
  read(4096, 50, zv::usb::Status::Timeout);
}

TEST_F(SimDogwood, SensorRegisterZeroWritesAreLoggedWithTheirTimes) {
  zv::platform::set_time_scale(50);
  auto& cam = attach<DogwoodModel>("DOGWOOD");
  sensor(kChip, {0}, 1);
  sensor(kChip, {0}, 0);
  sensor(kChip, {9}, 0x55);
  // Taken before the write, so the logged time can be checked against a lower bound.
  const int64_t before = zv::platform::now_us();
  sensor(kChip, {0}, 16);
  // Four writes were made, but the one to register 9 is not logged.
  ASSERT_EQ(cam.register0_writes().size(), 3u);
  // The next write waits from the time the camera logged, which may come a little after `before`.
  const int64_t logged = cam.register0_writes()[2].time_us;
  EXPECT_TRUE(zv::test::wait_until([&] { return zv::platform::now_us() - logged >= 100'000; }));
  sensor(kChip, {0}, 0);
  const auto log = cam.register0_writes();
  ASSERT_EQ(log.size(), 4u);
  EXPECT_EQ((std::vector<uint8_t>{log[0].value, log[1].value, log[2].value, log[3].value}),
            (std::vector<uint8_t>{1, 0, 16, 0}));
  EXPECT_GE(log[2].time_us, before);
  EXPECT_GE(log[3].time_us - log[2].time_us, 100'000);
}

struct ExposureCase {
  const char* name;
  uint32_t vmax, hmax, shr;
  // Written to FPGA register 11: 1 gives clocks of 0.02 us, 2 gives clocks of 0.04 us.
  uint8_t pll;
  double exposure_us;
};

// For "50 ms": (3960 - 1249) lines x 922 clocks x 0.02 us = 49990.84 us. When shr exceeds vmax the
// result is 0, not a wrapped unsigned difference.
TEST_F(SimDogwood, TheExposureIsVmaxMinusShrLinesOfHmaxClocks) {
  const std::vector<ExposureCase> cases = {
      {"50 ms", 3960, 922, 1249, 1, 49990.84},
      {"10 s", 542304, 922, 5, 1, 9999993.56},
      {"the slower clock", 3960, 922, 1249, 2, 99981.68},
      {"shr past vmax", 1000, 922, 1249, 1, 0},
  };
  auto& cam = attach<DogwoodModel>("DOGWOODC");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fpga(11, c.pll);
    timing(c.vmax, c.hmax, c.shr);
    const auto s = cam.state();
    EXPECT_EQ(s.vmax, c.vmax);
    EXPECT_EQ(s.hmax, c.hmax);
    EXPECT_EQ(s.shr, c.shr);
    EXPECT_NEAR(s.exposure_us, c.exposure_us, 1e-3);
  }
}

TEST_F(SimDogwood, ASingleCaptureWritesThePartFrameAtOnceAndTheExposedFrameAfterTheExposure) {
  attach<DogwoodModel>("DOGWOODC");
  fpga(11, 1);
  timing(3960, 922, 1249);  // 50 ms
  start_single_capture();
  EXPECT_GE(level3(), 21000u) << "the part of the frame under way, in 1024-byte units";
  reset_fpga();
  EXPECT_EQ(level3(), 0u);
  // Since the reset brought the level to 0, whatever is counted now comes from the exposed frame
  // alone. The 4-byte head does not change the rounded-down level: it is 20433 units with or
  // without it.
  ASSERT_TRUE(zv::test::wait_until([&] { return level3() >= kSingleFrame8 / 1024; }))
      << "the capture goes on through the reset";
  EXPECT_EQ(level3(), (4 + kSingleFrame8) / 1024);

  const auto bytes = read_bytes(4 + kSingleFrame8);
  ASSERT_EQ(bytes.size(), 4 + kSingleFrame8);
  EXPECT_TRUE(std::equal(kEndMarker.begin(), kEndMarker.end(), bytes.begin())) << "the image head first";
  // Mismatches are counted and checked once, so a broken pattern gives one failure instead of up
  // to 20 million.
  size_t wrong = 0;
  for (size_t i = 0; i < kSingleFrame8; ++i)
    if (bytes[4 + i] != zv::sim::pattern8(static_cast<uint32_t>(i % 5640), static_cast<uint32_t>(i / 5640), 0))
      ++wrong;
  EXPECT_EQ(wrong, 0u);
  EXPECT_EQ(level3(), 0u);

  // Leaving single mode gives the bulk pipe back to the stream.
  fpga(36, 0);
  // Register 35 is still 1, so leaving single mode is enough for live frames to flow again.
  EXPECT_EQ(read_frame().size(), 4 + kSingleFrame8);
}

TEST_F(SimDogwood, ACaptureStoppedBeforeTheExposureEndsHoldsNoFrame) {
  zv::platform::set_time_scale(50);
  attach<DogwoodModel>("DOGWOODC");
  timing(542304, 922, 5);  // 10 s
  start_single_capture();
  fpga(35, 0);
  const uint32_t part = level3();
  EXPECT_GE(part, 21000u);
  const int64_t stopped = zv::platform::now_us();
  // Waits past the 10 s exposure, since a frame that was still coming would have raised the level
  // by then.
  EXPECT_TRUE(zv::test::wait_until([&] { return zv::platform::now_us() - stopped > 11'000'000; }));
  EXPECT_EQ(level3(), part);
  reset_fpga();
  EXPECT_EQ(level3(), 0u);
}

TEST_F(SimDogwood, TheMonoModelCountsInTwoKilobyteUnitsAndCapturesTwoFrames) {
  attach<DogwoodModel>("DOGWOOD");
  timing(3960, 922, 1249);
  start_single_capture();
  // The same 21000 KiB part frame as on the colour model, counted as 10500 units of 2048 bytes.
  EXPECT_EQ(level3(), 21000u * 1024 / 2048);
  ASSERT_TRUE(zv::test::wait_until([&] { return level3() > 21000u * 1024 / 2048; }));
  // Without a reset the part frame stays in the count. Both frames are in the first level seen
  // above 10500, and the bytes are added before dividing: 63352808 / 2048 gives 30933.
  EXPECT_EQ(level3(), (21000u * 1024 + 2 * (4 + kSingleFrame8)) / 2048);
}

struct SceneCase {
  const char* name;
  uint32_t lines;  // of 1000 clocks of 0.02 us: 1000 lines is the reference 20 ms
  uint16_t gain_code;
  double gain_db;
  // The grey is 0.25 x 255 = 63.75, which reads 64. It is scaled before rounding: at 6 dB 63.75 x
  // 1.995 gives 127, not 128.
  uint8_t sample;
};

// A flat grey of a quarter of full scale at 20 ms and 0 dB, seen at other exposures and gains.
TEST_F(SimDogwood, TheScenesLightFollowsTheExposureAndTheGainProgrammed) {
  const std::vector<SceneCase> cases = {
      {"the reference", 1000, 1, 0, 64},
      {"half the exposure", 500, 1, 0, 32},
      {"6 dB", 1000, 1130, 6, 127},
      {"between 2 and 3 dB", 1000, 303, 2.5, 85},
      {"no code below 0 dB", 1000, 0, 0, 64},
      {"54 dB saturates", 1000, 2044, 54, 255},
      {"past the last code", 100, 2047, 54, 255},
      {"four times the exposure saturates", 4000, 1, 0, 255},
  };
  auto& cam = attach<DogwoodModel>("DOGWOODC");
  cam.set_scene(zv::sim::DogwoodScene{.scene = {.red = 0.25, .green = 0.25, .blue = 0.25}});
  sensor(kChip, {113, 114}, (3692 - 20) / 2);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fpga(35, 0);
    // With vmax fixed at 5000, shr = 5000 - lines leaves exactly the wanted number of exposed
    // lines; 500 lines need shr 4500.
    timing(5000, 1000, 5000 - c.lines);
    sensor(kChip, {9, 10}, c.gain_code);
    fpga(35, 1);
    EXPECT_EQ(cam.state().gain_code, c.gain_code);
    EXPECT_NEAR(cam.state().gain_db, c.gain_db, 1e-9);
    const auto frame = read_frame();
    ASSERT_EQ(frame.size(), 4 + 5640u * 38);
    EXPECT_EQ(frame[4], c.sample);
    EXPECT_EQ(frame[5640 * 20 + 1001], c.sample);
  }
  cam.set_scene(std::nullopt);
  fpga(35, 0);
  fpga(35, 1);
  const auto frame = read_frame();
  ASSERT_GT(frame.size(), 2 * 5640u);
  EXPECT_EQ(static_cast<uint8_t>(frame[5640 + 8] - frame[7]), 3 + 1) << "the pattern again";
}

// Live frames, single captures, resets and level reads while the host's reader runs and a test
// looks at the model.
TEST_F(SimDogwood, CapturesAndResetsUnderARunningReader) {
  auto& cam = attach<DogwoodModel>("DOGWOODC");
  sensor(kChip, {113, 114}, (3692 - 20) / 2);
  timing(3960, 922, 3900);  // a short exposure
  std::atomic<bool> stop{false};
  std::atomic<int> frames{0};
  std::thread reader([&] {
    // Large enough for a whole 38-line frame in one transfer, at most 4 + 5640 x 38 x 2 = 428644
    // bytes, so the marker can be looked for at the end of each read.
    std::vector<uint8_t> data(1 << 20);
    while (!stop) {
      const auto r = device_->read_pipe(bulk_in_, data.data(), data.size(), 200);
      if (r.status == zv::usb::Status::Ok && r.transferred >= 4 &&
          std::equal(data.begin() + static_cast<ptrdiff_t>(r.transferred) - 4,
                     data.begin() + static_cast<ptrdiff_t>(r.transferred), kEndMarker.begin()))
        ++frames;
    }
  });
  std::thread watcher([&] {
    while (!stop) {
      cam.state();
      cam.register0_writes();
    }
  });
  for (int i = 0; i < 20; ++i) {
    start_single_capture();
    level3();
    reset_fpga();
    sensor(kChip, {0}, static_cast<uint32_t>(i & 1));
    fpga(36, 0);
    fpga(2, static_cast<uint8_t>(i & 1));
  }
  fpga(35, 1);
  // EXPECT rather than ASSERT: an early return would destroy threads that are still joinable,
  // which terminates the program.
  EXPECT_TRUE(zv::test::wait_until([&] { return frames > 10; }));
  stop = true;
  reader.join();
  watcher.join();
}

}  // namespace
