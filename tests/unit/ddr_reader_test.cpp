// The DDR frame reader against a scripted DDR camera: the fill arithmetic, the frame aligned on
// its head in the normal and the search path, a level larger than the buffer, aborts in the wait
// and in the first cycle, the wait's time limit, and the drivers and readers it does not read with;
// BAOBAB's options: its fill estimate, the beep on a missing head and the re-arm of an empty DDR.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "camera/ddr_reader.h"
#include "cameras/lowlevel/lowlevel_models_ddr.h"
#include "cameras/usb3/kiteacaciabase.h"
#include "cameras/usb3/kitebaobabbase.h"
#include "cameras/usb3/kitedogwoodbase.h"
#include "cameras/usb3/kitehemlockbase.h"
#include "cameras/usb3/kitewalnutbase.h"
#include "cameras/usb3/kiteyarrowbase.h"
#include "platform/win32/hooks.h"
#include "support/clock_fixture.h"
#include "support/ddr_camera_rig.h"
#include "support/log_capture.h"
#include "support/wait_until.h"

namespace {

using Bytes = std::vector<uint8_t>;
using zv::DdrFrame;
using zv::DdrReadOptions;
using zv::DdrReadStatus;
using zv::test::DdrCameraRig;

const Bytes kHead{0xEE, 0x11, 0xDD, 0x22};
constexpr uint32_t kPacket = 81920;
constexpr DdrFrame kFrame{256, 200, 16, 0};  // 102400 bytes
constexpr size_t kFrameBytes = 256 * 200 * 2;

Bytes pattern(size_t n, uint8_t seed) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i * 7 + i / 251 + seed);
  return b;
}

// What precedes the frame in the DDR: `before` bytes whose last four are the head.
Bytes lead_in(size_t before) {
  Bytes b = pattern(before - kHead.size(), 0x33);
  b.insert(b.end(), kHead.begin(), kHead.end());
  return b;
}

class DdrReader : public ::testing::Test {
 protected:
  DdrReader() : buffer_(kFrameBytes + 4096, 0) {}
  void fill(const Bytes& before, const Bytes& frame, size_t after) {
    rig_.fifo->push(before);
    rig_.fifo->push(frame);
    rig_.fifo->push(Bytes(after, 0xA5));
  }
  DdrReadStatus read(const DdrReadOptions& o = zv::kDdrKiteHemlockBase, DdrFrame f = kFrame) {
    return zv::read_image_in_ddr(rig_.cam, rig_.handle, f, o, buffer_);
  }
  bool capture_stopped_last() const {
    const auto w = rig_.fpga_writes();
    return !w.empty() && w.back() == std::pair<uint16_t, uint16_t>{35, 0};
  }

  zv::test::ScopedTimeScale fast_{20};
  DdrCameraRig rig_;
  Bytes buffer_;
};

TEST(DdrArithmetic, TheLevelsAndCountsOfTheCallersFrames) {
  const DdrReadOptions unit2048 = zv::kDdrKiteWalnutBase;
  const DdrReadOptions unit1024 = zv::kDdrKiteDogwoodBase;
  EXPECT_EQ(zv::approx_ddr({4096, 2048, 16, 0}, unit2048), 8192u);
  EXPECT_EQ(zv::approx_ddr_target(8192), 8092);
  EXPECT_EQ(zv::approx_ddr({4096, 2048, 16, 0}, unit1024), 16384u);
  EXPECT_EQ(zv::approx_ddr_target(16384), 16284);
  EXPECT_EQ(zv::approx_ddr_target(110), 10);
  EXPECT_EQ(zv::approx_ddr_target(111), 11);
  EXPECT_EQ(zv::approx_ddr({4096, 2048, 16, 0}, zv::kDdrDogwood), 16384u);  // two frames
  EXPECT_EQ(zv::ddr_packets(8192, unit2048), 203);
  EXPECT_EQ(zv::ddr_packets(8192, zv::kDdrKiteAcaciaBase), 204);  // KP1 0
  EXPECT_EQ(zv::ddr_pieces(10, unit2048), 9);
  EXPECT_EQ(zv::ddr_pieces(10, zv::kDdrSallowPro), 40);  // KP2 -30 reads more than the level shows
}

