#include <gtest/gtest.h>

#include "image/image_ops.h"
#include "support/frames.h"
#include "support/log_capture.h"

namespace {

using zv::test::Bytes;

struct ResizeCase {
  const char* name;
  unsigned bits, channels;
  uint32_t sw, sh, dw, dh;
  std::vector<uint16_t> src, expected;
};

TEST(ZORImgResize, InterpolatesEachChannelBilinearlyAndTruncates) {
  const ResizeCase cases[] = {
      {"same size is a copy", 8, 1, 3, 2, 3, 2, {1, 2, 3, 4, 5, 6}, {1, 2, 3, 4, 5, 6}},
      {"same size, 16 bits, 3 channels", 16, 3, 2, 1, 2, 1, {1000, 2, 3, 40000, 5, 65535}, {1000, 2, 3, 40000, 5, 65535}},
      {"3x3 to 2x2 takes the corners", 8, 1, 3, 3, 2, 2, {1, 2, 3, 4, 5, 6, 7, 8, 9}, {1, 3, 7, 9}},
      // Columns 0, 1.5 and 3 of the source; one output row sits on source row 0.
      {"4x2 to 3x1", 8, 1, 4, 2, 3, 1, {10, 20, 31, 40, 99, 99, 99, 99}, {10, 25, 40}},
      {"one output column", 16, 1, 3, 3, 1, 3, {100, 1, 1, 200, 1, 1, 301, 1, 1}, {100, 200, 301}},
      {"2 channels on their own", 8, 2, 4, 1, 3, 1, {10, 200, 20, 100, 31, 0, 40, 50}, {10, 200, 25, 50, 40, 50}},
      {"16-bit weights", 16, 1, 3, 3, 2, 3, {0, 1000, 65535, 0, 0, 0, 0, 0, 0}, {0, 65535, 0, 0, 0, 0}},
      {"3 rows to 2 and 5 columns to 3", 16, 1, 5, 3, 3, 2,
       {0, 100, 200, 300, 400, 1000, 1100, 1200, 1300, 1400, 2000, 2100, 2200, 2300, 2400},
       {0, 200, 400, 2000, 2200, 2400}},
  };
  for (const auto& c : cases) {
    const Bytes src = zv::test::from_samples(c.src, c.bits);
    const Bytes expected = zv::test::from_samples(c.expected, c.bits);
    Bytes dst(expected.size() + 1, 0xEE);
    EXPECT_EQ(
        zv::ZORImgResize(zv::test::view(src, {.width = c.sw, .height = c.sh, .bits = c.bits, .channels = c.channels}),
                         zv::test::view(dst, {.width = c.dw, .height = c.dh, .bits = c.bits, .channels = c.channels},
                                        expected.size())),
        0)
        << c.name;
    EXPECT_EQ(Bytes(dst.begin(), dst.end() - 1), expected) << c.name;
    EXPECT_EQ(dst.back(), 0xEE) << c.name;
  }
}

TEST(ZORImgResize, InterpolatesBetweenRowsAndColumns) {
  // 3x3 to 2x2 lands on the corners; 4x4 to 3x3 puts the middle output at source (1.5, 1.5).
  const Bytes src = {0, 0, 0, 0, 0, 10, 30, 0, 0, 50, 71, 0, 0, 0, 0, 0};
  Bytes dst(9);
  ASSERT_EQ(zv::ZORImgResize(zv::test::view(src, {.width = 4, .height = 4, .bits = 8}),
                             zv::test::view(dst, {.width = 3, .height = 3, .bits = 8})),
            0);
  EXPECT_EQ(dst[4], 40);  // (10 + 30 + 50 + 71) / 4 = 40.25
}

TEST(ZORImgResize, RefusesGrowingMissingAndShortBuffersAndWritesNothingForEmptyOrOtherDepths) {
  zv::test::LogCapture log;
  const Bytes src(16, 7);
  Bytes dst(16, 0xEE);
  EXPECT_EQ(zv::ZORImgResize(zv::test::view(src, {.width = 4, .height = 4, .bits = 8}),
                             zv::test::view(dst, {.width = 5, .height = 4, .bits = 8})),
            -1);
  EXPECT_TRUE(log.contains("ZORVEX|ZORBASE|ZORImgResize|ZORImgResize can not zoom out the image"));
  // A destination of another depth or channel count would be written in the wrong layout.
  EXPECT_EQ(zv::ZORImgResize(zv::test::view(src, {.width = 4, .height = 4, .bits = 8}),
                             zv::test::view(dst, {.width = 2, .height = 2, .bits = 16})),
            -1);
  EXPECT_EQ(zv::ZORImgResize(zv::test::view(src, {.width = 4, .height = 4, .bits = 8}),
                             zv::test::view(dst, {.width = 2, .height = 2, .bits = 8, .channels = 3})),
            -1);
  EXPECT_EQ(zv::ZORImgResize(zv::test::view(src, {.width = 4, .height = 4, .bits = 8}),
                             zv::test::view(dst, {.width = 4, .height = 5, .bits = 8})),
            -1);
  EXPECT_EQ(zv::ZORImgResize({.data = nullptr, .bytes = 0, .width = 4, .height = 4, .bits = 8},
                             zv::test::view(dst, {.width = 2, .height = 2, .bits = 8})),
            -1);
  EXPECT_EQ(zv::ZORImgResize(zv::test::view(src, {.width = 4, .height = 4, .bits = 8}, src.size() - 1),
                             zv::test::view(dst, {.width = 2, .height = 2, .bits = 8})),
            -1);
  EXPECT_EQ(zv::ZORImgResize(zv::test::view(src, {.width = 4, .height = 4, .bits = 8}),
                             zv::test::view(dst, {.width = 2, .height = 2, .bits = 8}, 3)),
            -1);
  EXPECT_EQ(zv::ZORImgResize(zv::test::view(src, {.width = 4, .height = 4, .bits = 8}),
                             zv::test::view(dst, {.width = 2, .height = 0, .bits = 8})),
            0);
  EXPECT_EQ(zv::ZORImgResize(zv::test::view(src, {.width = 4, .height = 4, .bits = 12}),
                             zv::test::view(dst, {.width = 2, .height = 2, .bits = 12})),
            0);
  EXPECT_EQ(dst, Bytes(16, 0xEE));
}

}  // namespace
