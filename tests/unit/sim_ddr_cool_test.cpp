// The simulated DDR-cooled cameras (CATALPA, FICUS and KAURI sensors behind the DDR-buffering
// FPGA), driven by raw requests: the frame a window and mode give, the exposure from the FPGA's
// timing at the clock FPGA_PLL selects, the stream while a capture runs, CATALPA's single frames
// in the DDR with each head ending a big packet, and what the camera keeps of KAURI's fixed
// sensor writes and FICUS's long-exposure requests.
#include <gtest/gtest.h>

#include <string>

#include "sim/pattern.h"
#include "sim/stream_sensor_camera.h"
#include "sim_sensor_rig.h"
#include "support/wait_until.h"

namespace {

using zv::sim::DdrMemory;
using zv::sim::StreamSensorCamera;
using zv::test::kEndMarker;
using zv::test::SimSensor;
using zv::usb::Status;
using Regs = std::vector<uint16_t>;  // low byte first

constexpr uint32_t kPacket = DdrMemory::kPacketBytes;

// The window registers of each sensor: x, y, width, height.
struct WindowRegs {
  Regs x, y, w, h;
};
const WindowRegs kCatalpaWindow{{0x319C, 0x319D}, {0x31A0, 0x31A1}, {0x319E, 0x319F}, {0x31A2, 0x31A3}};
const WindowRegs kFicusWindow{{0x303C, 0x303D}, {0x3038, 0x3039}, {0x303E, 0x303F}, {0x303A, 0x303B}};
const WindowRegs kKauriWindow{{0x3040, 0x3041}, {0x303C, 0x303D}, {0x3042, 0x3043}, {0x303E, 0x303F}};
const Regs kCatalpaShs{0x3034, 0x3035, 0x3036};
const Regs kShs{0x3020, 0x3021, 0x3022};  // FICUS and KAURI

// A frame as the camera sends it: 8-bit samples, or 16-bit words most significant byte first
// holding `bits` significant bits of the pattern; its first pixel at sensor position (x0, y0).
std::vector<uint8_t> image(uint32_t width, uint32_t height, unsigned bits, uint64_t frame, uint32_t x0 = 0,
                           uint32_t y0 = 0) {
  std::vector<uint8_t> bytes;
  for (uint32_t y = y0; y < y0 + height; ++y)
    for (uint32_t x = x0; x < x0 + width; ++x) {
      if (bits == 8) {
        bytes.push_back(zv::sim::pattern8(x, y, frame));
        continue;
      }
      const auto v = static_cast<uint16_t>(zv::sim::pattern16(x, y, frame) >> (16 - bits));
      bytes.push_back(static_cast<uint8_t>(v >> 8));
      bytes.push_back(static_cast<uint8_t>(v));
    }
  return bytes;
}

class SimDdrCool : public SimSensor {
 protected:
  StreamSensorCamera& plug(const std::string& model, bool super_speed = true) {
    auto& cam = attach<StreamSensorCamera>(model, super_speed);
    EXPECT_TRUE(cam.cooled()) << model;
    return cam;
  }
  void window(const WindowRegs& r, uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
    sensor(0, r.x, x);
    sensor(0, r.y, y);
    sensor(0, r.w, w);
    sensor(0, r.h, h);
  }
  void timing(uint32_t vmax, uint32_t hmax) {
    fpga({22, 23, 24, 25}, vmax);
    fpga({26, 27, 28, 29}, hmax);
  }
  void sample_width(bool wide) { ASSERT_EQ(out(0xD1, 0, 0, {static_cast<uint8_t>(wide ? 1 : 0)}), Status::Ok); }
  // CATALPA's single exposure as its FPGA takes it: capture off, single mode and the DDR on,
  // `frames` frames, capture on.
  void single_capture(uint16_t frames) {
    fpga(35, 0);
    fpga(36, 1);
    fpga(30, 1);
    fpga(1, 1);
    fpga(1, 0);
    fpga({37, 38}, frames);
    fpga(35, 1);
  }
};

struct WindowCase {
  const char* model;
  const WindowRegs& regs;
  uint32_t x, y, w, h;  // as written
  uint32_t frame_width, frame_height;
};

// The windows the library programs for its single and stream modes, and the frames they give.
TEST_F(SimDdrCool, AWindowGivesItsSensorsFrameStreamedWhileTheCaptureRunsWithoutD0) {
  const std::vector<WindowCase> cases = {
      {"CATALPAM", kCatalpaWindow, 0, 0, 3096, 2080, 3096, 2095},  // single mode: the whole sensor
      {"CATALPAC", kCatalpaWindow, 64, 16, 64 + 40, 24 + 32, 104, 71},
      {"TERNELDERF", kCatalpaWindow, 8, 8, 8 + 40, 8 + 32, 48, 55},
      {"FICUSC", kFicusWindow, 0, 0, 1281, 967, 1284, 984},
      {"FICUSC", kFicusWindow, 4, 8, 100 + 1, 40 + 7, 104, 64},
      {"KAURIM", kKauriWindow, 0, 0, 1924, 1099, 1928, 1112},
      {"KAURIC", kKauriWindow, 16, 2, 128 + 4, 30 + 19, 136, 62},  // 128 a multiple of 8: + 8
      {"KAURIC", kKauriWindow, 0, 0, 100 + 4, 30 + 19, 104, 62},   // else + 4
  };
  for (const auto& c : cases) {
    for (bool wide : {false, true}) {
      SCOPED_TRACE(std::string(c.model) + (wide ? " 16 bits" : " 8 bits"));
      auto& cam = plug(c.model);
      fpga(35, 0);
      window(c.regs, c.x, c.y, c.w, c.h);
      sample_width(wide);
      const auto s = cam.state();
      EXPECT_EQ(s.sensor.frame_width, c.frame_width);
      EXPECT_EQ(s.sensor.frame_height, c.frame_height);
      EXPECT_EQ(s.sample_bits, wide ? 16 : 8) << "0xD1 on all three sensors";
      read(4096, 20, Status::Timeout);  // the capture is off

      fpga(30, 1);  // the DDR on, but not single mode: the FPGA streams
      fpga(35, 1);
      const auto frame = read_frame();
      const unsigned bits = !wide ? 8 : cam.spec().sensor == zv::sim::StreamSensor::Catalpa ? 14 : 16;
      // The sensor reads the window from its place: the frame shows the sensor from (x, y) on.
      const auto want = image(c.frame_width, c.frame_height, bits, 0, c.x, c.y);
      ASSERT_EQ(frame.size(), 4 + want.size()) << "a 4-byte lead-in, the marker over the image's last bytes";
      EXPECT_TRUE(std::equal(frame.begin() + 4, frame.end() - 4, want.begin()));
      EXPECT_TRUE(std::equal(frame.end() - 4, frame.end(), kEndMarker.begin()));
      TearDown();
    }
  }
}

struct ClockCase {
  const char* model;
  uint16_t shs_chip;  // the wValue the library sends the shutter line with
  const Regs& shs_regs;
  uint8_t pll;
  uint32_t vmax, hmax, shs;
  double exposure_us;
};

TEST_F(SimDdrCool, TheExposureIsTheFpgasTimingWithTheSensorsShutterLineAtThePllsClock) {
  const std::vector<ClockCase> cases = {
      {"CATALPAM", 0, kCatalpaShs, 1, 2145, 5008, 1145, 1000 * 5008 * 0.02},
      {"CATALPAC", 0, kCatalpaShs, 2, 2145, 5008, 1145, 1000 * 5008 * 0.04},
      {"CATALPAM", 0, kCatalpaShs, 2, 60010, 1008, 10, 60000 * 1008 * 0.04},
      {"FICUSC", 1, kShs, 1, 992, 3445, 526, 466 * 3445 / 160.0},  // shs on wValue = the AMPV byte
      {"FICUSC", 0, kShs, 1, 0xFFFFF, 0xFFFF, 0, 0xFFFFF * 65535.0 / 160},
      {"KAURIM", 1, kShs, 1, 1144, 4256, 100, 1044 * 4256 / 75.0},  // shs on wValue 1
      {"KAURIC", 1, kShs, 1, 1144, 4256, 2000, 0},                  // shs past VMAX
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.model) + " PLL " + std::to_string(c.pll));
    auto& cam = plug(c.model);
    fpga(11, c.pll);
    timing(c.vmax, c.hmax);
    sensor(c.shs_chip, c.shs_regs, c.shs);
    const auto s = cam.state();
    EXPECT_EQ(s.sensor.timing.vmax, c.vmax);
    EXPECT_EQ(s.sensor.timing.hmax, c.hmax);
    EXPECT_EQ(s.sensor.timing.shs, c.shs);
    EXPECT_NEAR(s.exposure_us, c.exposure_us, 1e-3 * c.exposure_us + 1e-6);
    EXPECT_NEAR(cam.usb3().frame_interval_ms(), c.vmax * s.sensor.timing.clock_us * c.hmax / 1000.0, 1e-6)
        << "a frame every VMAX lines";
    TearDown();
  }
}