// The normal path: the head ends packet 2, so the frame lands at offset 0 of the buffer, the
// phases run 2 -> 3 -> 4, every level read reaches ddrbuffercap and the capture ends off.
// The options of the cameras with loops of their own: a target with its own margin, threshold
// and floor, an estimate less what the camera keeps back, scaled first-cycle packets and the
// pieces rule that leaves fifty behind.
TEST(DdrArithmetic, TheOwnLoopsTargetsAndCounts) {
  const DdrReadOptions big{.kp1 = 1, .kp2 = 0, .ddr_unit = 4, .estimate_bytes_per_pixel = 2, .target_margin = 56320,
                           .target_above = 56320, .target_floor = 5120, .packets_num = 10748, .packets_den = 10766};
  EXPECT_EQ(zv::approx_ddr({1000, 1000, 16, 0}, big), 500000u);
  EXPECT_EQ(zv::approx_ddr_target(500000, big), 443680);
  EXPECT_EQ(zv::approx_ddr_target(56320, big), 5120);
  EXPECT_EQ(zv::ddr_packets(20480, big), 0);  // (20480 x 4 / 81920 - 1) scaled
  EXPECT_EQ(zv::ddr_packets(2048000, big), (2048000LL * 4 / kPacket - 1) * 10748 / 10766);
  EXPECT_EQ(zv::ddr_pieces(1000, big), 1000 * 4 / 2048);

  const DdrReadOptions bytes{.kp1 = 3, .ddr_unit = 1, .estimate_less = 512000, .pieces_rule = zv::PiecesRule::Laurel};
  EXPECT_EQ(zv::approx_ddr({4212, 2850, 16, 0}, bytes), 4212u * 2850 * 2 - 512000);
  EXPECT_EQ(zv::approx_ddr({100, 100, 16, 0}, bytes), 0u);  // never below nothing
  EXPECT_EQ(zv::ddr_packets(512000, bytes), 3);
  for (const auto& [pieces, left] : {std::pair<int32_t, int64_t>{40, 39}, {50, 49}, {51, 1}, {0, -1}})
    EXPECT_EQ(zv::ddr_pieces(pieces * 2048, bytes), left) << pieces;
}

// A camera whose loop clears register 98 for the transfer, keeps its status and drops a header
// from the frame's start.
TEST_F(DdrReader, TheTransferLatchHeaderDropAndStatusOptions) {
  constexpr size_t kHeader = 32;
  const Bytes frame = pattern(kFrameBytes, 3);
  rig_.fifo->push(lead_in(2 * kPacket));
  rig_.fifo->push(pattern(kHeader, 0x60));
  rig_.fifo->push(frame);
  rig_.fifo->push(Bytes(2 * 2048, 0xA5));  // the last piece stays unread
  DdrReadOptions o = zv::kDdrKiteHemlockBase;
  o.fpga98_off = true;
  o.front_drop = kHeader;
  o.moves_status = false;
  rig_.cam.singleframestatus = 1;
  EXPECT_EQ(read(o), DdrReadStatus::Ok);
  EXPECT_EQ(Bytes(buffer_.begin(), buffer_.begin() + kFrameBytes), frame);
  EXPECT_EQ(rig_.cam.singleframestatus.load(), 1);
  const auto writes = rig_.fpga_writes();
  EXPECT_NE(std::find(writes.begin(), writes.end(), std::pair<uint16_t, uint16_t>{98, 0}), writes.end());
}

