// The simulated cameras whose FPGA sequences the sensor, driven with raw requests: sensor bursts,
// low-level commands, the replay list, the frame the window gives, the single capture the
// sequencer writes into the DDR after its sleep frames, and the DDR's fill level.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "sim/pattern.h"
#include "sim/sequenced_camera.h"
#include "sim_sensor_rig.h"
#include "support/wait_until.h"

namespace {

using zv::sim::SequencedCamera;
using zv::test::kEndMarker;

// The four bytes before the image in the DDR. They come first in what the host reads only when
// head_ends_packet is off.
const std::vector<uint8_t> kImageHead = {0xEE, 0x11, 0xDD, 0x22};

class SimSequenced : public zv::test::SimSensor {
 protected:
  SequencedCamera& attach_model(const std::string& name) { return attach<SequencedCamera>(name); }
  // The frame the host asks for: the FPGA's window, or ACACIA's crop count.
  void window(const SequencedCamera& cam, uint16_t units, uint16_t lines) {
    // Chip 129 takes a height only, stored less 32: 40 lines are written as 8, and units is
    // ignored. Fewer than 32 lines would wrap around in the unsigned subtraction.
    if (cam.row().chip == 129) {
      sensor(129, {13, 14}, lines - 32u);
      return;
    }
    fpga({45, 46}, lines);
    // One unit is eight pixels of width: 16 gives 128, 20 gives 160 and 24 gives 192.
    fpga({47, 48}, units);
  }
  void timing(uint8_t pll, uint32_t vmax, uint32_t hmax) {
    fpga(11, pll);
    fpga({22, 23, 24, 25}, vmax);
    fpga({26, 27, 28, 29}, hmax);
  }
  // Registers 37/38 get one more than the sleep frames, in short mode too. With four sleep frames
  // a long capture is expected after five frame periods.
  void exposure(bool long_exposure, uint16_t sleep_frames) {
    fpga(54, long_exposure ? 1 : 0);
    fpga({56, 57}, sleep_frames);
    fpga({37, 38}, sleep_frames + 1u);
  }
  // Mode register 36 is set before 35 starts the capture. Register 35 is left at 1, so a caller
  // that wants the capture stopped has to clear it.
  void single_capture() {
    fpga(30, 1);
    fpga(36, 1);
    fpga(35, 1);
  }
  // A pulse on register 1, high then low. The tests rely on it to empty the DDR between captures.
  void reset_fpga() {
    fpga(1, 1);
    fpga(1, 0);
  }
};

// The image as the camera sends it: the pattern, 16-bit words most significant byte first,
// holding 14-bit samples on the sensors of chip select 2.
std::vector<uint8_t> image(uint32_t width, uint32_t height, unsigned sample_bits, uint64_t frame) {
  std::vector<uint8_t> bytes;
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x) {
      // 14-bit samples lose the two lowest bits of the pattern and sit at the low end of the word,
      // so the top two bits of the first byte sent are zero.
      const auto v = static_cast<uint16_t>(zv::sim::pattern16(x, y, frame) >> (16 - sample_bits));
      bytes.push_back(static_cast<uint8_t>(v >> 8));
      bytes.push_back(static_cast<uint8_t>(v & 0xFF));
    }
  return bytes;
}

struct ModelCase {
  const char* model;
  uint8_t pll;
  double clock_us;  // the clock that code selects
  uint16_t units, lines;  // the window asked for
  uint32_t width;         // the frame's width
  // With 0 the image opens the frame, with 4 it follows four other bytes. The frame is four bytes
  // longer than the image in both cases.
  size_t image_offset;    // where a streamed frame's image begins
  unsigned sample_bits;
};

// ACACIA writes no window: 4968 wide, the crop count + 32 lines.
const std::vector<ModelCase> kModels = {
    {"ACACIAC", 3, 1 / 16.67, 0, 40, 4968, 0, 16},   {"ACACIAC", 2, 0.04, 0, 40, 4968, 0, 16},
    {"MIMOSAC", 2, 1 / 37.5, 16, 40, 128, 0, 14},    {"MIMOSAPROC", 2, 1 / 37.5, 16, 40, 128, 0, 14},
    {"HEMLOCKC", 3, 1 / 33.3, 20, 36, 160, 4, 14},   {"BAOBABC", 3, 1 / 33.33, 16, 40, 128, 4, 14},
    {"BAOBABC", 2, 0.02, 24, 30, 192, 4, 14},        {"WALNUTC", 2, 1 / 37.5, 16, 40, 128, 4, 14},
};