TEST_F(SimDdrCool, KauriKeepsItsFixedWritesAndFicusItsLongExposureRequests) {
  auto& kauri = plug("KAURIC");
  const std::vector<std::pair<uint16_t, uint8_t>> fixed = {{0x305C, 0x0C}, {0x305D, 0x00}, {0x305E, 0x10},
                                                           {0x305F, 0x01}, {0x315E, 0x1B}, {0x3164, 0x1B},
                                                           {0x3480, 0x92}};
  for (const auto& [reg, value] : fixed) sensor(1, {reg}, value);
  const auto writes = kauri.sensor_writes();
  ASSERT_EQ(writes.size(), fixed.size());
  for (size_t i = 0; i < fixed.size(); ++i) {
    EXPECT_EQ(writes[i].chip, 1) << "logged as sent";
    EXPECT_EQ(writes[i].reg, fixed[i].first);
    EXPECT_EQ(writes[i].value, fixed[i].second);
    EXPECT_EQ(kauri.sensor().value(0, fixed[i].first), fixed[i].second) << "and landed in the sensor";
  }
  TearDown();

  auto& ficus = plug("FICUSC");
  const uint32_t v = 0xFFFFF - 1024;
  ASSERT_EQ(out(0xF0, 1, 11,
                {static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 24),
                 static_cast<uint8_t>(v >> 16), 0x10, 0, 0, 0}),
            Status::Ok);
  ASSERT_EQ(out(0xF1, 1, 11, {1}), Status::Ok);
  const auto blocks = ficus.long_exposure_blocks();
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_EQ(blocks[0].vmax, 0xFFFFFu);
  EXPECT_EQ(blocks[0].param, 4096u) << "0x10 as the word's bits 15..8";
  EXPECT_EQ(ficus.state().ampv, 1);
}

