// A thread retrying live frames back to back on a DOGWOOD that sends nothing, as the callback live
// worker does: the frame read takes the camera's settings lock only for its snapshot, so the
// exposure setter on the application's thread waits at most one frame.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "e2e/dogwood_rig.h"
#include "sim/faults.h"
#include "support/frame_buffer.h"
#include "support/wait_until.h"
#include "zorvex.h"

namespace {

class DogwoodSetterWait : public zv::test::DogwoodCamera {};

TEST_F(DogwoodSetterWait, ExposureSetterIsNotHeldOffByARetryingReader) {
  ASSERT_NO_FATAL_FAILURE(Open("DOGWOODC", 50));
  ASSERT_EQ(SetZORVEXStreamMode(handle_, 1), ZORVEX_SUCCESS);
  ASSERT_EQ(SetZORVEXBitsMode(handle_, 16), ZORVEX_SUCCESS);
  ASSERT_EQ(BeginZORVEXLive(handle_), ZORVEX_SUCCESS);
  // Nothing comes off the stream endpoint from now on.
  device_->add_fault(zv::sim::PipeFault{.kind = zv::sim::FaultKind::Fail, .endpoint = 0x81, .count = 100000000});

  std::atomic<bool> done{false};
  std::atomic<int> attempts{0};
  std::thread reader([&, bytes = size_t{GetZORVEXMemLength(handle_)}] {
    zv::test::FrameBuffer frame(bytes);
    uint32_t w = 0, h = 0, bpp = 0, channels = 0;
    while (!done) {
      GetZORVEXLiveFrame(handle_, &w, &h, &bpp, &channels, frame.data());
      ++attempts;
    }
  });
  ASSERT_TRUE(zv::test::wait_until([&] { return attempts >= 3; }, std::chrono::seconds(30)));

  // Far above a frame's pipeline on a loaded machine, far below a setter starved for good.
  constexpr auto kBound = std::chrono::seconds(5);
  for (int i = 0; i < 20; ++i) {
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(SetZORVEXParam(handle_, CONTROL_EXPOSETIME, 20000.0 + i), ZORVEX_SUCCESS);
    EXPECT_LT(std::chrono::steady_clock::now() - start, kBound) << i;
  }
  done = true;
  reader.join();
  EXPECT_EQ(StopZORVEXLive(handle_), ZORVEX_SUCCESS);
}

}  // namespace
