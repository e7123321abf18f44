// The reader's framing and queueing, fed transfer by transfer as its thread would feed them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sdk/device_table.h"
#include "sdk/poll_wait.h"
#include "sim/series_framing.h"
#include "support/fake_camera.h"
#include "support/frame_pattern.h"
#include "transport/stream_reader.h"

namespace {

using zv::sim::FrameTransfers;
using zv::sim::StreamLayout;
using zv::test::FramePattern;
using Transfers = std::vector<std::vector<uint8_t>>;

struct Series {
  std::string name;
  uint16_t pid;
  uint32_t x, y, depth;
  bool huntsFirst;  // the first frame only finds the marker
};

const Series kSeries[] = {
    {"Ccd200", 0x1623, 640, 700, 16, false},  // 896000 bytes: two whole transfers, then the trailer
    {"Usb2_355", 0x0921, 1280, 960, 8, true},
    {"Usb3_933_AtStart", 0x0205, 1000, 600, 16, true},
    {"Usb3_933_LeadIn", 0xC401, 1000, 600, 16, true},
};

void PrintTo(const Series& s, std::ostream* os) { *os << s.name; }

class ReaderFraming : public ::testing::TestWithParam<Series> {
 protected:
  void SetUp() override {
    zv::test::InstallFakeCameraHooks();
    const Series& s = GetParam();
    ASSERT_TRUE(zv::sim::StreamLayoutOf(s.pid, layout));
    frameBytes = s.x * s.y * s.depth / 8;
    camera.chipMemory = (s.x + 100) * (s.y + 100) * 2;
    handle = zv::test::AttachRecord(0, s.pid, camera, 1);
    ASSERT_EQ(InitAsyZCamLive(handle, s.x, s.y, s.depth, static_cast<int32_t>(frameBytes)), 0);
    ASSERT_TRUE(BeginAsyZCamLive(handle));
    // Without a bulk reader the thread leaves at once; the test feeds the parser itself.
    ASSERT_TRUE(zv::PollUntil([] { return cydev[0].ioThreadRunning.load() == 0; }, 2000, 1));
  }
  void TearDown() override { StopAsyZCamLive(handle); }

  Transfers Frame(uint32_t n) {
    const auto image = FramePattern(n, frameBytes);
    return FrameTransfers(layout, image.data(), image.size(), static_cast<uint8_t>(200 + n), 0xC0DE0000 + n);
  }
  // What the getter must deliver for frame n.
  std::vector<uint8_t> Expected(uint32_t n) {
    auto image = FramePattern(n, frameBytes);
    if (layout == StreamLayout::LeadInThenEndMark) std::copy_n("\xEE\x11\xDD\x22", 4, image.end() - 4);
    if (layout == StreamLayout::PaddedWithTrailer) image.resize(cydev[0].frameLen, 0);
    return image;
  }
  static void Feed(const Transfers& transfers) {
    for (auto t : transfers) ZCamImageParsing(0, t.data(), static_cast<int32_t>(t.size()));
  }
  // Frames taken until the queue has none; each must be one of the expected frames.
  std::vector<uint32_t> Drain(uint32_t upTo) {
    std::vector<uint32_t> got;
    std::vector<uint8_t> buffer(camera.chipMemory);
    while (ReadAsyZCamLiveFrame(handle, buffer.data(), nullptr) == static_cast<int32_t>(cydev[0].frameLen)) {
      bool known = false;
      for (uint32_t n = 0; n <= upTo && !known; ++n) {
        const auto want = Expected(n);
        if (std::equal(want.begin(), want.end(), buffer.begin())) {
          got.push_back(n);
          known = true;
        }
      }
      EXPECT_TRUE(known) << "a frame that is none of the frames sent";
    }
    return got;
  }
  std::vector<uint32_t> Sent(uint32_t from, uint32_t to) {
    std::vector<uint32_t> v;
    for (uint32_t n = from; n <= to; ++n) v.push_back(n);
    return v;
  }

