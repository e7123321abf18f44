// The AR-type sensors' start-up programs as played: the writes and pauses in order.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "cameras/usb2/sensor_programs.h"

namespace {

namespace u2 = zv::usb2;

// Writes and pauses are kept in separate lists, so pause_at is what preserves their order relative
// to each other: an entry of n means that n writes had gone out when the pause came.
struct ArPlayed {
  std::vector<std::pair<uint16_t, uint16_t>> writes;
  std::vector<uint16_t> pauses;
  // The position in `writes` before which each pause came.
  std::vector<size_t> pause_at;
  int32_t result = 0;
};

// Plays a program into a recording instead of a sensor. Since the write callback answers 1, 2, 3
// and so on, the result tells which write's answer the player handed back.
ArPlayed ar_play(std::span<const u2::SensorStep> program) {
  ArPlayed p;
  int32_t next_result = 0;
  p.result = u2::play_sensor_program(
      program,
      [&](uint16_t reg, uint16_t value) {
        p.writes.emplace_back(reg, value);
        return ++next_result;  // each write answers its own number
      },
      [&](uint16_t ms) {
        p.pauses.push_back(ms);
        p.pause_at.push_back(p.writes.size());
      });
  return p;
}

TEST(ArPrograms, EgretWritesNineRegisters) {
  const ArPlayed p = ar_play(u2::egret_init_program());
  const std::vector<std::pair<uint16_t, uint16_t>> want = {
      {0x302A, 14},   {0x302C, 1},      {0x302E, 3},   {0x3030, 65},    {0x3082, 0x29},
      {0x30B0, 0x1330}, {0x305E, 255}, {0x3012, 32}, {0x3064, 0x1802},
  };
  EXPECT_EQ(p.writes, want);
  EXPECT_TRUE(p.pauses.empty());
  EXPECT_EQ(p.result, 9);  // the last write's result
}

TEST(ArPrograms, MartinWrites54RegistersWithTwoPauses) {
  const ArPlayed p = ar_play(u2::martin_c_init_program());
  ASSERT_EQ(p.writes.size(), 54u);
  EXPECT_EQ(p.pauses, (std::vector<uint16_t>{20, 20}));
  // After 0x1A and after the first colour-register block.
  EXPECT_EQ(p.pause_at, (std::vector<size_t>{1, 47}));
  EXPECT_EQ(p.writes.front(), (std::pair<uint16_t, uint16_t>{0x001A, 0x0026}));
  EXPECT_EQ(p.writes[46], (std::pair<uint16_t, uint16_t>{0x3058, 0x103B}));
  EXPECT_EQ(p.writes[47], (std::pair<uint16_t, uint16_t>{0x305A, 0x101F}));
  EXPECT_EQ(p.writes.back(), (std::pair<uint16_t, uint16_t>{0x3015, 0x0000}));
  // 0x01D5 is 469, the full-window line length that the window chooser also gives for MARTIN_C.
  EXPECT_EQ(p.writes[50], (std::pair<uint16_t, uint16_t>{0x300C, 0x01D5}));
  // Register 0 is not a target of this program, so a write to it would reveal a step that was left
  // empty.
  for (const auto& [reg, value] : p.writes) EXPECT_NE(reg, 0) << "an unfilled step";
}

TEST(ArPrograms, LarkLoadsAll276SequencerWordsTheUnknownOnesAsZero) {
  const ArPlayed p = ar_play(u2::lark_init_program());
  // 301 writes: reset, the sequencer start, its 276 words, the twenty settings and 0x30BA.
  EXPECT_EQ(p.pauses, (std::vector<uint16_t>{100, 200}));
  // The layout the indices below rely on: three reset writes at 0 to 2, the sequencer start at 3,
  // its words at 4 to 279, the settings at 280 to 299 and the last write at 300. A step added or
  // dropped anywhere shifts all that follow.
  ASSERT_EQ(p.writes.size(), 3u + 1u + u2::kLarkSequencerWords + 20u + 1u);
  // The first pause separates the reset from the sequencer start, the second comes right before
  // the final write.
  EXPECT_EQ(p.pause_at, (std::vector<size_t>{3, 300}));
  const std::vector<std::pair<uint16_t, uint16_t>> reset = {{0x30D4, 0xE00F}, {0x301A, 0x0001}, {0x301A, 0x10D8},
                                                            {0x3088, 0x8000}};
  EXPECT_EQ(std::vector(p.writes.begin(), p.writes.begin() + 4), reset);
  // The expected words start as zeros and just the 8 at the head and the 9 at the tail are filled
  // in, so the loop demands 0 for the 259 between them.
  std::vector<uint16_t> words(u2::kLarkSequencerWords, 0);
  const std::vector<uint16_t> head = {0x0025, 0x5050, 0x2D26, 0x0828, 0x0D17, 0x0926, 0x0028, 0x0526};
  const std::vector<uint16_t> tail = {0x2004, 0x1400, 0x5022, 0x0314, 0x0020, 0x0314, 0x0050, 0x2C2C, 0x2C2C};
  std::copy(head.begin(), head.end(), words.begin());  // words 1-8
  std::copy(tail.begin(), tail.end(), words.end() - static_cast<std::ptrdiff_t>(tail.size()));  // words 268-276
  for (size_t word = 0; word < u2::kLarkSequencerWords; ++word) {
    // All words go to the same register, so their order is the sole thing that tells them apart; a
    // swapped or missing word shows up here by its index.
    EXPECT_EQ(p.writes[4 + word].first, 0x3086) << word;
    EXPECT_EQ(p.writes[4 + word].second, words[word]) << word;
  }
  EXPECT_EQ(p.writes[280], (std::pair<uint16_t, uint16_t>{0x309E, 0x018A}));
  EXPECT_EQ(p.writes[283], (std::pair<uint16_t, uint16_t>{0x301E, 0x00C8}));
  EXPECT_EQ(p.writes[299], (std::pair<uint16_t, uint16_t>{0x30E8, 0x8050}));
  EXPECT_EQ(p.writes.back(), (std::pair<uint16_t, uint16_t>{0x30BA, 0x000A}));
  EXPECT_EQ(p.result, 301);
}

TEST(ArPrograms, AProgramWithoutWritesAnswersZero) {
  // Without a write there is no answer to pass on, and the result must be a defined 0 while the
  // pauses are still played in order.
  const u2::SensorStep only_pauses[] = {u2::pause_step(5), u2::pause_step(7)};
  const ArPlayed p = ar_play(only_pauses);
  EXPECT_EQ(p.result, 0);
  EXPECT_TRUE(p.writes.empty());
  EXPECT_EQ(p.pauses, (std::vector<uint16_t>{5, 7}));
}

}  // namespace
