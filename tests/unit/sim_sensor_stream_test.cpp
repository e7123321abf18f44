// The simulated stream sensor cameras: the window each sensor is given becomes a streamed frame
// of its size, the timing registers an exposure, and the requests around them (0xD1, 0xC8,
// 0xF0, 0xF1, 0xD0) what the camera keeps.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "sim/stream_sensor_camera.h"
#include "sim_sensor_rig.h"
#include "support/wait_until.h"

namespace {

using zv::sim::StreamSensorCamera;
using zv::sim::SensorWindow;
using zv::test::kEndMarker;
using zv::test::SimSensor;
using zv::test::usb3_image;
using zv::usb::Status;

using Regs = std::vector<uint16_t>;  // low byte first

// A window write as each sensor's registers lay it out: chip, then x, y, width, height.
struct WindowRegs {
  // Sent with each register write of the window; CAROB keeps its window on chip 3, the others on
  // 0.
  uint16_t chip;
  Regs x, y, w, h;
};

const WindowRegs kCarobWindow{3, {0x1C, 0x1D}, {0x1E, 0x1F}, {0x20, 0x21}, {0x22, 0x23}};
const WindowRegs kCatalpaWindow{0, {0x319C, 0x319D}, {0x31A0, 0x31A1}, {0x319E, 0x319F}, {0x31A2, 0x31A3}};
const WindowRegs kEbonyWindow{0, {0x303C, 0x303D}, {0x3038, 0x3039}, {0x303E, 0x303F}, {0x303A, 0x303B}};
// The EBONY layout moved up by 4: y, height, x, width in ascending addresses.
const WindowRegs kKauriWindow{0, {0x3040, 0x3041}, {0x303C, 0x303D}, {0x3042, 0x3043}, {0x303E, 0x303F}};

struct FrameCase {
  const char* model;
  // A reference to one of the constants above, which outlive the tables built inside the tests.
  const WindowRegs& regs;
  SensorWindow window;
  bool wide;  // 16-bit samples
  uint32_t frame_width, frame_height;
};

// A frame is larger than its window. Each sensor adds its own number of lines: CAROB 11, CATALPA
// 15, EBONY and FICUS 17, KAURI 13, so 104 lines on CAROB become 115. Some widths grow too: 101 on
// FICUS becomes 104.
TEST_F(SimSensor, EachSensorStreamsFramesOfTheProgrammedWindowsSize) {
  const std::vector<FrameCase> cases = {
      {"KITECAROBM", kCarobWindow, {8, 8, 120, 104}, true, 120, 115},
      {"CAROBC", kCarobWindow, {0, 0, 64, 21}, false, 64, 32},
      {"KITECATALPAC", kCatalpaWindow, {16, 8, 136, 64}, true, 136, 79},
      {"KITEEBONYC", kEbonyWindow, {8, 4, 116, 40}, false, 120, 57},
      {"KITEFICUSC", kEbonyWindow, {0, 0, 101, 43}, true, 104, 60},
      {"KITEKAURIC", kKauriWindow, {0, 0, 132, 59}, false, 136, 72},   // 128 a multiple of 8
      {"KITEKAURIM", kKauriWindow, {0, 0, 1920, 50}, false, 1920, 63},  // 1916 is not
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.model);
    auto& cam = attach<StreamSensorCamera>(c.model);
    const uint16_t chip = c.regs.chip;
    sensor(chip, c.regs.x, c.window.x);
    sensor(chip, c.regs.y, c.window.y);
    sensor(chip, c.regs.w, c.window.width);
    sensor(chip, c.regs.h, c.window.height);
    // Sensors with a depth register take the sample width in two places, the sensor and the FPGA,
    // and both must agree. The others take it from request 0xD1.
    if (cam.spec().depth_reg != 0) {
      sensor(0, {0x3005}, c.wide ? 1 : 0);
      fpga(2, c.wide ? 1 : 0);
    } else {
      ASSERT_EQ(out(0xD1, 0, 0, {static_cast<uint8_t>(c.wide ? 1 : 0)}), Status::Ok);
    }
    const auto s = cam.state();
    EXPECT_EQ(s.sensor.window, c.window);
    EXPECT_EQ(s.sensor.frame_width, c.frame_width);
    EXPECT_EQ(s.sensor.frame_height, c.frame_height);
    EXPECT_EQ(s.sample_bits, c.wide ? 16 : 8);

    ASSERT_EQ(out(0xD0, 0, 0, {1}), Status::Ok);
    const auto frame = read_frame();
    // For KITECAROBM this is 120 x 115 x 2 = 27600 bytes, and the frame read is 27604.
    const size_t image = size_t{c.frame_width} * c.frame_height * (c.wide ? 2 : 1);
    EXPECT_EQ(frame.size(), 4 + image) << "a 4-byte lead-in, the image, the marker over its last 4 bytes";
    ASSERT_GE(frame.size(), 8u);
    EXPECT_TRUE(std::equal(frame.end() - 4, frame.end(), kEndMarker.begin()));
    // The sensor reads the window from its place: the frame shows the sensor from (x, y) on.
    const auto pattern = usb3_image(c.frame_width, c.frame_height, c.wide ? 2 : 1, 0, c.window.x, c.window.y);
    // The comparison leaves out the last 4 bytes, where the marker has replaced image data.
    EXPECT_TRUE(std::equal(frame.begin() + 4, frame.end() - 4, pattern.begin())) << "the pattern after the lead-in";
    TearDown();
  }
}

