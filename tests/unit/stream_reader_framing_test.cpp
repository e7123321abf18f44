// The stream port's framing and queueing, fed transfer by transfer as its thread would feed
// them, from a simulated camera stream of each series.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "platform/poll_wait.h"
#include "sim/series_framing.h"
#include "sim/stream_engine.h"
#include "support/frame_pattern.h"
#include "transport/stream_port.h"

namespace {

using zv::sim::FrameFormat;
using zv::sim::StreamEngine;
using Transfers = std::vector<std::vector<uint8_t>>;

constexpr uint8_t kTemperature = 0xCD;  // -51 as the signed byte of the port

struct Series {
  std::string name;
  uint16_t pid;
  FrameFormat format;
  bool huntsFirst;  // the first frame only finds the marker
};

void PrintTo(const Series& s, std::ostream* os) { *os << s.name; }

const Series kSeries[] = {
    {"Ccd200", 0x1623, {640, 700, 2}, false},  // two whole transfers, then the trailer alone
    {"Usb2_355", 0x0921, {1280, 960, 1}, true},
    {"Usb3_933_AtStart", 0x0205, {1000, 600, 2}, true},
    {"Usb3_933_LeadIn", 0xC401, {1000, 600, 2}, true},
};

uint32_t ChipMemory(const FrameFormat& f) { return (f.width + 100) * (f.height + 100) * 2; }

// Starts the port's reader for a vendor-kit camera with the given product and format. Without
// a bulk device its thread leaves at once, and the test feeds the parser itself.
void StartReader(zv::StreamPort& port, uint16_t pid, const FrameFormat& f) {
  port.set_usb_driver(1);
  port.bind(0x1618, pid);
  EXPECT_EQ(port.init(f.width, f.height, f.bytes_per_pixel * 8u, 0, ChipMemory(f)), 0);
  EXPECT_TRUE(port.begin());
  EXPECT_TRUE(zv::PollUntil([&] { return !port.thread_running(); }, 2000, 1));
}

void Feed(zv::StreamPort& port, const Transfers& transfers) {
  for (const auto& t : transfers) port.parse(t.data(), static_cast<uint32_t>(t.size()));
}

// The device transfers of the engine's next frame.
Transfers NextFrame(StreamEngine& engine) {
  engine.start(1);
  Transfers out;
  std::vector<uint8_t> buffer(zv::sim::kStreamTransferBytes);
  const uint64_t sent = engine.frames_sent();
  while (engine.frames_sent() == sent) {
    const auto chunk = engine.fill(buffer.data(), buffer.size());
    if (!chunk.ready) break;
    out.emplace_back(buffer.begin(), buffer.begin() + static_cast<ptrdiff_t>(chunk.length));
  }
  return out;
}

// Takes every whole frame queued: each one's number among the frames the engine sent (their image
// as delivered in `format`), -1 for none of them.
std::vector<int64_t> TakeQueued(zv::StreamPort& port, std::vector<uint8_t>& buffer, const StreamEngine& engine,
                                const FrameFormat& format, const zv::sim::Framing& framing) {
  std::vector<int64_t> taken;
  while (port.read_frame(buffer.data(), buffer.size()) == static_cast<int32_t>(port.frame_len())) {
    int64_t n = static_cast<int64_t>(engine.next_frame_number()) - 1;
    while (n >= 0 && !std::ranges::equal(zv::test::DeliveredImage(format, framing, static_cast<uint64_t>(n)),
                                         std::span(buffer).first(port.frame_len())))
      --n;
    taken.push_back(n);
  }
  return taken;
}

// Runs `step` where the reader passes a step.
struct StepProbe final : zv::StreamPort::ReaderProbe {
  std::function<void(zv::StreamPort::ReaderStep)> step;
  void at(zv::StreamPort::ReaderStep s) override { step(s); }
};

class ReaderFraming : public ::testing::TestWithParam<Series> {
 protected:
  void SetUp() override {
    const Series& s = GetParam();
    framing = *zv::sim::SeriesFraming(s.pid, kTemperature);
    engine = std::make_unique<StreamEngine>(s.format, framing);
    StartReader(port, s.pid, s.format);
  }
  void TearDown() override { EXPECT_TRUE(port.stop()); }
  void Feed(const Transfers& transfers) { ::Feed(port, transfers); }

