// EGRET and MARTIN_C with more than one thread at them (run under the thread sanitizer): MARTIN_C's
// reader restarted by single exposures after window changes, cancelled and begun in quick
// succession beside a reading thread; EGRET's exposures while the line length reads 0.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "e2e/usb2_rig.h"
#include "support/wait_until.h"
#include "zorvex.h"

namespace {

using zv::test::wait_until;

// A thread that reads live frames until it is stopped, counting those that came.
class ArLiveReader {
 public:
  explicit ArLiveReader(uint64_t handle)
      : thread_([this, handle] {
          std::vector<uint8_t> buffer(GetZORVEXMemLength(handle));
          uint32_t w = 0, h = 0, bpp = 0, ch = 0;
          while (!done_)
            if (GetZORVEXLiveFrame(handle, &w, &h, &bpp, &ch, buffer.data()) == ZORVEX_SUCCESS) ++frames_;
        }) {}
  ~ArLiveReader() { stop(); }
  void stop() {
    done_ = true;
    if (thread_.joinable()) thread_.join();
  }
  int frames() const { return frames_.load(); }

 private:
  std::atomic<bool> done_{false};
  std::atomic<int> frames_{0};
  std::thread thread_;
};

class Usb2ArThreads : public zv::test::Usb2Camera {};

TEST_F(Usb2ArThreads, MartinRestartsCancelsAndBeginsBesideAReader) {
  Open("MARTIN_C", 25);
  ASSERT_EQ(SetZORVEXResolution(handle_, 0, 0, 320, 240), ZORVEX_SUCCESS);
  ArLiveReader reader(handle_);
  for (uint32_t i = 0; i < 10; ++i) {
    ExpZORVEXSingleFrame(handle_);
    CancelZORVEXExposing(handle_);
    BeginZORVEXLive(handle_);
    // A new window: the next single exposure starts the reader again at its size.
    const uint32_t width = i % 2 == 0 ? 640 : 320, height = i % 2 == 0 ? 480 : 240;
    ASSERT_EQ(SetZORVEXResolution(handle_, 8, 8, width, height), ZORVEX_SUCCESS);
    ExpZORVEXSingleFrame(handle_);
    if (i % 3 == 2) wait_until([&, seen = reader.frames()] { return reader.frames() > seen; });
    CancelZORVEXExposingAndReadout(handle_);
  }
  reader.stop();
  EXPECT_GT(reader.frames(), 0) << "live frames came between the changes";
  // The camera still delivers a whole single frame of the last window.
  const auto f = Single();
  ASSERT_EQ(f.result, ZORVEX_SUCCESS);
  EXPECT_EQ(f.w, 320u);
  EXPECT_EQ(f.h, 240u);
  EXPECT_EQ(model().window().width, 320u);
}

TEST_F(Usb2ArThreads, EgretWithALineLengthReadingZeroTimesEveryExposureInTheFirmware) {
  Open("EGRET", 25);
  model().answer_reads(0x300C, 0);
  ASSERT_EQ(SetZORVEXResolution(handle_, 0, 0, 640, 480), ZORVEX_SUCCESS);
  ASSERT_EQ(BeginZORVEXLive(handle_), ZORVEX_SUCCESS);
  ArLiveReader reader(handle_);
  for (const double us : {20000.0, 1000.0, 0.0, 3e6, 50000.0}) {
    ASSERT_EQ(SetZORVEXParam(handle_, CONTROL_EXPOSETIME, us), ZORVEX_SUCCESS);
    ASSERT_FALSE(model().timer_requests().empty());
    EXPECT_EQ(model().timer_requests().back().ms, static_cast<uint32_t>(us / 1000)) << us;
  }
  EXPECT_TRUE(wait_until([&] { return reader.frames() >= 2; }));
  reader.stop();
  EXPECT_EQ(StopZORVEXLive(handle_), ZORVEX_SUCCESS);
}

}  // namespace
