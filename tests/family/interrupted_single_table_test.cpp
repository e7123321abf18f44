// A long single exposure that the application interrupts, on every class that takes single frames:
// through the exports against the class's simulated camera, on a fast clock. One thread waits in
// GetZORVEXSingleFrame for a single of ten minutes; another, some seconds of camera time into the
// exposure, steps in. Per class, one case, in the order an application meets them:
//  - it closes the camera and opens it again at once, as an application that starts over does:
//    the read ends, with ZORVEX_ERROR (no frame came), whether or not the opening came first;
//    OpenZORVEX and InitZORVEX do not wait for the exposure the camera was taking, and a 2 s
//    single then delivers a frame the camera sent after its begin;
//  - it cancels the exposure: the read ends;
//  - the camera is pulled while the application finds cameras itself (no hot-plug thread): the
//    read ends with ZORVEX_ERROR;
//  - the camera is pulled while the library's hot-plug thread runs: the same.
// A read ends within a transfer's time of camera time after the step, and a margin of real time
// for a loaded machine: when it ended is taken by the reading thread as the call returns.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <iostream>
#include <string>

#include "family/class_table_case.h"
#include "family/simulated_models.h"
#include "family/single_frame_camera.h"
#include "platform/clock.h"
#include "support/exported_camera.h"
#include "support/wait_until.h"
#include "support/waiting_read.h"
#include "zorvex.h"

namespace interrupted_single {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using zv::test::Detection;
using zv::test::SingleFrameCamera;
using zv::test::WaitingRead;

constexpr double kLongExposureUs = 600e6;
constexpr double kShortExposureUs = 2e6;
// The other thread steps in this long (camera time) after the begin, once the read waits. Past
// half the exposure the step could meet the frame: the case then fails, as the machine was too
// slow for it.
constexpr double kStepInUs = 10e6;
constexpr double kLatestStepShare = 0.5;
// The clock runs no faster than this (and no faster than the class's frames allow): half the
// exposure is ten seconds of real time, which a loaded machine's threads take to start and step
// in, and the rest of the exposure, which a read that is not ended waits for, lies well beyond
// the bounds below.
constexpr double kMostScale = 30;
// A read that must end ends within this much camera time after the step: the library's longest
// bound of one transfer (a single's wait for the stream port's ring, kZUsbSingleWaitMs; a pipe
// transfer is bounded at 5 s). InitZORVEX after a close takes its own programming time, no
// exposure.
constexpr double kTransferMs = 10000;
constexpr double kInitialiseMs = 10000;
// Past that camera time, real time for a loaded machine (stretched as every bound of the tests
// is): four test processes a core, each step's threads waiting for a core, and a camera of the
// largest sensors reopened (its buffers allocated and cleared anew). A read that waits for the
// exposure's end or its give-up comes minutes of camera time later: the rest of the exposure is
// 590 s, twenty seconds of real time at the fastest clock.
constexpr milliseconds kLoadedMachine{8000};
// A single after a change waits for its exposure and the frames the change spoils (three at most,
// as the long-single table allows), then a whole frame's move through a loaded machine.
constexpr int kFramesSpoiltAtMost = 3;

std::chrono::duration<double> CameraSeconds(int64_t us) { return std::chrono::duration<double>(us / 1e6); }

// Real time within which a step's effect must show: `camera_ms` of camera time and the margin.
Clock::duration WithinCameraMs(double camera_ms) {
  return zv::platform::real_duration_of_ms(camera_ms) + zv::test::scaled_bound(kLoadedMachine);
}

// The camera as the application holds it, and the one step it takes into each long single.
class Application {
 public:
  Application(std::string name, const zv::test::SimulatedModel& model) : name_(std::move(name)), camera_(model) {}

  bool open(Detection detection) { return camera_.open(detection) && camera_.set_up_for_singles(); }
  void close() { camera_.close(); }
  uint64_t handle() const { return camera_.handle(); }
  SingleFrameCamera& camera() { return camera_; }

  // The exposure, as far as the camera offers it, and the clock as fast as its singles allow and
  // kMostScale at most; what was set.
  double set_exposure(double us) {
    const double offered = zv::test::offered_exposure(handle(), us);
    camera_.pace_clock(offered);
    zv::platform::set_time_scale(std::min(kMostScale, zv::platform::time_scale()));
    if (offered < us)
      std::cout << name_ << ": exposure " << us / 1e6 << " s asked, " << offered / 1e6 << " s offered\n";
    EXPECT_EQ(SetZORVEXParam(handle(), CONTROL_EXPOSETIME, offered), ZORVEX_SUCCESS);
    exposure_us_ = offered;
    return offered;
  }

