// The one DDR read engine under the profiles of the low-level models: Golem as EPIDOTE calls it,
// SALLOWPRO's with 30 pieces beyond the level, SASSAFRAS's with the 4-byte level, the
// GARNET/CALCITE loop, PINE's, OSAGE's in 4-byte units, OSAGEVALE's and LAUREL's in 512-byte units
// behind its 32-byte header; each against the same cases of a scripted DDR camera. The buffer is
// exactly the frame, so a sanitizer sees any write past it.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "camera/ddr_assembly.h"
#include "camera/camera_registry.h"
#include "camera/ddr_reader.h"
#include "cameras/lowlevel/lowlevel_base.h"
#include "cameras/lowlevel/lowlevel_models_ddr.h"
#include "cameras/lowlevel/osage.h"
#include "cameras/lowlevel/pine.h"
#include "cameras/lowlevel/sassafrasbase.h"
#include "sim/faults.h"
#include "support/clock_fixture.h"
#include "support/ddr_camera_rig.h"
#include "support/wait_until.h"

namespace {

using Bytes = std::vector<uint8_t>;
using zv::DdrReadOptions;
using zv::DdrReadStatus;

constexpr uint32_t kPacket = 81920;
constexpr uint32_t kPiece = 2048;
constexpr zv::DdrFrame kFrame{256, 200, 16, 0};
constexpr size_t kFrameBytes = 256 * 200 * 2;
const Bytes kHead{0xEE, 0x11, 0xDD, 0x22};

Bytes pattern(size_t n, uint8_t seed) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i * 13 + i / 241 + seed);
  return b;
}

// `before` bytes of what precedes the frame in the DDR, the last four the head.
Bytes lead_in(size_t before) {
  Bytes b = pattern(before - kHead.size(), 0x5A);
  b.insert(b.end(), kHead.begin(), kHead.end());
  return b;
}

// A profile is a constant of the reader's callers, or the one a model's class holds.
struct Profile {
  const char* name;
  const DdrReadOptions* options;
  const char* camera_class = nullptr;
};

const Profile kProfiles[] = {
    {"EPIDOTE", &zv::kDdrEpidote},
    {"SALLOWPRO", &zv::kDdrSallowPro},
    {"SASSAFRAS", &zv::kDdrSassafras},
    {"GARNET_CALCITE", &zv::kDdrGarnetCalcite},
    {"PINE", &zv::kDdrPine},
    {"OSAGE", &zv::kDdrOsage},
    {"OSAGEVALE", nullptr, "OSAGEVALE"},
    {"LAUREL", nullptr, "LAUREL"},
};

void PrintTo(const Profile& p, std::ostream* os) { *os << p.name; }

// The class's profile is static data: it outlives the camera made to reach it.
const DdrReadOptions& ProfileOptions(const Profile& p) {
  if (p.options != nullptr) return *p.options;
  const zv::CameraConstructor make = zv::RegisteredCameraClass(p.camera_class);
  if (make == nullptr) throw std::runtime_error(p.camera_class);
  const std::unique_ptr<ZORBASE> camera(make());
  return dynamic_cast<const zv::LowLevelBase&>(*camera).lowlevel_profile().single.ddr;
}

// The camera's level unit: LAUREL counts 512 bytes, which the library takes as bytes.
uint32_t LevelUnit(const DdrReadOptions& o) { return o.level_format == zv::DdrLevelFormat::Le24 ? 512 : o.ddr_unit; }

