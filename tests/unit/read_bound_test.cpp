// The bound a frame read's caller gives the camera's waits, and the frame that is on its way when
// it passes.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "camera/read_bound.h"
#include "platform/clock.h"
#include "support/clock_fixture.h"

namespace {

using zv::FrameArrival;
using zv::ReadBound;

class ReadBoundTest : public zv::test::ClockTest {};

TEST_F(ReadBoundTest, CapsAWaitToWhatIsLeftAndPostponesForAnExposureBegunWithTheRead) {
  ReadBound bound;
  EXPECT_EQ(bound.cap(3600000), 3600000u) << "no bound set: the wait's own";
  bound.limit(60000);
  EXPECT_LE(bound.cap(3600000), 60000u);
  EXPECT_GT(bound.cap(3600000), 50000u);
  EXPECT_EQ(bound.cap(100), 100u) << "a shorter wait keeps its own bound";
  bound.postpone(65535);
  EXPECT_GT(bound.cap(3600000), 120000u);
  set_scale(1000);  // the waits below in milliseconds
  bound.limit(1000);
  zv::platform::sleep_ms(1000);
  EXPECT_TRUE(bound.passed());
  EXPECT_EQ(bound.cap(5000), 0u);
  bound.postpone(600000);
  EXPECT_FALSE(bound.passed()) << "postponed from now, not from the bound that passed";
  bound.lift();
  EXPECT_EQ(bound.cap(5000), 5000u);
  bound.limit(0);
  EXPECT_TRUE(bound.passed()) << "no time left: nothing to wait for";
}

TEST_F(ReadBoundTest, AFrameOnItsWayIsWaitedForOnlyWhileItGrows) {
  struct Look {
    int64_t ms;  // after the first look, real time
    int64_t count;
    bool on_its_way;
  };
  struct Case {
    const char* name;
    std::vector<Look> looks;
  };
  constexpr int64_t kSilence = FrameArrival::kSilenceMs;
  const Case cases[] = {
      {"nothing assembled: nothing on its way", {{0, 0, false}, {10, -1, false}}},
      {"growing", {{0, 100, true}, {4000, 200, true}, {4000 + kSilence - 1, 200, true}}},
      {"silent for a transfer's time", {{0, 100, true}, {kSilence - 1, 100, true}, {kSilence, 100, false}}},
      {"the assembly starts over: one more look takes that frame, the next one is not waited for",
       {{0, 100, true}, {10, 0, true}, {20, 500, false}, {30, 600, false}}},
  };
  const auto start = zv::platform::RealClock::now();
  for (const double scale : {1.0, 1000.0}) {
    // A sped-up clock does not shorten the silence: the reader's thread is given as long.
    set_scale(scale);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(scale));
      FrameArrival arrival;
      for (const Look& look : c.looks)
        EXPECT_EQ(arrival.on_its_way(start + std::chrono::milliseconds(look.ms), look.count), look.on_its_way)
            << look.ms;
    }
  }
}

}  // namespace
