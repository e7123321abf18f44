/*
 * Checks a byte ring buffer whose 32-bit in and out counters run freely and are reduced to an
 * offset only when the buffer is touched. Put advances in, while Get, Take and Empty advance out,
 * so the queued length is the difference of the two. Most tests run on one thread and set or read
 * the counters directly to reach the split at the buffer's end and the counter wrap. The last runs
 * a producer, a consumer and an emptying thread against one queue.
 */
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <numeric>
#include <thread>
#include <vector>

#include "transport/unlock_image_queue.h"

namespace {

// Consecutive values, so a byte that is lost, repeated or out of place shows up in a comparison.
std::vector<uint8_t> Bytes(uint8_t first, size_t n) {
  std::vector<uint8_t> v(n);
  std::iota(v.begin(), v.end(), first);
  return v;
}

TEST(UnlockImageQueue, InitializeRoundsUpToAPowerOfTwo) {
  struct Case {
    uint32_t asked, size;
    bool ok;
  };
  // A size just above 2^31 would round up to 2^32, which 32 bits cannot hold, so it is refused
  // like zero and leaves no buffer.
  for (const Case c : {Case{3000, 4096, true}, Case{4096, 4096, true}, Case{1, 1, true}, Case{0, 0, false},
                       Case{(1u << 31) + 1, 0, false}}) {
    UnlockImageQueue q;
    EXPECT_EQ(q.Initialize(c.asked), c.ok) << c.asked;
    EXPECT_EQ(q.size, c.size) << c.asked;
    EXPECT_EQ(q.buffer != nullptr, c.ok) << c.asked;
  }
}

// A queue of 16 bytes with 10 put across its end.
class UnlockImageQueueAcrossTheEnd : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(q.Initialize(16));
    // Equal counters mean empty at any value. Starting at 12 leaves 4 bytes before the end, so a
    // Put of 10 splits into 4 and 6.
    q.in = 12;
    q.out = 12;
    ASSERT_EQ(q.Put(src.data(), 10), 10u);
  }

  UnlockImageQueue q;
  const std::vector<uint8_t> src = Bytes(100, 10);
};

TEST_F(UnlockImageQueueAcrossTheEnd, PutSplitsIntoTwoPieces) {
  // The counter goes on to 12 + 10 = 22 and is not reduced to the offset 6.
  EXPECT_EQ(q.in.load(), 22u);
  EXPECT_EQ(std::vector<uint8_t>(q.buffer + 12, q.buffer + 16), Bytes(100, 4));
  EXPECT_EQ(std::vector<uint8_t>(q.buffer, q.buffer + 6), Bytes(104, 6));
  std::vector<uint8_t> dst(10);
  EXPECT_EQ(q.Get(dst.data(), 10), 10u);
  EXPECT_EQ(dst, src);
}

TEST_F(UnlockImageQueueAcrossTheEnd, TakeHandsOverTheBytesWhereTheyLieAndReleasesThemAfter) {
  // More than is queued: nothing handed over, nothing released.
  bool called = false;
  EXPECT_FALSE(q.Take(11, [&](const QueuedBytes&) { called = true; }));
  EXPECT_FALSE(called);
  EXPECT_EQ(q.out.load(), 12u);
  EXPECT_TRUE(q.Take(10, [&](const QueuedBytes& queued) {
    // Still held while read: the producer cannot write over it.
    EXPECT_EQ(q.GetFreeLen(), 6u);
    EXPECT_EQ(queued.first.data(), q.buffer + 12);
    EXPECT_EQ(queued.first.size(), 4u);
    EXPECT_EQ(queued.second.data(), q.buffer);
    EXPECT_EQ(queued.size(), 10u);
    // Copies from either piece, across the split, and none past the end.
    std::vector<uint8_t> dst(6, 0);
    // Offset 2 takes the last 2 bytes of the first piece and 4 of the second; offset 5 below
    // starts inside the second.
    EXPECT_TRUE(queued.copy(2, dst.data(), 6));
    EXPECT_EQ(dst, Bytes(102, 6));
    EXPECT_TRUE(queued.copy(5, dst.data(), 5));
    EXPECT_EQ(std::vector<uint8_t>(dst.begin(), dst.begin() + 5), Bytes(105, 5));
    EXPECT_FALSE(queued.copy(5, dst.data(), 6));
    // An offset past the end is refused even when no bytes are asked for.
    EXPECT_FALSE(queued.copy(11, dst.data(), 0));
  }));
  EXPECT_EQ(q.out.load(), 22u);
  EXPECT_EQ(q.GetDataLen(), 0u);
}

