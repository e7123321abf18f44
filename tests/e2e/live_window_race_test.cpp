// A window change on the application's thread while another thread reads live frames (run under
// the thread sanitizer), on a camera whose frame on the wire does not change with the window:
// MIMOSAC in stream mode sends every column of its sensor and the window's lines, and the host cuts
// the window's columns out. A frame sent before a change of the window's columns has the length of
// one sent after it, so only the drop of the frames from before the change keeps it from being cut
// with the new window.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "e2e/sequenced_api_rig.h"
#include "sim/series_framing.h"
#include "sim/stream_engine.h"
#include "support/log_capture.h"
#include "support/wait_until.h"
#include "zorvex.h"

namespace live_window_race {

using Clock = std::chrono::steady_clock;
using zv::test::wait_until;

// Two windows of one height and different widths and columns: the camera sends the same frame
// for both.
struct Window {
  uint32_t x, width;
};
constexpr uint32_t kLines = 64;
constexpr std::array<Window, 2> kWindows{{{0, 320}, {136, 448}}};
// Change c sets kWindows[c % 2]; change 0 is the window live view begins with. At least
// kChangesAtLeast changes, however slow the machine, and more while the span of real time lasts.
constexpr int kChangesAtLeast = 10;
constexpr int kChanges = 60;
constexpr auto kChangeSpan = std::chrono::seconds(3);
// A frame of the window just set, far above a frame's time on a loaded sanitizer build.
constexpr std::chrono::milliseconds kFrameBound{10000};
// With the clock at real time, the camera sends a few dozen frames a second.
constexpr double kExposureUs = 4000;
// The reader's restart on a changed output format, as the live frame's UpdateParameters logs it.
constexpr const char* kReaderRestart = "oldchipoutputsizex != chipoutputsizex";

class LiveWindowRace : public zv::test::SequencedApiRig {
 protected:
  zv::sim::StreamEngine& stream() const { return camera().usb3().stream(); }

