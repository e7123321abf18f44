// When a single read gives up on a camera that stops sending, on every class that takes single
// frames: through the exports against the class's simulated camera, on a fast clock. Per class,
// one case, for an exposure of 2 s and then of 300 s, each on a camera opened afresh: a single of
// that exposure delivers its frame; then the camera sends nothing more on its bulk pipes, where
// every family's frames come (transfers waiting already get nothing either; it still takes what the
// host sends and answers control requests and status reads, as a camera whose readout hangs); then
// a single of the same exposure. Its read gives up with ZORVEX_ERROR 60 s after its frame could
// have come: the begin, an exposure for its own frame and for each frame the library counts it let
// pass or a change spoilt, and 60 s.
//  - No sooner than the begin, its exposure and 60 s, on the library clock, from the begin's call:
//    the library's waits run on that clock, and a loaded machine only makes them end later.
//  - No later than the whole rule from the begin's return (when the library notes the begin; for a
//    camera that exposes only when the frame is asked for, from the end of the exposure it was
//    last asked for where that is later), the longest
//    bound of one transfer of the library (which the read may be in at its give-up) and the real
//    time a loaded machine's threads take to pass the give-up on. That real time is seconds of
//    camera time only on a slow clock: the silent single waits on a fast clock, and on a slow one
//    from shortly before its give-up where the test thread comes in time to slow it (where it does
//    not, the bound takes the loaded machine's time on the fast clock).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <iostream>
#include <string>

#include "camera/zorbase.h"
#include "family/class_table_case.h"
#include "family/simulated_models.h"
#include "family/single_frame_camera.h"
#include "platform/clock.h"
#include "sdk/device_table.h"
#include "sim/sim_device.h"
#include "sim/trace.h"
#include "support/exported_camera.h"
#include "support/wait_until.h"
#include "support/waiting_read.h"
#include "zorvex.h"

namespace single_give_up {

using std::chrono::milliseconds;
using zv::test::SingleFrameCamera;

constexpr double kExposuresUs[] = {2e6, 300e6};
// The read gives up this long after the frame it waits for could have come.
constexpr double kGiveUpMs = 60000;
// A read past its give-up finishes the one transfer it is in: the library's longest bound of one
// transfer is a single's wait for the stream port's ring (kZUsbSingleWaitMs, 10 s; a pipe
// transfer is bounded at 5 s).
constexpr double kTransferMs = 10000;
// And the real time a loaded machine's threads take to pass the give-up on to the caller
// (stretched as every bound of the tests is).
constexpr milliseconds kLoadedMachine{500};
// The silent single waits on the fast clock (300 s of it in 1.5 s), and from this much camera time
// before its give-up (as the frames counted so far make it due) on the slow one, where the loaded
// machine's real time is seconds of camera time (two seconds of real time more); this much
// before, so that the test thread may come 100 ms late to slow it.
constexpr double kFastScale = 200;
constexpr double kSlowScale = 10;
constexpr double kSlowLeadMs = 20000;

std::chrono::duration<double> CameraSeconds(int64_t us) { return std::chrono::duration<double>(us / 1e6); }

// Camera time of `real` on the clock as it runs now.
double CameraUsOf(std::chrono::steady_clock::duration real) {
  const double real_us_per_camera_ms =
      std::chrono::duration<double, std::micro>(zv::platform::real_duration_of_ms(1)).count();
  return std::chrono::duration<double, std::micro>(real).count() / real_us_per_camera_ms * 1000;
}

// The camera sends no more frame data. Where the library's stream reader runs, this returns once
// a transfer of the reader waits on the silence: the host serves its transfers one after another,
// so it has been told of the camera's last one, and what the camera sent before the begin reached
// the host before the begin too.
void SilenceFrames(zv::sim::SimDevice& device, uint64_t handle) {
  for (const zv::usb::EndpointInfo& e : device.endpoints())
    if (e.is_in() && e.type == zv::usb::EndpointType::Bulk) device.set_silent(e.address, true);
  if (!cydev[ZORVEX_handle2index(handle)].port.thread_running()) return;
  EXPECT_TRUE(zv::test::wait_until([&] { return device.bulk_data_waits(); }))
      << "the stream reader does not wait on the silent camera";
}

// What the library counts of the frames a single waits for besides its own: the frame ends its
// stream port let pass and the frames a change spoilt.
class FramesWaited {
 public:
  explicit FramesWaited(uint64_t handle) {
    const CyDev& d = cydev[ZORVEX_handle2index(handle)];
    let_pass_ = d.port.frame_ends_let_pass();
    spoilt_ = d.camera->badframenum.load();
  }
  // Frames let pass since `before`, and the frames spoilt now.
  uint64_t since(const FramesWaited& before) const { return let_pass_ - before.let_pass_ + spoilt_; }