// Each camera is also given the other's request, to show that it changes nothing. On KAURI 16 bits
// need both sensor register 0x3005 and FPGA register 2; clearing one of them is enough to return
// to 8.
TEST_F(SimSensor, TheSampleWidthIsTheTransferWidthRequestsOrOnKauriTheSensorAndTheFpga) {
  auto& carob = attach<StreamSensorCamera>("CAROBM");
  fpga(2, 1);
  EXPECT_EQ(carob.state().sample_bits, 8) << "FPGA_BITS16 is not CAROB's";
  out(0xD1, 0, 0, {1});
  EXPECT_EQ(carob.state().sample_bits, 16);
  out(0xD1, 0, 0, {0});
  EXPECT_EQ(carob.state().sample_bits, 8);
  TearDown();

  auto& cam = attach<StreamSensorCamera>("KITEKAURIC");
  sensor(0, {0x3005}, 1);
  EXPECT_EQ(cam.state().sample_bits, 8) << "FPGA_BITS16 still 0";
  fpga(2, 1);
  EXPECT_EQ(cam.state().sample_bits, 16);
  out(0xD1, 0, 0, {0});
  EXPECT_EQ(cam.state().sample_bits, 16) << "0xD1 is not KAURI's";
  sensor(0, {0x3005}, 0);
  EXPECT_EQ(cam.state().sample_bits, 8);
}

struct Timing {
  // The last field is written as the number of frames less one, so 39 means an exposure over 40
  // frames.
  uint32_t vmax, hmax, shs, frames_minus_1;
};

struct ExposureCase {
  const char* name;
  const char* model;
  uint16_t chip;
  Regs vmax, hmax, shs, frames;
  Timing timing;
  // Left empty, no 0xC8 request is sent and the camera runs on its power-up clock, which gives the
  // same exposure as byte 1.
  std::optional<uint8_t> clock;  // 0xC8 byte
  double exposure_us;
};

