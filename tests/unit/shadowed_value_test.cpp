// The dirty-field helper: what changed since the last commit.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "camera/shadowed_value.h"

namespace {

using zv::Shadowed;

// Walks one dirty field through its cycle: set() stores the wanted value, changed() compares it
// with the last committed one, commit() returns the wanted value and makes it the reference, and
// invalidate() forces a resend.
TEST(ShadowedValue, TheFirstValueIsAlwaysSentThenOnlyChanges) {
  Shadowed<uint32_t> vmax;
  vmax.set(0xFFFFFFFFu - 1);
  EXPECT_TRUE(vmax.changed());
  EXPECT_EQ(vmax.commit(), 0xFFFFFFFEu);
  EXPECT_FALSE(vmax.changed());
  // The same number again, so setting a value does not by itself mark the field dirty.
  vmax.set(0xFFFFFFFEu);
  EXPECT_FALSE(vmax.changed());
  vmax.set(1249);
  EXPECT_TRUE(vmax.changed());
  vmax.commit();
  vmax.invalidate();
  EXPECT_TRUE(vmax.changed());

  // A start value no wanted value takes: zero and every ordinary value differ from it.
  EXPECT_TRUE(Shadowed<uint16_t>(0).changed());
  EXPECT_TRUE(Shadowed<int32_t>(-1).changed());
  EXPECT_TRUE(Shadowed<double>(0.0).changed());
  EXPECT_EQ(Shadowed<uint16_t>::unset(), 0xFFFF);
  EXPECT_TRUE(std::isnan(Shadowed<double>::unset()));
}

TEST(ShadowedValue, ValuesStartedEqualSendNothingUntilSet) {
  Shadowed<uint32_t> long_exposure_lines(0, 0);
  EXPECT_FALSE(long_exposure_lines.changed());
  long_exposure_lines.set(0xFFFFF);
  EXPECT_TRUE(long_exposure_lines.changed());
}

TEST(ShadowedValue, ANanCommittedOnceIsNotSentAgain) {
  Shadowed<double> gain(NAN);
  // NaN is also the unset marker for double, so this start counts as unchanged; a bare != would
  // report it changed forever.
  EXPECT_FALSE(gain.changed());
  gain.set(30.0);
  EXPECT_TRUE(gain.changed());
  gain.commit();
  gain.set(NAN);
  EXPECT_TRUE(gain.changed());
  gain.commit();
  EXPECT_FALSE(gain.changed());
  static_assert(!Shadowed<int>(3, 3).changed());
}

}  // namespace
