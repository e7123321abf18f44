#include <gtest/gtest.h>

#include "image/image_ops.h"
#include "support/frames.h"
#include "zorvex.h"

namespace {

using zv::test::Bytes;

// Bicubic resizing blurs by a pixel and may differ between library versions by a count, so the
// checks look at the picture's shape: where bars stand and where nothing is drawn.
class Picture {
 public:
  explicit Picture(Bytes bytes) : bytes_(std::move(bytes)) {}
  uint8_t red(int x, int y) const { return bytes_[3 * (y * zv::kHistPictureWidth + x) + 2]; }
  bool only_red() const {
    for (size_t i = 0; i < bytes_.size(); i += 3)
      if (bytes_[i] != 0 || bytes_[i + 1] != 0) return false;
    return true;
  }
  // The strongest red of a picture column between two rows.
  uint8_t column_red(int x, int top, int bottom) const {
    uint8_t best = 0;
    for (int y = top; y <= bottom; ++y) best = std::max(best, red(x, y));
    return best;
  }

 private:
  Bytes bytes_;
};

// A 16-bit frame holding `count` samples of each given high byte.
Bytes frame_of(std::initializer_list<std::pair<uint8_t, size_t>> bins) {
  std::vector<uint16_t> s;
  for (const auto& [high, count] : bins) s.insert(s.end(), count, static_cast<uint16_t>(high << 8 | 0x5A));
  return zv::test::le16(s);
}

Picture draw(const Bytes& frame) {
  Bytes out(zv::kHistPictureBytes, 0xEE);
  zv::HistInfo(zv::test::view(frame, {.width = static_cast<uint32_t>(frame.size() / 2), .height = 1, .bits = 16}),
               zv::test::out(out));
  return Picture(std::move(out));
}

// Picture column of bar i: 256 bars shrink to 192 columns.
int column_of(int bar) { return bar * 3 / 4; }

TEST(HistInfo, DrawsRedBarsScaledToTheFullestBinBelow255) {
  // Bar 0 full (clipped at the top), bar 128 at half of the 100-row picture, nothing between.
  const Picture p = draw(frame_of({{0, 256}, {128, 50}}));
  EXPECT_TRUE(p.only_red());
  EXPECT_GT(p.column_red(column_of(0), 0, 5), 200);
  EXPECT_GT(p.column_red(column_of(128), 125, 129), 200);
  EXPECT_EQ(p.column_red(column_of(128), 0, 40), 0);
  EXPECT_EQ(p.column_red(column_of(64), 0, 129), 0);
  EXPECT_EQ(p.column_red(column_of(200), 0, 129), 0);
}

TEST(HistInfo, Bin255DoesNotSetTheScale) {
  const Picture p = draw(frame_of({{0, 10}, {255, 1000}}));
  EXPECT_GT(p.column_red(column_of(0), 0, 5), 200) << "bin 0 is the fullest counted bin";
}

TEST(HistInfo, AnEmptyFrameGivesABlackPicture) {
  const Picture p = draw(Bytes{});
  EXPECT_TRUE(p.only_red());
  EXPECT_EQ(p.column_red(column_of(0), 0, 129), 0);
}

// A dark frame of more than 2^24 pixels: the bar height count * 256 / max needs 64 bits.
TEST(HistInfo, ABinOfMoreThan16MegasamplesStillDrawsAFullBar) {
  const uint32_t side = 4097;
  const Bytes frame(2 * size_t{side} * side, 0);
  Bytes out(zv::kHistPictureBytes, 0xEE);
  HistInfo192x130(side, side, const_cast<uint8_t*>(frame.data()), out.data());
  const Picture p(std::move(out));
  EXPECT_GT(p.column_red(column_of(0), 0, 5), 200);
}

TEST(HistInfo, RefusesShortBuffers) {
  const Bytes frame = frame_of({{3, 10}});
  Bytes out(zv::kHistPictureBytes, 0xEE);
  zv::HistInfo(zv::test::view(frame, {.width = 10, .height = 1, .bits = 16}, frame.size() - 1), zv::test::out(out));
  zv::HistInfo(zv::test::view(frame, {.width = 10, .height = 1, .bits = 16}), zv::test::out(out, out.size() - 1));
  EXPECT_EQ(out, Bytes(zv::kHistPictureBytes, 0xEE));
}

}  // namespace