  // The newest frame, of those the camera began before `next`, whose region at `w` the delivered
  // frame holds (so a frame whose pixels a later one repeats never counts as the older); none when
  // it holds no frame's.
  std::optional<uint64_t> FrameHeld(const Window& w, uint64_t next) const {
    const zv::test::SequencedModel& m = zv::test::sequenced_model(model_);
    const zv::sim::FrameFormat format = camera().usb3().format();
    const zv::sim::Framing framing = *zv::sim::SeriesFraming(product_id());
    for (uint64_t back = 1; back <= kFramesBack && back <= next; ++back)
      if (RegionMatches(format, framing, next - back, m.stream_left + w.x, m.stream_top, w.width, kLines,
                        frame_.data()))
        return next - back;
    return std::nullopt;
  }
};

// Every frame the reading thread gets has a window's size, holds that window of a frame the camera
// sent, and is a frame the camera began after the change that set that window: the frames from
// before it, whole and of the right length, are never cut with it.
TEST_F(LiveWindowRace, EveryLiveFrameIsOneTheCameraBeganAfterItsWindowWasSet) {
  ASSERT_NO_FATAL_FAILURE(Open("MIMOSAC"));
  set_scale(1);
  ASSERT_EQ(SetZORVEXStreamMode(handle_, 1), ZORVEX_SUCCESS);
  ASSERT_EQ(InitZORVEX(handle_), ZORVEX_SUCCESS);
  ASSERT_EQ(SetZORVEXBitsMode(handle_, 16), ZORVEX_SUCCESS);
  ASSERT_EQ(SetZORVEXParam(handle_, CONTROL_EXPOSETIME, kExposureUs), ZORVEX_SUCCESS);
  ASSERT_EQ(SetZORVEXResolution(handle_, kWindows[0].x, 0, kWindows[0].width, kLines), ZORVEX_SUCCESS);
  ASSERT_EQ(BeginZORVEXLive(handle_), ZORVEX_SUCCESS);
  ASSERT_EQ(NextLive(), ZORVEX_SUCCESS);
  const zv::sim::FrameFormat sent = camera().usb3().format();
  zv::test::LogCapture log(1, kReaderRestart);

  std::atomic<bool> stop{false};
  std::atomic<int> started{0}, done{0};
  // The camera's next frame number as each change began: the first frame that may be cut with its
  // window.
  std::array<std::atomic<uint64_t>, kChanges + 1> first_frame{};
  std::atomic<size_t> last_window{0};
  std::mutex fault_mutex;
  std::string fault;
  const auto report = [&](const std::string& text) {
    std::lock_guard lock(fault_mutex);
    if (fault.empty()) fault = text;
    stop = true;
  };

  std::thread reader([&] {
    uint32_t w = 0, h = 0, bpp = 0, channels = 0;
    while (!stop) {
      const int finished_before = done.load();
      if (GetZORVEXLiveFrame(handle_, &w, &h, &bpp, &channels, frame_.data()) != ZORVEX_SUCCESS) {
        std::this_thread::yield();
        continue;
      }
      const int begun_after = started.load();
      const uint64_t next = stream().next_frame_number();
      std::ostringstream what;
      what << "a " << w << " x " << h << " frame at " << bpp << " bits, read after change " << finished_before;
      const size_t shown = w == kWindows[0].width ? 0 : 1;
      if (w != kWindows[shown].width || h != kLines || bpp != 16) return report(what.str() + ": no window's");
      // The window the frame was cut with was set by the change that had ended before the call or
      // by one that began during it: the earliest of them that sets this window.
      const int change = finished_before + (static_cast<size_t>(finished_before) % 2 == shown ? 0 : 1);
      if (change > begun_after) return report(what.str() + ": no change set that window meanwhile");
      const std::optional<uint64_t> n = FrameHeld(kWindows[shown], next);
      if (!n) return report(what.str() + ": it holds no frame's pixels of that window");
      if (*n < first_frame[change]) {
        what << ": frame " << *n << ", begun before change " << change << " set its window (frames from "
             << first_frame[change] << " on)";
        return report(what.str());
      }
      last_window = shown;
    }
  });

  const auto until = Clock::now() + kChangeSpan;
  for (int c = 1; c <= kChanges && !stop && (c <= kChangesAtLeast || Clock::now() < until); ++c) {
    const Window& window = kWindows[c % 2];
    first_frame[c] = stream().next_frame_number();
    started = c;
    const uint32_t ret = SetZORVEXResolution(handle_, window.x, 0, window.width, kLines);
    done = c;
    if (ret != ZORVEX_SUCCESS) {
      report("change " + std::to_string(c) + " refused");
      break;
    }
    // A frame of this window before the next change: the frames held are dropped when a frame's
    // output is not the last frame's, and a change there and back between two frames changes none.
    if (!wait_until([&] { return stop || last_window == static_cast<size_t>(c % 2); }, kFrameBound)) {
      report("no frame of the window of change " + std::to_string(c));
      break;
    }
    // The next change lands 0, 1 or 2 frames after that one, while the reader waits for a frame
    // or holds one.
    const uint64_t seen = stream().next_frame_number();
    if (!wait_until([&] { return stop || stream().next_frame_number() >= seen + c % 3; }, kFrameBound)) {
      report("the camera stopped sending frames");
      break;
    }
  }
  stop = true;
  reader.join();
  EXPECT_EQ(fault, "");
  // Every frame had one length: nothing but the drop after a change kept an earlier frame out.
  EXPECT_FALSE(log.seen()) << "the reader restarted for a new frame length";
  EXPECT_EQ(camera().usb3().format().width, sent.width);
  EXPECT_EQ(camera().usb3().format().height, sent.height);
  EXPECT_EQ(StopZORVEXLive(handle_), ZORVEX_SUCCESS);
}

}  // namespace live_window_race
