// Live view as applications run it, through the exports on the classes' simulated cameras.
//
// One table of (class, what the application does during live view, whether the next live read may
// drop frames). A request that changes nothing the camera sends (asked again, refused, a place
// the model does not select) may not: the next live frame is the one the camera sent after the
// last frame read, told by the frame number each simulated frame carries. A change may: the next
// live frame then shows what was asked (a window moved at the same size shows the new place,
// told by a reference frame of each place; a window kept across an initialisation has its size).
//
// And live stacking on every class with live view: stream mode, InitZORVEX, no window call, long
// exposures on a fast clock: the frames keep coming, each a new one.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <iterator>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "family/simulated_models.h"
#include "sdk/device_table.h"
#include "sdk/library_lifecycle.h"
#include "sdk/teardown.h"
#include "sim/lowlevel_camera.h"
#include "sim/usb2_cmos_model.h"
#include "sim/usb3_camera_model.h"
#include "support/clock_fixture.h"
#include "support/frame_buffer.h"
#include "support/held_stream.h"
#include "support/left_edge_rows.h"
#include "support/scan_rig.h"
#include "support/wait_until.h"
#include "transport/stream_port.h"
#include "zorvex.h"

namespace live_changes {

using std::chrono::milliseconds;
using zv::test::ScanRig;
using zv::test::SimulatedModel;

// The bound on a frame the camera sends within a few of its frame times: a margin for a loaded
// machine and a whole sensor's frame under the sanitizers.
constexpr milliseconds kFrameBound{20000};

// What a test keeps of a live frame: its format and its first rows, up to a MiB (a whole small
// window; enough of a whole sensor to tell frames apart).
struct Frame {
  static constexpr size_t kKeptBytes = 1 << 20;
  uint32_t width = 0, height = 0, bpp = 0, channels = 0;
  std::vector<uint8_t> bytes;
};

std::ostream& operator<<(std::ostream& out, const Frame& f) {
  return out << f.width << " x " << f.height << " at " << f.bpp << " bits";
}

// How many frames the camera sent from `earlier` to `later`, two 8-bit frames of one place: every
// 8-bit sample of a simulated camera carries 29 x its frame's number added to it (in its low six
// bits at least; a colour sensor's cell may sit above them). Counted modulo 64, by what most
// samples say (dark columns and stamped bytes say otherwise); none where most samples differ in
// other ways (another place, another size).
std::optional<uint32_t> FramesApart(const Frame& earlier, const Frame& later) {
  if (earlier.bpp != 8 || later.bpp != 8 || earlier.bytes.size() != later.bytes.size()) return std::nullopt;
  std::array<size_t, 64> votes{};
  for (size_t i = 0; i < earlier.bytes.size(); ++i) ++votes[(later.bytes[i] - earlier.bytes[i]) & 63];
  const auto most = std::max_element(votes.begin(), votes.end());
  if (*most * 2 <= earlier.bytes.size()) return std::nullopt;
  constexpr uint32_t kInverseOf29 = 53;  // 29 x 53 = 1 modulo 64
  return static_cast<uint32_t>((most - votes.begin()) * kInverseOf29 % 64);
}

// Where on the sensor a frame was read: rows below the first (16 rows down, past any stamped
// rows), each less the first pixel of the first of them, which cancels the frame's term (XORed
// into 16-bit samples, added to 8-bit ones); what is left follows the sensor position.
std::vector<uint8_t> PlacePrint(const Frame& f) {
  constexpr uint32_t kFirstRow = 16;
  const size_t pixel = size_t{f.channels} * (f.bpp > 8 ? 2 : 1), row = size_t{f.width} * pixel;
  const size_t rows = row != 0 ? std::min<size_t>(f.height, f.bytes.size() / row) : 0;
  if (rows <= kFirstRow + 8) return {};
  const uint8_t* first = f.bytes.data() + row * kFirstRow;
  std::vector<uint8_t> print;
  for (size_t below = 0; kFirstRow + below < rows; below = below == 0 ? 1 : below * 2)
    for (size_t i = 0; i < row; ++i) {
      const uint8_t v = first[row * below + i], origin = first[i % pixel];
      print.push_back(f.bpp > 8 ? v ^ origin : static_cast<uint8_t>(v - origin));
    }
  return print;
}

struct Place {
  uint32_t x = 0, y = 0;
};
struct Size {
  uint32_t width = 0, height = 0;
};

// One camera opened through the exports, as an application holds it.
class Camera {
 public:
  ~Camera() {
    if (held_) held_->let_go();
    if (handle_ != 0) CloseZORVEX(handle_);
  }

