// The sequences of calls every imaging application runs, on every class that delivers frames,
// through the exports and against the class's simulated camera: window and depth changes during
// live view and between single frames, single frames beside live view, cancels, focus strips,
// bin changes, mode switches, the same settings set again during live view and a pull. The rows run
// one after another on one opened camera, as an application calls them. After each step that
// changes the frame, the next frame
//  - arrives within a few frame times plus a margin (never the exports' own budget),
//  - has the size, depth and channels reported with it, with nothing written past it and middle
//    rows that hold pixels,
//  - comes from an exposure begun after the step: the camera has sent it since the step, all but
//    the one transfer that may be on its way at the step; after a change of window, depth or bins
//    it has the new size and depth; after a cancel, the new exposure is long, and a frame that
//    comes sooner than half of it is the cancelled one the library kept; after a window moved at
//    the same size, it shows the new place's pixels.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <iostream>
#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "family/simulated_models.h"
#include "platform/clock.h"
#include "sdk/device_table.h"
#include "sim/sim_device.h"
#include "transport/stream_port.h"
#include "support/clock_fixture.h"
#include "support/exported_camera.h"
#include "support/frame_buffer.h"
#include "support/log_capture.h"
#include "support/scan_rig.h"
#include "support/wait_until.h"
#include "zorvex.h"

namespace sequence_table {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using zv::test::ScanRig;
using zv::test::SimulatedModel;

// The camera's times run ten times fast.
constexpr double kScale = 10;
// The exposure of the frames the table takes: 100 ms of camera time.
constexpr double kExposureUs = 100000;
// The exposure after a cancel: 4 s of camera time, 400 ms of real time. Its frame cannot come
// sooner than half of that after the exposure began; the cancelled exposure's frame, kept in the
// library, comes at once.
constexpr double kAfterCancelExposureUs = 4e6;
constexpr milliseconds kAfterCancelFreshAfter{static_cast<int64_t>(kAfterCancelExposureUs / 1000 / kScale / 2)};
// A long exposure to cancel: 20 s of camera time.
constexpr double kLongExposureUs = 20e6;
// The bound on a frame after its step: a margin for a loaded machine and a whole-sensor frame under
// the sanitizers (stretched as every bound in the tests is), and a few of the class's own frame
// times. The first live frame after a begin follows the frame the reader starts in and the frame
// the library drops after the change; a frame time is what the machine takes to move a frame from
// the camera through the library, seconds for a large sensor's whole frame under the sanitizers on
// a loaded machine. So past the margin the wait goes on while the camera keeps sending, until it has
// sent this many of its whole images at 16 bits since the step.
constexpr milliseconds kFrameBound{15000};
constexpr uint64_t kWholeImagesPastTheMargin = 3;
// How often the camera's traffic is looked at past the margin: a camera that sent nothing in this
// long has stopped.
constexpr milliseconds kTrafficCheck{1000};
// The library's lines a failed wait for a frame shows.
constexpr size_t kLatestLines = 30;
using zv::test::kTransferInFlight;
constexpr size_t kGuard = zv::test::kFrameGuard;
constexpr uint8_t kGuardByte = zv::test::kFrameGuardByte;
// The rows that tell the place a frame shows, below the rows a camera stamps (frame counters, GPS
// rows): a first row, then those 1, 2, 4 ... up to 128 rows below it, each of whose XOR with the
// first holds one more bit of the first row's sensor line.
constexpr uint32_t kPrintFirstRow = 16;
constexpr uint32_t kPrintSpan = 128;
// Live frames counted with and without the same settings set again before each frame: as many as
// come in this long, at least this many, in slices taken in turn.
constexpr milliseconds kRateSpan{1000};
constexpr int kRateFramesAtLeast = 12;
constexpr int kRateSlices = 3;

enum class Getter { Single, Live };
// A frame of whatever depth the class delivers in that mode.
constexpr uint32_t kAnyDepth = 0;

struct Size {
  uint32_t w = 0, h = 0;
  bool operator==(const Size&) const = default;
};
// Where a window starts, in output pixels.
struct Place {
  uint32_t x = 0, y = 0;
  bool operator==(const Place&) const = default;
};

// The rows: what each does is in its function below.
enum Row {
  kLiveWindow = 1,
  kLiveDepth,
  kSingleDepthAndWindow,
  kSingleAndLive,
  kCancelDuringExposure,
  kCancelDuringReadout,
  kFocusStripAndBins,
  kBinsThenWindow,
  kModeSwitch,
  kSameSettingsDuringLive,
  kPullDuringLive,
  kLiveWindowMove,
};

// What a class offers, from its own answers through the exports; a row runs only where the class
// offers what it uses.
struct Offers {
  bool live = false;       // claims CAM_LIVEFRAME
  bool depths = false;     // takes 8 and 16 bits
  bool live_depths = false;  // and delivers the depth asked for in stream mode
  bool bins = false;       // claims CAM_BIN2X2MODE
  bool windows = true;     // a window request reaches the camera
  bool live_windows = true;  // and live frames follow it
  bool mode_takes_init = false;  // a stream mode change takes effect at the next InitZORVEX
  bool stream_singles = false;   // takes single frames in stream mode
};

// Classes whose offers differ from their claims, and why.
void Except(const std::string& class_name, Offers& offers) {
  // Programs nothing in its camera: the geometry only tells the reader what size to accept, and the
  // simulated generic camera sends its one size.
  if (class_name == "KITECOMMON") offers.windows = offers.depths = offers.bins = offers.live_depths = false;
  // The low-level-command cameras set their firmware up for the stream mode when they initialise;
  // ACACIAC and MIMOSAC build their geometry for it then (the whole array in single-frame mode,
  // the effective area in stream mode), their mode setter only storing the mode.
  static const std::set<std::string> kModeAtInit = {"EPIDOTE",   "FLUORITE", "GARNET",    "CALCITE",    "OSAGE",
                                                    "SASSAFRASC", "SASSAFRASM", "OSAGEVALE", "IRONWOODC", "NEEMC",
                                                    "PAPAYA",    "MAGNOLIA", "SALLOWPRO", "PINE",      "LAUREL",
                                                    "KITEMOORM", "ACACIAC",  "MIMOSAC"};
  offers.mode_takes_init = kModeAtInit.count(class_name) != 0;
  // Their single frames come from the camera's memory in single-frame mode; KITEMOORM takes every
  // frame from its stream, ACACIAC and MIMOSAC take single frames from their memory in either mode.
  static const std::set<std::string> kStreamSinglesAfterInit = {"KITEMOORM", "ACACIAC", "MIMOSAC"};
  offers.stream_singles = offers.live && (!offers.mode_takes_init || kStreamSinglesAfterInit.count(class_name) != 0);
  // MICAAD's region setter changes nothing and answers success, JADE's is the base one, which
  // refuses: every frame is the whole sensor.
  if (class_name == "MICAAD" || class_name == "JADE") offers.windows = false;
  // OSAGE tells its camera no window: the camera sends the size it is set up for (the simulated
  // one, the model's region) from its origin, whatever window the library sizes its frames by.
  if (class_name == "OSAGE") offers.windows = false;
  // VIEWALDERH cuts its window from single frames only: its live frames are the whole image.
  if (class_name == "VIEWALDERH") offers.live_windows = false;
}

// Sequences that still fail, with what goes wrong: the table leaves these rows out for these
// classes until they are mended, and says so in its output.
struct OpenFault {
  std::set<std::string> classes;
  std::set<int> rows;
  const char* what;
};

const std::vector<OpenFault>& OpenFaults() {
  static const std::vector<OpenFault> open = {
  };
  return open;
}

// What keeps the row out for the class, or null.
const char* OpenFaultOf(const std::string& class_name, int row) {
  for (const OpenFault& f : OpenFaults())
    if (f.classes.count(class_name) != 0 && f.rows.count(row) != 0) return f.what;
  return nullptr;
}

// One opened camera, as the application holds it.
class Session {
 public:
  Session(const std::string& name, const SimulatedModel& model) : name_(name), model_(model) {}