  zv::test::FakeCamera camera;
  StreamLayout layout{};
  uint32_t frameBytes = 0;
  uint64_t handle = 0;
};

TEST_P(ReaderFraming, FramesOverSeveralTransfersComeOutByteExact) {
  const uint32_t first = GetParam().huntsFirst ? 1 : 0;
  ASSERT_GT(Frame(0).size(), 1u);
  for (uint32_t n = 0; n < 4; ++n) Feed(Frame(n));
  // Two at most are queued: read as they come.
  const auto early = Drain(3);
  EXPECT_EQ(early, Sent(first, first + 1));
  for (uint32_t n = 4; n < 6; ++n) {
    Feed(Frame(n));
    EXPECT_EQ(Drain(n), std::vector<uint32_t>{n});
  }
  if (layout == StreamLayout::PaddedWithTrailer || layout == StreamLayout::ImageThenTrailer) {
    EXPECT_EQ(static_cast<uint8_t>(cydev[0].chipTemp.load()), 205);
  }
}

TEST_P(ReaderFraming, OnlyWholeCorrectFramesAfterStreamFaults) {
  struct Fault {
    const char* name;
    void (*apply)(Transfers&);
  };
  const Fault faults[] = {
      {"garbage before", [](Transfers& t) { t.insert(t.begin(), std::vector<uint8_t>(3000, 0x5C)); }},
      {"lost transfer", [](Transfers& t) { t.erase(t.begin()); }},
      {"extra transfer", [](Transfers& t) { t.insert(t.begin() + 1, std::vector<uint8_t>(4096, 0x11)); }},
      {"marker after the wrong length", [](Transfers& t) { t.front().erase(t.front().begin(), t.front().begin() + 2); }},
  };
  uint32_t n = 0;
  Feed(Frame(n++));  // in step
  Drain(n);
  for (const Fault& fault : faults) {
    Transfers damaged = Frame(n++);
    if (damaged.size() < 2 && std::string(fault.name) == "lost transfer") continue;
    fault.apply(damaged);
    Feed(damaged);
    const uint32_t good = n++;
    Feed(Frame(good));
    EXPECT_EQ(Drain(good), std::vector<uint32_t>{good}) << fault.name;
  }
}

TEST_P(ReaderFraming, AThirdFrameWithNoReaderIsDropped) {
  const uint32_t first = GetParam().huntsFirst ? 1 : 0;
  for (uint32_t n = 0; n < first + 3; ++n) Feed(Frame(n));
  EXPECT_EQ(Drain(first + 2), Sent(first, first + 1));
  std::vector<uint8_t> buffer(camera.chipMemory);
  EXPECT_EQ(ReadAsyZCamLiveFrame(handle, buffer.data(), nullptr), -1);
}

INSTANTIATE_TEST_SUITE_P(Series, ReaderFraming, ::testing::ValuesIn(kSeries),
                         [](const auto& info) { return info.param.name; });

// A full 16-bit frame whose two copies pass the camera memory: the queue still takes whole
// frames only, and reading between bursts never yields a torn one.
TEST(ReaderQueue, LargeSixteenBitFramesAreNeverPartial) {
  zv::test::InstallFakeCameraHooks();
  zv::test::FakeCamera camera;
  camera.chipMemory = (1920 + 100) * (1200 + 100) * 2;
  const uint64_t handle = zv::test::AttachRecord(0, 0x0205, camera, 1);
  ASSERT_EQ(InitAsyZCamLive(handle, 1920, 1200, 16, 0), 0);
  ASSERT_GE(cydev[0].imagequeue.size, 2 * cydev[0].frameLen);
  ASSERT_TRUE(BeginAsyZCamLive(handle));
  ASSERT_TRUE(zv::PollUntil([] { return cydev[0].ioThreadRunning.load() == 0; }, 2000, 1));
  const uint32_t bytes = 1920 * 1200 * 2;
  auto feed = [](uint32_t n) {
    const auto image = FramePattern(n, bytes);
    for (auto t : FrameTransfers(StreamLayout::ImageThenEndMark, image.data(), bytes, 0, 0))
      ZCamImageParsing(0, t.data(), static_cast<int32_t>(t.size()));
  };
  std::vector<uint8_t> buffer(camera.chipMemory);
  for (uint32_t n = 0; n < 4; ++n) feed(n);  // 0 syncs, 1 and 2 queue, 3 dropped
  for (uint32_t n : {1u, 2u}) {
    ASSERT_EQ(ReadAsyZCamLiveFrame(handle, buffer.data(), nullptr), static_cast<int32_t>(bytes));
    EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + bytes, FramePattern(n, bytes).begin())) << n;
  }
  EXPECT_EQ(ReadAsyZCamLiveFrame(handle, buffer.data(), nullptr), -1);
  feed(4);
  ASSERT_EQ(ReadAsyZCamLiveFrame(handle, buffer.data(), nullptr), static_cast<int32_t>(bytes));
  EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + bytes, FramePattern(4, bytes).begin()));
  StopAsyZCamLive(handle);
}

// Transfers that keep coming without a marker, and a frame larger than the camera memory:
// the assembly never grows past its limit nor writes outside the queue (the sanitizer build
// watches).
TEST(ReaderQueue, OverLongRunsNeverPassTheAssemblyBuffer) {
  zv::test::InstallFakeCameraHooks();
  zv::test::FakeCamera camera;
  camera.chipMemory = 300 * 200 + 5;  // exactly one USB2 raw frame
  const uint64_t handle = zv::test::AttachRecord(0, 0x0951, camera, 1);
  ASSERT_EQ(InitAsyZCamLive(handle, 300, 200, 8, 0), 0);
  EXPECT_EQ(cydev[0].rawFrameLimit, camera.chipMemory);
  std::vector<uint8_t> marker = {1, 2, 3, 0xAA, 0x11, 0xCC, 0xEE, 9};
  std::vector<uint8_t> run(zv::sim::kMaxBulkTransfer, 0x33);
  ZCamImageParsing(0, marker.data(), static_cast<int32_t>(marker.size()));
  for (int i = 0; i < 4; ++i) ZCamImageParsing(0, run.data(), static_cast<int32_t>(run.size()));
  for (int i = 0; i < 200; ++i) ZCamImageParsing(0, run.data(), 59999);
  ZCamImageParsing(0, marker.data(), static_cast<int32_t>(marker.size()));
  EXPECT_LE(cydev[0].RawDataLen.load(), static_cast<int64_t>(cydev[0].rawFrameLimit));

  // A frame that cannot fit is refused, and what arrives anyway is still kept inside.
  EXPECT_EQ(InitAsyZCamLive(handle, 400, 300, 8, 0), -1);
  for (int i = 0; i < 4; ++i) ZCamImageParsing(0, run.data(), static_cast<int32_t>(run.size()));
  ZCamImageParsing(0, marker.data(), static_cast<int32_t>(marker.size()));
}

}  // namespace