TEST_F(SimSequenced, BurstsLandInConsecutiveRegistersBesideSingleWritesAndTheReplayListIsKept) {
  auto& cam = attach_model("HEMLOCKC");
  // The first data byte is the start register, so 0x91, 0x06 and 0x18 go to 0x25, 0x26 and 0x27.
  ASSERT_EQ(out(0xBA, 2, 0, {2, 0x25, 0x91, 0x06, 0x18}), zv::usb::Status::Ok);
  ASSERT_EQ(out(0xB8, 2, 0x26, {0x55}), zv::usb::Status::Ok);
  EXPECT_EQ(cam.sensor().value(2, 0x25), 0x91);
  EXPECT_EQ(cam.sensor().value(2, 0x26), 0x55) << "a later single write wins";
  EXPECT_EQ(cam.sensor().value(2, 0x27), 0x18);
  const auto bursts = cam.sensor().bursts();
  ASSERT_EQ(bursts.size(), 1u);
  EXPECT_EQ(bursts[0].value, 2);
  EXPECT_EQ(bursts[0].index, 0);
  EXPECT_EQ(bursts[0].first, 0x25);
  // The burst log keeps what was sent: 0x06 stays here although register 0x26 now holds 0x55.
  EXPECT_EQ(bursts[0].values, (std::vector<uint8_t>{0x91, 0x06, 0x18}));
  const auto writes = cam.sensor().writes();
  // Each value of a burst is logged as a write of its own: three from the burst and one single.
  ASSERT_EQ(writes.size(), 4u);
  EXPECT_TRUE(writes[0].burst && writes[2].burst);
  EXPECT_FALSE(writes[3].burst);
  EXPECT_EQ(out(0xBA, 2, 0, {2, 0x25}), zv::usb::Status::Stalled) << "a burst without values";

  for (uint8_t i = 0; i < SequencedCamera::kReplayLength; ++i) fpga(static_cast<uint8_t>(160 + i), i ^ 0xA5);
  // 186 is entry 26 of the list, which held 26 ^ 0xA5 = 191 until now, so a 6 there can only come
  // from this second write.
  fpga(186, 6);
  const auto list = cam.replay_list();
  for (uint8_t i = 0; i < SequencedCamera::kReplayLength; ++i)
    EXPECT_EQ(list[i], i == 26 ? 6 : (i ^ 0xA5)) << "register " << 160 + i << " keeps its last value";
}

TEST_F(SimSequenced, ASixteenByteLowLevelCommandIsDecodedAndToldApartFromOneByte) {
  auto& cam = attach_model("HEMLOCKC");
  std::vector<uint8_t> a0(16, 0);
  a0[0] = 0xA0;
  a0[3] = 1;  // mode 0, p1 1, p2 1
  a0[5] = 1;
  ASSERT_EQ(out(0xD1, 0, 0, a0), zv::usb::Status::Ok);
  ASSERT_EQ(out(0xD1, 0, 0, {1}), zv::usb::Status::Ok);
  std::vector<uint8_t> unknown(16, 0);
  unknown[0] = 0x42;
  EXPECT_EQ(out(0xD1, 0, 0, unknown), zv::usb::Status::Stalled);
  const auto commands = cam.low_level_commands();
  // Only the 0xA0 command is listed. The one-byte request goes to one_byte_d1() instead, and the
  // stalled opcode leaves no entry.
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_EQ(commands[0].opcode, 0xA0);
  EXPECT_EQ(commands[0].args, (std::vector<uint32_t>{0, 1, 1}));
  EXPECT_TRUE(commands[0].trailing_zero);
  EXPECT_EQ(cam.one_byte_d1(), std::vector<uint8_t>{1});
}

TEST_F(SimSequenced, LiveFramesStreamAtTheWindowSizeWhileTheCaptureRuns) {
  for (const auto& c : kModels) {
    for (unsigned bytes : {1u, 2u}) {
      SCOPED_TRACE(std::string(c.model) + (bytes == 2 ? " 16-bit" : " 8-bit"));
      auto& cam = attach_model(c.model);
      // The capture is stopped while window, depth and mode are set, so the first frame read
      // already has the new format and is frame 0.
      fpga(35, 0);
      window(cam, c.units, c.lines);
      fpga(2, bytes == 2 ? 1 : 0);
      fpga(36, 0);
      fpga(35, 1);
      EXPECT_EQ(cam.state().frame_width, c.width);
      EXPECT_EQ(cam.state().frame_height, c.lines);
      const auto frame = read_frame();
      ASSERT_EQ(frame.size(), size_t{c.width} * c.lines * bytes + 4);
      // Only the first two lines are compared, and only at 16 bits. At 8 bits the expected vector
      // is empty, so the loop does nothing and the size is the whole check.
      const auto expect = bytes == 2 ? image(c.width, 2, c.sample_bits, 0) : std::vector<uint8_t>{};
      for (size_t i = 0; i < expect.size(); ++i)
        ASSERT_EQ(frame[c.image_offset + i], expect[i]) << "byte " << i << " of the first lines";
      fpga(35, 0);
      // Ends this pass's camera so that the next model or depth starts from power-up. GoogleTest
      // calls TearDown once more after the test, so it has to stand being called repeatedly.
      TearDown();
    }
  }
}