 private:
  uint64_t let_pass_ = 0;
  uint64_t spoilt_ = 0;
};

// How much later than `due` (library clock, µs) the frame can come where the camera exposes only
// when the frame is asked for: the end of the last exposure it was asked for.
double ExposureAskedAfter(const zv::sim::SimDevice& device, const zv::test::SimulatedModel& row, double due) {
  if (!row.exposure_request) return 0;
  double comes = due;
  for (const zv::sim::TraceEntry& e : device.trace().entries())
    if (e.is_request(*row.exposure_request)) comes = std::max(comes, e.time_us + e.setup.value * 1000.0);
  return comes - due;
}

class SingleGiveUp : public zv::test::ClassTableCase {};

TEST_P(SingleGiveUp, SixtySecondsAfterTheFrameCouldCome) {
  const std::string& name = GetParam();
  for (const double asked_us : kExposuresUs) {
    SCOPED_TRACE("exposure " + std::to_string(asked_us / 1e6) + " s");
    // A camera of its own for each exposure: one that went silent and sends again may be in the
    // middle of a frame, which a reader of its stream waits out.
    SingleFrameCamera camera(model());
    ASSERT_TRUE(camera.open() && camera.set_up_for_singles()) << name << " did not open";
    const double exposure_us = zv::test::offered_exposure(camera.handle(), asked_us);
    if (exposure_us < asked_us)
      std::cout << name << ": exposure " << asked_us / 1e6 << " s asked, " << exposure_us / 1e6 << " s offered\n";
    EXPECT_EQ(SetZORVEXParam(camera.handle(), CONTROL_EXPOSETIME, exposure_us), ZORVEX_SUCCESS);
    camera.pace_clock(exposure_us);
    {
      SCOPED_TRACE("the single before the camera stops sending");
      const int64_t begun = zv::platform::now_us();
      EXPECT_NE(ExpZORVEXSingleFrame(camera.handle()), ZORVEX_ERROR);
      zv::test::FrameShape frame;
      ASSERT_EQ(camera.read_single(frame), ZORVEX_SUCCESS)
          << "no frame: the read ended " << CameraSeconds(zv::platform::now_us() - begun).count()
          << " s after the begin";
      camera.expect_frame(frame, begun);
    }
    SilenceFrames(camera.device(), camera.handle());
    zv::platform::set_time_scale(kFastScale);
    const FramesWaited before(camera.handle());
    const int64_t begun = zv::platform::now_us();
    const uint32_t begin = ExpZORVEXSingleFrame(camera.handle());
    const int64_t noted = zv::platform::now_us();
    EXPECT_TRUE(begin == ZORVEX_SUCCESS || begin == ZORVEX_READ_DIRECTLY) << "the begin refuses: " << begin;
    const double earliest_us = exposure_us + kGiveUpMs * 1000;
    int64_t slow_from = 0;
    zv::test::WaitingRead::End end;
    {
      zv::test::WaitingRead read(camera.handle(), camera.buffer().size());
      // On the fast clock until shortly before the give-up the frames counted so far make due: a
      // frame the library counts meanwhile moves it.
      for (;;) {
        const uint64_t counted = 1 + FramesWaited(camera.handle()).since(before);
        const double slow_at = noted + counted * exposure_us + kGiveUpMs * 1000 - kSlowLeadMs * 1000;
        if (zv::platform::now_us() >= slow_at) break;
        zv::platform::sleep_ms((slow_at - zv::platform::now_us()) / 1000);
      }
      zv::platform::set_time_scale(kSlowScale);
      slow_from = zv::platform::now_us();
      end = read.end();
    }
    // The frames the read may wait for: its own, and those the library counted it let pass or a
    // change spoilt (none where nothing changed and nothing came, which the earliest give-up takes).
    const uint64_t frames = 1 + FramesWaited(camera.handle()).since(before);
    const double rule_us = frames * exposure_us + kGiveUpMs * 1000;
    // A camera that exposes when the frame is asked for sends it that exposure after its request.
    const double asked_later_us = ExposureAskedAfter(camera.device(), model(), noted + frames * exposure_us);
    const int64_t took = end.at_us - begun;
    std::cout << name << ": exposure " << exposure_us / 1e6
              << " s, the camera silent: " << static_cast<int32_t>(end.result) << " after "
              << CameraSeconds(took).count() << " s (the begin " << CameraSeconds(noted - begun).count() << " s, "
              << frames << " frames waited for)\n";
    EXPECT_EQ(end.result, ZORVEX_ERROR) << "a frame from a camera that sent "
                                        << camera.exported().bytes_sent_since(begun) << " bytes since the begin";
    EXPECT_GE(took, earliest_us) << "gave up " << CameraSeconds(took).count() << " s after the begin";
    // The loaded machine's time at the clock's speed at the earliest give-up: the slow one, unless
    // the test thread came too late to slow it.
    const bool slow_at_give_up = slow_from <= noted + rule_us;
    if (!slow_at_give_up) std::cout << name << ": the clock slowed only after the give-up was due\n";
    const double loaded_us =
        CameraUsOf(zv::test::scaled_bound(kLoadedMachine)) * (slow_at_give_up ? 1.0 : kFastScale / kSlowScale);
    EXPECT_LE(end.at_us, noted + rule_us + asked_later_us + kTransferMs * 1000 + loaded_us)
        << "gave up " << CameraSeconds(took).count() << " s after the begin, "
        << CameraSeconds(end.at_us - noted - static_cast<int64_t>(rule_us)).count() << " s past " << rule_us / 1e6
        << " s from the begin's return";
    camera.close();
  }
}

INSTANTIATE_TEST_SUITE_P(Classes, SingleGiveUp, ::testing::ValuesIn(zv::test::frame_class_names()),
                         [](const auto& info) { return info.param; });

}  // namespace single_give_up
