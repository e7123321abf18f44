// The waits of the sequenced cameras against another thread, through the exports: a cancel or a
// close during HEMLOCK's DDR flush after a window change ends it at once, and a cancel during
// BAOBAB's DDR read ends the read with an error, each well inside the wait's own bound.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <string>

#include "platform/clock.h"
#include "sdk/device_table.h"
#include "sdk/library_lifecycle.h"
#include "sim/ddr_memory.h"
#include "sim/sensor_identities.h"
#include "sim/sequenced_camera.h"
#include "support/clock_fixture.h"
#include "support/frame_buffer.h"
#include "support/log_capture.h"
#include "support/scan_rig.h"
#include "support/wait_until.h"
#include "zorvex.h"

namespace {

using namespace std::chrono_literals;

// The flush waits give up 10 s after their exposure, the DDR read a minute after its own (library
// time, which the sanitizers slow as they slow the threads): a wait ended by the other thread
// ends far sooner.
constexpr auto kWellInsideTheBound =
    std::chrono::duration_cast<std::chrono::milliseconds>(5s * zv::platform::kSanitizerSlowdown);

class SequencedWaitThreads : public zv::test::ClockTest {
 protected:
  void Open(const char* model) {
    for (uint32_t i = 0; i < kDeviceRecords; ++i) ResetCyDev(i);
    device_ = rig_.plug(zv::sim::make_sensor_camera(model));
    model_ = dynamic_cast<zv::sim::SequencedCamera*>(device_->model());
    ASSERT_NE(model_, nullptr);
    handle_ = zv::test::open_only_camera(ScanZORVEXInside);
    ASSERT_NE(handle_, 0u);
  }
  // From here on no capture ever reaches the DDR.
  void NeverFill() {
    model_->usb3().ddr().set_layout({.head_ends_packet = true, .frames_after_us = int64_t{3600} * 1000000});
  }
  void TearDown() override {
    if (handle_ != 0) CloseZORVEX(handle_);
    ClockTest::TearDown();
  }
  size_t level_reads() const {
    size_t n = 0;
    for (const zv::sim::TraceEntry& e : device_->trace().entries()) n += e.is_request(0xBC) ? 1 : 0;
    return n;
  }
  // Runs `call` on another thread and waits until it polls the DDR level.
  template <class Call>
  std::future<uint32_t> start_waiting(Call call) {
    const size_t before = level_reads();
    auto result = std::async(std::launch::async, call);
    EXPECT_TRUE(zv::test::wait_until([&] { return level_reads() > before + 1; }));
    return result;
  }

  zv::test::ScanRig rig_;
  std::shared_ptr<zv::sim::SimDevice> device_;
  zv::sim::SequencedCamera* model_ = nullptr;
  uint64_t handle_ = 0;
};

TEST_F(SequencedWaitThreads, ACancelEndsHemlocksFlushAtOnce) {
  Open("HEMLOCKC");
  NeverFill();
  ASSERT_EQ(SetZORVEXResolution(handle_, 0, 0, 1024, 512), ZORVEX_SUCCESS);
  auto exposure = start_waiting([this] { return ExpZORVEXSingleFrame(handle_); });
  const auto cancelled = std::chrono::steady_clock::now();
  EXPECT_EQ(CancelZORVEXExposing(handle_), ZORVEX_SUCCESS);
  ASSERT_EQ(exposure.wait_for(kWellInsideTheBound * 3), std::future_status::ready);
  EXPECT_LT(std::chrono::steady_clock::now() - cancelled, kWellInsideTheBound);
  exposure.get();
}

TEST_F(SequencedWaitThreads, ACloseEndsHemlocksFlushAtOnce) {
  Open("HEMLOCKC");
  NeverFill();
  ASSERT_EQ(SetZORVEXResolution(handle_, 0, 0, 1024, 512), ZORVEX_SUCCESS);
  auto exposure = start_waiting([this] { return ExpZORVEXSingleFrame(handle_); });
  const auto closed = std::chrono::steady_clock::now();
  EXPECT_EQ(CloseZORVEX(handle_), ZORVEX_SUCCESS);
  handle_ = 0;
  ASSERT_EQ(exposure.wait_for(kWellInsideTheBound * 3), std::future_status::ready);
  EXPECT_LT(std::chrono::steady_clock::now() - closed, kWellInsideTheBound);
  exposure.get();
}

TEST_F(SequencedWaitThreads, AnUnplugEndsHemlocksFlush) {
  Open("HEMLOCKC");
  NeverFill();
  ASSERT_EQ(SetZORVEXResolution(handle_, 0, 0, 1024, 512), ZORVEX_SUCCESS);
  auto exposure = start_waiting([this] { return ExpZORVEXSingleFrame(handle_); });
  const auto pulled = std::chrono::steady_clock::now();
  device_->unplug();
  ASSERT_EQ(exposure.wait_for(kWellInsideTheBound * 3), std::future_status::ready);
  EXPECT_LT(std::chrono::steady_clock::now() - pulled, kWellInsideTheBound);
  exposure.get();
}

// A level that changes at every reading never settles: the flush gives up on its bound.
TEST_F(SequencedWaitThreads, ALevelThatNeverSettlesEndsHemlocksFlushOnItsBound) {
  set_scale(20);  // 0.1 s + 10 s and 0.6 s + 10 s of library time: about a second
  Open("HEMLOCKC");
  model_->usb3().ddr().set_layout({.head_ends_packet = true, .level_step_per_read = 1});
  ASSERT_EQ(SetZORVEXResolution(handle_, 0, 0, 1024, 512), ZORVEX_SUCCESS);
  zv::test::LogCapture log;
  ASSERT_EQ(ExpZORVEXSingleFrame(handle_), ZORVEX_SUCCESS);
  const std::vector<std::string> lines = log.lines();
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& l) { return l.find("gave up after") != std::string::npos; }),
            2);
}

TEST_F(SequencedWaitThreads, ACancelDuringBaobabsDdrReadIsAnError) {
  Open("BAOBABC");
  // One frame first: the window change of the start-up is flushed with it.
  ASSERT_EQ(SetZORVEXResolution(handle_, 0, 0, 1024, 512), ZORVEX_SUCCESS);
  zv::test::FrameBuffer frame(GetZORVEXMemLength(handle_));
  uint32_t w = 0, h = 0, bpp = 0, channels = 0;
  ASSERT_EQ(ExpZORVEXSingleFrame(handle_), ZORVEX_SUCCESS);
  ASSERT_EQ(GetZORVEXSingleFrame(handle_, &w, &h, &bpp, &channels, frame.data()), ZORVEX_SUCCESS);
  NeverFill();
  ASSERT_EQ(ExpZORVEXSingleFrame(handle_), ZORVEX_SUCCESS);
  auto read = start_waiting([&] {
    return GetZORVEXSingleFrame(handle_, &w, &h, &bpp, &channels, frame.data());
  });
  const auto cancelled = std::chrono::steady_clock::now();
  EXPECT_EQ(CancelZORVEXExposing(handle_), ZORVEX_SUCCESS);
  ASSERT_EQ(read.wait_for(kWellInsideTheBound * 3), std::future_status::ready);
  EXPECT_LT(std::chrono::steady_clock::now() - cancelled, kWellInsideTheBound);
  EXPECT_EQ(read.get(), ZORVEX_ERROR);
}

}  // namespace