  // Plugs the camera, scans, opens it and puts it in `mode` before InitZORVEX.
  bool open(const SimulatedModel& model, uint8_t mode) {
    if (model.region) window_ = {model.region->width, model.region->height};
    // The records an earlier case left behind are reaped first.
    if (!zv::test::wait_until([] {
          zv::ReapLeftovers();
          return std::none_of(std::begin(cydev), std::end(cydev), [](const CyDev& d) { return d.abandoned.load() != 0; });
        }))
      return false;
    for (uint32_t i = 0; i < kDeviceRecords; ++i) ResetCyDev(i);
    rig_ = std::make_unique<ScanRig>();
    device_ = model.plug(*rig_);
    if (ScanZORVEXInside() != 1) return false;
    char id[64] = {};
    if (GetZORVEXId(0, id) != ZORVEX_SUCCESS) return false;
    handle_ = OpenZORVEX(id);
    if (handle_ == 0 || SetZORVEXStreamMode(handle_, mode) != ZORVEX_SUCCESS || InitZORVEX(handle_) != ZORVEX_SUCCESS)
      return false;
    buffer_ = zv::test::FrameBuffer(GetZORVEXMemLength(handle_));
    return true;
  }

  uint64_t handle() const { return handle_; }
  template <class Model>
  Model& model() const {
    return static_cast<Model&>(*device_->model());
  }
  const zv::StreamPort& port() const { return cydev[ZORVEX_handle2index(handle_)].port; }
  // The low-level camera's stream, read through a HeldStream from here on.
  zv::test::HeldStream& hold_transfers() {
    held_ = std::make_shared<zv::test::HeldStream>(model<zv::sim::LowLevelCamera>().usb3().stream());
    for (const zv::usb::EndpointInfo& e : device_->endpoints())
      if (e.is_in() && e.type == zv::usb::EndpointType::Bulk) device_->set_in_source(e.address, held_);
    return *held_;
  }
  zv::test::HeldStream& held() { return *held_; }
  // Until a transfer of the library's reader waits on the camera for data: the host serves its
  // transfers one after another, so it has been told of all the camera sent before.
  bool host_caught_up() const {
    return zv::test::wait_until([&] { return device_->bulk_data_waits(); });
  }

  // The next live frame within `bound`; none (a test failure) when none came.
  std::optional<Frame> live_frame(milliseconds bound = kFrameBound) {
    Frame f;
    const bool got = zv::test::wait_until(
        [&] {
          return GetZORVEXLiveFrame(handle_, &f.width, &f.height, &f.bpp, &f.channels, buffer_.data()) ==
                 ZORVEX_SUCCESS;
        },
        bound);
    const size_t bytes = size_t{f.width} * f.height * f.channels * (f.bpp > 8 ? 2 : 1);
    EXPECT_TRUE(got) << "no live frame";
    EXPECT_LE(bytes, buffer_.size());
    if (!got || bytes > buffer_.size()) return std::nullopt;
    f.bytes.assign(buffer_.data(), buffer_.data() + std::min(bytes, Frame::kKeptBytes));
    return f;
  }
  // One live read, as an application's loop makes it: whether it delivered a frame.
  bool read_live_once() {
    uint32_t w = 0, h = 0, bpp = 0, channels = 0;
    return GetZORVEXLiveFrame(handle_, &w, &h, &bpp, &channels, buffer_.data()) == ZORVEX_SUCCESS;
  }
  // A whole frame waits in the library, sent after the last one read.
  bool frame_queued() const {
    return zv::test::wait_until(
        [&] { return port().frame_len() != 0 && port().queue().GetDataLen() >= port().frame_len(); });
  }

