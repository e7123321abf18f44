// The simulated LAUREL as a host sees it with raw requests: its level in 512-byte units least
// significant byte first, its DDR frame behind a 32-byte header with each row pair sent the other
// way round and zeros after it, and its live row window from the A2 start.
#include <gtest/gtest.h>

#include <cstring>

#include "sim_lowlevel_rig.h"

namespace {

using zv::sim::FrameShape;
using zv::test::SimLowLevel;

constexpr uint32_t kLaurelWidth = 4212, kLaurelHeight = 2850;

class SimLaurel : public SimLowLevel {
 protected:
  // The level in bytes: three bytes, least significant first, of 512-byte units.
  uint64_t level_bytes() {
    const auto b = in(0xBC, 0, 4, 3);
    return b.size() == 3 ? (uint64_t{b[0]} | uint64_t{b[1]} << 8 | uint64_t{b[2]} << 16) * 512 : 0;
  }
  // Everything the DDR holds after the head packet, read as 2048-byte pieces.
  std::vector<uint8_t> after_head(uint64_t bytes) {
    const auto first = read(zv::sim::LowLevelCamera::kPacketBytes);
    EXPECT_TRUE(first.size() >= 4 && std::equal(first.end() - 4, first.end(), zv::test::kImageHead.begin()));
    std::vector<uint8_t> out;
    while (out.size() < bytes - zv::sim::LowLevelCamera::kPacketBytes) {
      const auto piece = read(2048);
      if (piece.empty()) break;
      out.insert(out.end(), piece.begin(), piece.end());
    }
    return out;
  }
};

TEST_F(SimLaurel, ASingleFrameSitsBehindAHeaderWithItsRowPairsSwappedAndPaddingAfter) {
  auto& camera = attach_model("LAUREL");
  mode(1);
  // A live window does not shape single frames.
  command({0xA2, 0, 0, 0, 0, 0, 0, 100, 0, 10});
  command({0xA7, 1});
  expose(1000);
  const FrameShape shape = camera.single_shape();
  ASSERT_EQ(shape.width, kLaurelWidth);
  ASSERT_EQ(shape.height, kLaurelHeight);
  const uint64_t frame = shape.bytes();
  constexpr uint64_t kHeader = 32, kPadding = 51 * 2048;
  ASSERT_TRUE(zv::test::wait_until([&] { return level_bytes() >= 81920 + kHeader + frame + kPadding; }));
  const uint64_t level = level_bytes();
  EXPECT_EQ(level % 512, 0u) << "whole units";
  EXPECT_LT(level - (81920 + kHeader + frame + kPadding), 512u);

  const auto data = after_head(level);
  ASSERT_EQ(data.size(), level - 81920);
  EXPECT_TRUE(std::all_of(data.begin(), data.begin() + kHeader, [](uint8_t b) { return b != 0; })) << "the header";
  FrameShape numbered = shape;
  numbered.number = camera.state().frame_number;
  const std::vector<uint8_t> raster = zv::sim::raster_frame(numbered);
  const size_t row = size_t{kLaurelWidth} * 2;
  const auto row_of = [row](const std::vector<uint8_t>& v, size_t at, uint32_t r) {
    return std::vector<uint8_t>(v.begin() + static_cast<ptrdiff_t>(at + r * row),
                                v.begin() + static_cast<ptrdiff_t>(at + (r + 1) * row));
  };
  const auto sent_row = [&](uint32_t r) { return row_of(data, kHeader, r); };
  const auto sensor_row = [&](uint32_t r) { return row_of(raster, 0, r); };
  EXPECT_EQ(sent_row(0), sensor_row(0));
  EXPECT_EQ(sent_row(1), sensor_row(2));
  EXPECT_EQ(sent_row(2), sensor_row(1));
  EXPECT_EQ(sent_row(kLaurelHeight - 2), sensor_row(kLaurelHeight - 3));
  EXPECT_EQ(sent_row(kLaurelHeight - 1), sensor_row(kLaurelHeight - 1)) << "the last row has no partner";
  EXPECT_TRUE(std::all_of(data.begin() + kHeader + frame, data.end(), [](uint8_t b) { return b == 0; }));
}

TEST_F(SimLaurel, LiveFramesAreTheRowWindowFromTheA2StartWithTheTrimsAbove) {
  auto& camera = attach_model("LAUREL");
  mode(0);
  command({0xA2, 0, 0, 0, 0, 0, 0x04, 0x0A, 0, 100});  // 1034 rows from image row 100
  const FrameShape shape = camera.live_shape();
  EXPECT_EQ(shape.width, kLaurelWidth);
  EXPECT_EQ(shape.height, 1034u);
  EXPECT_EQ(shape.bits, 8u);
  EXPECT_EQ(shape.first_row, 100u);
  const std::vector<uint8_t> sent = zv::sim::wire_frame(shape);
  // Frame row 28 is image row 100 (sensor row 128), sent in the place of row 27.
  EXPECT_EQ(sent[size_t{27} * kLaurelWidth + 48], camera.sensor_value(48, 128, shape.number, 8));
  EXPECT_EQ(sent[size_t{28} * kLaurelWidth + 48], camera.sensor_value(48, 27, shape.number, 8));
}

}  // namespace
