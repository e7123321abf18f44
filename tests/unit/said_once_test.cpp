// The line a setter says once for the value asked (the exposure setters' "shortened" and "cut"
// lines): each value in turn, whether it needs the line, and whether the line is said.
#include <gtest/gtest.h>

#include <cstdint>

#include "camera/said_once.h"

namespace {

struct Ask {
  const char* what;
  bool needed;
  double asked;
  bool said;
};

TEST(SaidOnce, SaysEachValueOnceUntilAnotherIsAsked) {
  constexpr Ask kAsks[] = {
      {"a value held in full", false, 1000, false},
      {"a value held shorter", true, 5e9, true},
      {"the same again (a stream start sends it)", true, 5e9, false},
      {"another value held shorter", true, 6e9, true},
      {"the first one again", true, 5e9, true},
      {"a value held in full between", false, 1000, false},
      {"the first one after it", true, 5e9, true},
  };
  zv::SaidOnce<double> once;
  for (const Ask& a : kAsks) EXPECT_EQ(once.say_if(a.needed, a.asked), a.said) << a.what;
}

// A caller that asks only with values that need the line: those between that need none (a
// begin's flush exposures) do not make the same value new.
TEST(SaidOnce, ValuesThatNeedNoLineBetweenLeaveItSaid) {
  zv::SaidOnce<uint32_t> once;
  EXPECT_TRUE(once.say(70000));
  EXPECT_FALSE(once.say(70000));
  EXPECT_TRUE(once.say(69000));
  EXPECT_TRUE(once.say(70000));
}

}  // namespace