  // The window the rows set: small, or the region the camera sends where it sends one whatever it
  // is told.
  Size window() const { return window_; }
  void set_window_size(Size size) { window_ = size; }
  bool set_window(Place at) {
    return SetZORVEXResolution(handle_, at.x, at.y, window_.width, window_.height) == ZORVEX_SUCCESS;
  }
  // Where the row moves the window, told apart by the row's own check.
  void set_places(const std::vector<Place>& places) { places_ = places; }
  // The reference print of each place the row moves its window to: the second live frame after a
  // begin there, which sets the reader up afresh.
  void take_prints(const std::vector<Place>& places) {
    places_ = places;
    for (const Place& p : places) {
      ASSERT_TRUE(set_window(p));
      ASSERT_EQ(BeginZORVEXLive(handle_), ZORVEX_SUCCESS);
      ASSERT_TRUE(live_frame());
      const auto f = live_frame();
      ASSERT_TRUE(f);
      prints_.push_back(PlacePrint(*f));
      ASSERT_FALSE(prints_.back().empty());
      ASSERT_EQ(StopZORVEXLive(handle_), ZORVEX_SUCCESS);
    }
    // Without this the check could not tell a frame of one place from a frame of another.
    for (size_t i = 0; i < prints_.size(); ++i)
      for (size_t j = i + 1; j < prints_.size(); ++j) ASSERT_NE(prints_[i], prints_[j]) << "places " << i << ", " << j;
  }
  const std::vector<Place>& places() const { return places_; }
  // The index of the place `f` shows, or -1.
  int place_of(const Frame& f) const {
    const auto found = std::find(prints_.begin(), prints_.end(), PlacePrint(f));
    return found == prints_.end() ? -1 : static_cast<int>(found - prints_.begin());
  }

