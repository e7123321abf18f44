// The record of what a camera was told: a request that repeats it is no change, and the generation
// moves exactly when it changes, so a live read can tell frames made before any change.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

#include "camera/told_record.h"
#include "camera/window.h"

namespace {

using zv::FocusStrip;
using zv::FrameOutput;
using zv::SensorRows;
using zv::ToldRecord;
using zv::WindowKey;

constexpr WindowKey kHere{.request = {0, 0, 320, 240}, .bits = 16, .stream = true};
constexpr WindowKey kThere{.request = {64, 0, 320, 240}, .bits = 16, .stream = true};

TEST(ToldRecord, TheGenerationMovesExactlyWhenWhatWasToldChanges) {
  ToldRecord told;
  told.tell_window(kHere);
  const uint64_t start = told.generation();
  EXPECT_TRUE(told.repeats_window(kHere));
  EXPECT_FALSE(told.repeats_window(kThere)) << "a move at the same size is another window";

  told.tell_window(kHere);
  told.tell_depth(16);
  const uint64_t depth_told = told.generation();
  told.tell_depth(16);
  told.tell_rows(SensorRows{kHere, 260, 0});
  const uint64_t rows_told = told.generation();
  told.tell_rows(SensorRows{kHere, 260, 0});
  EXPECT_EQ(depth_told, start + 1) << "the same window again, then a depth";
  EXPECT_EQ(rows_told, depth_told + 1) << "the same depth again, then rows";
  EXPECT_EQ(told.generation(), rows_told) << "the same rows again";

  // Away and back: the record is as before, but two changes were made.
  told.tell_window(kThere);
  told.tell_window(kHere);
  EXPECT_EQ(told.generation(), rows_told + 2);

  // A failed request leaves the value unknown.
  told.tell_depth(std::nullopt);
  EXPECT_FALSE(told.repeats_depth(16));
}

TEST(ToldRecord, AStripIsAWindowOfItsOwnThatOnlyTheSameStripRepeats) {
  ToldRecord told;
  told.tell_window(kHere);
  const FocusStrip strip{.cut = {0, 156, 728, 200}};
  told.tell_focus_strip(strip);
  const uint64_t strip_told = told.generation();
  told.tell_focus_strip(strip);
  EXPECT_EQ(told.generation(), strip_told) << "the same strip again";
  EXPECT_FALSE(told.repeats_window(kHere)) << "the window before the strip is a change back";
  told.tell_focus_strip({.cut = {0, 300, 728, 200}});
  EXPECT_EQ(told.generation(), strip_told + 1) << "a strip about another centre";
  told.tell_window(kHere);
  EXPECT_EQ(told.generation(), strip_told + 2);
  EXPECT_TRUE(told.repeats_window(kHere));

  // A strip whose place the camera holds in settings of its own: every one is a change.
  told.tell_unkeyed_strip();
  told.tell_unkeyed_strip();
  EXPECT_EQ(told.generation(), strip_told + 4);
  EXPECT_FALSE(told.repeats_window(kHere));
}

TEST(ToldRecord, FramesAreBehindAfterAnyChangeSinceTheyWereDropped) {
  ToldRecord told;
  const FrameOutput small{.width = 320, .height = 240, .wire_bits = 16, .bits = 16, .region = {0, 0, 320, 240}};
  FrameOutput narrow = small;
  narrow.region.width = 160;

  told.tell_window(kHere);
  told.frames_from_now();
  told.note_output(small);
  EXPECT_FALSE(told.frames_behind()) << "the reader was set up after the window: the first output is its frames'";
  told.note_output(small);
  EXPECT_FALSE(told.frames_behind()) << "the same output";

  told.note_output(narrow);
  EXPECT_TRUE(told.frames_behind()) << "a cut of another region";
  told.frames_dropped();
  EXPECT_FALSE(told.frames_behind());

  told.tell_window(kThere);
  EXPECT_TRUE(told.frames_behind()) << "a move";
  told.frames_dropped();

  told.forget();
  EXPECT_TRUE(told.frames_behind()) << "the camera's state unknown";
  EXPECT_FALSE(told.repeats_window(kThere));
}

}  // namespace
