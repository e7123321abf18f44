// The channel re-alignment of the low-level models, from the cameras' own examples: where given
// source pixels land for each layout at 8 and 16 bits, the frame number kept or permuted, line
// pairs with an odd last line, read modes without a layout, widths that do not fit refused
// without a byte touched, and round trips through the simulated cameras' own interleave.
#include <gtest/gtest.h>

#include <cstring>
#include <tuple>
#include <vector>

#include "cameras/lowlevel/channel_realign.h"
#include "sim/lowlevel_frame.h"
#include "sim/lowlevel_interleave.h"
#include "sim/lowlevel_models.h"

namespace {

using zv::Realign;

// A frame whose pixel p (counted over the whole frame) holds p + 1, in `pixel_bytes` bytes most
// significant first (so two bytes of a sample are told apart).
std::vector<uint8_t> numbered(uint32_t width, uint32_t height, uint32_t pixel_bytes) {
  std::vector<uint8_t> f(size_t{width} * height * pixel_bytes);
  for (size_t p = 0; p < size_t{width} * height; ++p) {
    const uint32_t v = static_cast<uint32_t>(p + 1);
    if (pixel_bytes == 1) {
      f[p] = static_cast<uint8_t>(v);
    } else {
      f[2 * p] = static_cast<uint8_t>(v >> 8);
      f[2 * p + 1] = static_cast<uint8_t>(v);
    }
  }
  return f;
}

uint32_t pixel(const std::vector<uint8_t>& f, size_t p, uint32_t pixel_bytes) {
  return pixel_bytes == 1 ? f[p] : (uint32_t{f[2 * p]} << 8 | f[2 * p + 1]);
}

struct Landing {
  const char* name;
  Realign realign;
  uint32_t mode, width, height, pixel_bytes;
  size_t output, source;  // pixel indices over the whole frame
  uint32_t cambits = 0;   // the depth asked for (KITEMOORM's order by it)
};

class ChannelRealign : public ::testing::TestWithParam<Landing> {};

TEST_P(ChannelRealign, PutsTheSourcePixelWhereTheLayoutSays) {
  const Landing& c = GetParam();
  std::vector<uint8_t> frame = numbered(c.width, c.height, c.pixel_bytes);
  const std::vector<uint8_t> sent = frame;
  const zv::ChannelLayout* layout = zv::channel_layout(c.realign, c.mode, c.cambits);
  ASSERT_NE(layout, nullptr);
  ASSERT_TRUE(zv::deinterleave(frame, *layout, c.width, c.height, c.pixel_bytes));
  EXPECT_EQ(pixel(frame, c.output, c.pixel_bytes), pixel(sent, c.source, c.pixel_bytes)) << c.name;
}

// Second lines (row 1) keep clear of the frame number in the first four bytes.
// clang-format off
INSTANTIATE_TEST_SUITE_P(Examples, ChannelRealign, ::testing::Values(
    Landing{"EPIDOTE mode 1, 8 bits: 0 4 8 ...", Realign::Epidote, 1, 2048, 2, 1, 2048 + 1, 2048 + 4},
    Landing{"EPIDOTE mode 1, 8 bits: group 1 starts at 1", Realign::Epidote, 1, 2048, 2, 1, 2048 + 512, 2048 + 1},
    Landing{"EPIDOTE mode 1, 8 bits: group 3, last", Realign::Epidote, 1, 2048, 2, 1, 2048 + 2047, 2048 + 2047},
    Landing{"EPIDOTE mode 0, 16 bits", Realign::Epidote, 0, 4096, 2, 2, 4096 + 512 * 3 + 5, 4096 + 8 * 5 + 3},
    Landing{"EPIDOTE mode 2, 16 bits", Realign::Epidote, 2, 2048, 2, 2, 2048 + 512 * 2 + 7, 2048 + 4 * 7 + 2},
    Landing{"FLUORITE, 16 bits", Realign::Fluorite, 0, 4096, 2, 2, 4096 + 512 * 7 + 511, 4096 + 8 * 511 + 7},
    Landing{"GARNET, 16 bits: pixel 0 from 4", Realign::Garnet, 0, 7936, 2, 2, 7936 + 0, 7936 + 4},
    Landing{"GARNET, 16 bits: pixel 992 from 7", Realign::Garnet, 0, 7936, 2, 2, 7936 + 992, 7936 + 7},
    Landing{"GARNET, 16 bits: pixel 6944 from 0", Realign::Garnet, 0, 7936, 2, 2, 7936 + 6944, 7936 + 0},
    Landing{"CALCITE pair: line 0 starts 0 8 16", Realign::Calcite, 0, 2112, 2, 2, 1, 8},
    Landing{"CALCITE pair: line 0 third", Realign::Calcite, 0, 2112, 2, 2, 2, 16},
    Landing{"CALCITE pair: line 1 starts 1 9", Realign::Calcite, 0, 2112, 2, 2, 2112, 1},
    Landing{"CALCITE pair: line 1 second", Realign::Calcite, 0, 2112, 2, 2, 2113, 9},
    Landing{"SALLOWPRO HDR: 8 lands at 0", Realign::SallowPro, 0, 4096, 2, 2, 4096 + 0, 4096 + 8},
    Landing{"SALLOWPRO HDR: 0 lands at 2048", Realign::SallowPro, 0, 4096, 2, 2, 4096 + 2048, 4096 + 0},
    Landing{"SALLOWPRO HDR: 16 lands at 2049", Realign::SallowPro, 0, 4096, 2, 1, 4096 + 2049, 4096 + 16},
    Landing{"SALLOWPRO STD: row 0 pixel 0 to row 1", Realign::SallowPro, 1, 2048, 4, 2, 2 * 2048 + 2048, 2 * 2048},
    // KITEMOORM by cambits, at the raw frame's pixel size (16-bit words also at cambits 8 before the stream is set up).
    Landing{"KITEMOORM 8: 12 lands at 0", Realign::KiteMoorM, 0, 2048, 2, 1, 0, 12, 8},
    Landing{"KITEMOORM 8: 0 lands at 3072", Realign::KiteMoorM, 0, 2048, 2, 1, 3072, 0, 8},
    Landing{"KITEMOORM 8 in words: 0 lands at 3072", Realign::KiteMoorM, 0, 2048, 2, 2, 3072, 0, 8},
    Landing{"KITEMOORM 8: second pair, 16 i + 3 at 256 x 15 + i", Realign::KiteMoorM, 0, 2048, 4, 1,
            4096 + 256 * 15 + 7, 4096 + 16 * 7 + 3, 8},
    Landing{"KITEMOORM 16: 14 lands at 0", Realign::KiteMoorM, 0, 2048, 2, 2, 0, 14, 16},
    Landing{"KITEMOORM 16: 0 lands at 2560", Realign::KiteMoorM, 0, 2048, 2, 2, 2560, 0, 16},
    Landing{"KITEMOORM 16: channel 5 ends the pair", Realign::KiteMoorM, 0, 2048, 2, 2, 4095, 16 * 255 + 5, 16}));
// clang-format on

TEST(ChannelRealignHead, TheFrameNumberStaysExceptOnCalcite) {
  for (Realign r : {Realign::Epidote, Realign::Fluorite, Realign::Garnet, Realign::SallowPro}) {
    const zv::ChannelLayout* layout = zv::channel_layout(r, 0);
    const uint32_t width = zv::layout_width(*layout);
    std::vector<uint8_t> frame = numbered(width, 2, 2);
    const std::vector<uint8_t> sent = frame;
    ASSERT_TRUE(zv::deinterleave(frame, *layout, width, 2, 2));
    EXPECT_TRUE(std::equal(frame.begin(), frame.begin() + 4, sent.begin())) << static_cast<int>(r);
  }
  std::vector<uint8_t> frame = numbered(2112, 2, 2);
  ASSERT_TRUE(zv::deinterleave(frame, *zv::channel_layout(Realign::Calcite, 0), 2112, 2, 2));
  EXPECT_EQ(pixel(frame, 1, 2), 9u);  // pixel 8 of the pair, not the number the camera sent
}

TEST(ChannelRealignHead, AnOddLastLineOfAPairLayoutStaysAsSent) {
  std::vector<uint8_t> frame = numbered(2112, 3, 1);
  const std::vector<uint8_t> sent = frame;
  ASSERT_TRUE(zv::deinterleave(frame, *zv::channel_layout(Realign::Calcite, 0), 2112, 3, 1));
  EXPECT_TRUE(std::equal(frame.begin() + 2 * 2112, frame.end(), sent.begin() + 2 * 2112));
  EXPECT_NE(frame, sent);
}

TEST(ChannelRealignHead, ModesWithoutALayoutMoveNothing) {
  EXPECT_EQ(zv::channel_layout(Realign::Epidote, 5), nullptr);
  EXPECT_EQ(zv::channel_layout(Realign::KiteMoorM, 0, 12), nullptr) << "cambits neither 8 nor 16";
  EXPECT_EQ(zv::channel_layout(Realign::KiteMoorM, 0), nullptr);
  EXPECT_EQ(zv::channel_layout(Realign::SallowPro, 2), nullptr);
  EXPECT_EQ(zv::channel_layout(Realign::None, 0), nullptr);
}

// A read mode changed without the region applied again hands the old mode's width: refused, and
// the frame (sized exactly, so a sanitizer sees any stray access) is left as it came.
TEST(ChannelRealignHead, AWidthOtherThanTheLayoutsIsRefusedUntouched) {
  struct Case {
    Realign realign;
    uint32_t mode, width, pixel_bytes;
  };
  for (const Case& c : {Case{Realign::Epidote, 0, 2048, 2}, Case{Realign::Epidote, 1, 4096, 2},
                        Case{Realign::SallowPro, 1, 4096, 2}, Case{Realign::Garnet, 0, 7935, 1},
                        Case{Realign::Calcite, 0, 4224, 2}, Case{Realign::Fluorite, 0, 4096, 3}}) {
    std::vector<uint8_t> frame = numbered(c.width, 4, 2);
    const std::vector<uint8_t> sent = frame;
    EXPECT_FALSE(zv::deinterleave(frame, *zv::channel_layout(c.realign, c.mode), c.width, 4, c.pixel_bytes));
    EXPECT_EQ(frame, sent);
  }
  std::vector<uint8_t> short_frame(4096);  // claims two lines of 4096 16-bit pixels
  EXPECT_FALSE(zv::deinterleave(short_frame, *zv::channel_layout(Realign::Epidote, 0), 4096, 2, 2));
}

struct RoundTrip {
  const char* model;
  Realign realign;
  uint32_t mode, width, height;
};

class ChannelRoundTrip : public ::testing::TestWithParam<std::tuple<RoundTrip, uint32_t>> {};

// The simulator interleaves a numbered frame as its camera sends it; the re-alignment gives it
// back.
TEST_P(ChannelRoundTrip, GivesBackWhatTheCameraInterleaved) {
  const auto& [c, pixel_bytes] = GetParam();
  const std::vector<uint8_t> plain = numbered(c.width, c.height, pixel_bytes);
  const zv::sim::ChannelLayout* sim_layout = zv::sim::channel_layout(c.model, c.width);
  ASSERT_NE(sim_layout, nullptr);
  std::vector<uint8_t> frame = zv::sim::interleave_frame(*sim_layout, plain, c.width, c.height, pixel_bytes);
  const std::vector<uint8_t> sent = frame;
  ASSERT_NE(frame, plain);
  const zv::ChannelLayout& layout = *zv::channel_layout(c.realign, c.mode);
  ASSERT_TRUE(zv::deinterleave(frame, layout, c.width, c.height, pixel_bytes));
  EXPECT_TRUE(std::equal(frame.begin() + 4, frame.end(), plain.begin() + 4));
  // The first four bytes: the frame number as sent, or permuted with the rest.
  EXPECT_TRUE(std::equal(frame.begin(), frame.begin() + 4, (layout.keep_frame_number ? sent : plain).begin()));
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Models, ChannelRoundTrip, ::testing::Combine(::testing::Values(
    RoundTrip{"EPIDOTE", Realign::Epidote, 0, 4096, 3},
    RoundTrip{"EPIDOTE", Realign::Epidote, 1, 2048, 3},
    RoundTrip{"EPIDOTE", Realign::Epidote, 2, 2048, 3},
    RoundTrip{"FLUORITE", Realign::Fluorite, 0, 4096, 3},
    RoundTrip{"GARNET", Realign::Garnet, 0, 7936, 3},
    RoundTrip{"CALCITE", Realign::Calcite, 0, 2112, 5},
    RoundTrip{"SALLOWPRO", Realign::SallowPro, 0, 4096, 3},
    RoundTrip{"SALLOWPRO", Realign::SallowPro, 1, 2048, 5}), ::testing::Values(1u, 2u)));
// clang-format on

// KITEMOORM's frames as its simulated camera sends them (rows turned by depth, then interleaved in pairs) come back
// as the sensor's raster, byte for byte, at 8 bits and in 16-bit words carrying 14 bits; no frame number is kept.
TEST(ChannelRoundTripKiteMoorM, GivesBackTheSensorsRasterAtBothDepths) {
  const zv::sim::LowLevelModel* model = zv::sim::lowlevel_model("KITEMOORM");
  ASSERT_NE(model, nullptr);
  for (const auto& [bits, cambits] : {std::pair<unsigned, uint32_t>{8, 8}, {14, 16}}) {
    const zv::sim::FrameShape shape{.model = model, .width = 2048, .height = 6, .bits = bits, .number = 7};
    std::vector<uint8_t> frame = zv::sim::wire_frame(shape);
    const std::vector<uint8_t> raster = zv::sim::raster_frame(shape);
    ASSERT_NE(frame, raster);
    const uint32_t pixel_bytes = shape.bytes_per_pixel();
    ASSERT_TRUE(zv::deinterleave(frame, *zv::channel_layout(Realign::KiteMoorM, 0, cambits), 2048, 6, pixel_bytes));
    EXPECT_EQ(frame, raster) << bits << " bits";
  }
}

}  // namespace