// For "CAROB 1000 us": (1249 - 1233) lines x 4781 clocks at 75 clocks per us = 1019.95 us. Over
// several frames the lines multiply: 40 x 54912 x 5008 clocks at 55 per us = 199999488 us. KAURI's
// slow clock makes the same registers last 20 times as long, and shs past vmax gives 0.
TEST_F(SimSensor, TheExposureIsVmaxMinusShsLinesOfHmaxClocks) {
  const Regs kNoFrames{};
  const std::vector<ExposureCase> cases = {
      {"CAROB 1000 us at USB3", "KITECAROBM", 2, {0x17, 0x18, 0x19}, {0x1A, 0x1B}, {0x9A, 0x9B, 0x9C}, kNoFrames,
       {1249, 4781, 1233, 0}, 1, 1019.9466666666667},
      {"CAROB clamped", "CAROBM", 2, {0x17, 0x18, 0x19}, {0x1A, 0x1B}, {0x9A, 0x9B, 0x9C}, kNoFrames,
       {0xFFFFF, 0xFFFF, 10, 0}, 1, 916236097.0},
      {"CATALPA 60 s", "KITECATALPAM", 0, {0x302C, 0x302D, 0x302E}, {0x302F, 0x3030}, {0x3034, 0x3035, 0x3036},
       {0x3041, 0x3042}, {658945, 5008, 0, 0}, 1, 59999937.454545},
      {"CATALPA 200 s in 40 frames", "KITECATALPAC", 0, {0x302C, 0x302D, 0x302E}, {0x302F, 0x3030},
       {0x3034, 0x3035, 0x3036}, {0x3041, 0x3042}, {54912, 5008, 0, 39}, 1, 199999488.0},
      {"EBONY at USB2", "KITEEBONYC", 0, {0x3018, 0x3019, 0x301A}, {0x301B, 0x301C}, {0x3020, 0x3021, 0x3022},
       kNoFrames, {1249, 34260, 1000, 0}, 1, 85292.23424},
      {"FICUS 10000 us", "KITEFICUSC", 0, {0x3018, 0x3019, 0x301A}, {0x301B, 0x301C}, {0x3020, 0x3021, 0x3022},
       kNoFrames, {992, 3445, 526, 0}, 1, 10033.5625},
      {"KAURI normal clock", "KITEKAURIC", 0, {0x3018, 0x3019, 0x301A}, {0x301C, 0x301D}, {0x3020, 0x3021, 0x3022},
       kNoFrames, {1144, 8400, 100, 0}, 1, 50849.315068},
      {"KAURI slow clock", "KITEKAURIM", 0, {0x3018, 0x3019, 0x301A}, {0x301C, 0x301D}, {0x3020, 0x3021, 0x3022},
       kNoFrames, {1144, 8400, 100, 0}, 0, 1016986.30137},
      {"KAURI before any clock request", "KITEKAURIM", 0, {0x3018, 0x3019, 0x301A}, {0x301C, 0x301D},
       {0x3020, 0x3021, 0x3022}, kNoFrames, {1144, 8400, 100, 0}, std::nullopt, 50849.315068},
      {"shs past vmax", "KITEFICUSC", 0, {0x3018, 0x3019, 0x301A}, {0x301B, 0x301C}, {0x3020, 0x3021, 0x3022},
       kNoFrames, {992, 3445, 1000, 0}, 1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto& cam = attach<StreamSensorCamera>(c.model);
    // Sent before the timing registers, and only for cases that name a clock.
    if (c.clock) out(0xC8, 0, 0, {*c.clock});
    sensor(c.chip, c.vmax, c.timing.vmax);
    sensor(c.chip, c.hmax, c.timing.hmax);
    sensor(c.chip, c.shs, c.timing.shs);
    // Only the CATALPA cases have frame count registers; the rest leave the list empty.
    if (c.frames.size() > 0) sensor(c.chip, c.frames, c.timing.frames_minus_1);
    const auto s = cam.state();
    EXPECT_EQ(s.sensor.timing.vmax, c.timing.vmax);
    EXPECT_EQ(s.sensor.timing.hmax, c.timing.hmax);
    EXPECT_EQ(s.sensor.timing.shs, c.timing.shs);
    EXPECT_NEAR(s.exposure_us, c.exposure_us, 1e-3);
    TearDown();
  }
}

// All three bytes are written as 0xFF. The sensor drops the bits it lacks, leaving 20 bits of vmax
// and 17 of shs.
TEST_F(SimSensor, RegistersKeepOnlyTheBitsTheSensorHas) {
  auto& cam = attach<StreamSensorCamera>("KITEEBONYC");
  sensor(0, {0x3018, 0x3019, 0x301A}, 0xFFFFFF);
  sensor(0, {0x3020, 0x3021, 0x3022}, 0xFFFFFF);
  EXPECT_EQ(cam.state().sensor.timing.vmax, 0xFFFFFu) << "top byte & 0x0F";
  EXPECT_EQ(cam.state().sensor.timing.shs, 0x1FFFFu) << "top byte & 0x01";
}

TEST_F(SimSensor, TheLongExposureBlockAmpvAndClockAreKept) {
  auto& cam = attach<StreamSensorCamera>("KITEEBONYC");
  // Empty until the first 0xF0 block arrives, which keeps "never sent" apart from a block of
  // zeros.
  EXPECT_FALSE(cam.state().long_exposure.has_value());
  // Each word as bits 15..8, 7..0, 31..24, 23..16.
  ASSERT_EQ(out(0xF0, 0, 0, {0xFB, 0xFF, 0x00, 0x0F, 0x10, 0x00, 0x00, 0x00}), Status::Ok);
  ASSERT_EQ(out(0xF0, 0, 0x305D, {0x56, 0x78, 0x12, 0x34, 0x00, 0x01, 0x00, 0x02}), Status::Ok);
  const auto blocks = cam.long_exposure_blocks();
  ASSERT_EQ(blocks.size(), 2u);
  // The first word decodes to 0x000FFBFF, and the model adds 1024 to it: 0xFBFF + 0x400 = 0xFFFF,
  // hence 0xFFFFF.
  EXPECT_EQ(blocks[0].vmax, 0xFFFFFu);
  EXPECT_EQ(blocks[0].param, 4096u);
  EXPECT_EQ(blocks[1].vmax, 0x12345678u + 1024);
  EXPECT_EQ(blocks[1].param, 0x00020001u);
  // A block of the wrong length is refused with a stall.
  EXPECT_EQ(out(0xF0, 0, 0, {1, 2, 3}), Status::Stalled) << "a block is 8 bytes";

  out(0xF1, 0, 0, {1});
  // Sent with another index than the write before, yet it replaces that value: the last byte wins.
  out(0xF1, 0, 0x305D, {0});
  out(0xC8, 0, 0, {1});
  const auto s = cam.state();
  EXPECT_EQ(s.ampv, 0);
  EXPECT_EQ(s.clock_select, 1);
}

TEST_F(SimSensor, StreamStopsAndStartsWhateverTheValueAndIndex) {
  attach<StreamSensorCamera>("KITECATALPAC");
  sensor(0, {0x319E, 0x319F}, 40);
  sensor(0, {0x31A2, 0x31A3}, 9);
  ASSERT_EQ(out(0xD0, 0, 0x3042, {1}), Status::Ok);
  // 40 samples by 9 + 15 = 24 lines, one byte each because no sample width was set.
  EXPECT_EQ(read_frame().size(), 4u + 40 * 24);
  // Only the data byte decides between stop and start. Value 2 and index 0x9C differ from the
  // request that started the stream, and it stops all the same.
  ASSERT_EQ(out(0xD0, 2, 0x9C, {0}), Status::Ok);
  read(4096, 50, Status::Timeout);
  ASSERT_EQ(out(0xD0, 0, 0x3022, {1}), Status::Ok);
  EXPECT_EQ(read_frame().size(), 4u + 40 * 24);
}

TEST_F(SimSensor, SensorWritesAreLoggedInOrderWithPageAndAddress) {
  auto& cam = attach<StreamSensorCamera>("KITECAROBC");
  out(0xB8, 4, 0x04, {0x0A});
  out(0xB8, 4, 0x05, {0x00});
  out(0xB8, 2, 0x95, {0x00});
  out(0xB8, 2, 0x94, {0x10});
  const auto log = cam.sensor_writes();
  ASSERT_EQ(log.size(), 4u);
  // Chip, register and value in the order sent. Register 0x95 goes before 0x94, so a log sorted by
  // address would fail.
  const std::vector<std::tuple<uint16_t, uint16_t, uint8_t>> want = {
      {4, 0x04, 0x0A}, {4, 0x05, 0}, {2, 0x95, 0}, {2, 0x94, 0x10}};
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(std::tuple(log[i].chip, log[i].reg, log[i].value), want[i]) << i;
    if (i > 0) {
      // Not strictly greater, because two writes may fall in the same microsecond.
      EXPECT_GE(log[i].time_us, log[i - 1].time_us);
    }
  }
  // The register file holds the value as well as the log.
  EXPECT_EQ(cam.sensor().value(2, 0x94), 0x10);
  EXPECT_EQ(out(0xB8, 4, 0x04, {}), Status::Stalled) << "no value byte";
}

