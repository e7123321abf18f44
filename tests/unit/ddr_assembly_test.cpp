// Head alignment of a DDR frame read over small hand-made packets.
#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "camera/ddr_assembly.h"

namespace {

using Bytes = std::vector<uint8_t>;
const Bytes kHead{0xEE, 0x11, 0xDD, 0x22};

Bytes run(uint8_t first, size_t n) {
  Bytes b(n);
  std::iota(b.begin(), b.end(), first);
  return b;
}

Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

TEST(DdrAssembly, APacketEndingInTheHeadRestartsTheFrameAndIsNotCopied) {
  Bytes buffer(32, 0xAA);
  zv::DdrAssembly a(buffer, 16, zv::kHeadAlwaysClears, "TEST");
  a.add_packet(run(1, 6));
  a.add_packet(cat({run(0x40, 4), kHead}));  // 8 bytes ending in the head
  EXPECT_TRUE(a.head_found());
  EXPECT_EQ(a.start_position(), 6 + 8 - 1);
  EXPECT_EQ(a.position(), 0u);
  // The frame's bytes were cleared, what lies past them was not.
  EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 16), Bytes(16, 0));
  EXPECT_EQ(buffer[16], 0xAA);
  a.add_packet(run(100, 5));
  a.append(run(105, 3));
  EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 8), run(100, 8));
  EXPECT_EQ(a.filled(), 8u);
}

TEST(DdrAssembly, ShortPacketsAreDropped) {
  Bytes buffer(8, 0);
  zv::DdrAssembly a(buffer, 8, zv::kHeadAlwaysClears, "TEST");
  a.add_packet(run(1, 3));
  EXPECT_EQ(a.position(), 0u);
}

TEST(DdrAssembly, ALateHeadKeepsTheBufferWithFrameEnd) {
  for (const bool frame_end : {false, true}) {
    Bytes buffer(16, 0x55);
    zv::DdrAssembly a(buffer, 16, frame_end ? zv::kFrameEndStart : zv::kHeadAlwaysClears, "TEST");
    a.append(Bytes(zv::kFrameEndStart, 0));  // counted; dropped past the buffer
    EXPECT_GT(a.dropped(), 0u);
    std::fill(buffer.begin(), buffer.end(), 0x55);
    a.add_packet(kHead);
    EXPECT_EQ(a.start_position(), static_cast<int64_t>(zv::kFrameEndStart + 3));
    EXPECT_EQ(buffer[0], frame_end ? 0x55 : 0) << frame_end;
  }
}

TEST(DdrAssembly, CopiesStopAtTheBufferEnd) {
  Bytes storage(20, 0x77);
  std::span<uint8_t> buffer(storage.data(), 16);
  zv::DdrAssembly a(buffer, 1000, zv::kHeadAlwaysClears, "TEST");  // a frame larger than the buffer clears only the buffer
  a.add_packet(cat({run(0, 6), kHead}));
  a.add_packet(run(1, 10));
  a.add_packet(run(11, 10));
  EXPECT_EQ(a.position(), 20u);
  EXPECT_EQ(a.filled(), 16u);
  EXPECT_EQ(a.dropped(), 4u);
  EXPECT_EQ(Bytes(storage.begin(), storage.begin() + 16), run(1, 16));
  EXPECT_EQ(Bytes(storage.begin() + 16, storage.end()), Bytes(4, 0x77));
}

// A camera whose buffer was never allocated: every packet is counted and dropped.
TEST(DdrAssembly, AnEmptyBufferTakesNothing) {
  zv::DdrAssembly a({}, 100, zv::kHeadAlwaysClears, "TEST");
  a.add_packet(cat({run(0, 4), kHead}));
  a.add_packet(run(1, 10));
  a.search_heads();
  EXPECT_EQ(a.filled(), 0u);
  EXPECT_EQ(a.dropped(), 10u);
}

TEST(DdrAssembly, TheGlobalSearchMovesTheDataAfterEachHeadItMeets) {
  Bytes buffer(64, 0);
  zv::DdrAssembly a(buffer, 64, zv::kHeadAlwaysClears, "TEST");
  // A head inside the first packet, a second one further on in the moved data.
  a.add_packet(cat({run(1, 3), kHead, run(10, 5)}));
  a.add_packet(cat({run(20, 6), kHead, run(40, 4), Bytes{9}}));
  EXPECT_FALSE(a.head_found());
  a.search_heads();
  EXPECT_TRUE(a.head_found());
  EXPECT_EQ(a.filled(), 5u);
  EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 5), cat({run(40, 4), Bytes{9}}));
}

TEST(DdrAssembly, TheSearchSkipsFewerThanFourBytesAndAFrameWithoutHead) {
  for (size_t n : {0u, 1u, 3u, 4u, 12u}) {
    Bytes buffer(16, 0);
    zv::DdrAssembly a(buffer, 16, zv::kHeadAlwaysClears, "TEST");
    a.append(run(1, n));
    a.search_heads();
    EXPECT_FALSE(a.head_found()) << n;
    EXPECT_EQ(a.filled(), n) << n;
    EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + static_cast<ptrdiff_t>(n)), run(1, n)) << n;
  }
}

// A header is dropped only from a frame longer than it: nothing gathered moves nothing.
TEST(DdrAssembly, AHeaderIsDroppedOnlyWhenMoreWasGathered) {
  for (const size_t gathered : {size_t{0}, size_t{20}, size_t{32}, size_t{40}}) {
    Bytes buffer(64, 0xAA);
    zv::DdrAssembly a(buffer, 64, zv::kHeadAlwaysClears, "TEST");
    a.append(run(1, gathered));
    a.drop_front(32);
    const size_t kept = gathered > 32 ? gathered - 32 : gathered;
    EXPECT_EQ(a.position(), kept) << gathered;
    EXPECT_EQ(buffer[0], gathered == 0 ? 0xAA : gathered > 32 ? 33 : 1) << gathered;
  }
}

}  // namespace