TEST_F(DdrReader, AHeadAtTheEndOfAPacketPutsTheFrameAtTheStart) {
  const Bytes frame = pattern(kFrameBytes, 1);
  fill(lead_in(2 * kPacket), frame, 2048);
  std::atomic<int> phase_at_level{-1}, phase_at_bulk{-1};
  rig_.on_level_read = [&](size_t n) {
    if (n == 1) phase_at_level = rig_.cam.singleframestatus.load();
  };
  // The first packet is queued before the phase moves on and may be served at once, so the
  // phase is looked at when the second one, queued from inside the transfer loop, is read.
  rig_.fifo->on_read([&](int n) {
    if (n == 2) phase_at_bulk = rig_.cam.singleframestatus.load();
  });
  rig_.cam.ddrvalue = 1;

  EXPECT_EQ(read(), DdrReadStatus::Ok);
  EXPECT_EQ(Bytes(buffer_.begin(), buffer_.begin() + kFrameBytes), frame);
  EXPECT_EQ(phase_at_level.load(), 2);
  EXPECT_EQ(phase_at_bulk.load(), 3);
  EXPECT_EQ(rig_.cam.singleframestatus.load(), 4);
  EXPECT_TRUE(capture_stopped_last());
  EXPECT_EQ(rig_.cam.ddrbuffercap.load(), static_cast<uint32_t>(rig_.level()));
  EXPECT_EQ(rig_.cam.ddrvalue, 1);  // a level read leaves the DDR switch alone
  EXPECT_EQ(rig_.device->trace().controls(0xC2).size(), 1u);
}

// Every line of a read names the camera it reads for, the failed level read among them; the
// test camera's tag is the base's own.
TEST_F(DdrReader, EveryLineOfTheReadIsInTheCamerasTag) {
  const Bytes frame = pattern(kFrameBytes, 4);
  fill(lead_in(2 * kPacket), frame, 2048);
  rig_.device->add_fault(zv::sim::RequestFault{zv::sim::FaultKind::Stall, 0xBC, 0, 1});
  zv::test::LogCapture log;
  EXPECT_EQ(read(), DdrReadStatus::Ok);
  EXPECT_TRUE(log.contains("ZORVEX|ZORBASE|ReadDDRNum|the level read failed"));
  size_t lines = 0;
  for (const std::string& line : log.lines()) {
    if (line.find("|ReadImageInDDR_Golem|") == std::string::npos && line.find("|ReadDDRNum|") == std::string::npos)
      continue;
    ++lines;
    EXPECT_EQ(line.rfind("ZORVEX|ZORBASE|", 0), 0u) << line;
  }
  EXPECT_GT(lines, 5u);
}

TEST_F(DdrReader, WithNoHeadAtAPacketEndTheSearchRecoversTheFrame) {
  const Bytes frame = pattern(kFrameBytes, 9);
  fill(lead_in(1000), frame, 4 * 2048);
  EXPECT_EQ(read(), DdrReadStatus::Ok);
  EXPECT_EQ(Bytes(buffer_.begin(), buffer_.begin() + kFrameBytes), frame);
  EXPECT_TRUE(capture_stopped_last());
}

TEST_F(DdrReader, AFrameWithoutAHeadIsReportedAsNoImage) {
  fill(pattern(3 * kPacket, 2), {}, 0);
  EXPECT_EQ(read(), DdrReadStatus::NoImage);
  EXPECT_TRUE(capture_stopped_last());
}

// The camera reports twice what the buffer holds and has that much to send: everything past the
// buffer is dropped (the buffer is exactly its size, so the sanitizer sees any write past it).
TEST_F(DdrReader, ALevelTwiceTheBufferNeverWritesPastIt) {
  buffer_.assign(kFrameBytes, 0);
  const Bytes frame = pattern(kFrameBytes, 4);
  fill(lead_in(kPacket), frame, 4 * kFrameBytes);  // more than the level asks for: no read waits
  rig_.forced_level = static_cast<int32_t>(2 * kFrameBytes / rig_.unit);
  EXPECT_EQ(read(zv::kDdrKiteYarrowBase), DdrReadStatus::Ok);
  EXPECT_EQ(buffer_, frame);
  EXPECT_TRUE(capture_stopped_last());
}

// Another thread cancels while the camera has not filled its memory: the read returns at once,
// reads nothing in bulk and leaves the capture off.
TEST_F(DdrReader, AQuitDuringTheWaitEndsTheReadPromptly) {
  std::thread cancel([&] {
    zv::test::wait_until([&] { return rig_.level_reads() >= 2; });
    rig_.cam.flagquit = 1;
  });
  const auto since = std::chrono::steady_clock::now();
  EXPECT_EQ(read(), DdrReadStatus::Aborted);
  cancel.join();
  EXPECT_LT(std::chrono::steady_clock::now() - since, std::chrono::seconds(2));
  EXPECT_EQ(rig_.bulk_reads(), 0u);
  EXPECT_TRUE(capture_stopped_last());
  EXPECT_EQ(rig_.cam.singleframestatus.load(), 4);
}