TEST_F(SimSensor, FramesComeOneSensorFramePeriodApart) {
  zv::platform::set_time_scale(20);
  attach<StreamSensorCamera>("KITECAROBM");
  // A small frame, 16 samples by 5 + 11 lines, so that the timing registers and not the amount of
  // data set the pace.
  sensor(3, {0x20, 0x21}, 16);
  sensor(3, {0x22, 0x23}, 5);
  // 1000 lines of 7500 clocks at 1/75 us: 100 ms a frame.
  sensor(2, {0x17, 0x18, 0x19}, 1000);
  sensor(2, {0x1A, 0x1B}, 7500);
  // Read before the start request, so the time measured can only be longer than the two periods,
  // never shorter.
  const int64_t start = zv::platform::now_us();
  out(0xD0, 0, 0, {1});
  read_frame();
  read_frame();
  EXPECT_GE(zv::platform::now_us() - start, 200'000) << "the second frame ends two periods after the start";
}

// The host's reader, its control thread and a test looking at the model, all at once.
TEST_F(SimSensor, ReprogrammingUnderARunningReader) {
  auto& cam = attach<StreamSensorCamera>("KITEKAURIC");
  sensor(0, {0x3042, 0x3043}, 68);
  sensor(0, {0x303E, 0x303F}, 11);
  out(0xD0, 0, 0, {1});
  std::atomic<bool> stop{false};
  std::atomic<int> frames{0};
  std::thread reader([&] {
    // Holds any frame of this test in a single transfer, so a finished frame is recognised by the
    // marker at the end of the read.
    std::vector<uint8_t> data(1 << 16);
    while (!stop) {
      const auto r = device_->read_pipe(bulk_in_, data.data(), data.size(), 200);
      if (r.status == Status::Ok && r.transferred >= 4 &&
          std::equal(data.begin() + static_cast<ptrdiff_t>(r.transferred) - 4,
                     data.begin() + static_cast<ptrdiff_t>(r.transferred), kEndMarker.begin()))
        ++frames;
    }
  });
  std::thread watcher([&] {
    while (!stop) {
      const auto s = cam.state();
      // The width arrives in two requests, one per byte, and a snapshot may fall between them; it
      // must still show a usable frame.
      EXPECT_GT(s.sensor.frame_width, 0u);
      cam.long_exposure_blocks();
      cam.sensor_writes();
    }
  });
  // Changes width, sample depth, clock, long exposure block and streaming while frames are being
  // built. The differing cycles (3 widths, 2 depths, a stop on every fifth round) make the
  // combinations vary from round to round.
  for (uint32_t i = 0; i < 40; ++i) {
    sensor(0, {0x3042, 0x3043}, 68 + 4 * (i % 3));
    sensor(0, {0x3005}, i & 1);
    fpga(2, static_cast<uint8_t>(i & 1));
    out(0xC8, 0, 0, {static_cast<uint8_t>(i % 3 != 0)});
    out(0xF0, 0, 0, {0xFB, 0xFF, 0x00, 0x0F, 0x10, 0x00, 0x00, 0x00});
    out(0xD0, 0, 0, {static_cast<uint8_t>(i % 5 != 0)});
  }
  // Makes sure the stream runs whatever the last round sent, or the frame count below could not
  // rise.
  out(0xD0, 0, 0, {1});
  // The count includes frames read during the loop. A failure here must not leave the test early,
  // as both threads still have to be stopped and joined.
  EXPECT_TRUE(zv::test::wait_until([&] { return frames > 40; }));
  // Both loops test this flag; the reader sees it after at most one more read, whose timeout is
  // 200 ms.
  stop = true;
  reader.join();
  watcher.join();
}

}  // namespace