  bool open() {
    if (!camera_.open(model_.plug)) return false;
    handle_ = camera_.handle();
    if (SetZORVEXStreamMode(handle_, 0) != 0 || InitZORVEX(handle_) != 0) return false;
    if (!read_whole()) return false;
    image_ = whole_;
    SetZORVEXParam(handle_, CONTROL_EXPOSETIME, kExposureUs);
    // The largest frame the camera may send: its memory length, or three 16-bit channels of a
    // region or frame size the class reports in place of the chip's.
    size_t length = GetZORVEXMemLength(handle_);
    for (Size s : {image_, full_frame()}) length = std::max(length, size_t{s.w} * s.h * 6);
    buffer_ = zv::test::FrameBuffer(length + kGuard);
    return true;
  }

  void close() {
    camera_.close();
    handle_ = 0;
  }

  uint64_t handle() const { return handle_; }
  Size image() const { return image_; }
  zv::sim::SimDevice& device() { return camera_.device(); }

  // Bytes the camera has sent the host since `since_us` (library time).
  uint64_t bytes_sent_since(int64_t since_us) const { return camera_.bytes_sent_since(since_us); }
  uint64_t whole_image_bytes() const { return uint64_t{image_.w} * image_.h * 2; }
  // The bytes of a frame as the library reads them from the camera now, or 0 before a stream.
  uint64_t wire_frame_bytes() const { return cydev[ZORVEX_handle2index(handle_)].port.frame_len(); }

  // The frame of the whole image at bins 1: the chip's as the last initialisation reports it, or
  // the frame size the class delivers before a window limits its read (BERYLA reads more lines
  // than its sensor until then).
  Size full_frame() const {
    if (model_.frame_size && window_.w == 0)
      return {model_.frame_size->first, model_.frame_size->second};
    return whole_;
  }
  // A small window of the image at bins `bin`, in output pixels.
  Size small_window(uint32_t bin = 1) const { return {image_.w / bin / 4 / 16 * 16, image_.h / bin / 4 / 8 * 8}; }

  // The window of the rows that are not about windows: a small one where the class takes windows.
  void set_windows_offered(bool offered) { windows_offered_ = offered; }
  Size frame_window() const { return windows_offered_ ? small_window() : full_frame(); }
  // The live frame while `window` is set: that window, or the whole image where live frames
  // do not follow the window.
  void set_live_windows_offered(bool offered) { live_windows_offered_ = offered; }
  Size live_frame(Size window) const { return live_windows_offered_ ? window : full_frame(); }
  // Without windows, the region the model's camera is set up for, where it has one.
  bool use_frame_window() {
    if (windows_offered_) return set_window(small_window());
    return !model_.region || set_window(full_frame());
  }

