// Single exposures of minutes, as an imager takes them, on every class that takes single frames:
// through the exports against the class's simulated camera, on a fast clock. Per class, one
// opened camera, one call after another:
//  - in the mode the camera opens in (InitZORVEX, no stream mode set): a single of 120 s delivers
//    its frame, or the begin or the read refuses it at once (before the exposure could have ended);
//  - stream mode 0 and InitZORVEX, as the imager sets the camera up for singles: the first single
//    of 120 s, then an exposure change to 150 s and the first single after it, then two more begun
//    half a frame and nearly a whole frame after the last one's end (other phases of a camera that
//    streams on).
// Each single is one ExpZORVEXSingleFrame and one GetZORVEXSingleFrame, and its frame
//  - has the size reported, lies inside the buffer with nothing written past it, and holds pixels;
//  - holds no frame delivered before (a simulated frame carries its number in its pixels);
//  - after InitZORVEX or a change, comes from an exposure begun after it: the camera sent a whole
//    frame no sooner than the exposure it holds after the change (camera time, which a slow
//    machine only lengthens), which a frame from before, or one held shorter without a word in the
//    log, does not; with nothing changed, it is the next whole frame the camera sends after the
//    begin (a camera that streams on has one under way);
//  - came within the exposures the read may wait for (its own and the frames a change spoils) and
//    a margin for a loaded machine.
// Where the log says the camera holds a shorter exposure than asked (the exposure setter's
// "shortened to N us" or "longer than the camera holds, N ms sent"), it says so once for the
// exposure asked, and the frame follows the exposure held. One class of each family also takes a
// single of the longest exposure it offers, up to an hour.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "family/class_table_case.h"
#include "family/simulated_models.h"
#include "family/single_frame_camera.h"
#include "platform/clock.h"
#include "support/exported_camera.h"
#include "support/frame_buffer.h"
#include "support/log_capture.h"
#include "support/wait_until.h"
#include "zorvex.h"

namespace long_single_table {

using Clock = std::chrono::steady_clock;
using zv::test::SimulatedModel;

constexpr double kExposureUs = 120e6;
constexpr double kChangedExposureUs = 150e6;
constexpr double kLongestExposureUs = 3600e6;
// What a single waits for: with nothing changed, the next whole frame, within its exposure; after
// a change, a frame exposed after it, past the frames the change spoils (the frame under way and
// two more on the cameras that drop most).
struct Wait {
  bool exposed_after_change;
  int frames_let_pass;
};
constexpr Wait kNextWholeFrame{false, 0};
constexpr Wait kAfterAChange{true, 3};
// A frame exposed after a change comes no sooner than this share of its exposure after it (the
// sensors' whole rows round an exposure a little).
constexpr double kSoonestShare = 0.9;
// Where the begins of the last two singles fall in the camera's frame: half a frame and nearly a
// whole frame after the last single's end.
constexpr double kHalfFrame = 0.5;
constexpr double kNearlyAFrame = 0.9;
// The exposure setters' lines, among them what a camera that holds a shorter exposure than asked
// says: the words before the exposure it holds, and that exposure's unit in microseconds.
constexpr const char* kExposureSetterLines = "|SetChipExposeTime|";
struct HeldWords {
  const char* before;
  double unit_us;
};
constexpr HeldWords kHeldWords[] = {{"shortened to ", 1.0}, {"than the camera holds, ", 1000.0}};

// The classes whose simulated camera numbers the frames of each exposure from the start again (a
// DDR capture's frames, or a frame counter the begin resets): every single holds the same pixels,
// and only the camera's traffic tells the frames apart.
const std::set<std::string> kFramesAlike = {"YARROWM",    "YARROWC",    "EPIDOTE",   "FLUORITE", "SALLOWPRO",
                                            "SASSAFRASC", "SASSAFRASM", "IRONWOODC", "PAPAYA",   "NEEMC",
                                            "MAGNOLIA",   "OSAGEVALE"};

// A frame's print: bytes taken across the whole frame. Two frames of a simulated camera differ in
// every pixel's frame term, so two prints of a window alike are one frame delivered twice.
uint64_t Print(const uint8_t* data, size_t bytes) {
  constexpr size_t kStride = 251;  // prime: no row length lines up with it
  uint64_t hash = 1469598103934665603ull;
  for (size_t i = 0; i < bytes; i += kStride) hash = (hash ^ data[i]) * 1099511628211ull;
  return hash;
}

// The exposure a setter's line says the camera holds, in microseconds; none for another line.
std::optional<double> HeldExposureUs(const std::string& line) {
  for (const HeldWords& words : kHeldWords) {
    const size_t at = line.find(words.before);
    if (at == std::string::npos) continue;
    return std::strtod(line.c_str() + at + std::char_traits<char>::length(words.before), nullptr) * words.unit_us;
  }
  return std::nullopt;
}

// One camera as an imager holds it.
class Imager {
 public:
  Imager(std::string name, const SimulatedModel& model)
      : name_(std::move(name)), camera_(model), frames_alike_(kFramesAlike.count(name_) != 0) {}

