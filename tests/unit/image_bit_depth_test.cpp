#include <gtest/gtest.h>

#include <algorithm>

#include "camera/image_ops.h"
#include "support/frames.h"
#include "support/log_capture.h"
#include "zorvex.h"

namespace {

using zv::test::Bytes;

struct StretchCase {
  const char* name;
  uint16_t low, high;
  std::vector<uint16_t> in;
  Bytes out;
};

TEST(Bit16To8Stretch, MapsLowHighOntoTheByteRangeIncludingTheDegenerateLimits) {
  const StretchCase cases[] = {
      {"scale 4", 0, 1024, {0, 3, 7, 512, 1023, 1024, 65535}, {0, 0, 1, 128, 255, 255, 255}},
      {"offset and scale 2", 100, 612, {99, 100, 101, 102, 611, 700}, {0, 0, 0, 1, 255, 255}},
      {"low = high uses scale 1", 100, 100, {50, 100, 101, 300, 354, 355, 400}, {0, 0, 1, 200, 254, 255, 255}},
      {"high below low saturates", 1000, 500, {0, 999, 1000, 1001, 65535}, {0, 0, 0, 255, 255}},
      {"odd count", 0, 256, {1, 2, 3, 4, 5}, {1, 2, 3, 4, 5}},
  };
  for (const auto& c : cases) {
    const Bytes in = zv::test::le16(c.in);
    Bytes out(c.out.size() + 1, 0xEE);
    zv::Bit16To8_Stretch(in.data(), in.size(), out.data(), c.out.size(), static_cast<uint32_t>(c.in.size()), 1,
                         c.low, c.high);
    EXPECT_EQ(Bytes(out.begin(), out.end() - 1), c.out) << c.name;
    EXPECT_EQ(out.back(), 0xEE) << c.name;
  }
}

// Large frames go through a table of all 16-bit values; small ones compute each pixel.
TEST(Bit16To8Stretch, LargeFramesMatchTheSamePixelsStretchedInSmallPieces) {
  const uint32_t width = 301, height = 300;
  const Bytes in = zv::test::random_bytes(2 * width * height, 5);
  Bytes whole(width * height), pieces(width * height);
  zv::Bit16To8_Stretch(in.data(), in.size(), whole.data(), whole.size(), width, height, 1234, 40000);
  for (uint32_t r = 0; r < height; ++r)
    zv::Bit16To8_Stretch(&in[2 * r * width], 2 * width, &pieces[r * width], width, width, 1, 1234, 40000);
  EXPECT_EQ(whole, pieces);
}

TEST(Bit16To8Stretch, TheExportLogsTheNameOnceAndRefusesShortBuffers) {
  zv::test::LogCapture log;
  Bytes in = zv::test::le16({10, 20, 300});
  Bytes out(3, 0xEE);
  Bits16ToBits8(in.data(), out.data(), 3, 1, 0, 512);
  EXPECT_EQ(out, (Bytes{5, 10, 150}));
  const auto lines = log.lines();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "ZORVEX|ZORBASE|Bit16To8_Stretch"), 1);

  Bytes untouched(3, 0xEE);
  zv::Bit16To8_Stretch(in.data(), in.size() - 1, untouched.data(), untouched.size(), 3, 1, 0, 512);
  zv::Bit16To8_Stretch(in.data(), in.size(), untouched.data(), untouched.size() - 1, 3, 1, 0, 512);
  EXPECT_EQ(untouched, Bytes(3, 0xEE));
}

}  // namespace