  // Frames taken until none is queued, each named by its number among those sent so far.
  std::vector<uint64_t> Drain() {
    std::vector<uint64_t> got;
    std::vector<uint8_t> buffer(ChipMemory(GetParam().format));
    while (port.read_frame(buffer.data(), buffer.size()) == static_cast<int32_t>(port.frame_len())) {
      uint64_t n = 0;
      while (n < engine->next_frame_number() && !Matches(buffer, n)) ++n;
      EXPECT_LT(n, engine->next_frame_number()) << "a frame that is none of the frames sent";
      got.push_back(n);
    }
    return got;
  }
  bool Matches(const std::vector<uint8_t>& buffer, uint64_t n) const {
    const auto want = zv::test::DeliveredImage(GetParam().format, framing, n);
    return want.size() == port.frame_len() && std::equal(want.begin(), want.end(), buffer.begin());
  }

  zv::StreamPort port;
  zv::sim::Framing framing;
  std::unique_ptr<StreamEngine> engine;
};

TEST_P(ReaderFraming, FramesOverSeveralTransfersComeOutByteExact) {
  const uint64_t first = GetParam().huntsFirst ? 1 : 0;
  Transfers frame0 = NextFrame(*engine);
  ASSERT_GT(frame0.size(), 1u);
  Feed(frame0);
  for (int i = 0; i < 3; ++i) Feed(NextFrame(*engine));
  EXPECT_EQ(Drain(), (std::vector<uint64_t>{first, first + 1}));  // two at most are queued
  for (uint64_t n = 4; n < 6; ++n) {
    Feed(NextFrame(*engine));
    EXPECT_EQ(Drain(), std::vector<uint64_t>{n});
  }
  if (framing.end_block.size() == 5) {
    EXPECT_EQ(port.chip_temp(), static_cast<int8_t>(kTemperature));
  }
}

TEST_P(ReaderFraming, OnlyWholeCorrectFramesAfterStreamFaults) {
  struct Fault {
    const char* name;
    std::function<void(Transfers&)> apply;
  };
  const Fault faults[] = {
      {"garbage before", [](Transfers& t) { t.insert(t.begin(), std::vector<uint8_t>(3000, 0x5C)); }},
      {"lost transfer", [](Transfers& t) { t.erase(t.begin()); }},
      {"extra transfer", [](Transfers& t) { t.insert(t.begin() + 1, std::vector<uint8_t>(4096, 0x11)); }},
      {"marker after the wrong length", [](Transfers& t) { t.front().resize(t.front().size() - 2); }},
  };
  Feed(NextFrame(*engine));  // in step from here
  Drain();
  for (const Fault& fault : faults) {
    Transfers damaged = NextFrame(*engine);
    fault.apply(damaged);
    Feed(damaged);
    Feed(NextFrame(*engine));
    EXPECT_EQ(Drain(), std::vector<uint64_t>{engine->next_frame_number() - 1}) << fault.name;
  }
}

TEST_P(ReaderFraming, AThirdFrameWithNoReaderIsDropped) {
  const uint64_t first = GetParam().huntsFirst ? 1 : 0;
  for (uint64_t n = 0; n < first + 3; ++n) Feed(NextFrame(*engine));
  EXPECT_EQ(Drain(), (std::vector<uint64_t>{first, first + 1}));
  std::vector<uint8_t> buffer(ChipMemory(GetParam().format));
  EXPECT_EQ(port.read_frame(buffer.data(), buffer.size()), -1);
}

INSTANTIATE_TEST_SUITE_P(Series, ReaderFraming, ::testing::ValuesIn(kSeries),
                         [](const auto& info) { return info.param.name; });

// A full 16-bit frame, two of which pass the camera memory: the queue still holds two whole
// frames, and reading between bursts never yields a torn one.
TEST(ReaderQueue, LargeSixteenBitFramesAreNeverPartial) {
  const FrameFormat format{1920, 1200, 2};
  zv::StreamPort port;
  StartReader(port, 0x0205, format);
  const uint32_t bytes = static_cast<uint32_t>(format.image_bytes());
  ASSERT_GT(2 * bytes, ChipMemory(format));
  StreamEngine engine(format, *zv::sim::SeriesFraming(0x0205));
  std::vector<uint8_t> buffer(ChipMemory(format));
  auto expectFrame = [&](uint64_t n) {
    ASSERT_EQ(port.read_frame(buffer.data(), buffer.size()), static_cast<int32_t>(bytes));
    const auto want = zv::test::PatternImage(format, n);
    EXPECT_TRUE(std::equal(want.begin(), want.end(), buffer.begin())) << n;
  };
  for (int i = 0; i < 4; ++i) Feed(port, NextFrame(engine));  // 0 finds the marker, 3 is dropped
  expectFrame(1);
  expectFrame(2);
  EXPECT_EQ(port.read_frame(buffer.data(), buffer.size()), -1);
  Feed(port, NextFrame(engine));
  expectFrame(4);
  EXPECT_TRUE(port.stop());
}

// Transfers that keep coming without a marker, and a frame larger than the camera memory: the
// assembly never grows past its limit nor writes outside the queue (the sanitizer build
// watches).
TEST(ReaderQueue, OverLongRunsNeverPassTheAssemblyLimit) {
  zv::StreamPort port;
  StartReader(port, 0x0951, {300, 200, 1});
  const uint32_t oneFrame = 300 * 200 + 5;  // exactly one raw frame
  ASSERT_EQ(port.init(300, 200, 8, 0, oneFrame), 0);
  EXPECT_EQ(port.frame_limit(), oneFrame);
  std::vector<uint8_t> marker = {1, 2, 3, 0xAA, 0x11, 0xCC, 0xEE, 9};
  std::vector<uint8_t> run(zv::sim::kStreamTransferBytes, 0x33);
  port.parse(marker.data(), static_cast<uint32_t>(marker.size()));
  for (int i = 0; i < 4; ++i) port.parse(run.data(), static_cast<uint32_t>(run.size()));
  for (int i = 0; i < 200; ++i) {
    port.parse(run.data(), 59999);
    ASSERT_LE(port.raw_data_len(), static_cast<int64_t>(port.frame_limit()));
  }
  port.parse(marker.data(), static_cast<uint32_t>(marker.size()));

  // A frame that cannot fit is refused, and what arrives anyway stays inside; nor is a frame
  // longer than the getter's buffer ever handed out.
  EXPECT_EQ(port.init(400, 300, 8, 0, oneFrame), -1);
  for (int i = 0; i < 4; ++i) port.parse(run.data(), static_cast<uint32_t>(run.size()));
  port.parse(marker.data(), static_cast<uint32_t>(marker.size()));
  std::vector<uint8_t> buffer(oneFrame);
  EXPECT_EQ(port.read_frame(buffer.data(), buffer.size()), -1);
  EXPECT_TRUE(port.stop());
}

// The queue's storage is what the reader may put in it, whatever the camera's memory: two frames,
// the second assembled behind the first, to a power of two. The memory still bounds what a frame
// may be.
TEST(ReaderQueue, StorageHoldsTwoFramesNotTheCameraMemory) {
  const FrameFormat format{1200, 800, 2};  // 1.92 MB a frame: two and the framing in 4 MiB, three not
  constexpr uint32_t kCameraMemory = 1u << 30;
  StreamEngine engine(format, *zv::sim::SeriesFraming(0x0205));
  zv::StreamPort port;
  StartReader(port, 0x0205, format);
  ASSERT_EQ(port.init(format.width, format.height, 16, 0, kCameraMemory), 0);
  EXPECT_EQ(port.queue().size, 4u << 20);
  EXPECT_EQ(port.frame_limit(), kCameraMemory);

  for (int i = 0; i < 3; ++i) Feed(port, NextFrame(engine));  // 0 finds the marker
  std::vector<uint8_t> buffer(ChipMemory(format));
  for (uint64_t n = 1; n <= 2; ++n) {
    ASSERT_EQ(port.read_frame(buffer.data(), buffer.size()), static_cast<int32_t>(format.image_bytes()));
    const auto want = zv::test::PatternImage(format, n);
    EXPECT_TRUE(std::equal(want.begin(), want.end(), buffer.begin())) << n;
  }
  EXPECT_TRUE(port.stop());
}

// After a discard on a camera that streams on, no frame it was sending at the discard is taken:
// inside a frame, or hunting for one, the rest of that frame is skipped to its end block, also where
// the rest is exactly as long as a frame of the port's geometry (a 16-bit frame's second half after
// the reader was set up for 8 bits), and so is a frame whose last transfer the reader was cutting as
// the discard came. At a frame's end, the next frame is skipped after a change (its bytes may be on
// their way from an exposure begun before it) and taken from a stream that runs on unchanged (a
// single exposure takes the next whole frame).
TEST(ReaderDiscard, ARunningStreamSkipsTheFrameInFlightAndAfterAChangeTheNextOne) {
  using After = zv::StreamPort::StreamAfter;
  struct Case {
    After after;
    std::vector<int64_t> after_frame_end, after_frame_cut;  // frames 2 and 3, 7 and 8 sent after the discard
  };
  for (const Case& c : {Case{After::Running, {3}, {8}}, Case{After::RunningUnchanged, {2, 3}, {7, 8}}}) {
    SCOPED_TRACE(c.after == After::Running ? "after a change" : "unchanged");
    const FrameFormat deep{1024, 512, 2}, shallow{1024, 512, 1};
    const zv::sim::Framing framing = *zv::sim::SeriesFraming(0x0205);
    StreamEngine engine(deep, framing);
    zv::StreamPort port;
    StartReader(port, 0x0205, shallow);  // hunting, as a reader set up for a new depth
    std::vector<uint8_t> buffer(ChipMemory(deep));
    const auto drain = [&] { return TakeQueued(port, buffer, engine, shallow, framing); };
    const auto discard = [&] { port.discard_frames(c.after); };

    // Hunting: the deep frame's first half goes by, the discard comes, then its second half.
    const auto rest = [](const Transfers& t) { return Transfers(t.begin() + 1, t.end()); };
    const auto length = [](const Transfers& t) {
      size_t n = 0;
      for (const auto& x : t) n += x.size();
      return n;
    };
    Transfers frame = NextFrame(engine);
    ASSERT_EQ(length(rest(frame)), shallow.image_bytes() + framing.end_block.size()) << "the rest is a shallow frame long";
    Feed(port, {frame[0]});
    discard();
    Feed(port, rest(frame));
    engine.set_format(shallow);
    Feed(port, NextFrame(engine));
    EXPECT_EQ(drain(), std::vector<int64_t>{1}) << "hunting";

    // At a frame's end.
    discard();
    Feed(port, NextFrame(engine));
    Feed(port, NextFrame(engine));
    EXPECT_EQ(drain(), c.after_frame_end) << "at a frame's end";

    // Inside a frame.
    frame = NextFrame(engine);
    ASSERT_GT(frame.size(), 1u);
    Feed(port, {frame[0]});
    discard();
    Feed(port, rest(frame));
    EXPECT_EQ(drain(), std::vector<int64_t>{}) << "inside a frame";
    Feed(port, NextFrame(engine));
    EXPECT_EQ(drain(), std::vector<int64_t>{5}) << "after the frame the discard came inside";

    // As the reader cuts the last transfer of frame 6: that frame is refused, and the stream stands
    // at a frame's end. What is queued is taken as each frame is committed.
    StepProbe probe;
    bool armed = true;
    probe.step = [&](zv::StreamPort::ReaderStep s) {
      if (s != zv::StreamPort::ReaderStep::FrameAssembled || !std::exchange(armed, false)) return;
      discard();
    };
    port.set_reader_probe(&probe);
    for (int i = 0; i < 3; ++i) Feed(port, NextFrame(engine));
    port.set_reader_probe(nullptr);
    EXPECT_EQ(drain(), c.after_frame_cut) << "as a frame was cut";
    EXPECT_TRUE(port.stop());
  }
}

// A frame smaller than a transfer lies whole in the transfer the camera was filling at a discard:
// after a change none of that transfer is taken, and the assembly starts after its end; a stream that
// runs on unchanged, or restarts at a frame's start, gives that frame.
TEST(ReaderDiscard, AFrameSmallerThanATransferOnItsWayAtAChangeIsNeverTaken) {
  using After = zv::StreamPort::StreamAfter;
  struct Case {
    After after;
    std::vector<int64_t> taken;  // of frames 1 (on its way at the discard) and 2
  };
  for (const Case& c : {Case{After::Running, {2}}, Case{After::RunningUnchanged, {1, 2}}, Case{After::FrameStart, {1, 2}}}) {
    SCOPED_TRACE(static_cast<int>(c.after));
    const FrameFormat small{512, 256, 1};
    const zv::sim::Framing framing = *zv::sim::SeriesFraming(0x0205);
    StreamEngine engine(small, framing);
    zv::StreamPort port;
    StartReader(port, 0x0205, small);
    std::vector<uint8_t> buffer(ChipMemory(small));
    Transfers frame = NextFrame(engine);
    ASSERT_EQ(frame.size(), 1u) << "a frame a transfer";
    Feed(port, frame);
    EXPECT_EQ(TakeQueued(port, buffer, engine, small, framing), std::vector<int64_t>{0}) << "a whole frame while hunting";
    port.discard_frames(c.after);
    Feed(port, NextFrame(engine));
    Feed(port, NextFrame(engine));
    EXPECT_EQ(TakeQueued(port, buffer, engine, small, framing), c.taken);
    EXPECT_TRUE(port.stop());
  }
}

// A discard just before the reader commits a frame it assembled: that frame, sent before the
// discard, is never taken, not even by a take right after the reader's commit.
TEST(ReaderDiscard, AFrameAssembledBeforeADiscardIsNeverTaken) {
  const FrameFormat format{512, 256, 2};  // a frame a transfer
  const zv::sim::Framing framing = *zv::sim::SeriesFraming(0x0205);
  StreamEngine engine(format, framing);
  zv::StreamPort port;
  StartReader(port, 0x0205, format);
  std::vector<uint8_t> buffer(ChipMemory(format));
  std::vector<int64_t> taken;  // each frame's number among those sent, -1 for none of them
  const auto take = [&] {
    for (const int64_t n : TakeQueued(port, buffer, engine, format, framing)) taken.push_back(n);
  };
  // Discards as the first frame is assembled; takes what is queued as each frame is committed.
  StepProbe probe;
  bool discarded = false;
  probe.step = [&](zv::StreamPort::ReaderStep s) {
    if (s == zv::StreamPort::ReaderStep::FrameAssembled && !discarded) {
      discarded = true;
      port.discard_frames(zv::StreamPort::StreamAfter::FrameStart);
    } else if (s == zv::StreamPort::ReaderStep::FrameCommitted) {
      take();
    }
  };
  port.set_reader_probe(&probe);
  for (int i = 0; i < 3; ++i) Feed(port, NextFrame(engine));
  take();
  port.set_reader_probe(nullptr);
  EXPECT_TRUE(discarded);
  EXPECT_EQ(taken, (std::vector<int64_t>{1, 2}));
  EXPECT_TRUE(port.stop());
}

}  // namespace

