// Registration of the application's callback and SendZORVEXMessage.
#include <gtest/gtest.h>

#include "sdk/callbacks.h"
#include "zorvex.h"

namespace {

// Checks the process-wide callback: which registrations are accepted, how the mode is stored, and
// that a message's four arguments and the callback's answer pass through unchanged. Answer records
// its arguments in g_args for the test to read. The steps form one test because each relies on the
// registration left by the one before.
uint64_t g_args[4];

uint32_t Answer(uint64_t handle, uint32_t event, uint64_t param, uint64_t data) {
  g_args[0] = handle;
  g_args[1] = event;
  g_args[2] = param;
  g_args[3] = data;
  return 77;
}

uint32_t Other(uint64_t, uint32_t, uint64_t, uint64_t) { return 5; }

TEST(Callbacks, RegistrationModesAndMessages) {
  // Holds only while nothing in the process has registered a callback yet.
  EXPECT_EQ(SendZORVEXMessage(1, 2, 3, 4), ZORVEX_ERROR);
  EXPECT_EQ(SetZORVEXCallBack(nullptr, 1), ZORVEX_ERROR);
  EXPECT_EQ(callbackFunc.load(), nullptr);

  EXPECT_EQ(SetZORVEXCallBack(Answer, 0), ZORVEX_SUCCESS);
  // Mode 0 is stored as 2, which counts as off, yet messages still reach the callback.
  EXPECT_EQ(callbackMode, 2u);
  EXPECT_FALSE(zv::CallbackModeOn());
  // Both halves of the 64-bit values are nonzero, so a cut to 32 bits would show.
  EXPECT_EQ(SendZORVEXMessage(0x1122334455667788ull, 9501, 0xAABBCCDDEEFF0011ull, 8), 77u);
  EXPECT_EQ(g_args[0], 0x1122334455667788ull);
  EXPECT_EQ(g_args[1], 9501u);
  EXPECT_EQ(g_args[2], 0xAABBCCDDEEFF0011ull);
  EXPECT_EQ(g_args[3], 8u);

  EXPECT_EQ(SetZORVEXCallBack(Answer, 1), ZORVEX_SUCCESS);
  EXPECT_TRUE(zv::CallbackModeOn());
  // A registered callback stays: null is refused and changes nothing.
  EXPECT_EQ(SetZORVEXCallBack(nullptr, 0), ZORVEX_ERROR);
  EXPECT_TRUE(zv::CallbackModeOn());
  EXPECT_EQ(SetZORVEXCallBack(Other, 2), ZORVEX_SUCCESS);
  EXPECT_FALSE(zv::CallbackModeOn());
  EXPECT_EQ(SendZORVEXMessage(0, 0, 0, 0), 5u);
}

}  // namespace
