// The simulated low-level cameras lay their lines out channel by channel; the hand-worked
// examples of each model's layout, read from the host's side: which wire pixel lands where.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "sim/lowlevel_frame.h"
#include "sim/lowlevel_interleave.h"

namespace {

using zv::sim::channel_layout;
using zv::sim::interleave_frame;

// A plain frame of 16-bit samples numbered by their position, most significant byte first.
std::vector<uint8_t> numbered(uint32_t pixels) {
  std::vector<uint8_t> bytes;
  for (uint32_t i = 0; i < pixels; ++i) {
    bytes.push_back(static_cast<uint8_t>(i >> 8));
    bytes.push_back(static_cast<uint8_t>(i));
  }
  return bytes;
}

uint16_t sample(const std::vector<uint8_t>& bytes, uint32_t pixel) {
  return static_cast<uint16_t>(bytes[2 * pixel] << 8 | bytes[2 * pixel + 1]);
}

struct InterleaveCase {
  const char* model;
  uint32_t width, height;
  std::vector<std::pair<uint32_t, uint32_t>> plain_from_wire;  // (plain pixel, wire pixel)
};

TEST(SimLowLevelInterleave, EachModelsChannelOrder) {
  const std::vector<InterleaveCase> cases = {
      {"EPIDOTE", 4096, 2, {{0, 0}, {1, 8}, {512, 1}, {4095, 4095}, {4096 + 512 * 7 + 3, 4096 + 8 * 3 + 7}}},
      {"EPIDOTE", 2048, 2, {{0, 0}, {1, 4}, {512, 1}, {1536, 3}, {2048 + 513, 2048 + 5}}},
      {"FLUORITE", 4096, 1, {{0, 0}, {512, 1}, {3584, 7}}},
      // GARNET: output 0 from wire pixel 4, 992 from 7, 6944 from 0, 6945 from 8.
      {"GARNET", 7936, 1, {{0, 4}, {992, 7}, {6944, 0}, {6945, 8}, {1, 12}}},
      // CALCITE's line pair: the even line begins with wire pixels 0, 8, 16, the odd one 1, 9, 17.
      {"CALCITE", 2112, 2, {{0, 0}, {1, 8}, {2, 16}, {2112, 1}, {2113, 9}, {2114, 17}}},
      // SALLOWPRO: wire 0 lands at 2048, 8 at 0, 16 at 2049; in STD rows pair up.
      {"SALLOWPRO", 4096, 1, {{2048, 0}, {0, 8}, {2049, 16}}},
      {"SALLOWPRO", 2048, 2, {{2048, 0}, {0, 8}, {2049, 16}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.model) + " " + std::to_string(c.width));
    const auto* layout = channel_layout(c.model, c.width);
    ASSERT_NE(layout, nullptr);
    const auto plain = numbered(c.width * c.height);
    const auto wire = interleave_frame(*layout, plain, c.width, c.height, 2);
    ASSERT_EQ(wire.size(), plain.size());
    for (const auto& [p, w] : c.plain_from_wire) EXPECT_EQ(sample(wire, w), p) << "wire pixel " << w;
  }
}

TEST(SimLowLevelInterleave, EpidoteModeOneAtEightBitsFromTheHostsExample) {
  // The host turns a line 0, 1, 2, ... into 0, 4, 8, ... then 1, 5, 9, ...: so the plain line
  // 0, 4, 8, ... is sent as 0, 1, 2, ....
  std::vector<uint8_t> plain(2048);
  for (uint32_t k = 0; k < 4; ++k)
    for (uint32_t i = 0; i < 512; ++i) plain[512 * k + i] = static_cast<uint8_t>(4 * i + k);
  const auto wire = interleave_frame(*channel_layout("EPIDOTE", 2048), plain, 2048, 1, 1);
  for (uint32_t j = 0; j < 2048; ++j) ASSERT_EQ(wire[j], static_cast<uint8_t>(j)) << j;
}

TEST(SimLowLevelInterleave, LinesOutsideARunGoAsTheyAre) {
  // CALCITE's odd last line, and widths the models do not send.
  const auto plain = numbered(2112 * 3);
  const auto wire = interleave_frame(*channel_layout("CALCITE", 2112), plain, 2112, 3, 2);
  EXPECT_EQ(std::vector<uint8_t>(wire.begin() + 2 * 4224, wire.end()),
            std::vector<uint8_t>(plain.begin() + 2 * 4224, plain.end()));
  EXPECT_EQ(channel_layout("EPIDOTE", 1024), nullptr);
  EXPECT_EQ(channel_layout("SASSAFRASC", 9600), nullptr);
}

TEST(SimLowLevelInterleave, TheFrameNumberStaysFirstUnlessTheHostMovesIt) {
  const auto* calcite = zv::sim::lowlevel_model("CALCITE");
  const auto* garnet = zv::sim::lowlevel_model("GARNET");
  const auto number_at = [](const std::vector<uint8_t>& b, size_t at) {
    return std::vector<uint8_t>(b.begin() + at, b.begin() + at + 2);
  };
  const uint32_t n = 0x01020304;
  const auto g = zv::sim::raster_frame({garnet, 7936, 2, 16, 0, n});
  EXPECT_EQ(std::vector<uint8_t>(g.begin(), g.begin() + 4), (std::vector<uint8_t>{1, 2, 3, 4}));
  EXPECT_EQ(zv::sim::wire_frame({garnet, 7936, 2, 16, 0, n})[3], 4);
  // CALCITE's wire pixels 0 and 1 go to the starts of the even and the odd line.
  const auto c = zv::sim::raster_frame({calcite, 2112, 2, 16, 0, n});
  EXPECT_EQ(number_at(c, 0), (std::vector<uint8_t>{1, 2}));
  EXPECT_EQ(number_at(c, 2 * 2112), (std::vector<uint8_t>{3, 4}));
}

}  // namespace