// CATALPA's single frame: two frames of the whole sensor in the DDR after the exposure.
TEST_F(SimDdrCool, ASingleCaptureFillsTheDdrAfterTheExposureWithTheFramesCount) {
  auto& cam = plug("CATALPAM");
  window(kCatalpaWindow, 0, 0, 3096, 2080);
  sample_width(true);
  fpga(11, 2);
  timing(1'000'000, 1000);  // 40 s: the frames are not there while the test runs
  sensor(0, kCatalpaShs, 10);
  single_capture(2);
  EXPECT_EQ(level3(), 0u) << "nothing before the exposure has passed";
  read(kPacket, 20, Status::Timeout);

  timing(2145, 1008);
  sensor(0, kCatalpaShs, 1000);
  single_capture(2);
  ASSERT_TRUE(zv::test::wait_until([&] { return level3() > 0; }));
  const uint64_t frame = uint64_t{3096} * 2095 * 2;
  // Each head ends a packet: the first at the end of the first packet, the second after the frame.
  const uint64_t second_head_end = (kPacket + frame + 4 + kPacket - 1) / kPacket * kPacket;
  const uint64_t held = second_head_end + frame;
  const uint32_t level = level3();
  EXPECT_EQ(level, held / 2048);
  EXPECT_GE(level, 2 * frame / 2048 - 100) << "what the host waits for";
  EXPECT_EQ(level3(), level) << "stable";
  EXPECT_EQ(cam.usb3().ddr().bytes_held(), held);
  EXPECT_EQ(read(kPacket).size(), kPacket);
  EXPECT_EQ(level3(), level - kPacket / 2048) << "falling as it is read";
  read(4096, 20, Status::Ok);

  // The capture stopped: what is held stays, and the pipe stays the DDR's.
  fpga(35, 0);
  EXPECT_EQ(cam.usb3().ddr().bytes_held(), held - kPacket - 4096);
}