TEST_F(DdrReader, AQuitDuringTheFirstCycleStopsAfterThePacketInHand) {
  fill(lead_in(kPacket), pattern(kFrameBytes, 5), 30 * kPacket);
  rig_.fifo->on_read([&](int n) {
    if (n == 3) rig_.cam.flagquit = 1;
  });
  const auto since = std::chrono::steady_clock::now();
  EXPECT_EQ(read(), DdrReadStatus::Aborted);
  EXPECT_LT(std::chrono::steady_clock::now() - since, std::chrono::seconds(2));
  EXPECT_LE(rig_.bulk_reads(), 4u);  // the one queued when the quit came may still complete
  EXPECT_TRUE(capture_stopped_last());
}

// The camera never fills up: the wait gives up after the exposure plus 60 s of library time.
TEST(DdrReaderLimits, AFillThatNeverComesGivesUpAfterTheExposureAndAMinute) {
  zv::test::ScopedTimeScale fast(1000);
  DdrCameraRig rig;
  Bytes buffer(kFrameBytes);
  const auto start = zv::platform::now_us();
  EXPECT_EQ(zv::read_image_in_ddr(rig.cam, rig.handle, {256, 200, 16, 5e6}, zv::kDdrKiteHemlockBase, buffer),
            DdrReadStatus::TimedOut);
  EXPECT_GE(zv::platform::now_us() - start, 65'000'000);
  EXPECT_EQ(static_cast<uint32_t>(DdrReadStatus::TimedOut), ZORVEX_ERROR);
  EXPECT_EQ(rig.bulk_reads(), 0u);
  ASSERT_FALSE(rig.fpga_writes().empty());
  EXPECT_EQ(rig.fpga_writes().back(), (std::pair<uint16_t, uint16_t>{35, 0}));
}

// A level that settles and then never moves again is still a wait that ends; a level that keeps
// changing (a camera that streams for ever) also gives up.
TEST(DdrReaderLimits, ALevelThatNeverSettlesGivesUp) {
  zv::test::ScopedTimeScale fast(1000);
  DdrCameraRig rig;
  rig.on_level_read = [&](size_t n) { rig.forced_level = static_cast<int32_t>(1000 + n); };
  rig.forced_level = 1000;
  Bytes buffer(kFrameBytes);
  EXPECT_EQ(zv::read_image_in_ddr(rig.cam, rig.handle, kFrame, zv::kDdrKiteHemlockBase, buffer), DdrReadStatus::TimedOut);
}

// Any other driver reads nothing, and says so: a blank buffer is no frame.
TEST(DdrReaderLimits, OnlyTheVendorKitDriverIsReadFrom) {
  DdrCameraRig rig;
  rig.fifo->push(lead_in(kPacket));
  Bytes buffer(kFrameBytes);
  for (const uint32_t driver : {uint32_t{ZORVEX_USBTYPE_WINUSB}, 3u}) {
    rig.port.set_usb_driver(driver);
    EXPECT_EQ(zv::read_image_in_ddr(rig.cam, rig.handle, kFrame, zv::kDdrKiteHemlockBase, buffer),
              DdrReadStatus::NoImage)
        << driver;
    EXPECT_EQ(rig.cam.singleframestatus.load(), 2);
    EXPECT_EQ(rig.device->trace().size(), 0u);
  }
}

// A released port hands out no reader: the cycle ends instead of spinning, and the read says so.
TEST(DdrReaderLimits, AMissingReaderEndsTheCycle) {
  zv::test::ScopedTimeScale fast(20);
  DdrCameraRig rig;
  rig.fifo->push(lead_in(kPacket));
  rig.port.release(false);
  Bytes buffer(kFrameBytes);
  EXPECT_EQ(zv::read_image_in_ddr(rig.cam, rig.handle, kFrame, zv::kDdrKiteHemlockBase, buffer), DdrReadStatus::NoImage);
  EXPECT_EQ(rig.bulk_reads(), 0u);
  EXPECT_EQ(rig.fpga_writes().back(), (std::pair<uint16_t, uint16_t>{35, 0}));
}