class DdrProfile : public ::testing::TestWithParam<Profile> {
 protected:
  // The buffer is the frame and the header the profile drops behind the head.
  DdrProfile()
      : options_(ProfileOptions(GetParam())), rig_(LevelUnit(options_)), buffer_(kFrameBytes + options_.front_drop, 0) {
    rig_.plain_count =
        options_.level_format == zv::DdrLevelFormat::Raw32 || options_.level_format == zv::DdrLevelFormat::Le24;
  }
  const DdrReadOptions& options() const { return options_; }
  bool extra_pieces() const { return options().kp2 < 0; }
  // The frame as the camera leaves it: `before` bytes ending in the head, the header the profile
  // drops, the frame, `after` bytes; SALLOWPRO's camera holds its 30 pieces beyond the level it
  // reports, LAUREL's at least the 51 pieces its read leaves behind.
  void fill(const Bytes& before, const Bytes& frame, size_t after) {
    rig_.fifo->push(before);
    rig_.fifo->push(Bytes(options().front_drop, 0x3C));
    rig_.fifo->push(frame);
    const size_t padding = options().pieces_rule == zv::PiecesRule::Laurel ? 51 * kPiece : 0;
    rig_.fifo->push(Bytes(std::max(after, padding), 0xA5));
  }
  void hold_back_extra_pieces() {
    const int32_t extra = -options().kp2;
    auto level = [this, extra] {
      return std::max<int32_t>(0, static_cast<int32_t>(rig_.fifo->size() / kPiece) - extra);
    };
    rig_.forced_level = level();
    rig_.on_level_read = [this, level](size_t) { rig_.forced_level = level(); };
  }
  // Bytes after the frame that bring the first cycle to packet k: OSAGE's scaled packet count and
  // LAUREL's three packets left to the later cycles reach a head there only with more behind it.
  size_t to_reach_packet(size_t held, int64_t k) const {
    size_t after = 0;
    auto level = [&] { return static_cast<int32_t>((held + after) / rig_.unit * rig_.unit / options().ddr_unit); };
    while (zv::ddr_packets(level(), options()) < k) after += kPacket;
    return after;
  }
  DdrReadStatus read() { return zv::read_image_in_ddr(rig_.cam, rig_.handle, kFrame, options(), buffer_); }
  // The frame as it stands at the buffer's start.
  Bytes image() const { return Bytes(buffer_.begin(), buffer_.begin() + kFrameBytes); }

  const DdrReadOptions& options_;
  // A transfer waits 2 s of real time: a loaded machine still serves the simulator within it.
  zv::test::ScopedTimeScale fast_{5};
  zv::test::DdrCameraRig rig_;
  Bytes buffer_;
};

TEST_P(DdrProfile, AHeadAtTheEndOfPacketKPutsTheFrameAtTheStart) {
  const Bytes frame = pattern(kFrameBytes, 1);
  const size_t held = 3 * kPacket + options().front_drop + kFrameBytes;
  fill(lead_in(3 * kPacket), frame, (extra_pieces() ? 30 * kPiece : 0) + to_reach_packet(held, 3));
  if (extra_pieces()) hold_back_extra_pieces();
  EXPECT_EQ(read(), DdrReadStatus::Ok);
  EXPECT_EQ(image(), frame);
  EXPECT_EQ(rig_.device->trace().controls(0xC2).size(), options().firmware_date ? 1u : 0u);
  const auto writes = rig_.fpga_writes();
  const bool capture_stopped = !writes.empty() && writes.back() == std::pair<uint16_t, uint16_t>{35, 0};
  EXPECT_EQ(capture_stopped, options().stop_capture);
}

TEST_P(DdrProfile, AHeadInsideAPacketIsFoundOnlyByTheSearch) {
  const Bytes frame = pattern(kFrameBytes, 2);
  fill(lead_in(1000), frame, 0);
  EXPECT_EQ(read(), options().head_search ? DdrReadStatus::Ok : DdrReadStatus::NoImage);
  // The buffer holds only the frame: what the lead-in took of it is cut from the end.
  if (options().head_search) {
    EXPECT_TRUE(std::equal(frame.begin(), frame.end() - 1000, buffer_.begin()));
  }
}

TEST_P(DdrProfile, NoHeadAtAllIsNoImage) {
  fill(pattern(2 * kPacket, 3), {}, 0);
  EXPECT_EQ(read(), DdrReadStatus::NoImage);
}

// Twice the buffer announced, and there to be read: the excess is dropped, the frame is whole.
TEST_P(DdrProfile, ALevelTwiceTheBufferWritesNothingPastIt) {
  const Bytes frame = pattern(kFrameBytes, 4);
  fill(lead_in(kPacket), frame, 6 * kFrameBytes);
  const size_t announced = 2 * kFrameBytes + to_reach_packet(2 * kFrameBytes, 1);
  rig_.forced_level = static_cast<int32_t>(announced / rig_.unit);
  EXPECT_EQ(read(), DdrReadStatus::Ok);
  EXPECT_EQ(image(), frame);
}

// A garbage level with only one frame behind it ends within a few transfer timeouts.
TEST_P(DdrProfile, AGarbageLevelEndsInBoundedTime) {
  const Bytes frame = pattern(kFrameBytes, 5);
  fill(lead_in(kPacket), frame, 0);
  rig_.forced_level = 0xFFFFFF;
  const auto since = std::chrono::steady_clock::now();
  const DdrReadStatus status = read();
  EXPECT_LT(std::chrono::steady_clock::now() - since, std::chrono::seconds(15));
  EXPECT_EQ(image(), frame);
  EXPECT_NE(status, DdrReadStatus::TimedOut);
}