  // A step: a change the next frame must follow. Its time on the library clock.
  void step() { step_us_ = zv::platform::now_us(); }
  int64_t step_us() const { return step_us_; }

  bool set_window(Size s, Place at = {}) {
    step();
    window_ = s;
    origin_ = at;
    return SetZORVEXResolution(handle_, at.x, at.y, s.w, s.h) == ZORVEX_SUCCESS;
  }
  bool set_full_window(uint32_t bin = 1) { return set_window({whole_.w / bin, whole_.h / bin}); }

  // The next frame through `getter` after the step: it arrives within the bound (the margin, then
  // the class's own frame times as its traffic shows them), has `expected` size and `depth`, lies
  // inside the buffer and came after its exposure's time.
  Clock::time_point expect_frame(Getter getter, Size expected, uint32_t depth, const char* what) {
    SCOPED_TRACE(what);
    const size_t frame_bytes = size_t{expected.w} * expected.h * (depth == 8 ? 1 : 2);
    EXPECT_LE(frame_bytes + kGuard, buffer_.size());
    if (frame_bytes + kGuard > buffer_.size()) return Clock::now();
    buffer_.mark(frame_bytes, kGuard, kGuardByte);
    uint32_t w = 0, h = 0, bpp = 0, channels = 0;
    const int64_t step_us = zv::platform::now_us();  // the bound counts from the wait
    auto deadline = Clock::now() + zv::test::scaled_bound(kFrameBound);
    uint64_t sent = 0;
    uint32_t r = ZORVEX_ERROR;
    while (r != ZORVEX_SUCCESS) {
      if (Clock::now() >= deadline) {
        const uint64_t now_sent = bytes_sent_since(step_us);
        if (now_sent == sent || now_sent >= kWholeImagesPastTheMargin * whole_image_bytes()) break;
        sent = now_sent;
        deadline = Clock::now() + zv::test::scaled_bound(kTrafficCheck);
      }
      r = getter == Getter::Single ? GetZORVEXSingleFrame(handle_, &w, &h, &bpp, &channels, buffer_.data())
                                   : GetZORVEXLiveFrame(handle_, &w, &h, &bpp, &channels, buffer_.data());
      if (r != ZORVEX_SUCCESS) std::this_thread::sleep_for(milliseconds(1));
    }
    const auto arrived = Clock::now();
    delivered_ = {};
    if (r != ZORVEX_SUCCESS) {
      ADD_FAILURE() << "no frame within the bound: " << bytes_sent_since(step_us) << " bytes sent since the step (a "
                    << whole_image_bytes() << "-byte image at 16 bits), the library's last lines of the getters:\n"
                    << last_getter_lines();
      return arrived;
    }
    delivered_ = {w, h, bpp, channels};
    EXPECT_EQ((Size{w, h}), expected) << w << " x " << h << ", expected " << expected.w << " x " << expected.h;
    if (depth != kAnyDepth) {
      EXPECT_EQ(bpp, depth) << "depth";
    }
    zv::test::expect_frame_sent_since(camera_, step_us_, {w, h, bpp, channels});
    zv::test::expect_frame_inside(buffer_, frame_bytes, {w, h, bpp, channels});
    return arrived;
  }

  // The place the last frame of expect_frame shows: the print rows' pixels less the first pixel
  // of the first. The frame term, the same in every pixel of a frame, cancels: XORed into 16-bit
  // samples, it goes with an XOR; added to 8-bit ones, with a difference modulo 256. What is left
  // follows the sensor position of that pixel. Sample shifts, high bytes and photosite bits keep
  // that. Empty when no frame came.
  std::vector<uint8_t> place_print() const {
    const Delivered& d = delivered_;
    if (d.w == 0 || d.h <= kPrintFirstRow + 8) return {};
    const size_t pixel = size_t{d.channels} * (d.bpp > 8 ? 2 : 1);
    const size_t row = size_t{d.w} * pixel;
    const uint8_t* first = buffer_.data() + row * kPrintFirstRow;
    std::vector<uint8_t> print;
    for (uint32_t below = 0; below <= kPrintSpan && kPrintFirstRow + below < d.h; below = below == 0 ? 1 : below * 2)
      print.insert(print.end(), first + row * below, first + row * (below + 1));
    for (size_t i = 0; i < print.size(); ++i)
      print[i] = d.bpp > 8 ? print[i] ^ first[i % pixel] : static_cast<uint8_t>(print[i] - first[i % pixel]);
    return print;
  }

  // The next single frame, of whatever size it reports: it arrives and lies inside the buffer.
  void expect_any_frame(const char* what) {
    SCOPED_TRACE(what);
    uint32_t w = 0, h = 0, bpp = 0, channels = 0;
    EXPECT_TRUE(zv::test::wait_until(
        [&] { return GetZORVEXSingleFrame(handle_, &w, &h, &bpp, &channels, buffer_.data()) == ZORVEX_SUCCESS; },
        kFrameBound))
        << "no frame within the bound";
    EXPECT_LE(size_t{w} * h * channels * (bpp > 8 ? 2 : 1), buffer_.size() - kGuard);
  }