TEST(UnlockImageQueue, FullTakesNothingEmptyGivesNothingPartlyFullTakesWhatFits) {
  UnlockImageQueue q;
  ASSERT_TRUE(q.Initialize(16));
  const auto src = Bytes(0, 16);
  std::vector<uint8_t> dst(16);
  EXPECT_EQ(q.Get(dst.data(), 16), 0u);
  EXPECT_EQ(q.Put(src.data(), 10), 10u);
  EXPECT_EQ(q.Put(src.data(), 10), 6u);
  EXPECT_EQ(q.Put(src.data(), 1), 0u);
  EXPECT_EQ(q.GetDataLen(), 16u);
  EXPECT_EQ(q.GetFreeLen(), 0u);
  // Full is in 16 and out 0: both fall on offset 0, and only their difference tells it from empty.
  EXPECT_EQ(q.in.load(), 16u);
}

TEST(UnlockImageQueue, CountersWrapAt32BitsWithDataIntact) {
  UnlockImageQueue q;
  ASSERT_TRUE(q.Initialize(16));
  // Eight below 2^32, so the first Put of 12 carries in over to 4 while out is still high; the
  // unsigned difference stays 12.
  q.in = 0xFFFFFFF8u;
  q.out = 0xFFFFFFF8u;
  for (uint8_t round = 0; round < 4; ++round) {
    const auto src = Bytes(static_cast<uint8_t>(round * 16), 12);
    ASSERT_EQ(q.Put(src.data(), 12), 12u);
    EXPECT_EQ(q.GetDataLen(), 12u);
    std::vector<uint8_t> dst(12);
    ASSERT_EQ(q.Get(dst.data(), 12), 12u);
    EXPECT_EQ(dst, src) << int(round);
  }
  EXPECT_LT(q.in.load(), 0x100u);  // wrapped
}

TEST(UnlockImageQueue, FreedQueueTakesAndGivesNothing) {
  UnlockImageQueue never;
  const auto src = Bytes(0, 8);
  std::vector<uint8_t> dst(8);
  EXPECT_EQ(never.Put(src.data(), 8), 0u);
  EXPECT_EQ(never.Get(dst.data(), 8), 0u);

  UnlockImageQueue q;
  ASSERT_TRUE(q.Initialize(16));
  ASSERT_EQ(q.Put(src.data(), 8), 8u);
  q.Free();
  EXPECT_EQ(q.Put(src.data(), 8), 0u);
  EXPECT_EQ(q.Get(dst.data(), 8), 0u);
  // A freed queue reports no room, so a length check before Put also holds it off.
  EXPECT_EQ(q.GetFreeLen(), 0u);
}

TEST(UnlockImageQueue, EmptyMovesOnlyTheConsumerCounter) {
  UnlockImageQueue q;
  ASSERT_TRUE(q.Initialize(16));
  const auto src = Bytes(0, 8);
  ASSERT_EQ(q.Put(src.data(), 8), 8u);
  q.Empty();
  EXPECT_EQ(q.in.load(), 8u);
  EXPECT_EQ(q.out.load(), 8u);
  EXPECT_EQ(q.GetDataLen(), 0u);
}

// A producer of whole frames, a consumer of whole frames and a third thread that empties the
// queue over the first half of the frames: every frame taken is whole and never torn. The second
// half has no emptier, so the consumer takes frames however the threads are scheduled.
TEST(UnlockImageQueue, ConcurrentFramesStayWholeWhileAnotherThreadEmpties) {
  constexpr uint32_t kFrame = 96;
  constexpr int kFrames = 20000;
  UnlockImageQueue q;
  // The 384 bytes round up to 512, not a multiple of 96, so some frames lie across the end.
  ASSERT_TRUE(q.Initialize(4 * kFrame));
  std::atomic<bool> done{false};
  std::atomic<bool> emptying{true};
  std::thread producer([&] {
    std::array<uint8_t, kFrame> frame;
    for (int n = 0; n < kFrames; ++n) {
      if (n == kFrames / 2) emptying = false;
      // One value fills a frame, so bytes mixed from neighbouring frames differ.
      frame.fill(static_cast<uint8_t>(n));
      while (q.GetFreeLen() < kFrame) std::this_thread::yield();
      q.Put(frame.data(), kFrame);
    }
    done = true;
  });
  std::thread emptier([&] {
    while (emptying) {
      q.Empty();
      std::this_thread::yield();
    }
  });
  int taken = 0;
  std::array<uint8_t, kFrame> got;
  // done is set after the last Put and read before the length, so frames still queued at the end
  // are drained.
  while (!done || q.GetDataLen() >= kFrame) {
    if (q.GetDataLen() < kFrame) continue;
    const uint32_t n = q.Get(got.data(), kFrame);
    if (n == 0) continue;  // emptied in between
    ASSERT_EQ(n, kFrame);
    for (uint8_t b : got) ASSERT_EQ(b, got[0]);
    ++taken;
  }
  producer.join();
  emptier.join();
  EXPECT_GT(taken, 0);
}

}  // namespace
