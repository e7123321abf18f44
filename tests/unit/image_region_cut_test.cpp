// The region cut fused with the byte order and the 16-to-8 reduction, against the separate steps
// written out by hand on a small frame, and its refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "image/region_cut.h"
#include "support/frames.h"

namespace {

using Bytes = std::vector<uint8_t>;
using zv::SampleMap;

// A 5 x 3 frame of 16-bit samples: sample (x, y) = 0x1000 * y + 0x10 * x + 1, stored with its
// most significant byte first when `swapped`.
Bytes frame16(bool swapped) {
  // Sample (1, 1) is 0x1011, stored as 10 11 when swapped and as 11 10 otherwise. The largest
  // sample is 0x2041, so none overflows 16 bits.
  Bytes b;
  for (uint32_t y = 0; y < 3; ++y)
    for (uint32_t x = 0; x < 5; ++x) {
      const uint16_t v = static_cast<uint16_t>(0x1000 * y + 0x10 * x + 1);
      const uint8_t hi = static_cast<uint8_t>(v >> 8), lo = static_cast<uint8_t>(v & 0xFF);
      b.push_back(swapped ? hi : lo);
      b.push_back(swapped ? lo : hi);
    }
  return b;
}

TEST(RegionCut, EachMapMatchesTheStepsItFuses) {
  // Columns 1 to 3 of rows 1 and 2, so the cut touches neither the top row nor the left and right
  // edges. Its six samples take 12 bytes at 16 bits and 6 at 8 bits.
  const zv::image::Region region{1, 1, 3, 2};
  struct Case {
    const char* name;
    SampleMap map;
    bool swapped_source;
    bool eight_bits;
  };
  // The source's byte order has to match the map: the first two read samples stored high byte
  // first, the last two samples stored low byte first.
  const Case cases[] = {{"swap", SampleMap::Swap, true, false},
                        {"high byte of swapped", SampleMap::HighOfSwapped, true, true},
                        {"high byte of host order", SampleMap::HighOfHost, false, true},
                        {"copy", SampleMap::Copy, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes raw = frame16(c.swapped_source);
    Bytes expected;
    for (uint32_t y = region.y; y < region.y + region.height; ++y)
      for (uint32_t x = region.x; x < region.x + region.width; ++x) {
        // The value is worked out again from the formula instead of read from raw, so the
        // expectation does not depend on the stored order. A 16-bit result goes low byte first:
        // 0x1011 becomes 11 10, or just 10 when reduced to 8 bits.
        const uint16_t v = static_cast<uint16_t>(0x1000 * y + 0x10 * x + 1);
        if (!c.eight_bits) expected.push_back(static_cast<uint8_t>(v & 0xFF));
        expected.push_back(static_cast<uint8_t>(v >> 8));
      }
    // The whole buffer is handed over, four bytes more than needed, so the cut must stop at the
    // region's size and not at the end of the output.
    Bytes out(expected.size() + 4, 0xEE);
    ASSERT_EQ(zv::cut_region({.data = raw.data(), .bytes = raw.size(), .width = 5, .height = 3, .bits = 16}, region,
                             c.map, out),
              0);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + static_cast<ptrdiff_t>(expected.size())), expected);
    EXPECT_EQ(Bytes(out.end() - 4, out.end()), Bytes(4, 0xEE)) << "nothing past the region";
  }
}