namespace {

// What the getter is refused: nothing while the reader is off, an empty frame of a product
// without a stream series (never a 0-byte success), and a frame larger than its buffer.
TEST(ReaderGetter, RefusesWhatIsNoWholeFrameForTheBuffer) {
  zv::StreamPort port;
  std::vector<uint8_t> buffer(64);
  EXPECT_EQ(port.read_frame(buffer.data(), buffer.size()), -1);  // off

  port.bind(0x1618, 0x1234);  // no series
  EXPECT_EQ(port.init(8, 8, 8, 0, 4096), -1);
  EXPECT_TRUE(port.begin());
  EXPECT_EQ(port.frame_len(), 0u);
  EXPECT_EQ(port.read_frame(buffer.data(), buffer.size()), -1);
  EXPECT_EQ(port.read_frame(nullptr, 0), -1);
  EXPECT_TRUE(port.stop());

  // Series 355: frames of 8 x 8 bytes closed by a 5-byte end block, one transfer each.
  port.bind(0x1618, 0x0921);
  ASSERT_EQ(port.init(8, 8, 8, 0, 4096), 0);
  ASSERT_TRUE(port.begin());
  std::vector<uint8_t> transfer(64 + 5, 0x42);
  const uint8_t endBlock[] = {0xAA, 0x11, 0xCC, 0xEE, 0x10};
  std::copy(std::begin(endBlock), std::end(endBlock), transfer.begin() + 64);
  port.parse(transfer.data(), static_cast<uint32_t>(transfer.size()));
  EXPECT_EQ(port.read_frame(buffer.data(), 63), -1);  // does not fit: left queued
  EXPECT_EQ(port.read_frame(buffer.data(), buffer.size()), 64);
  EXPECT_EQ(buffer[63], 0x42);
  EXPECT_EQ(port.chip_temp(), 0x10);
  EXPECT_TRUE(port.stop());
}

}  // namespace