  // Found, opened and initialised in the mode it opens in; the clock paced for its frames.
  bool open() {
    changed_us_ = zv::platform::now_us();
    return camera_.open();
  }
  void close() { camera_.close(); }
  uint64_t handle() const { return camera_.handle(); }

  // Stream mode 0 and InitZORVEX: the camera set up for single frames.
  bool set_up_for_singles() {
    changed_us_ = zv::platform::now_us();
    return camera_.set_up_for_singles();
  }

  // The exposure, as far as the camera offers it; what was set.
  double set_exposure(double us) {
    if (const double offered = zv::test::offered_exposure(handle(), us); offered < us) {
      std::cout << name_ << ": exposure " << us / 1e6 << " s asked, " << offered / 1e6 << " s offered\n";
      us = offered;
    }
    // What the camera says of an exposure it holds shorter holds from the first time it was asked;
    // each setting and the single after it say it once at most.
    asked_at_ = log_.seen_lines().size();
    if (us != exposure_us_) {
      first_asked_at_ = asked_at_;
      changed_us_ = zv::platform::now_us();
    }
    EXPECT_EQ(SetZORVEXParam(handle(), CONTROL_EXPOSETIME, us), ZORVEX_SUCCESS);
    exposure_us_ = us;
    return us;
  }

  // A single in the mode the camera opened in: its frame, or a refusal before the exposure could
  // have ended.
  void single_or_refusal(const char* what) {
    SCOPED_TRACE(what);
    const int64_t begun = zv::platform::now_us();
    const uint32_t begin = ExpZORVEXSingleFrame(handle());
    if (begin == ZORVEX_ERROR) {
      std::cout << name_ << ": " << what << ": the begin refuses\n";
      EXPECT_LT(zv::platform::now_us() - begun, kSoonestShare * exposure_us_) << "the refusal waited";
      return;
    }
    const Read r = read(begun);
    if (r.result == ZORVEX_SUCCESS) {
      check(r, begun, kAfterAChange, what);
      return;
    }
    std::cout << name_ << ": " << what << ": the read refuses (" << r.result << ")\n";
    EXPECT_LT(r.took_us, kSoonestShare * exposure_us_)
        << "neither a frame nor a refusal at once: the read failed " << r.took_us / 1e6 << " s after the begin";
  }

  // A single begun now, through one begin and one read: its frame, as `wait` says.
  void expect_single(const char* what, Wait wait) {
    SCOPED_TRACE(what);
    const int64_t begun = zv::platform::now_us();
    const uint32_t begin = ExpZORVEXSingleFrame(handle());
    EXPECT_TRUE(begin == ZORVEX_SUCCESS || begin == ZORVEX_READ_DIRECTLY) << begin;
    const Read r = read(begun);
    EXPECT_EQ(r.result, ZORVEX_SUCCESS) << "no frame: the read ended " << r.took_us / 1e6 << " s after the begin";
    if (r.result == ZORVEX_SUCCESS) check(r, begun, wait, what);
  }

  // Waits `share` of the exposure: the next begin falls there in the frame of a camera that
  // streams on.
  void wait_into_frame(double share) const { zv::platform::sleep_ms(share * exposure_us_ / 1000); }

 private:
  struct Read {
    uint32_t result = ZORVEX_ERROR;
    zv::test::FrameShape frame;
    int64_t took_us = 0;  // from the begin, library time
    Clock::duration took_real{};
    std::optional<double> held_us;  // what the camera said it holds since the exposure was first asked
    size_t told = 0;                 // how often since it was last set
  };

  Read read(int64_t begun) {
    const auto real_begun = Clock::now() - zv::platform::real_duration_of_ms((zv::platform::now_us() - begun) / 1000.0);
    Read r;
    r.result = camera_.read_single(r.frame);
    r.took_us = zv::platform::now_us() - begun;
    r.took_real = Clock::now() - real_begun;
    const std::vector<std::string> lines = log_.seen_lines();
    for (size_t i = first_asked_at_; i < lines.size(); ++i)
      if (const std::optional<double> held = HeldExposureUs(lines[i])) {
        if (i >= lines_shown_) std::cout << name_ << ": " << lines[i] << "\n";
        r.held_us = held;
        r.told += i >= asked_at_ ? 1 : 0;
      }
    lines_shown_ = lines.size();
    return r;
  }