// Rows wider than the vector blocks, at an odd offset, with each instruction set: every map against
// its sample-by-sample meaning on random samples. The large region's 8-bit output passes the size
// from which it is stored past the cache, with rows that start at every alignment.
TEST(RegionCut, WideRegionsMatchEachSampleMappedAlone) {
  struct Geometry {
    const char* name;
    uint32_t width, height;
    zv::image::Region region;
  };
  // At 8 bits the large region gives 1203 * 900 = 1082700 bytes. Its row length is odd, so each
  // row starts at a shifted alignment: 1203 is 75 * 16 + 3, three bytes further on within a
  // 16-byte block each time.
  const Geometry geometries[] = {{"small", 301, 7, {3, 1, 263, 5}}, {"large", 1211, 905, {3, 1, 1203, 900}}};
  struct Case {
    const char* name;
    SampleMap map;
  };
  const Case cases[] = {{"swap", SampleMap::Swap},
                        {"high byte of swapped", SampleMap::HighOfSwapped},
                        {"high byte of host order", SampleMap::HighOfHost}};
  for (const Geometry& g : geometries) {
    SCOPED_TRACE(g.name);
    const zv::image::Region& region = g.region;
    const Bytes raw = zv::test::random_bytes(size_t{g.width} * g.height * 2, 7);
    const zv::image::ConstFrameView frame{.data = raw.data(), .bytes = raw.size(), .width = g.width,
                                          .height = g.height, .bits = 16};
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      Bytes expected;
      for (uint32_t y = region.y; y < region.y + region.height; ++y)
        for (uint32_t x = region.x; x < region.x + region.width; ++x) {
          const size_t at = 2 * (size_t{y} * g.width + x);
          // The maps are stated here by storage position alone: Swap exchanges the two bytes,
          // HighOfSwapped keeps the first and HighOfHost the second.
          const uint8_t first = raw[at], second = raw[at + 1];
          if (c.map == SampleMap::Swap) expected.insert(expected.end(), {second, first});
          if (c.map == SampleMap::HighOfSwapped) expected.push_back(first);
          if (c.map == SampleMap::HighOfHost) expected.push_back(second);
        }
      // The expected bytes are built once, outside this loop, since they must be the same for
      // every instruction set.
      zv::test::for_each_instruction_set([&](const char* set) {
        SCOPED_TRACE(set);
        Bytes out(expected.size() + 1, 0xEE);
        // The output starts one byte into the buffer, so even 16-bit samples are written to odd
        // addresses, and the byte in front shows a write before the start. The span has exactly
        // the size needed.
        ASSERT_EQ(zv::cut_region(frame, region, c.map, {out.data() + 1, expected.size()}), 0);
        EXPECT_EQ(out[0], 0xEE);
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), out.begin() + 1));
      });
    }
  }
}

// Each case breaks one limit of an otherwise usable call, and the 0xEE fill must survive the
// refusal.
TEST(RegionCut, RefusesWhatDoesNotFitAndLeavesTheOutputAlone) {
  const Bytes raw = frame16(true);
  const zv::image::ConstFrameView frame{.data = raw.data(), .bytes = raw.size(), .width = 5, .height = 3, .bits = 16};
  struct Case {
    const char* name;
    zv::image::ConstFrameView frame;
    zv::image::Region region;
    size_t out_bytes;
  };
  zv::image::ConstFrameView short_frame = frame;
  // 29 bytes remain, where 5 x 3 samples of 16 bits take 30.
  short_frame.bytes -= 1;
  zv::image::ConstFrameView eight_bit = frame;
  eight_bit.bits = 8;
  // In 32 bits, 1 + 0xFFFFFFFF wraps to 0, which a plain comparison with the width of 5 would let
  // through. The other edges are missed by one: 3 + 3 = 6 columns of 5 and 2 + 2 = 4 rows of 3.
  // The output that is too small has 29 bytes for 30.
  const Case cases[] = {
      {"past the right edge", frame, {3, 0, 3, 1}, 64},
      {"a wrapping width", frame, {1, 0, 0xFFFFFFFFu, 1}, 64},
      {"past the bottom", frame, {0, 2, 1, 2}, 64},
      {"an output too small", frame, {0, 0, 5, 3}, 29},
      {"a source shorter than its frame", short_frame, {0, 0, 5, 3}, 64},
      {"an 8-bit source", eight_bit, {0, 0, 1, 1}, 64},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes out(c.out_bytes, 0xEE);
    EXPECT_EQ(zv::cut_region(c.frame, c.region, SampleMap::Swap, out), -1);
    EXPECT_EQ(out, Bytes(c.out_bytes, 0xEE));
  }
}

}  // namespace