  // A long single waited in another thread, `step` taken into its exposure: the read ends within
  // a transfer's time; `frame_refused`: with ZORVEX_ERROR. `after_step` runs at once after the
  // step, while the read may still wait.
  template <typename Step, typename AfterStep>
  void interrupt(const char* what, Step step, bool frame_refused, AfterStep after_step) {
    SCOPED_TRACE(what);
    set_exposure(kLongExposureUs);
    const uint32_t begin = ExpZORVEXSingleFrame(handle());
    EXPECT_TRUE(begin == ZORVEX_SUCCESS || begin == ZORVEX_READ_DIRECTLY) << "the begin refuses: " << begin;
    if (begin != ZORVEX_SUCCESS && begin != ZORVEX_READ_DIRECTLY) return;
    // The exposure runs from the begin's return at the latest (a camera lays its frame out first).
    const int64_t begun = zv::platform::now_us();
    WaitingRead read(handle(), camera_.buffer().size());
    EXPECT_TRUE(read.waits()) << "the read does not wait for the exposure";
    zv::platform::sleep_ms((begun + kStepInUs - zv::platform::now_us()) / 1000);
    const int64_t stepped = zv::platform::now_us();
    const auto stepped_real = Clock::now();
    EXPECT_LT(stepped - begun, kLatestStepShare * exposure_us_)
        << "the test thread came too late to step in: " << CameraSeconds(stepped - begun).count()
        << " s after the begin";
    EXPECT_FALSE(read.ended()) << "the read ended before the step";
    step();
    after_step();
    const WaitingRead::End end = read.end();
    std::cout << name_ << ": " << what << ": the read ended " << CameraSeconds(end.at_us - stepped).count()
              << " s after the step with " << static_cast<int32_t>(end.result) << "\n";
    EXPECT_LE(end.at_real - stepped_real, WithinCameraMs(kTransferMs))
        << "the read went on " << CameraSeconds(end.at_us - stepped).count() << " s (camera time, "
        << std::chrono::duration<double>(end.at_real - stepped_real).count() << " s real) after the step, to "
        << CameraSeconds(end.at_us - begun).count() << " s after the begin of a " << exposure_us_ / 1e6
        << " s exposure";
    if (frame_refused) {
      EXPECT_EQ(end.result, ZORVEX_ERROR) << "a frame after the step";
    }
  }
  template <typename Step>
  void interrupt(const char* what, Step step, bool frame_refused) {
    interrupt(what, step, frame_refused, [] {});
  }

  // Opened again and set up for singles at once: the exposure the camera took at its close is
  // not waited for.
  void reopen_at_once() {
    SCOPED_TRACE("opened again after the close");
    const int64_t began = zv::platform::now_us();
    const auto began_real = Clock::now();
    const bool opened = camera_.reopen() && camera_.set_up_for_singles();
    EXPECT_TRUE(opened) << "the camera does not open and initialise again";
    EXPECT_LE(Clock::now() - began_real, WithinCameraMs(kInitialiseMs))
        << "OpenZORVEX and InitZORVEX took " << CameraSeconds(zv::platform::now_us() - began).count()
        << " s (camera time)";
  }

  // A short single that delivers its frame, sent after its begin.
  void expect_short_single() {
    SCOPED_TRACE("a 2 s single");
    const double exposure_us = set_exposure(kShortExposureUs);
    const int64_t begun = zv::platform::now_us();
    const auto begun_real = Clock::now();
    const uint32_t begin = ExpZORVEXSingleFrame(handle());
    EXPECT_TRUE(begin == ZORVEX_SUCCESS || begin == ZORVEX_READ_DIRECTLY) << begin;
    zv::test::FrameShape shape;
    const uint32_t result = camera_.read_single(shape);
    const auto took_real = Clock::now() - begun_real;
    EXPECT_EQ(result, ZORVEX_SUCCESS) << "no frame: the read ended "
                                      << CameraSeconds(zv::platform::now_us() - begun).count() << " s after the begin";
    if (result != ZORVEX_SUCCESS) return;
    camera_.expect_frame(shape, begun);
    std::cout << name_ << ": a 2 s single: the frame came " << CameraSeconds(zv::platform::now_us() - begun).count()
              << " s after the begin (" << std::chrono::duration<double>(took_real).count() << " s real)\n";
    const double exposures_ms = (1 + kFramesSpoiltAtMost) * exposure_us / 1000;
    EXPECT_LE(took_real, zv::platform::real_duration_of_ms(exposures_ms) + zv::test::loaded_frame_move(shape.bytes()))
        << "the frame came " << CameraSeconds(zv::platform::now_us() - begun).count() << " s after the begin";
  }

 private:
  const std::string name_;
  SingleFrameCamera camera_;
  double exposure_us_ = 0;
};

class InterruptedSingle : public zv::test::ClassTableCase {};

TEST_P(InterruptedSingle, CloseCancelAndPullEndTheRead) {
  {
    Application app(GetParam(), model());
    ASSERT_TRUE(app.open(Detection::Manual)) << GetParam() << " did not open";
    const uint64_t handle = app.handle();
    app.interrupt(
        "a close", [&] { CloseZORVEX(handle); }, true, [&] { app.reopen_at_once(); });
    app.expect_short_single();
    app.interrupt(
        "a cancel", [&] { CancelZORVEXExposing(app.handle()); }, false);
    app.interrupt(
        "a pull, detection manual", [&] { app.camera().device().unplug(); }, true);
    app.close();
  }
  Application app(GetParam(), model());
  ASSERT_TRUE(app.open(Detection::Automatic)) << GetParam() << " was not found by the library's start";
  app.interrupt(
      "a pull, detection automatic", [&] { app.camera().device().unplug(); }, true);
  app.close();
}

INSTANTIATE_TEST_SUITE_P(Classes, InterruptedSingle, ::testing::ValuesIn(zv::test::frame_class_names()),
                         [](const auto& info) { return info.param; });

}  // namespace interrupted_single