TEST_P(DdrProfile, ACancelInTheFillWaitIsAnError) {
  std::thread cancel([&] {
    zv::test::wait_until([&] { return rig_.level_reads() >= 2; });
    rig_.cam.flagquit = 1;
  });
  EXPECT_EQ(read(), DdrReadStatus::Aborted);
  cancel.join();
  EXPECT_EQ(rig_.bulk_reads(), 0u);
  const int status = !options().moves_status ? 0 : options().quit_in_wait_returns ? 2 : 4;
  EXPECT_EQ(rig_.cam.singleframestatus.load(), status);
}

TEST_P(DdrProfile, ACancelInTheFirstCycleIsAnError) {
  fill(lead_in(kPacket), pattern(kFrameBytes, 6), 20 * kPacket);
  rig_.fifo->on_read([&](int n) {
    if (n == 2) rig_.cam.flagquit = 1;
  });
  EXPECT_EQ(read(), DdrReadStatus::Aborted);
  EXPECT_LE(rig_.bulk_reads(), 3u);
}

TEST_P(DdrProfile, AFailedTransferAtPacketKDamagesTheFrame) {
  fill(lead_in(kPacket), pattern(kFrameBytes, 7), 4 * kPiece);
  rig_.device->add_fault(zv::sim::PipeFault{zv::sim::FaultKind::Fail, zv::test::DdrCameraRig::kBulkIn, 2});
  EXPECT_EQ(read(), DdrReadStatus::Damaged);
}

// Without the pieces beyond the level the first one that does not come ends the read: one
// timeout, not thirty, and the frame is not damaged by it.
TEST_P(DdrProfile, PiecesBeyondTheLevelThatNeverComeDoNotDamageTheFrame) {
  if (!extra_pieces()) GTEST_SKIP() << "reads no more than the level";
  const Bytes frame = pattern(kFrameBytes, 8);
  fill(lead_in(kPacket), frame, 0);
  buffer_.resize(kFrameBytes + 64 * kPiece);  // room for them: the read asks for them
  const auto since = std::chrono::steady_clock::now();
  EXPECT_EQ(read(), DdrReadStatus::Ok);
  // One wait, not thirty.
  EXPECT_LT(std::chrono::steady_clock::now() - since, std::chrono::seconds(6) * static_cast<int>(zv::platform::kSanitizerSlowdown));
  EXPECT_TRUE(std::equal(frame.begin(), frame.end(), buffer_.begin()));
  EXPECT_GT(rig_.device->trace().on_endpoint(zv::test::DdrCameraRig::kBulkIn).size(), rig_.bulk_reads());
}

