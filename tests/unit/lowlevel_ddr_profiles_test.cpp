// The one DDR read engine under the profiles of the low-level models: Golem as EPIDOTE calls it,
// SALLOWPRO's with 30 pieces beyond the level, SASSAFRAS's with the 4-byte level, and the
// GARNET/CALCITE loop; each against the same cases of a scripted DDR camera. The buffer is exactly
// the frame, so a sanitizer sees any write past it.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "camera/ddr_assembly.h"
#include "camera/ddr_reader.h"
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

struct Profile {
  const char* name;
  DdrReadOptions options;
};

const Profile kProfiles[] = {
    {"EPIDOTE", zv::kDdrEpidote},
    {"SALLOWPRO", zv::kDdrSallowPro},
    {"SASSAFRAS", zv::kDdrSassafras},
    {"GARNET_CALCITE", zv::kDdrGarnetCalcite},
};

class DdrProfile : public ::testing::TestWithParam<Profile> {
 protected:
  DdrProfile() : buffer_(kFrameBytes, 0) {}
  const DdrReadOptions& options() const { return GetParam().options; }
  bool extra_pieces() const { return options().kp2 < 0; }
  // The frame as the camera leaves it: `before` bytes ending in the head, the frame, `after`
  // bytes; SALLOWPRO's camera holds its 30 pieces beyond the level it reports.
  void fill(const Bytes& before, const Bytes& frame, size_t after) {
    rig_.fifo->push(before);
    rig_.fifo->push(frame);
    rig_.fifo->push(Bytes(after, 0xA5));
  }
  void hold_back_extra_pieces() {
    const int32_t extra = -options().kp2;
    auto level = [this, extra] {
      return std::max<int32_t>(0, static_cast<int32_t>(rig_.fifo->size() / kPiece) - extra);
    };
    rig_.forced_level = level();
    rig_.on_level_read = [this, level](size_t) { rig_.forced_level = level(); };
  }
  DdrReadStatus read() { return zv::read_image_in_ddr(rig_.cam, rig_.handle, kFrame, options(), buffer_); }

  // A transfer waits 2 s of real time: a loaded machine still serves the simulator within it.
  zv::test::ScopedTimeScale fast_{5};
  zv::test::DdrCameraRig rig_;
  Bytes buffer_;
};

TEST_P(DdrProfile, AHeadAtTheEndOfPacketKPutsTheFrameAtTheStart) {
  const Bytes frame = pattern(kFrameBytes, 1);
  fill(lead_in(3 * kPacket), frame, extra_pieces() ? 30 * kPiece : 0);
  if (extra_pieces()) hold_back_extra_pieces();
  EXPECT_EQ(read(), DdrReadStatus::Ok);
  EXPECT_EQ(buffer_, frame);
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
  rig_.forced_level = static_cast<int32_t>(2 * kFrameBytes / kPiece);
  EXPECT_EQ(read(), DdrReadStatus::Ok);
  EXPECT_EQ(buffer_, frame);
}

// A garbage level with only one frame behind it ends within a few transfer timeouts.
TEST_P(DdrProfile, AGarbageLevelEndsInBoundedTime) {
  const Bytes frame = pattern(kFrameBytes, 5);
  fill(lead_in(kPacket), frame, 0);
  rig_.forced_level = 0xFFFFFF;
  const auto since = std::chrono::steady_clock::now();
  const DdrReadStatus status = read();
  EXPECT_LT(std::chrono::steady_clock::now() - since, std::chrono::seconds(15));
  EXPECT_EQ(buffer_, frame);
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
  EXPECT_EQ(rig_.cam.singleframestatus.load(), options().quit_in_wait_returns ? 2 : 4);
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
  EXPECT_EQ(zv::approx_ddr({7936, 6134, 8, 0}, loop), 47538u);  // 2 bytes a pixel whatever the depth
  EXPECT_EQ(zv::approx_ddr_target(47538, loop.target_margin), 47428);
  EXPECT_EQ(zv::ddr_packets(47538, loop), 1187);
  EXPECT_EQ(zv::ddr_pieces(16, loop), 16);
  EXPECT_EQ(zv::approx_ddr({2112, 2048, 16, 0}, loop), 4224u);
  EXPECT_EQ(zv::approx_ddr_target(4224, loop.target_margin), 4114);
  // A level whose bytes pass 32 bits is counted, not wrapped.
  EXPECT_EQ(zv::ddr_packets(0x7FFFFFFF, loop), int64_t{0x7FFFFFFF} * 2048 / kPacket - 1);
  EXPECT_EQ(zv::ddr_packets(-5, loop), -1);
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

}  // namespace
