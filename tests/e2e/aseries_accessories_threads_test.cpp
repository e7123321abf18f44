// The A-series accessories beside the camera's other work on another thread: the shutter and the
// wheel while exposures are taken and read, the humidity while the host cooler steps.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "e2e/ccd_rig.h"
#include "support/wait_until.h"
#include "zorvex.h"

namespace {

class AseriesAccessoryThreads : public zv::test::CcdCamera {};

TEST_F(AseriesAccessoryThreads, ShutterAndWheelCallsRunBesideExposuresAndReads) {
  ASSERT_NO_FATAL_FAILURE(Open("TEAKA"));
  ASSERT_NO_FATAL_FAILURE(Window(1, 0, 0, 64, 32));
  ASSERT_EQ(SetZORVEXParam(handle_, CONTROL_EXPOSETIME, 1000), ZORVEX_SUCCESS);
  std::atomic<bool> done{false};
  std::atomic<int> failures{0};
  // The shutter on a thread of its own: the wheel's transfers would order it behind the exposure's.
  std::thread shutter([&] {
    for (uint8_t i = 0; !done.load(); ++i)
      if (ControlZORVEXShutter(handle_, i & 1) != ZORVEX_SUCCESS) ++failures;
  });
  std::thread wheel([&] {
    for (uint8_t i = 0; !done.load(); ++i) {
      char order[] = {static_cast<char>('0' + i % 7), '\0'};
      char status[8] = {};
      if (SendOrder2ZORVEXCFW(handle_, order, 1) != ZORVEX_SUCCESS) ++failures;
      if (GetZORVEXCFWStatus(handle_, status) != ZORVEX_SUCCESS) ++failures;
    }
  });
  for (int frame = 0; frame < 3; ++frame) {
    EXPECT_EQ(ExpZORVEXSingleFrame(handle_), ZORVEX_READ_DIRECTLY);
    auto read = ReadInBackground(64 * 32 * 2);
    ASSERT_TRUE(zv::test::ends_in_time(read));
    EXPECT_EQ(read.get().result, ZORVEX_SUCCESS) << "frame " << frame;
  }
  done = true;
  shutter.join();
  wheel.join();
  EXPECT_EQ(failures.load(), 0);
}

TEST_F(AseriesAccessoryThreads, HumidityIsReadWhileTheHostCoolerSteps) {
  ASSERT_NO_FATAL_FAILURE(Open("COREGYPSUM"));
  model().set_humidity(40000);
  std::atomic<bool> done{false};
  std::thread reader([&] {
    double humidity = 0;
    while (!done.load()) {
      EXPECT_EQ(GetZORVEXHumidity(handle_, &humidity), ZORVEX_SUCCESS);
      EXPECT_TRUE(humidity == 0.0 || humidity == 40.0) << humidity;
    }
  });
  // Every second step reads the status block with the humidity.
  for (int step = 0; step < 8; ++step) EXPECT_EQ(ControlZORVEXTemp(handle_, -10), ZORVEX_SUCCESS);
  done = true;
  reader.join();
  double humidity = 0;
  ASSERT_EQ(GetZORVEXHumidity(handle_, &humidity), ZORVEX_SUCCESS);
  EXPECT_EQ(humidity, 40.0);
}

}  // namespace