 private:
  std::unique_ptr<ScanRig> rig_;
  std::shared_ptr<zv::sim::SimDevice> device_;
  uint64_t handle_ = 0;
  zv::test::FrameBuffer buffer_;
  std::vector<Place> places_;  // where the row moves the window
  std::vector<std::vector<uint8_t>> prints_;
  std::shared_ptr<zv::test::HeldStream> held_;
  Size window_{256, 128};  // small: the rows cost little
};

// ---- the rows ----

struct Row {
  const char* class_name = nullptr;
  const char* sequence = nullptr;  // what the application does during live view, after `begin`
  bool may_drop = false;  // the camera was told something new: the next live read may drop frames
  // Live view as the row takes it up (its window, depth and mode, references where it moves).
  void (*begin)(Camera&) = nullptr;
  // The sequence; `round` counts the times the row runs it.
  void (*during)(Camera&, int round) = nullptr;
  // After a change: what the next live frame must show. Where the read may not drop, the next
  // frame is the one the camera sent after the last frame read.
  void (*shows)(const Camera&, const Frame&, int round) = nullptr;
  int rounds = 1;
  const SimulatedModel* model = nullptr;  // the camera, where not the registry's
};

// The rows' camera times run this many times fast.
constexpr double kRowScale = 10;

std::ostream& operator<<(std::ostream& out, const Row& r) { return out << r.class_name << ": " << r.sequence; }
void PrintTo(const Row& r, std::ostream* out) { *out << r; }

// The exposure of the rows that count frames: the library holds two frames, so a frame the camera
// sends while the test thread waits for a core longer than two exposures is lost before the read,
// and no change did that (a small window streamed at its default exposure, a frame every 2 ms on
// the rows' clock, lost frames to a loaded machine).
constexpr double kCountedExposureUs = 2e6;

// At 8 bits the frame numbers show.
void LiveAt8Bits(Camera& c) {
  ASSERT_EQ(SetZORVEXParam(c.handle(), CONTROL_EXPOSETIME, kCountedExposureUs), ZORVEX_SUCCESS);
  ASSERT_EQ(SetZORVEXBitsMode(c.handle(), 8), ZORVEX_SUCCESS);
  ASSERT_TRUE(c.set_window({0, 0}));
  ASSERT_EQ(BeginZORVEXLive(c.handle()), ZORVEX_SUCCESS);
}
void FocusOnce(Camera& c) {
  LiveAt8Bits(c);
  ASSERT_EQ(SetZORVEXFocusSetting(c.handle(), 400, 300), ZORVEX_SUCCESS);
}
void FocusAgain(Camera& c, int) { ASSERT_EQ(SetZORVEXFocusSetting(c.handle(), 400, 300), ZORVEX_SUCCESS); }
void MoveAtTheSameSize(Camera& c, int) { ASSERT_TRUE(c.set_window({64, 32})); }
void RefusedDepthThreeTimes(Camera& c, int) {
  for (int i = 0; i < 3; ++i) EXPECT_EQ(SetZORVEXBitsMode(c.handle(), 12), ZORVEX_ERROR);
}
void RefusedWindow(Camera& c, int) { EXPECT_EQ(SetZORVEXResolution(c.handle(), 0xFFFF, 0, 256, 128), ZORVEX_ERROR); }

// The window moves among three places at the same size (across, down, both), frames of the last
// place waiting in the library at each move.
const std::vector<Place> kPlaces = {{64, 32}, {144, 32}, {144, 72}};
void MoveAmongPlaces(Camera& c, int round) {
  ASSERT_TRUE(c.set_window(c.places()[(round + 1) % c.places().size()]));
}
void ShowsTheNewPlace(const Camera& c, const Frame& f, int round) {
  EXPECT_EQ(c.place_of(f), static_cast<int>((round + 1) % c.places().size()))
      << "the frame after the move shows another place";
}
void LiveAmongPlaces(Camera& c, uint32_t bits) {
  ASSERT_EQ(SetZORVEXBitsMode(c.handle(), bits), ZORVEX_SUCCESS);
  c.take_prints(kPlaces);
  ASSERT_TRUE(c.set_window(kPlaces[0]));
  ASSERT_EQ(BeginZORVEXLive(c.handle()), ZORVEX_SUCCESS);
}
// PAPAYA's 8-bit frames are smaller than a bulk transfer (1624 x 280 bytes: the camera sends whole
// rows), so that a whole one may lie in the transfer the camera fills at a move; a frame every
// 150 ms. The window moves down the left edge, where a frame's first four bytes carry its number:
// its pattern at 8 bits tells a place apart only against the camera's own samples of that frame
// (support/left_edge_rows.h).
void PapayaAmongRows(Camera& c) {
  ASSERT_EQ(SetZORVEXParam(c.handle(), CONTROL_EXPOSETIME, 150000), ZORVEX_SUCCESS);
  ASSERT_EQ(SetZORVEXBitsMode(c.handle(), 8), ZORVEX_SUCCESS);
  c.set_window_size({400, 280});
  c.hold_transfers();
  const std::vector<Place> rows = {{0, 32}, {0, 72}, {0, 112}};
  c.set_places(rows);
  ASSERT_TRUE(c.set_window(rows[0]));
  ASSERT_EQ(BeginZORVEXLive(c.handle()), ZORVEX_SUCCESS);
}
void ShowsTheNewRows(const Camera& c, const Frame& f, int round) {
  ASSERT_EQ(f.bpp, 8u) << f;
  ASSERT_EQ(f.bytes.size(), size_t{f.width} * f.height) << f;
  const uint32_t y = c.places()[(round + 1) % c.places().size()].y;
  EXPECT_TRUE(zv::test::ShowsSensorRows(c.model<zv::sim::LowLevelCamera>(), f.bytes.data(), f.width, f.height, y))
      << "the frame after the move shows other rows than " << y;
}
// The move comes while the camera fills a transfer with a frame of the old place, and the live
// read after it drops what was queued before the transfer reaches the host.
void MoveWithAFrameInTheTransfer(Camera& c, int round) {
  ASSERT_TRUE(c.held().hold_next()) << "no transfer on its way";
  MoveAmongPlaces(c, round);
  EXPECT_FALSE(c.read_live_once()) << "a frame queued before the move";
  c.held().let_go();
}
// The camera exposes its next frame while it sends one: a frame is on its way at every move. A
// frame the camera had sent whole that the host was yet to be told of would be, to the host, a
// frame after the move: the move comes once the host has caught up.
void MoveOnItsWay(Camera& c, int round) {
  ASSERT_TRUE(c.host_caught_up());
  MoveAmongPlaces(c, round);
}
void Usb2AmongPlaces(Camera& c) {
  c.model<zv::sim::Usb2CmosModel>().overlap_exposures(true);
  c.model<zv::sim::Usb2CmosModel>().set_frame_interval_ms(50);
  LiveAmongPlaces(c, 8);
}

// The window set in stream mode, then InitZORVEX: the window stays what the application asked.
void WindowThenInit(Camera& c) {
  ASSERT_TRUE(c.set_window({64, 32}));
  ASSERT_EQ(BeginZORVEXLive(c.handle()), ZORVEX_SUCCESS);
}
void InitAgain(Camera& c, int) {
  ASSERT_EQ(InitZORVEX(c.handle()), ZORVEX_SUCCESS);
  ASSERT_EQ(BeginZORVEXLive(c.handle()), ZORVEX_SUCCESS);
}
void HasTheWindowSize(const Camera& c, const Frame& f, int) {
  EXPECT_EQ(f.width, c.window().width) << f;
  EXPECT_EQ(f.height, c.window().height) << f;
}

// KITECOMMON's camera sends what it is set up for, whatever it is told: 640 x 480 at 8 bits here,
// a frame every 20 ms (the registry's sends its 8000 x 6000 at 16 bits).
const SimulatedModel kSmallGenericCamera{
    .class_name = "KITECOMMON",
    .plug =
        [](ScanRig& rig) {
          auto device = zv::sim::SimDevice::create(zv::sim::Usb3CameraModel::device_spec(0x5301));
          device->set_model(std::make_unique<zv::sim::Usb3CameraModel>(zv::sim::Usb3ModelProfile{
              .width = 640, .height = 480, .bits = 8, .frame_interval_ms = 20, .stream_at_power_up = true}));
          return rig.plug(std::move(device));
        },
    .region = zv::test::SimulatedRegion{0, 0, 640, 480}};

const std::vector<Row>& Rows() {
  static const std::vector<Row> rows = {
      {.class_name = "PAPAYA", .sequence = "a window moved at the same size, a frame in the transfer filled",
       .may_drop = true, .begin = PapayaAmongRows, .during = MoveWithAFrameInTheTransfer, .shows = ShowsTheNewRows,
       .rounds = 6},
      {.class_name = "WREN", .sequence = "a window moved at the same size, a frame on its way", .may_drop = true,
       .begin = Usb2AmongPlaces, .during = MoveOnItsWay, .shows = ShowsTheNewPlace, .rounds = 6},
      {.class_name = "LARK_M", .sequence = "a window moved at the same size, a frame on its way", .may_drop = true,
       .begin = Usb2AmongPlaces, .during = MoveOnItsWay, .shows = ShowsTheNewPlace, .rounds = 6},
      {.class_name = "LAUREL", .sequence = "InitZORVEX with the window set in stream mode", .may_drop = true,
       .begin = WindowThenInit, .during = InitAgain, .shows = HasTheWindowSize},
      {.class_name = "LAUREL", .sequence = "a refused depth three times", .begin = LiveAt8Bits,
       .during = RefusedDepthThreeTimes},
      {.class_name = "KITECAROBM", .sequence = "a window past the sensor, refused", .begin = LiveAt8Bits,
       .during = RefusedWindow},
      {.class_name = "LAUREL", .sequence = "the same focus setting again", .begin = FocusOnce, .during = FocusAgain},
      {.class_name = "OSAGE", .sequence = "the same focus setting again", .begin = FocusOnce, .during = FocusAgain},
      {.class_name = "FINCH_C", .sequence = "the same focus setting again", .begin = FocusOnce, .during = FocusAgain},
      {.class_name = "OSAGE", .sequence = "a window moved at the same size, x and y selecting nothing",
       .begin = LiveAt8Bits, .during = MoveAtTheSameSize},
      {.class_name = "KITECOMMON", .sequence = "a window moved at the same size, x and y selecting nothing",
       .begin = LiveAt8Bits, .during = MoveAtTheSameSize, .model = &kSmallGenericCamera},
  };
  return rows;
}

class LiveChanges : public zv::test::ClockTest, public ::testing::WithParamInterface<Row> {};

TEST_P(LiveChanges, TheNextLiveReadDropsOnlyAfterAChange) {
  const Row& row = GetParam();
  set_scale(kRowScale);
  Camera c;
  ASSERT_TRUE(c.open(row.model != nullptr ? *row.model : *zv::test::simulated_model(row.class_name), 1)) << row;
  ASSERT_NO_FATAL_FAILURE(row.begin(c));
  for (int round = 0; round < row.rounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const auto last = c.live_frame();
    ASSERT_TRUE(last);
    // The frames after it wait in the library.
    ASSERT_TRUE(c.frame_queued());
    ASSERT_NO_FATAL_FAILURE(row.during(c, round));
    const auto next = c.live_frame();
    ASSERT_TRUE(next);
    if (row.may_drop) {
      row.shows(c, *next, round);
      continue;
    }
    EXPECT_EQ(FramesApart(*last, *next), 1u) << "the frame after " << *last << " was dropped: " << *next;
  }
  EXPECT_EQ(StopZORVEXLive(c.handle()), ZORVEX_SUCCESS);
}

// The class and the sequence's words run together: "WREN_AWindowMovedAtTheSameSize...".
std::string RowName(const ::testing::TestParamInfo<Row>& info) {
  std::string name = std::string(info.param.class_name) + "_";
  bool word_start = true;
  for (const char* p = info.param.sequence; *p != '\0'; ++p) {
    const bool letter = std::isalnum(static_cast<unsigned char>(*p)) != 0;
    if (letter) name += word_start ? static_cast<char>(std::toupper(static_cast<unsigned char>(*p))) : *p;
    word_start = !letter;
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(Rows, LiveChanges, ::testing::ValuesIn(Rows()), RowName);

// ---- live stacking ----

constexpr double kStackingScale = 100;
constexpr double kStackingExposureUs = 10e6;
constexpr int kStackedFrames = 3;

// OSAGE's camera of the registry sends a region whatever it is told; here it sends its sensor.
const SimulatedModel kWholeOsage{.class_name = "OSAGE",
                                 .plug = [](ScanRig& rig) { return rig.plug(zv::sim::make_lowlevel_camera("OSAGE")); }};

class LiveStacking : public zv::test::ClockTest, public ::testing::WithParamInterface<std::string> {};

// A live-stacking program: stream mode, InitZORVEX, no window call, 10 s exposures: the frames
// keep coming, each a new one. (Which one is the camera's cadence against the reads': a host that
// falls behind a camera faster than the exposure loses frames between reads, as it should.)
TEST_P(LiveStacking, FramesKeepComingWithoutAWindowCall) {
  const std::string& name = GetParam();
  set_scale(kStackingScale);
  Camera c;
  ASSERT_TRUE(c.open(name == "OSAGE" ? kWholeOsage : *zv::test::simulated_model(name), 1)) << name;
  if (IsZORVEXControlAvailable(c.handle(), CAM_LIVEFRAME) != 0) GTEST_SKIP() << name << " has no live view";
  ASSERT_EQ(SetZORVEXParam(c.handle(), CONTROL_EXPOSETIME, kStackingExposureUs), ZORVEX_SUCCESS);
  ASSERT_EQ(BeginZORVEXLive(c.handle()), ZORVEX_SUCCESS);
  auto last = c.live_frame();
  ASSERT_TRUE(last);
  for (int i = 1; i < kStackedFrames; ++i) {
    SCOPED_TRACE("frame " + std::to_string(i + 1));
    auto next = c.live_frame();
    ASSERT_TRUE(next);
    EXPECT_NE(next->bytes, last->bytes) << "the frame before again";
    last = std::move(next);
  }
  EXPECT_EQ(StopZORVEXLive(c.handle()), ZORVEX_SUCCESS);
}

INSTANTIATE_TEST_SUITE_P(Classes, LiveStacking, ::testing::ValuesIn(zv::test::frame_class_names()),
                         [](const auto& info) { return info.param; });

}  // namespace live_changes
