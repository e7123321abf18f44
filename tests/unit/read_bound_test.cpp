// The bound a frame read's caller gives the camera's waits, and the frame that is on its way when
// it passes.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <utility>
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
  EXPECT_EQ(bound.postponed(), 65535u) << "the caller learns its frame comes later";
  set_scale(1000);  // the waits below in milliseconds
  bound.limit(1000);
  EXPECT_EQ(bound.postponed(), 0u) << "each attempt's bound starts unpostponed";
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
    int64_t silences;  // real time after the first look, in silences
    int64_t ms;        // and milliseconds
    int64_t count;
    bool passed;  // the bound has passed: the look asks whether the frame is on its way
    bool on_its_way;
  };
  struct Case {
    const char* name;
    std::vector<Look> looks;
  };
  const Case cases[] = {
      {"nothing assembled: nothing on its way", {{0, 0, 0, true, false}, {0, 10, -1, true, false}}},
      {"growing", {{0, 0, 100, true, true}, {0, 400, 200, true, true}, {1, 399, 200, true, true}}},
      {"silent for a transfer's time", {{0, 0, 100, true, true}, {1, -1, 100, true, true}, {1, 0, 100, true, false}}},
      {"the assembly starts over: one more look takes that frame, the next one is not waited for",
       {{0, 0, 100, true, true}, {0, 10, 0, true, true}, {0, 20, 500, true, false}, {0, 30, 600, true, false}}},
      {"silent since before the bound passed: the silence counts from the last growth",
       {{0, 0, 100, false, false}, {0, 10, 300, false, false}, {1, 9, 300, true, true}, {1, 10, 300, true, false}}},
      {"an assembly that ended and started over before the bound passed is waited for",
       {{0, 0, 300, false, false}, {0, 10, 0, false, false}, {0, 20, 100, true, true}, {0, 30, 200, true, true}}},
  };
  const auto start = zv::platform::RealClock::now();
  // On a sped-up clock the silence is never less than a second of real time: the reader's thread
  // is given that long.
  const std::pair<double, int64_t> scales[] = {{1.0, FrameArrival::kSilenceMs}, {1000.0, 1000}};
  for (const auto& [scale, silence_ms] : scales) {
    set_scale(scale);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(scale));
      FrameArrival arrival;
      for (const Look& look : c.looks) {
        const auto at = start + std::chrono::milliseconds(look.silences * silence_ms + look.ms);
        if (!look.passed) {
          arrival.note(at, look.count);
          continue;
        }
        EXPECT_EQ(arrival.on_its_way(at, look.count), look.on_its_way)
            << look.silences << " silences and " << look.ms << " ms";
      }
    }
  }
}

}  // namespace