TEST_F(SimSequenced, ASingleCaptureIsInTheDdrAfterItsSleepFramesPlusOneOnTheModelsClock) {
  zv::platform::set_time_scale(50);
  constexpr uint32_t kVmax = 1000, kHmax = 3000;
  for (const auto& c : kModels) {
    SCOPED_TRACE(std::string(c.model) + " code " + std::to_string(c.pll));
    auto& cam = attach_model(c.model);
    window(cam, c.units, c.lines);
    timing(c.pll, kVmax, kHmax);
    fpga(2, 1);
    // For a 0.04 us clock this is 3000000 x 0.04 = 120000 us, so a long capture takes 600 ms on
    // the library clock.
    const double period_us = kVmax * kHmax * c.clock_us;
    EXPECT_NEAR(cam.state().frame_period_us, period_us, 1e-6 * period_us);
    const size_t frame_bytes = 4 + size_t{c.width} * c.lines * 2;
    // Read here without the padding that puts the head at the end of a big packet.
    auto unpadded = cam.usb3().ddr().layout();
    // The head is then at byte 0 and the image at byte 4, and the whole capture is 4 bytes plus
    // the image.
    unpadded.head_ends_packet = false;
    cam.usb3().ddr().set_layout(unpadded);

    // Long: 54 = 1, four sleep frames: five periods. Short: one period, whatever 56/57 hold.
    for (const auto& [long_exposure, periods] : {std::pair{true, 5.0}, std::pair{false, 1.0}}) {
      SCOPED_TRACE(long_exposure ? "long" : "short");
      // The short case writes 299 sleep frames on purpose: if the camera counted them, the wait
      // would be some 300 periods instead of one.
      exposure(long_exposure, long_exposure ? 4 : 299);
      reset_fpga();
      // Read after the reset and before the capture, so that it is the number of the frame about
      // to be written; the expected pattern depends on it.
      const uint64_t frame_number = cam.usb3().ddr().next_frame_number();
      // Stamped before the capture is asked for, so a slow machine can only lengthen the measured
      // wait and never fail the lower bound.
      const int64_t before = zv::platform::now_us();
      single_capture();
      ASSERT_TRUE(zv::test::wait_until([&] { return level3() > 0; }));
      const int64_t waited = zv::platform::now_us() - before;
      EXPECT_GE(waited, static_cast<int64_t>(periods * period_us)) << "not before";
      if (!long_exposure) {
        EXPECT_LT(waited, static_cast<int64_t>(299 * period_us)) << "the sleep frames ignored";
      }
      EXPECT_EQ(level3(), frame_bytes / 2048);
      const auto bytes = read_bytes(frame_bytes);
      // The size has to be asserted first: std::equal gets only the start of the second range and
      // would run past its end if more bytes had come back.
      ASSERT_EQ(bytes.size(), frame_bytes);
      EXPECT_TRUE(std::equal(kImageHead.begin(), kImageHead.end(), bytes.begin())) << "the image head first";
      EXPECT_TRUE(std::equal(bytes.begin() + 4, bytes.end(), image(c.width, c.lines, c.sample_bits, frame_number).begin()));
      fpga(35, 0);
    }
    TearDown();
    // Set again so that the next pass runs at 50 whatever scale TearDown leaves behind.
    zv::platform::set_time_scale(50);
  }
}