  void check(const Read& r, int64_t begun, Wait wait, const char* what) {
    const zv::test::FrameShape& f = r.frame;
    const zv::test::FrameBuffer& buffer = camera_.buffer();
    const uint64_t print = Print(buffer.data(), std::min(f.bytes(), buffer.size()));
    if (!frames_alike_) {
      EXPECT_TRUE(std::find(prints_.begin(), prints_.end(), print) == prints_.end())
          << "a frame delivered before, not one exposed after the begin";
    }
    prints_.push_back(print);
    // The exposure the camera holds, where it says it holds a shorter one than asked: once.
    EXPECT_LE(r.told, 1u) << "the shorter exposure is told " << r.told << " times";
    const double held_us = std::min(exposure_us_, r.held_us.value_or(exposure_us_));
    // A frame exposed after a change leaves the camera no sooner than its exposure after it: one
    // sent sooner (a frame from before, or one held shorter without a word in the log) leaves too
    // few bytes sent since. The next whole frame is sent after the begin.
    {
      const int64_t from = wait.exposed_after_change ? changed_us_ : begun;
      const double soonest_us = wait.exposed_after_change ? kSoonestShare * held_us : 0;
      SCOPED_TRACE("sent " + std::to_string(soonest_us / 1e6) + " s after the " +
                   (wait.exposed_after_change ? "change" : "begin") + " or later");
      camera_.expect_frame(f, from + static_cast<int64_t>(soonest_us));
    }
    const double exposures_us = (1 + wait.frames_let_pass) * exposure_us_;
    // Past those exposures, the time a loaded machine takes to move the frame through the library.
    const auto bound = zv::platform::real_duration_of_ms(exposures_us / 1000) + zv::test::loaded_frame_move(f.bytes());
    EXPECT_LE(r.took_real, bound) << "the frame came " << r.took_us / 1e6 << " s after the begin, past "
                                  << exposures_us / 1e6 << " s of exposures";
    std::cout << name_ << ": " << what << ": " << f.w << " x " << f.h << " x " << f.bpp << " after "
              << r.took_us / 1e6 << " s\n";
  }

  const std::string name_;
  zv::test::SingleFrameCamera camera_;
  const bool frames_alike_;
  zv::test::LogCapture log_{0, kExposureSetterLines};
  // The setter's lines logged before the exposure was last set, before its value was first asked,
  // and those the output has shown.
  size_t asked_at_ = 0, first_asked_at_ = 0, lines_shown_ = 0;
  int64_t changed_us_ = 0;  // when the camera was last opened, set up or given a new exposure (library time)
  double exposure_us_ = 0;
  std::vector<uint64_t> prints_;  // of every frame delivered so far
};

class LongSingleTable : public zv::test::ClassTableCase {};

TEST_P(LongSingleTable, EverySingleDeliversItsFrame) {
  Imager imager(GetParam(), model());
  ASSERT_TRUE(imager.open()) << GetParam() << " did not open";
  imager.set_exposure(kExposureUs);
  imager.single_or_refusal("a single in the mode the camera opens in");
  ASSERT_TRUE(imager.set_up_for_singles());
  imager.set_exposure(kExposureUs);
  imager.expect_single("the first single after InitZORVEX", kAfterAChange);
  imager.set_exposure(kChangedExposureUs);
  imager.expect_single("the first single after an exposure change", kAfterAChange);
  imager.wait_into_frame(kHalfFrame);
  imager.expect_single("a single begun half a frame after the last", kNextWholeFrame);
  imager.wait_into_frame(kNearlyAFrame);
  imager.expect_single("a single begun nearly a frame after the last", kNextWholeFrame);
  imager.close();
}

INSTANTIATE_TEST_SUITE_P(Classes, LongSingleTable, ::testing::ValuesIn(zv::test::frame_class_names()),
                         [](const auto& info) { return info.param; });

// The longest exposure the camera offers, up to an hour, on one class of each family.
class LongestSingle : public LongSingleTable {};

TEST_P(LongestSingle, DeliversItsFrame) {
  Imager imager(GetParam(), model());
  ASSERT_TRUE(imager.open()) << GetParam() << " did not open";
  ASSERT_TRUE(imager.set_up_for_singles());
  imager.set_exposure(kLongestExposureUs);
  imager.expect_single("the longest single", kAfterAChange);
  imager.close();
}

INSTANTIATE_TEST_SUITE_P(Families, LongestSingle, ::testing::Values("KITECAROBM", "EPIDOTE", "WREN", "OSIER"),
                         [](const auto& info) { return info.param; });

}  // namespace long_single_table