  // A single exposure begun now and its frame.
  // The time from the begin to the frame.
  Clock::duration expect_single(Size expected, uint32_t depth, const char* what) {
    const auto began = Clock::now();
    const uint32_t begun = ExpZORVEXSingleFrame(handle_);
    EXPECT_TRUE(begun == ZORVEX_SUCCESS || begun == ZORVEX_READ_DIRECTLY) << begun;
    return expect_frame(Getter::Single, expected, depth, what) - began;
  }

  bool set_depth(uint32_t bits) {
    step();
    depth_ = bits;
    return SetZORVEXBitsMode(handle_, bits) == ZORVEX_SUCCESS;
  }
  // The window and, where the class takes both depths, the depth set again as they are: no step.
  void repeat_settings(bool depth) {
    if (window_.w != 0) {
      EXPECT_EQ(SetZORVEXResolution(handle_, origin_.x, origin_.y, window_.w, window_.h), ZORVEX_SUCCESS);
    }
    if (depth && depth_ != 0) {
      EXPECT_EQ(SetZORVEXBitsMode(handle_, depth_), ZORVEX_SUCCESS);
    }
  }

  // Live frames delivered until `span` has passed and at least `at_least` came (within the frame
  // bound), `before_each` run before each request; the frames and the time they took.
  struct Rate {
    int frames = 0;
    Clock::duration took{};
  };
  Rate live_rate(milliseconds span, int at_least, const std::function<void()>& before_each) {
    uint32_t w = 0, h = 0, bpp = 0, channels = 0;
    Rate rate;
    const auto began = Clock::now();
    const auto give_up = began + zv::test::scaled_bound(kFrameBound);
    while (Clock::now() < give_up && (rate.frames < at_least || Clock::now() - began < span)) {
      if (before_each) before_each();
      if (GetZORVEXLiveFrame(handle_, &w, &h, &bpp, &channels, buffer_.data()) == ZORVEX_SUCCESS)
        ++rate.frames;
      else
        std::this_thread::sleep_for(milliseconds(1));
    }
    rate.took = Clock::now() - began;
    return rate;
  }
  // Whether the class takes both depths; it is left at 16 bits when it does.
  bool offers_depths() { return set_depth(8) && set_depth(16); }

  // Live view as an application starts it: stream mode, then the live begin; and back to
  // single-frame mode after the stop.
  bool begin_live() {
    if (!set_mode(1)) return false;
    step();
    return BeginZORVEXLive(handle_) == ZORVEX_SUCCESS;
  }
  void stop_live() {
    EXPECT_EQ(StopZORVEXLive(handle_), ZORVEX_SUCCESS);
    EXPECT_TRUE(set_mode(0));
  }

  // Stream mode 1 or single-frame mode 0, as an application selects it: a class whose mode takes
  // effect when it initialises is initialised again.
  void set_mode_takes_init(bool takes) { mode_takes_init_ = takes; }
  // The initialisation starts from the whole sensor, whose size may follow the mode (the effective
  // area alone in stream mode): the application reads it and sets its window again, the whole
  // image where it had the whole image.
  bool set_mode(uint8_t mode) {
    step();
    if (SetZORVEXStreamMode(handle_, mode) != ZORVEX_SUCCESS) return false;
    if (!mode_takes_init_) return true;
    const Size whole_before = whole_;
    if (InitZORVEX(handle_) != ZORVEX_SUCCESS || !read_whole()) return false;
    if (window_ == whole_before) window_ = whole_;
    return window_.w == 0 || set_window(window_, origin_);
  }

 private:
  // What the getters last said of their reads, and the library's latest lines.
  std::string last_getter_lines() const {
    constexpr size_t kShown = 12;
    std::string text;
    const std::vector<std::string> said = log_.seen_lines();
    for (size_t i = said.size() - std::min(said.size(), kShown); i < said.size(); ++i) text += said[i] + "\n";
    return text + "...\n" + log_.text();
  }

  // The whole image as the chip's information gives it now, or the region the model sets.
  bool read_whole() {
    double chipw = 0, chiph = 0, pixelw = 0, pixelh = 0;
    uint32_t bpp = 0;
    if (GetZORVEXChipInfo(handle_, &chipw, &chiph, &whole_.w, &whole_.h, &pixelw, &pixelh, &bpp) != 0) return false;
    if (model_.region) whole_ = {model_.region->width, model_.region->height};
    return true;
  }

