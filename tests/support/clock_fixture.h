// The one test clock fixture: a test may speed up the library clock (Sleep, timeGetTime, every
// timeout, the simulator), and the scale it found is put back when the test ends, so that no
// later test in the process inherits a shortened wait.
#pragma once

#include <gtest/gtest.h>

#include "platform/clock.h"

namespace zv::test {

// For the life of the object the library clock runs at `scale`; the scale before is restored.
class ScopedTimeScale {
 public:
  explicit ScopedTimeScale(double scale) : previous_(platform::time_scale()) { platform::set_time_scale(scale); }
  ~ScopedTimeScale() { platform::set_time_scale(previous_); }
  ScopedTimeScale(const ScopedTimeScale&) = delete;
  ScopedTimeScale& operator=(const ScopedTimeScale&) = delete;

 private:
  double previous_;
};

// A test whose clock runs at real time unless it sets a scale; restored at the end.
class ClockTest : public ::testing::Test {
 protected:
  void set_scale(double scale) { platform::set_time_scale(scale); }
  void TearDown() override { platform::set_time_scale(previous_); }

 private:
  double previous_ = platform::time_scale();
};

}  // namespace zv::test
