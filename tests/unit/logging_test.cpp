/*
 * Drives the logging calls and the time-stamp call from outside and checks what reaches a
 * LogCapture, which stands where the debugger output would be read. The level, the message switch
 * and the time source are process-wide settings, so a test that changes one sets it again before
 * it ends. The long-message test depends on that, since it logs at level 4 without setting the
 * level itself.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "support/log_capture.h"
#include "zorvex.h"

namespace {

using zv::test::LogCapture;

struct LevelCase {
  uint8_t log_level;
  uint8_t messages_on;
  uint32_t message_level;
  bool emitted;
};

TEST(Logging, LevelAndSwitchDecideWhatReachesTheDebugger) {
  // A message passes when the switch is on and its level is not above the log level: 2 passes at
  // 3, 4 does not.
  const LevelCase cases[] = {
      {4, 1, 4, true}, {3, 1, 4, false}, {3, 1, 2, true}, {2, 1, 2, true},
      {1, 1, 2, false}, {0, 1, 0, true}, {4, 0, 4, false}, {4, 0, 2, false},
  };
  for (const auto& c : cases) {
    LogCapture capture;
    SetZORVEXLogLevel(c.log_level);
    EnableZORVEXMessage(c.messages_on);
    OutputDebugPrintf(c.message_level, "ZORVEX|LOGGER|test|%d", 7);
    EXPECT_EQ(capture.contains("ZORVEX|LOGGER|test|7"), c.emitted)
        << "logLevel " << int(c.log_level) << " on " << int(c.messages_on) << " level " << c.message_level;
  }
  SetZORVEXLogLevel(4);
  EnableZORVEXMessage(1);
}

TEST(Logging, AddsNothingAndCutsLongMessagesAt4095Characters) {
  LogCapture capture;
  OutputDebugPrintf(4, "%s", "plain");
  const std::string long_text(5000, 'x');
  OutputDebugPrintf(4, "%s", long_text.c_str());
  EnableZORVEXLogFile(1);  // remembered only
  OutputDebugPrintf(4, "after");
  const auto lines = capture.lines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "plain");
  EXPECT_EQ(lines[1], std::string(4095, 'x'));
  EXPECT_EQ(lines[2], "after");
}

TEST(Logging, TimeStampFormatsTheInjectedUtcTime) {
  zv::platform::set_system_time_source([] {
    SYSTEMTIME t{};
    t.wYear = 2024, t.wMonth = 3, t.wDay = 5, t.wHour = 7, t.wMinute = 8, t.wSecond = 9, t.wMilliseconds = 45;
    return t;
  });
  EXPECT_STREQ(GetTimeStamp(), "2024-03-05T07:08:09.045");
  zv::platform::set_system_time_source(nullptr);
}

TEST(Logging, TimeStampBuffersAreOwnedByEachThread) {
  const char* mine = GetTimeStamp();
  const char* theirs = nullptr;
  // The join comes first, so theirs is set before the comparison; it is compared as an address and
  // not read, because its thread has ended.
  std::thread([&] { theirs = GetTimeStamp(); }).join();
  EXPECT_NE(mine, theirs);
  EXPECT_EQ(std::string(mine).size(), 23u);
}

}  // namespace
