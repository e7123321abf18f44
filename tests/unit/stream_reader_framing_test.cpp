// The reader's framing and queueing, fed transfer by transfer as its thread would feed them,
// from a simulated camera stream of each series.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "sdk/device_table.h"
#include "platform/poll_wait.h"
#include "sim/series_framing.h"
#include "sim/stream_engine.h"
#include "support/fake_camera.h"
#include "support/frame_pattern.h"
#include "transport/stream_reader.h"

namespace {

using zv::sim::FrameFormat;
using zv::sim::StreamEngine;
using Transfers = std::vector<std::vector<uint8_t>>;

constexpr uint8_t kTemperature = 0xCD;  // -51 as the signed byte of the record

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

// Starts the reader of record 0 for a camera with the given product and format. Without a bulk
// reader its thread leaves at once, and the test feeds the parser itself.
uint64_t StartReader(zv::test::FakeCamera& camera, uint16_t pid, const FrameFormat& f) {
  zv::test::InstallFakeCameraHooks();
  camera.chipMemory = (f.width + 100) * (f.height + 100) * 2;
  const uint64_t handle = zv::test::AttachRecord(0, pid, camera, 1);
  EXPECT_EQ(InitAsyZCamLive(handle, f.width, f.height, f.bytes_per_pixel * 8u, 0), 0);
  EXPECT_TRUE(BeginAsyZCamLive(handle));
  EXPECT_TRUE(zv::PollUntil([] { return cydev[0].ioThreadRunning.load() == 0; }, 2000, 1));
  return handle;
}

void Feed(const Transfers& transfers) {
  for (auto t : transfers) ZCamImageParsing(0, t.data(), static_cast<int32_t>(t.size()));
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

class ReaderFraming : public ::testing::TestWithParam<Series> {
 protected:
  void SetUp() override {
    const Series& s = GetParam();
    framing = *zv::sim::SeriesFraming(s.pid, kTemperature);
    engine = std::make_unique<StreamEngine>(s.format, framing);
    handle = StartReader(camera, s.pid, s.format);
  }
  void TearDown() override { StopAsyZCamLive(handle); }

  // Frames taken until none is queued, each named by its number among those sent so far.
  std::vector<uint64_t> Drain() {
    std::vector<uint64_t> got;
    std::vector<uint8_t> buffer(camera.chipMemory);
    while (ReadAsyZCamLiveFrame(handle, buffer.data(), nullptr) == static_cast<int32_t>(cydev[0].frameLen)) {
      uint64_t n = 0;
      while (n < engine->next_frame_number() && !Matches(buffer, n)) ++n;
      EXPECT_LT(n, engine->next_frame_number()) << "a frame that is none of the frames sent";
      got.push_back(n);
    }
    return got;
  }
  bool Matches(const std::vector<uint8_t>& buffer, uint64_t n) const {
    const auto want = zv::test::DeliveredImage(GetParam().format, framing, n);
    return want.size() == cydev[0].frameLen && std::equal(want.begin(), want.end(), buffer.begin());
  }

  zv::test::FakeCamera camera;
  zv::sim::Framing framing;
  std::unique_ptr<StreamEngine> engine;
  uint64_t handle = 0;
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
    EXPECT_EQ(cydev[0].chipTemp.load(), static_cast<int8_t>(kTemperature));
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
  std::vector<uint8_t> buffer(camera.chipMemory);
  EXPECT_EQ(ReadAsyZCamLiveFrame(handle, buffer.data(), nullptr), -1);
}

INSTANTIATE_TEST_SUITE_P(Series, ReaderFraming, ::testing::ValuesIn(kSeries),
                         [](const auto& info) { return info.param.name; });

// A full 16-bit frame, two of which pass the camera memory: the queue still holds two whole
// frames, and reading between bursts never yields a torn one.
TEST(ReaderQueue, LargeSixteenBitFramesAreNeverPartial) {
  const FrameFormat format{1920, 1200, 2};
  zv::test::FakeCamera camera;
  const uint64_t handle = StartReader(camera, 0x0205, format);
  const uint32_t bytes = static_cast<uint32_t>(format.image_bytes());
  ASSERT_GT(2 * bytes, camera.chipMemory);
  StreamEngine engine(format, *zv::sim::SeriesFraming(0x0205));
  std::vector<uint8_t> buffer(camera.chipMemory);
  auto expectFrame = [&](uint64_t n) {
    ASSERT_EQ(ReadAsyZCamLiveFrame(handle, buffer.data(), nullptr), static_cast<int32_t>(bytes));
    const auto want = zv::test::PatternImage(format, n);
    EXPECT_TRUE(std::equal(want.begin(), want.end(), buffer.begin())) << n;
  };
  for (int i = 0; i < 4; ++i) Feed(NextFrame(engine));  // 0 finds the marker, 3 is dropped
  expectFrame(1);
  expectFrame(2);
  EXPECT_EQ(ReadAsyZCamLiveFrame(handle, buffer.data(), nullptr), -1);
  Feed(NextFrame(engine));
  expectFrame(4);
  StopAsyZCamLive(handle);
}

// Transfers that keep coming without a marker, and a frame larger than the camera memory: the
// assembly never grows past its limit nor writes outside the queue (the sanitizer build
// watches).
TEST(ReaderQueue, OverLongRunsNeverPassTheAssemblyLimit) {
  zv::test::FakeCamera camera;
  const uint64_t handle = StartReader(camera, 0x0951, {300, 200, 1});
  camera.chipMemory = 300 * 200 + 5;  // exactly one raw frame
  ASSERT_EQ(InitAsyZCamLive(handle, 300, 200, 8, 0), 0);
  EXPECT_EQ(cydev[0].rawFrameLimit, camera.chipMemory);
  std::vector<uint8_t> marker = {1, 2, 3, 0xAA, 0x11, 0xCC, 0xEE, 9};
  std::vector<uint8_t> run(zv::sim::kStreamTransferBytes, 0x33);
  ZCamImageParsing(0, marker.data(), static_cast<int32_t>(marker.size()));
  for (int i = 0; i < 4; ++i) ZCamImageParsing(0, run.data(), static_cast<int32_t>(run.size()));
  for (int i = 0; i < 200; ++i) {
    ZCamImageParsing(0, run.data(), 59999);
    ASSERT_LE(cydev[0].RawDataLen.load(), static_cast<int64_t>(cydev[0].rawFrameLimit));
  }
  ZCamImageParsing(0, marker.data(), static_cast<int32_t>(marker.size()));

  // A frame that cannot fit is refused, and what arrives anyway stays inside.
  EXPECT_EQ(InitAsyZCamLive(handle, 400, 300, 8, 0), -1);
  for (int i = 0; i < 4; ++i) ZCamImageParsing(0, run.data(), static_cast<int32_t>(run.size()));
  ZCamImageParsing(0, marker.data(), static_cast<int32_t>(marker.size()));
  StopAsyZCamLive(handle);
}

}  // namespace