TEST_F(SimSequenced, ACaptureNeverReadFillsTheDdrUntilResetFpgaWhileTwoThreadsReadTheLevel) {
  auto& cam = attach_model("BAOBABC");
  window(cam, 16, 40);
  timing(2, 10, 10);
  exposure(false, 1);
  // The head padded to the end of the first big packet, then the frame.
  const uint32_t full = (zv::sim::DdrMemory::kPacketBytes + 128 * 40 * 2) / 2048;

  // Each reading is the empty DDR or the whole capture, never anything between.
  std::atomic<bool> stop{false};
  std::atomic<int> odd_readings{0}, readings{0};
  auto reader = [&] {
    while (!stop) {
      uint8_t b[3] = {};
      const auto r = device_->control({0xC0, 0xBC, 0, 4, 3}, b, 1000);
      // The level comes as three bytes, most significant first.
      const uint32_t level = (uint32_t{b[0]} << 16) | (uint32_t{b[1]} << 8) | b[2];
      if (r.status != zv::usb::Status::Ok || (level != 0 && level != full)) ++odd_readings;
      ++readings;
    }
  };
  std::thread a(reader), b(reader);
  for (int i = 0; i < 20; ++i) {
    single_capture();
    if (!zv::test::wait_until([&] { return level3() == full; })) {
      // Not an ASSERT: that would return with both threads still joinable, and destroying a
      // joinable std::thread ends the whole program. The break goes on to the joins instead.
      ADD_FAILURE() << "capture " << i << " never filled the DDR";
      break;
    }
    reset_fpga();
    EXPECT_EQ(level3(), 0u);
  }
  // Makes sure the readers really ran, since zero odd readings out of none would prove nothing. It
  // has to come before stop is set.
  EXPECT_TRUE(zv::test::wait_until([&] { return readings > 100; }));
  stop = true;
  a.join();
  b.join();
  EXPECT_EQ(odd_readings, 0);
}

TEST_F(SimSequenced, TheDdrKnobsAnEmptyDdrAfterTheReadAndALevelThatNeverSettles) {
  zv::platform::set_time_scale(50);
  auto& cam = attach_model("BAOBABC");
  window(cam, 16, 40);
  timing(2, 100, 100);  // 200 us frames
  exposure(false, 1);
  const size_t frame_bytes = 4 + 128 * 40 * 2;
  // A copy, so changes to it reach the camera only through set_layout, here and again further
  // down.
  auto layout = cam.usb3().ddr().layout();
  layout.empty_after_read_until_capture = 3;
  layout.head_ends_packet = false;
  cam.usb3().ddr().set_layout(layout);

  single_capture();
  ASSERT_TRUE(zv::test::wait_until([&] { return level3() > 0; }));
  // 10244 - 4096 - 4 = 6144 bytes, three units. That leaves 4100 unread: two whole units, which
  // the level shows, and four bytes, which it doesn't.
  const size_t most = frame_bytes - 2 * 2048 - 4;
  ASSERT_EQ(read_bytes(most).size(), most);
  EXPECT_EQ(level3(), 2u) << "a level counting unread data";
  // 2052 bytes would be left after this read, a level of 1 by plain counting. The knob drops them,
  // so the level is 0 and the next read times out.
  ASSERT_EQ(read_bytes(2048).size(), 2048u);
  EXPECT_EQ(level3(), 0u) << "the rest dropped once the host has read all but its last unit";
  read(2048, 50, zv::usb::Status::Timeout);

  // The knob is set to 3, so two pulses must leave the DDR empty and the third must fill it.
  for (int pulse = 1; pulse <= 3; ++pulse) {
    SCOPED_TRACE("capture pulse " + std::to_string(pulse));
    fpga(35, 1);
    const int64_t start = zv::platform::now_us();
    if (pulse < 3) {
      ASSERT_TRUE(zv::test::wait_until([&] { return zv::platform::now_us() - start > 50'000; }));
      EXPECT_EQ(level3(), 0u) << "still empty, 250 frame periods on";
    } else {
      ASSERT_TRUE(zv::test::wait_until([&] { return level3() > 0; })) << "the third capture fills it";
    }
    fpga(35, 0);
  }
  EXPECT_EQ(level3(), frame_bytes / 2048) << "the capture stopped keeps its frame";

  layout.level_step_per_read = 7;
  cam.usb3().ddr().set_layout(layout);
  const uint32_t first = level3();
  // The data doesn't change between these calls. Each reading alone adds 7, so a host waiting for
  // two equal levels would never see them.
  for (uint32_t i = 1; i <= 3; ++i) EXPECT_EQ(level3(), first + 7 * i);
}

TEST_F(SimSequenced, APortResetIsCountedAndTheCameraKeepsItsState) {
  auto& cam = attach_model("BAOBABC");
  // One value after the start register is the shortest burst the camera takes.
  ASSERT_EQ(out(0xBA, 2, 0, {2, 0x10, 0x33}), zv::usb::Status::Ok);
  window(cam, 16, 40);
  device_->reset_port();
  EXPECT_EQ(device_->port_resets(), 1u);
  EXPECT_TRUE(device_->attached());
  EXPECT_EQ(cam.sensor().value(2, 0x10), 0x33);
  EXPECT_EQ(cam.state().frame_width, 128u);
  EXPECT_EQ(in(0xBC, 0, 4, 3).size(), 3u) << "it still answers";
}

}  // namespace