  std::string name_;
  const SimulatedModel& model_;
  zv::test::ExportedCamera camera_;
  uint64_t handle_ = 0;
  Size image_;  // the whole image at the opening: the small windows are cut from it
  Size whole_;  // the whole image now
  bool windows_offered_ = true;
  bool live_windows_offered_ = true;
  bool mode_takes_init_ = false;
  Size window_;  // the last window set
  Place origin_;  // and where it starts
  uint32_t depth_ = 0;  // the last depth set
  int64_t step_us_ = 0;  // the last step
  struct Delivered {
    uint32_t w = 0, h = 0, bpp = 0, channels = 0;
  };
  Delivered delivered_;  // the last frame of expect_frame
  zv::test::FrameBuffer buffer_;
  zv::test::LogCapture log_{kLatestLines, "|GetSingleFrame|"};
};

void LiveWindow(Session& s) {
  s.set_full_window();
  ASSERT_TRUE(s.begin_live());
  s.expect_frame(Getter::Live, s.full_frame(), kAnyDepth, "live, full window");
  ASSERT_TRUE(s.set_window(s.small_window()));
  s.expect_frame(Getter::Live, s.small_window(), kAnyDepth, "live, after a smaller window");
  s.expect_frame(Getter::Live, s.small_window(), kAnyDepth, "live, the next frame of the smaller window");
  ASSERT_TRUE(s.set_full_window());
  s.expect_frame(Getter::Live, s.full_frame(), kAnyDepth, "live, back to the full window");
  s.stop_live();
}

void LiveDepth(Session& s) {
  ASSERT_TRUE(s.use_frame_window());
  ASSERT_TRUE(s.begin_live());
  s.expect_frame(Getter::Live, s.live_frame(s.frame_window()), kAnyDepth, "live");
  for (uint32_t bits : {8u, 16u}) {
    ASSERT_TRUE(s.set_depth(bits));
    s.expect_frame(Getter::Live, s.live_frame(s.frame_window()), bits,
                   bits == 8 ? "live after depth 8" : "live after depth 16");
  }
  s.stop_live();
}

// Depth and window changes between single frames, in single-frame mode and, where the class has
// live view, in stream mode.
void SingleDepthAndWindow(Session& s, const Offers& offers) {
  for (uint8_t mode : {0, 1}) {
    if (mode == 1 && !offers.stream_singles) break;
    const bool depths = mode == 0 ? offers.depths : offers.live_depths;
    SCOPED_TRACE(mode == 0 ? "single-frame mode" : "stream mode");
    ASSERT_TRUE(s.set_mode(mode));
    ASSERT_TRUE(s.set_window(s.small_window()));
    s.expect_single(s.small_window(), kAnyDepth, "single");
    if (depths) {
      for (uint32_t bits : {8u, 16u}) {
        ASSERT_TRUE(s.set_depth(bits));
        s.expect_single(s.small_window(), bits, bits == 8 ? "single after depth 8" : "single after depth 16");
      }
    }
    const Size other{s.small_window().w / 2 / 16 * 16, s.small_window().h / 2 / 8 * 8};
    ASSERT_TRUE(s.set_window(other));
    s.expect_single(other, kAnyDepth, "single after a window change");
  }
  ASSERT_TRUE(s.set_mode(0));
}

void SingleAndLive(Session& s) {
  ASSERT_TRUE(s.use_frame_window());
  s.expect_single(s.frame_window(), kAnyDepth, "single");
  ASSERT_TRUE(s.begin_live());
  s.expect_frame(Getter::Live, s.live_frame(s.frame_window()), kAnyDepth, "live after a single");
  s.expect_frame(Getter::Live, s.live_frame(s.frame_window()), kAnyDepth, "the next live frame");
  s.stop_live();
  s.expect_single(s.frame_window(), kAnyDepth, "single after live");
}

// A single exposure cancelled, then a new one: its frame, never the cancelled one.
void CancelAndExposeAgain(Session& s, uint32_t (*cancel)(uint64_t), double cancelled_exposure_us,
                          milliseconds cancel_after) {
  ASSERT_TRUE(s.use_frame_window());
  SetZORVEXParam(s.handle(), CONTROL_EXPOSETIME, cancelled_exposure_us);
  const uint32_t begun = ExpZORVEXSingleFrame(s.handle());
  ASSERT_TRUE(begun == ZORVEX_SUCCESS || begun == ZORVEX_READ_DIRECTLY) << begun;
  std::this_thread::sleep_for(cancel_after);
  s.step();
  cancel(s.handle());
  SetZORVEXParam(s.handle(), CONTROL_EXPOSETIME, kAfterCancelExposureUs);
  EXPECT_GE(s.expect_single(s.frame_window(), kAnyDepth, "the single after the cancel"), kAfterCancelFreshAfter)
      << "the cancelled exposure's frame";
  SetZORVEXParam(s.handle(), CONTROL_EXPOSETIME, kExposureUs);
}

// A focus strip through the exports, where the class cuts one: the frame arrives, whatever strip
// it is. False where the class has none.
bool ExpectStrip(Session& s, const char* what) {
  if (SetZORVEXFocusSetting(s.handle(), s.image().w / 2, s.image().h / 2) != ZORVEX_SUCCESS) return false;
  const uint32_t begun = ExpZORVEXSingleFrame(s.handle());
  EXPECT_TRUE(begun == ZORVEX_SUCCESS || begun == ZORVEX_READ_DIRECTLY) << begun;
  s.expect_any_frame(what);
  return true;
}

// Bins 2, a focus strip, then bins 1 and the full window: a full frame; and a strip at bins 1, then
// the full window again.
void FocusStripAndBins(Session& s) {
  ASSERT_EQ(SetZORVEXBinMode(s.handle(), 2, 2), ZORVEX_SUCCESS);
  const bool strips = ExpectStrip(s, "a strip at bins 2");
  ASSERT_EQ(SetZORVEXBinMode(s.handle(), 1, 1), ZORVEX_SUCCESS);
  ASSERT_TRUE(s.set_full_window());
  s.expect_single(s.full_frame(), kAnyDepth, strips ? "full frame after a strip at bins 2" : "full frame after bins 2");
  if (!strips) return;
  ASSERT_TRUE(ExpectStrip(s, "a strip at bins 1"));
  ASSERT_TRUE(s.set_full_window());
  s.expect_single(s.full_frame(), kAnyDepth, "full frame after a strip at bins 1");
}

// Bins 2 and a window, then bins 1 and the same window request: the 1x1 frame of that window.
void BinsThenWindow(Session& s) {
  ASSERT_EQ(SetZORVEXBinMode(s.handle(), 2, 2), ZORVEX_SUCCESS);
  const Size window = s.small_window(2);
  ASSERT_TRUE(s.set_window(window));
  s.expect_single(window, kAnyDepth, "single at bins 2");
  ASSERT_EQ(SetZORVEXBinMode(s.handle(), 1, 1), ZORVEX_SUCCESS);
  ASSERT_TRUE(s.set_window(window));
  s.expect_single(window, kAnyDepth, "the same window at bins 1");
}

// Single-frame mode and stream mode in turn, a frame in each: in stream mode a single frame where
// the class takes one from its stream, else a live frame.
void ModeSwitch(Session& s, bool stream_singles) {
  ASSERT_TRUE(s.use_frame_window());
  for (uint8_t mode : {1, 0, 1, 0}) {
    if (mode == 1 && !stream_singles) {
      ASSERT_TRUE(s.begin_live());
      s.expect_frame(Getter::Live, s.live_frame(s.frame_window()), kAnyDepth, "live in stream mode");
      ASSERT_EQ(StopZORVEXLive(s.handle()), ZORVEX_SUCCESS);
      continue;
    }
    ASSERT_TRUE(s.set_mode(mode));
    s.expect_single(s.frame_window(), kAnyDepth, mode == 0 ? "single in single-frame mode" : "single in stream mode");
  }
}

// Live view while the application sets the window and depth it already has before every frame
// request: a setter that changes nothing drops no frame, so frames keep coming at no less than half
// the rate they come without it.
void SameSettingsDuringLive(Session& s, const Offers& offers) {
  ASSERT_TRUE(s.use_frame_window());
  ASSERT_TRUE(s.begin_live());
  // Once as a real change: a class initialised again for the stream mode is back at its start-up
  // depth. Both spans then run at the depth the repeats ask. Twice: a class that keys its window by
  // the depth takes the window set before the depth changed as a new one once more.
  s.repeat_settings(offers.live_depths);
  s.repeat_settings(offers.live_depths);
  s.expect_frame(Getter::Live, s.live_frame(s.frame_window()), kAnyDepth, "live");
  // Spans without and with the setter in turn, each pair as long, so that a change in the machine's
  // load weighs on both rates alike.
  Session::Rate plain, repeated;
  for (int slice = 0; slice < kRateSlices; ++slice) {
    const Session::Rate without = s.live_rate(kRateSpan / kRateSlices, kRateFramesAtLeast / kRateSlices, nullptr);
    const Session::Rate with = s.live_rate(std::chrono::duration_cast<milliseconds>(without.took), 0,
                                           [&] { s.repeat_settings(offers.live_depths); });
    plain.frames += without.frames;
    plain.took += without.took;
    repeated.frames += with.frames;
    repeated.took += with.took;
  }
  ASSERT_GE(plain.frames, 2) << "live frames without the setter";
  const double plain_rate = plain.frames / std::chrono::duration<double>(plain.took).count();
  const double repeated_rate = repeated.frames / std::chrono::duration<double>(repeated.took).count();
  EXPECT_GE(2 * repeated_rate, plain_rate) << repeated.frames << " frames with the setter, " << plain.frames
                                           << " without, in the same time";
  s.stop_live();
}

// The camera pulled during live frames: once the library has seen the removal and the frames
// queued before it are read, both getters answer ZORVEX_ERROR. Until then a frame that was whole
// before the pull may still come, and a read may answer ZORVEX_ERROR for want of a frame.
void PullDuringLive(Session& s) {
  ASSERT_TRUE(s.use_frame_window());
  ASSERT_TRUE(s.begin_live());
  s.expect_frame(Getter::Live, s.live_frame(s.frame_window()), kAnyDepth, "live before the pull");
  s.device().unplug();
  std::vector<uint8_t> frame(size_t{s.image().w} * s.image().h * 6);
  uint32_t w = 0, h = 0, bpp = 0, channels = 0;
  const CyDev& record = cydev[ZORVEX_handle2index(s.handle())];
  // Seen by the hot-plug pass, or by the camera's readers, which end on a device that is gone.
  EXPECT_TRUE(zv::test::wait_until(
      [&] { return record.status.load() == ZORVEX_CAMERA_REMOVED || !zv::RecordThreadsRunning(record); },
      kFrameBound))
      << "the removal never seen";
  // What was queued before may still be read; once the queue is empty, no frame comes again.
  constexpr int kQueuedAtMost = 8;
  int queued = 0;
  while (queued <= kQueuedAtMost && GetZORVEXLiveFrame(s.handle(), &w, &h, &bpp, &channels, frame.data()) == 0)
    ++queued;
  EXPECT_LE(queued, kQueuedAtMost) << "live frames keep coming after the pull";
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(GetZORVEXLiveFrame(s.handle(), &w, &h, &bpp, &channels, frame.data()), ZORVEX_ERROR);
  ExpZORVEXSingleFrame(s.handle());
  EXPECT_EQ(GetZORVEXSingleFrame(s.handle(), &w, &h, &bpp, &channels, frame.data()), ZORVEX_ERROR);
}

// A small window moved at the same size during live view: across, down, then both, while frames
// of the last place wait in the library; then away and back while a frame of the other place was
// sent. The next live frame after each move shows the new place's pixels, compared with a frame of
// that place taken after a begin, which starts the reader afresh. The moves are not multiples of
// 128 columns or 32 rows: the pattern's position bits left after a shift, a high byte or photosite
// bits then differ between the places.
void LiveWindowMove(Session& s, bool depths) {
  const Size window = s.small_window();
  const Place home{64, 32};
  const Place across{home.x + 80, home.y}, down{across.x, home.y + 40};
  struct Shown {
    const char* name;
    Place at;
    std::vector<uint8_t> print;
  };
  std::vector<Shown> places = {{"the first place", home, {}}, {"the place across", across, {}},
                               {"the place below", down, {}}};
  const auto name_of = [&](const std::vector<uint8_t>& print) -> std::string {
    for (const Shown& p : places)
      if (print == p.print) return p.name;
    return "no place the test knows";
  };
  const uint32_t depth = depths ? 16 : kAnyDepth;
  // The reference frames: the second live frame after a begin at each place, the home last. The
  // windows are set in stream mode, as a class plans its stream window.
  ASSERT_TRUE(s.set_mode(1));
  if (depths) {
    ASSERT_TRUE(s.set_depth(16));
  }
  bool live = false;
  for (const size_t i : {size_t{1}, size_t{2}, size_t{0}}) {
    SCOPED_TRACE(places[i].name);
    if (live) {
      EXPECT_EQ(StopZORVEXLive(s.handle()), ZORVEX_SUCCESS);
    }
    ASSERT_TRUE(s.set_window(window, places[i].at));
    s.step();
    ASSERT_EQ(BeginZORVEXLive(s.handle()), ZORVEX_SUCCESS);
    live = true;
    s.expect_frame(Getter::Live, window, depth, "the first live frame at the place");
    const std::vector<uint8_t> first = s.place_print();
    s.expect_frame(Getter::Live, window, depth, "the next live frame at the place");
    places[i].print = s.place_print();
    ASSERT_FALSE(places[i].print.empty());
    EXPECT_EQ(first, places[i].print) << "the two live frames after a begin show other places";
  }
  // Without this the check below could not tell a frame of one place from a frame of another.
  for (size_t i = 0; i < places.size(); ++i)
    for (size_t j = i + 1; j < places.size(); ++j)
      ASSERT_TRUE(places[i].print != places[j].print) << places[i].name << " and " << places[j].name << " look alike";
  // A frame of the window as the camera reads it; more than one on its way at a step.
  const uint64_t frame_bytes = std::max<uint64_t>(s.wire_frame_bytes(), uint64_t{window.w} * window.h);
  const auto expect_place = [&](const Shown& want, const char* what) {
    s.expect_frame(Getter::Live, window, depth, what);
    const std::vector<uint8_t> print = s.place_print();
    EXPECT_TRUE(print == want.print) << what << ": the frame shows " << name_of(print) << ", not " << want.name;
  };
  for (const auto& [to, what] : {std::pair{&places[1], "live, after a move across"},
                                 std::pair{&places[2], "live, after a move down"},
                                 std::pair{&places[0], "live, after a move across and down"}}) {
    // About three frames queue in the library before the move.
    const int64_t from = zv::platform::now_us();
    EXPECT_TRUE(zv::test::wait_until([&] { return s.bytes_sent_since(from) >= 3 * frame_bytes; }))
        << "the camera stopped sending";
    ASSERT_TRUE(s.set_window(window, to->at));
    expect_place(*to, what);
  }
  // Away and back between two reads: the camera has sent a whole frame of the place across (after
  // the one under way at the move), none of which may come after the move back.
  ASSERT_TRUE(s.set_window(window, across));
  EXPECT_TRUE(zv::test::wait_until(
      [&] { return s.bytes_sent_since(s.step_us()) >= 2 * frame_bytes + kTransferInFlight; }))
      << "the camera stopped sending";
  ASSERT_TRUE(s.set_window(window, home));
  expect_place(places[0], "live, after a move away and back");
  s.stop_live();
}

struct Case {
  std::string class_name;
  bool winusb = false;
};

std::string CaseName(const Case& c) { return c.class_name + (c.winusb ? "_WinUsb" : ""); }
void PrintTo(const Case& c, std::ostream* out) { *out << CaseName(c); }

class SequenceTable : public zv::test::ClockTest, public ::testing::WithParamInterface<Case> {};

TEST_P(SequenceTable, EveryRowDeliversTheRightFrame) {
  const Case& c = GetParam();
  const SimulatedModel* model = zv::test::simulated_model(c.class_name);
  ASSERT_NE(model, nullptr);
  SimulatedModel plugged = *model;
  if (c.winusb)
    plugged.plug = [name = c.class_name](ScanRig& rig) { return zv::test::plug_simulated_winusb_model(rig, name); };
  set_scale(kScale);
  ASSERT_TRUE(zv::test::wait_for_free_records());
  Session s(c.class_name, plugged);
  ASSERT_TRUE(s.open()) << c.class_name << " did not open";
  const auto available = [&](CONTROL_ID id) { return IsZORVEXControlAvailable(s.handle(), id) == 0; };
  Offers offers{.live = available(CAM_LIVEFRAME),
                .depths = available(CAM_8BITMODE) && available(CAM_16BITMODE) && s.offers_depths(),
                .bins = available(CAM_BIN2X2MODE)};
  offers.live_depths = offers.live && offers.depths;
  Except(c.class_name, offers);
  s.set_windows_offered(offers.windows);
  s.set_live_windows_offered(offers.live_windows);
  s.set_mode_takes_init(offers.mode_takes_init);
  const auto run = [&](int row, bool offered, const char* name, auto&& body) {
    if (!offered) {
      std::cout << c.class_name << ": row " << row << " (" << name << ") not offered\n";
      return;
    }
    if (const char* open = OpenFaultOf(c.class_name, row)) {
      std::cout << c.class_name << ": row " << row << " (" << name << ") left out, still open: " << open << "\n";
      return;
    }
    SCOPED_TRACE(std::string("row ") + std::to_string(row) + ": " + name);
    const bool failed_before = HasFailure();
    body();
    // A row that failed leaves the camera in no known state: the next row starts from a new opening.
    if (!failed_before && HasFailure()) {
      s.close();
      ASSERT_TRUE(s.open());
    }
  };
  const milliseconds readout_begins{static_cast<int64_t>(kExposureUs / 1000 / kScale) + 5};
  run(kLiveWindow, offers.live && offers.windows && offers.live_windows, "live window", [&] { LiveWindow(s); });
  run(kLiveDepth, offers.live_depths, "live depth", [&] { LiveDepth(s); });
  run(kSingleDepthAndWindow, offers.windows, "single depth and window", [&] { SingleDepthAndWindow(s, offers); });
  run(kSingleAndLive, offers.live, "single and live", [&] { SingleAndLive(s); });
  run(kCancelDuringExposure, true, "cancel during the exposure", [&] {
    CancelAndExposeAgain(s, &CancelZORVEXExposingAndReadout, kLongExposureUs, milliseconds(200));
  });
  run(kCancelDuringReadout, true, "cancel during the readout",
      [&] { CancelAndExposeAgain(s, &CancelZORVEXExposing, kExposureUs, readout_begins); });
  run(kFocusStripAndBins, offers.bins && offers.windows, "focus strip and bins", [&] { FocusStripAndBins(s); });
  run(kBinsThenWindow, offers.bins && offers.windows, "bins then window", [&] { BinsThenWindow(s); });
  run(kModeSwitch, offers.live, "mode switch", [&] { ModeSwitch(s, offers.stream_singles); });
  run(kSameSettingsDuringLive, offers.live, "the same settings during live",
      [&] { SameSettingsDuringLive(s, offers); });
  run(kLiveWindowMove, offers.live && offers.windows && offers.live_windows, "live window move",
      [&] { LiveWindowMove(s, offers.live_depths); });
  // The pull ends the camera: the last row that runs.
  run(kPullDuringLive, offers.live, "pull during live", [&] { PullDuringLive(s); });
  s.close();
}

// Every class with a simulated camera that delivers frames, and those with a WinUSB identity once
// more on WinUSB.
std::vector<Case> Cases() {
  std::vector<Case> cases;
  for (const std::string& name : zv::test::simulated_class_names()) {
    const SimulatedModel* model = zv::test::simulated_model(name);
    if (model->frames_refused) continue;
    cases.push_back({name});
    if (zv::test::has_winusb_model(name)) cases.push_back({name, true});
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Classes, SequenceTable, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return CaseName(info.param); });

// A depth change during live view while a whole frame from before it waits in the library: the
// next live frame is one the camera sends after the change, though MIMOSAC's camera sends the same
// 16-bit words at either depth (8-bit frames are cut on the host) and its reader runs on.
class DepthDuringLive : public zv::test::ClockTest {};

TEST_F(DepthDuringLive, DropsTheFramesQueuedBeforeIt) {
  const std::string name = "MIMOSAC";
  set_scale(kScale);
  Session s(name, *zv::test::simulated_model(name));
  ASSERT_TRUE(s.open());
  Offers offers;
  Except(name, offers);
  s.set_mode_takes_init(offers.mode_takes_init);
  ASSERT_TRUE(s.set_full_window());
  ASSERT_TRUE(s.begin_live());
  ASSERT_TRUE(s.set_depth(16));
  s.expect_frame(Getter::Live, s.full_frame(), 16, "live at 16 bits");
  const zv::StreamPort& port = cydev[ZORVEX_handle2index(s.handle())].port;
  ASSERT_TRUE(zv::test::wait_until([&] { return port.queue().GetDataLen() >= port.frame_len(); }));
  ASSERT_TRUE(s.set_depth(8));
  s.expect_frame(Getter::Live, s.full_frame(), 8, "live after depth 8");
  s.stop_live();
  s.close();
}

}  // namespace sequence_table