TEST_F(DdrReader, AFailedTransferMarksTheFrameDamaged) {
  fill(lead_in(kPacket), pattern(kFrameBytes, 6), 2048);
  rig_.device->add_fault(zv::sim::PipeFault{zv::sim::FaultKind::Fail, DdrCameraRig::kBulkIn, 1});
  EXPECT_EQ(read(), DdrReadStatus::Damaged);
}

// BAOBAB counts its widest line whatever the window, at the transfer's bytes a pixel, and leaves
// six packets of the first cycle to the later ones: a full frame of 3396 lines.
TEST(DdrArithmetic, BaobabsEstimateAndFirstCycle) {
  EXPECT_EQ(zv::approx_ddr({1920, 3396, 16, 0}, zv::kDdrKiteBaobabBase), 16767u);
  EXPECT_EQ(zv::approx_ddr({5056, 3396, 16, 0}, zv::kDdrKiteBaobabBase), 16767u);
  EXPECT_EQ(zv::approx_ddr({5056, 3396, 8, 0}, zv::kDdrKiteBaobabBase), 8383u);
  EXPECT_EQ(zv::approx_ddr_target(16767), 16667);
  EXPECT_EQ(zv::ddr_packets(16767, zv::kDdrKiteBaobabBase), 413);
}

int g_rearms = 0;
void count_rearm(ZORBASE& camera, uint64_t handle) {
  ++g_rearms;
  zv::FpgaRegisters(camera).StartFPGACapture(handle);  // as a capture pulse would
}

// A read that empties the DDR runs the family's re-arm once, before the capture is stopped; a
// read that leaves data does not.
TEST(DdrReaderBaobab, AReadThatEmptiesTheDdrRunsTheRearmBeforeTheCaptureStops) {
  zv::test::ScopedTimeScale fast(20);
  constexpr DdrFrame kSmall{256, 20, 16, 0};
  const Bytes frame = pattern(256 * 20 * 2, 3);
  DdrReadOptions options = zv::kDdrKiteBaobabBase;
  options.rearm = count_rearm;
  for (const bool emptied : {false, true}) {
    SCOPED_TRACE(emptied ? "emptied" : "data left");
    DdrCameraRig rig;
    rig.fifo->push(lead_in(kPacket));
    rig.fifo->push(frame);
    rig.fifo->push(Bytes(7 * kPacket - frame.size(), 0xA5));
    // Two readings in the wait, one before the last cycle, then the one after the read.
    rig.on_level_read = [&](size_t n) {
      if (emptied && n == 3) rig.forced_level = 0;
    };
    g_rearms = 0;
    zv::test::LogCapture log;
    Bytes buffer(kFrameBytes);
    EXPECT_EQ(zv::read_image_in_ddr(rig.cam, rig.handle, kSmall, options, buffer), DdrReadStatus::Ok);
    EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(frame.size())), frame);
    EXPECT_EQ(g_rearms, emptied ? 1 : 0);
    EXPECT_EQ(log.contains("Next Frame maybe shifted"), emptied);
    EXPECT_TRUE(log.contains("ZORVEX|ZORBASE|GetSingleFrame|DDR remain after usb read"));
    ASSERT_FALSE(rig.fpga_writes().empty());
    EXPECT_EQ(rig.fpga_writes().back(), (std::pair<uint16_t, uint16_t>{35, 0}));
  }
}

// No packet ends in a head: the beep, the search under BAOBAB's own text, and no frame.
TEST_F(DdrReader, BaobabBeepsWhenNoHeadComesAndDeliversNoFrame) {
  fill(pattern(3 * kPacket, 2), {}, 0);
  const size_t beeps = zv::platform::beeps().size();
  zv::test::LogCapture log;
  EXPECT_EQ(read(zv::kDdrKiteBaobabBase, {256, 20, 16, 0}), DdrReadStatus::NoImage);
  const auto after = zv::platform::beeps();
  ASSERT_EQ(after.size(), beeps + 1);
  EXPECT_EQ(after.back().frequency, 1000u);
  EXPECT_EQ(after.back().duration, 300u);
  EXPECT_TRUE(log.contains("ZORVEX|ZORBASE|GetSingleFrame|Error Recovery: No image head found"));
  EXPECT_TRUE(capture_stopped_last());
}

}  // namespace