struct LayoutCase {
  const char* name;
  uint32_t frame_height;  // the window's height + 15
  uint16_t frames;
};

TEST_F(SimDdrCool, EachHeadEndsABigPacketWithZerosBeforeItAndFourteenBitFramesAfterIt) {
  const std::vector<LayoutCase> cases = {
      {"one frame", 40, 1},
      {"two frames", 40, 2},
      {"a frame of whole packets", kPacket / 512 / 2, 2},  // 512 pixels of 2 bytes
      {"three frames longer than a packet", 200, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    plug("CATALPAC");
    window(kCatalpaWindow, 0, 0, 512, c.frame_height - 15);
    sample_width(true);
    fpga(11, 1);
    timing(100, 100);
    single_capture(c.frames);
    const uint64_t frame = uint64_t{512} * c.frame_height * 2;
    std::vector<uint64_t> head_ends;  // where each frame begins
    uint64_t end = 0;
    for (uint16_t n = 0; n < c.frames; ++n) {
      head_ends.push_back((end + 4 + kPacket - 1) / kPacket * kPacket);
      end = head_ends.back() + frame;
    }
    ASSERT_TRUE(zv::test::wait_until([&] { return level3() > 0; }));
    EXPECT_EQ(level3(), end / 2048);
    const auto bytes = read_bytes(end);
    ASSERT_EQ(bytes.size(), end);
    uint64_t at = 0;
    for (uint16_t n = 0; n < c.frames; ++n) {
      SCOPED_TRACE(n);
      const uint64_t head_end = head_ends[n];
      EXPECT_EQ(head_end % kPacket, 0u);
      EXPECT_TRUE(std::all_of(bytes.begin() + at, bytes.begin() + head_end - 4, [](uint8_t b) { return b == 0; }));
      EXPECT_TRUE(std::equal(kEndMarker.begin(), kEndMarker.end(), bytes.begin() + head_end - 4));
      const auto want = image(512, c.frame_height, 14, n);
      EXPECT_TRUE(std::equal(want.begin(), want.end(), bytes.begin() + head_end)) << "big-endian 14-bit samples";
      at = head_end + frame;
    }
    read(4096, 20, Status::Timeout);  // nothing after the last frame
    EXPECT_EQ(level3(), 0u);
    TearDown();
  }
}

TEST_F(SimDdrCool, FaultKnobsOfTheDdrStillApply) {
  auto& cam = plug("CATALPAM");
  window(kCatalpaWindow, 0, 0, 512, 25);
  timing(100, 100);
  auto layout = cam.usb3().ddr().layout();
  layout.head = false;
  layout.extra_level_units = 7;
  cam.usb3().ddr().set_layout(layout);
  single_capture(2);
  const uint64_t frames = 2 * uint64_t{512} * 40;  // 8-bit samples, no heads and so no pads
  ASSERT_TRUE(zv::test::wait_until([&] { return level3() > 7; }));
  EXPECT_EQ(level3(), frames / 2048 + 7);
  const auto bytes = read_bytes(frames);
  ASSERT_EQ(bytes.size(), frames);
  read(4096, 20, Status::Timeout);
  const auto first = image(512, 40, 8, 0);
  EXPECT_TRUE(std::equal(first.begin(), first.end(), bytes.begin()));
}

}  // namespace