TEST_P(DdrProfile, AFillThatNeverReachesItsTargetEndsAtTheLimit) {
  zv::test::ScopedTimeScale faster(2000);
  rig_.forced_level = 1;
  EXPECT_EQ(zv::read_image_in_ddr(rig_.cam, rig_.handle, {4096, 2048, 16, 0}, options(), buffer_),
            DdrReadStatus::TimedOut);
  EXPECT_EQ(rig_.bulk_reads(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Profiles, DdrProfile, ::testing::ValuesIn(kProfiles),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DdrProfileArithmetic, TheModelsFramesGiveTheirLevelsTargetsAndCounts) {
  const zv::DdrFrame hdr16{4096, 2048, 16, 0};
  EXPECT_EQ(zv::approx_ddr(hdr16, zv::kDdrSallowPro), 8192u);
  EXPECT_EQ(zv::approx_ddr_target(8192, zv::kDdrSallowPro.target_margin), 8092);
  EXPECT_EQ(zv::ddr_pieces(16, zv::kDdrSallowPro), 46);  // 30 beyond the level

  const DdrReadOptions& loop = zv::kDdrGarnetCalcite;
  EXPECT_EQ(zv::approx_ddr({7936, 6134, 16, 0}, loop), 47538u);
  EXPECT_EQ(zv::approx_ddr({7936, 6134, 8, 0}, loop), 23769u);  // an 8-bit frame fills half
  EXPECT_EQ(zv::approx_ddr_target(47538, loop.target_margin), 47428);
  EXPECT_EQ(zv::ddr_packets(47538, loop), 1187);
  EXPECT_EQ(zv::ddr_pieces(16, loop), 16);
  EXPECT_EQ(zv::approx_ddr({2112, 2048, 16, 0}, loop), 4224u);
  EXPECT_EQ(zv::approx_ddr_target(4224, loop.target_margin), 4114);
  // A level whose bytes pass 32 bits is counted, not wrapped.
  EXPECT_EQ(zv::ddr_packets(0x7FFFFFFF, loop), int64_t{0x7FFFFFFF} * 2048 / kPacket - 1);
  EXPECT_EQ(zv::ddr_packets(-5, loop), -1);
}

// PINE's full 16-bit frame: the fill at 2 bytes a pixel (an 8-bit frame at 1), 125 packets at that
// level, then the level left plus 30 pieces.
TEST(DdrProfileArithmetic, PinesFullFrameWaitsFor4960UnitsAndReads125Packets) {
  const DdrReadOptions& pine = zv::kDdrPine;
  EXPECT_EQ(zv::approx_ddr({2496, 2080, 16, 0}, pine), 5070u);
  EXPECT_EQ(zv::approx_ddr({2496, 2080, 8, 0}, pine), 2535u);
  EXPECT_EQ(zv::approx_ddr_target(5070, pine), 4960);
  EXPECT_EQ(zv::ddr_packets(5070, pine), 125);
  EXPECT_EQ(zv::ddr_pieces(7, pine), 37);
  EXPECT_EQ(zv::ddr_pieces(0, pine), 30);
  // A small window waits for the floor.
  EXPECT_EQ(zv::approx_ddr_target(zv::approx_ddr({2496, 40, 16, 0}, pine), pine), 10);
}

// With FrameEnd a head late in the stream restarts the copy without clearing what was read.
TEST(DdrProfileArithmetic, AHeadAtFiveMillionKeepsTheBufferOneAtAThousandClearsIt) {
  for (const auto& [lead, cleared] : {std::pair<size_t, bool>{5000000, false}, {1000, true}}) {
    Bytes buffer(kFrameBytes, 0x77);
    zv::DdrAssembly assembly(buffer, kFrameBytes, zv::kFrameEndStart, "TEST");
    Bytes skipped(lead - 4, 0x11);
    assembly.append(skipped);
    assembly.add_packet(kHead);
    EXPECT_EQ(assembly.position(), 0u);
    EXPECT_EQ(buffer[kFrameBytes - 1], cleared ? 0 : 0x11) << lead;
  }
}

// OSAGE counts its level in 4-byte units and estimates the frame's bytes a pixel; its target keeps a margin of
// 56320 units above that many (5120 below), is polled every 100 ms up to 1,024,000 units, and its
// first cycle reads (L x 4 / 81920 - 1) x 10748 / 10766 packets.
TEST(DdrProfileArithmetic, OsagesLevelCountsFourByteUnits) {
  const DdrReadOptions& o = zv::kDdrOsage;
  EXPECT_EQ(zv::approx_ddr({1000, 1000, 16, 0}, o), 500000u);
  EXPECT_EQ(zv::approx_ddr({1000, 1000, 8, 0}, o), 250000u);  // an 8-bit frame fills half
  EXPECT_EQ(zv::approx_ddr_target(500000, o), 443680);
  EXPECT_LE(443680, o.small_target);  // polled every 100 ms
  const uint32_t full = zv::approx_ddr({14304, 10748, 16, 0}, o);
  EXPECT_EQ(full, 14304u * 10748u * 2u / 4u);
  EXPECT_EQ(zv::approx_ddr_target(full, o), static_cast<int32_t>(full) - 56320);
  EXPECT_GT(zv::approx_ddr_target(full, o), o.small_target);  // polled every 300 ms
  EXPECT_EQ(zv::approx_ddr_target(56320, o), 5120);
  EXPECT_EQ(zv::approx_ddr_target(56321, o), 1);
  EXPECT_EQ(zv::ddr_packets(20480, o), 0);  // R = 20480 x 4 / 81920 - 1 = 0
  EXPECT_EQ(zv::ddr_packets(500000, o), 22);  // 23 x 10748 / 10766
  EXPECT_EQ(zv::ddr_pieces(500000, o), 500000 * 4 / 2048);
  // A garbage level is counted in 64 bits.
  EXPECT_EQ(zv::ddr_packets(0x7FFFFFFF, o), (int64_t{0x7FFFFFFF} * 4 / kPacket - 1) * 10748 / 10766);
}

}  // namespace
