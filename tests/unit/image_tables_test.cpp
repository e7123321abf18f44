/*
 * Checks the lookup table that applies brightness, contrast and gamma to image samples, and the
 * in-place reduction of 16-bit samples to 8 bits. The settings live in a table object that the
 * caller keeps: one call stores them and builds the entries, another runs a frame through them and
 * rebuilds first when the table does not match the frame. Each test works on small buffers with
 * known bytes, so results truncated to whole numbers can be compared exactly.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "image/image_tables.h"
#include "support/frames.h"
#include "support/log_capture.h"

namespace {

using zv::test::Bytes;

// `entry` is the input sample used as table index, and `value` is the output expected for it.
struct LutCase {
  const char* name;
  uint32_t bits;
  double brightness, contrast, gamma;
  uint32_t entry, value;
};

// With max = 255 or 65535, brightness adds b * max, contrast scales the distance from max / 2 by 1
// + c, and gamma is the exponent on the normalised result. So 10 at brightness 0.5 gives 137.5,
// kept as 137, and 100 at contrast 1.0 gives (100 - 127.5) * 2 + 127.5 = 72.5, kept as 72.
TEST(ImageLut, BuildsBrightnessThenContrastThenGamma) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const LutCase cases[] = {
      {"neutral 8 bits", 8, 0, 0, 1.0, 200, 200},
      {"neutral 16 bits", 16, 0, 0, 1.0, 40000, 40000},
      {"brightness 0.5", 8, 0.5, 0, 1.0, 10, 137},
      {"brightness 0.5 clamped", 8, 0.5, 0, 1.0, 200, 255},
      {"contrast 1.0", 8, 0, 1.0, 1.0, 100, 72},
      {"contrast 1.0 clamped low", 8, 0, 1.0, 1.0, 10, 0},
      {"contrast 1.0 clamped high", 8, 0, 1.0, 1.0, 200, 255},
      {"gamma 2.0", 8, 0, 0, 2.0, 128, 64},
      {"brightness below zero clamps", 16, -2.0, 0, 1.0, 65535, 0},
      {"contrast before gamma", 16, 0, 1.0, 0.5, 32768, 46340},
      {"gamma 0 leaves identity", 8, 0.5, 0, 0.0, 10, 10},
      {"negative gamma leaves identity", 16, 0, 1.0, -1.0, 100, 100},
      {"NaN gamma leaves identity", 8, 0, 0, nan, 77, 77},
      {"infinite gamma leaves identity", 8, 0, 0, inf, 77, 77},
      {"NaN brightness gives 0", 8, nan, 0, 1.0, 77, 0},
  };
  // A new table for each row keeps one row's entries from passing for the identity expected after
  // an unusable gamma.
  for (const auto& c : cases) {
    zv::ImageLut lut;
    zv::ImgProcess_UpdateLUT(lut, c.bits, c.brightness, c.contrast, c.gamma);
    EXPECT_EQ(lut.table()->entries[c.entry], c.value) << c.name;
    EXPECT_EQ(lut.table()->bits, c.bits) << c.name;
  }
}

TEST(ImageLut, AppliesToEightAndSixteenBitFramesInPlace) {
  zv::test::LogCapture log;
  zv::ImageLut lut;
  zv::ImgProcess_UpdateLUT(lut, 8, 0.5, 0, 1.0);
  // The last byte lies outside the 3 x 1 frame and must survive.
  Bytes eight = {10, 200, 0, 0x99};
  zv::ImgProcess_Contrast_Brightness_Gamma(lut, eight.data(), 3, 3, 1, 8);
  EXPECT_EQ(eight, (Bytes{137, 255, 127, 0x99}));
  EXPECT_TRUE(log.contains("ZORVEX|ZORVEXIMGPROCESS|ImgProcess_Contrast_Brightness_Gamma"));

  // Built for 8 bits, applied to a 16-bit frame: rebuilt for 16 bits with the same settings.
  Bytes sixteen = zv::test::le16({1000, 40000, 0});
  zv::ImgProcess_Contrast_Brightness_Gamma(lut, sixteen.data(), sixteen.size(), 3, 1, 16);
  EXPECT_EQ(zv::test::samples16(sixteen), (std::vector<uint16_t>{33767, 65535, 32767}));
  EXPECT_EQ(lut.table()->bits, 16u);
}

TEST(ImageLut, OtherDepthsChangeNeitherTableNorFrame) {
  zv::ImageLut lut;
  zv::ImgProcess_UpdateLUT(lut, 8, 0, 1.0, 1.0);
  const auto built = lut.table()->entries;
  zv::ImgProcess_UpdateLUT(lut, 12, 0.5, 0, 1.0);
  EXPECT_EQ(lut.table()->entries, built);
  Bytes frame = zv::test::le16({100, 200});
  const Bytes before = frame;
  zv::ImgProcess_Contrast_Brightness_Gamma(lut, frame.data(), frame.size(), 2, 1, 12);
  EXPECT_EQ(frame, before);
  // The settings given with bits 12 are the ones the next 8-bit frame uses.
  Bytes eight = {10};
  // The table is already an 8-bit one, but built with contrast 1.0, which would turn 10 into 0.
  // Getting 137 shows that matching depth alone does not keep old entries.
  zv::ImgProcess_Contrast_Brightness_Gamma(lut, eight.data(), eight.size(), 1, 1, 8);
  EXPECT_EQ(eight[0], 137);
}

TEST(ImageLut, AFreshTableIsTheIdentityAndShortFramesAreRefused) {
  zv::ImageLut lut;
  Bytes frame = zv::test::random_bytes(64, 2);
  const Bytes before = frame;
  zv::ImgProcess_Contrast_Brightness_Gamma(lut, frame.data(), frame.size(), 32, 1, 16);
  EXPECT_EQ(frame, before);
  zv::ImgProcess_UpdateLUT(lut, 8, 0.5, 0, 1.0);
  // 64 pixels need 64 bytes and 63 are given, so not even the pixels that fit may be changed.
  zv::ImgProcess_Contrast_Brightness_Gamma(lut, frame.data(), frame.size() - 1, 64, 1, 8);
  EXPECT_EQ(frame, before);
}

TEST(Raw16ToRaw8, KeepsTheHighBytesAtTheStartAndTheRestOfTheBuffer) {
  zv::test::LogCapture log;
  // Stored low byte first as 34 12 CD AB 66 55; the two high bytes overwrite only the first two
  // positions.
  Bytes image = zv::test::le16({0x1234, 0xABCD, 0x5566});
  zv::ImgProcess_RAW16_TO_RAW8(image.data(), image.size(), 2, 1);
  EXPECT_EQ(image, (Bytes{0x12, 0xAB, 0xCD, 0xAB, 0x66, 0x55}));
  EXPECT_TRUE(log.contains("ZORVEX|ZORVEXIMGPROCESS|ImgProcess_RAW16_TO_RAW8|width height 2 1"));
}

TEST(Raw16ToRaw8, WholeOddFramesInPlaceAndShortBuffersRefused) {
  const uint32_t width = 1003, height = 7;
  const Bytes in = zv::test::random_bytes(2 * width * height, 8);
  Bytes image = in;
  zv::ImgProcess_RAW16_TO_RAW8(image.data(), image.size(), width, height);
  // Compared with the copy, since output byte i overwrites input that was still needed for earlier
  // pixels only.
  for (size_t i = 0; i < size_t{width} * height; ++i) ASSERT_EQ(image[i], in[2 * i + 1]) << i;
  EXPECT_TRUE(std::equal(image.begin() + width * height, image.end(), in.begin() + width * height));
  Bytes untouched = in;
  zv::ImgProcess_RAW16_TO_RAW8(untouched.data(), untouched.size() - 1, width, height);
  EXPECT_EQ(untouched, in);
}

}  // namespace
