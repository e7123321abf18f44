// KITEBASE against the simulated USB3 camera: what it sends on start-up, for white balance and
// guide pulses; bins and geometry; starting the stream idle and running (a running reader
// re-initialised under its thread); stopping; the disconnect waiting for the camera's threads.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "kitebase_rig.h"
#include "support/clock_fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;
using zv::test::KiteRig;

constexpr int32_t kRefused = static_cast<int32_t>(ZORVEX_ERROR);
constexpr int32_t kReadDirectly = static_cast<int32_t>(ZORVEX_READ_DIRECTLY);

// Each control request as (code, wValue, wIndex, data).
struct Request {
  uint8_t code;
  uint16_t value, index;
  Bytes data;
  bool operator==(const Request&) const = default;
};

std::vector<Request> requests(const KiteRig& rig) {
  std::vector<Request> out;
  for (const zv::sim::TraceEntry& e : rig.device->trace().controls())
    out.push_back({e.setup.request, e.setup.value, e.setup.index, e.data});
  return out;
}

TEST(Kitebase, StartUpStartsTheStreamSetsUnityDigitalGainAndSendsTheWhiteBalance) {
  KiteRig rig;
  rig.cam->camred2green = 30;
  rig.cam->camgreen = 40;
  rig.cam->camblue2green = 50;
  ASSERT_EQ(rig.cam->InitChipRegs(rig.handle), 0);
  const std::vector<Request> want = {
      {0xD0, 0, 0, {1}},     {0xB9, 64, 18, {64}}, {0xB9, 64, 19, {64}}, {0xB9, 64, 20, {64}}, {0xB9, 64, 21, {64}},
      {0xF7, 0, 0, {30}},    {0xF5, 0, 0, {40}},   {0xF8, 0, 0, {40}},   {0xF6, 0, 0, {50}},
  };
  EXPECT_EQ(requests(rig), want);
  EXPECT_EQ(rig.cam->cambits, 16u);
  EXPECT_EQ(rig.model->white_balance(0xF8).value_or(0), 40);
}

TEST(Kitebase, WhiteBalanceIsStoredAndSentAsTheLowByteOfItsWholePart) {
  struct Case {
    const char* name;
    int32_t (KITEBASE::*set)(uint64_t, double);
    double value;
    std::vector<uint8_t> codes;
    uint8_t byte;
  };
  const std::vector<Case> cases = {
      {"red", &KITEBASE::SetChipWBRed, 100.9, {0xF7}, 100},
      {"green to both registers", &KITEBASE::SetChipWBGreen, 300, {0xF5, 0xF8}, 44},
      {"blue", &KITEBASE::SetChipWBBlue, 1e12, {0xF6}, 0xFF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KiteRig rig;
    EXPECT_EQ(((*rig.cam).*c.set)(rig.handle, c.value), 0);
    std::vector<Request> want;
    for (uint8_t code : c.codes) want.push_back({code, 0, 0, {c.byte}});
    EXPECT_EQ(requests(rig), want);
  }
  KiteRig rig;
  rig.cam->SetChipWBGreen(rig.handle, 12.5);
  EXPECT_EQ(rig.cam->camgreen, 12.5);
}

TEST(Kitebase, BinCodesAskTheirCapabilityAndARefusalKeepsTheBins) {
  struct Case {
    uint32_t xbin, ybin;
    int32_t result;
    uint32_t bins;  // after, from 2 x 2
  };
  const std::vector<Case> cases = {
      {1, 1, 0, 1}, {4, 4, 0, 4}, {3, 2, 0, 1} /* code 32: 1 x 1 */, {3, 3, -1, 2} /* not offered */,
      {0, 0, 0, 1}, {429496732, 2, 0, 1} /* the code does not wrap to 22 */,
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.xbin << "x" << c.ybin);
    KiteRig rig;
    ASSERT_EQ(rig.cam->SetChipBinMode(rig.handle, 2, 2), 0);
    EXPECT_EQ(rig.cam->SetChipBinMode(rig.handle, c.xbin, c.ybin), c.result);
    EXPECT_EQ(rig.cam->camxbin, c.bins);
    EXPECT_EQ(rig.cam->camybin, c.bins);
  }
  KiteRig rig;
  EXPECT_TRUE(requests(rig).empty()) << "bins act in the pipeline only";
}

// Requests are in output pixels, read at bins x the request from the sensor's origin.
TEST(Kitebase, GeometryCountsTheBinsAndReadsFromTheOrigin) {
  struct Case {
    const char* name;
    uint32_t bin, x, y, width, height;
    bool accepted;
  };
  const std::vector<Case> cases = {
      {"start kept only in lastx", 1, 10, 0, 54, 32, true},
      {"whole sensor", 1, 0, 0, 64, 32, true},
      {"past the sensor", 1, 10, 0, 55, 32, false},
      {"binned within", 2, 0, 0, 32, 16, true},
      {"binned past the sensor", 2, 0, 0, 64, 32, false},
      {"binned start past the sensor", 4, 1, 0, 16, 8, false},
      {"sums that would wrap", 1, 0xFFFFFFF0u, 0, 0x20, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KiteRig rig;
    ASSERT_EQ(rig.cam->SetChipBinMode(rig.handle, c.bin, c.bin), 0);
    ASSERT_EQ(rig.cam->SetChipResolution(rig.handle, 0, 0, 8, 4), 0);
    EXPECT_EQ(rig.cam->SetChipResolution(rig.handle, c.x, c.y, c.width, c.height), c.accepted ? 0 : kRefused);
    const KITEBASE& cam = *rig.cam;
    const uint32_t width = c.accepted ? c.width : 8, height = c.accepted ? c.height : 4;
    EXPECT_EQ(cam.chipoutputsizex, c.bin * width);
    EXPECT_EQ(cam.chipoutputsizey, c.bin * height);
    EXPECT_EQ(cam.roixsize, c.bin * width);
    EXPECT_EQ(cam.camx, c.bin * width);
    EXPECT_EQ(cam.roixstart, 0u);
    EXPECT_EQ(cam.lastx, c.accepted ? c.x : 0);
    EXPECT_EQ(cam.lastxsize, width);
  }
}

// A pulse: the relay of the direction on, the pulse's length on the library clock, then off.
TEST(Kitebase, GuidePulsesFollowTheDirectionTableOnTheLibraryClock) {
  const zv::test::ScopedTimeScale fast(20);
  struct Case {
    uint32_t direction;
    uint16_t mask;
    uint8_t on;
  };
  for (const Case& c : std::vector<Case>{{0, 0x20, 0x80}, {1, 0x40, 0x10}, {2, 0x10, 0x20}, {3, 0x80, 0x40}}) {
    SCOPED_TRACE(c.direction);
    KiteRig rig;
    EXPECT_EQ(rig.cam->Send2GuiderPort(rig.handle, c.direction, 250), 0);
    const std::vector<Request> want = {{0xC0, 0, c.mask, {c.on}}, {0xC0, 0, c.mask, {static_cast<uint8_t>(c.on | 1)}}};
    EXPECT_EQ(requests(rig), want);
    const auto pulses = rig.model->guide().pulses();
    ASSERT_EQ(pulses.size(), 1u);
    ASSERT_TRUE(pulses[0].opened_us);
    EXPECT_GE(*pulses[0].opened_us - pulses[0].closed_us, 250'000);
    EXPECT_LT(*pulses[0].opened_us - pulses[0].closed_us, 2'000'000);
  }
}

TEST(Kitebase, AGuidePulseIsRefusedWithNothingSentWithoutAPortOrForAnotherDirection) {
  {
    KiteRig rig(zv::test::kKiteNoGuideProfile);
    EXPECT_EQ(rig.cam->Send2GuiderPort(rig.handle, 0, 10), kRefused);
    EXPECT_TRUE(requests(rig).empty());
  }
  for (uint32_t direction : {4u, 0xFFFFFFFFu}) {
    KiteRig rig;
    EXPECT_EQ(rig.cam->Send2GuiderPort(rig.handle, direction, 10), kRefused);
    EXPECT_TRUE(requests(rig).empty());
  }
}

// Idle: the stream is started (0xD0 [1], the settings again, the reader). Running: nothing sent.
TEST(Kitebase, ASingleExposureStartsTheReaderOnlyWhenItIsIdle) {
  KiteRig rig;
  ASSERT_EQ(rig.cam->BeginSingleExposure(rig.handle), kReadDirectly);
  EXPECT_TRUE(rig.port.live());
  EXPECT_EQ(rig.cam->islive, 1);
  EXPECT_EQ(rig.cam->flagquit, 0);
  const std::vector<Request> sent = requests(rig);
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent[0], (Request{0xD0, 0, 0, {1}}));
  EXPECT_EQ(sent.back().code, 0xF6) << "the settings sent again, the white balance last";
  EXPECT_EQ(rig.next(false).result, 0);

  rig.device->trace().clear();
  EXPECT_EQ(rig.cam->BeginSingleExposure(rig.handle), kReadDirectly);
  EXPECT_TRUE(requests(rig).empty());
  EXPECT_EQ(rig.next(false).result, 0);

  EXPECT_EQ(rig.cam->StopLiveExposure(rig.handle), 0);
  EXPECT_FALSE(rig.port.live());
  EXPECT_EQ(rig.cam->flagquit, 1);
  EXPECT_EQ(rig.cam->islive, 0);
  EXPECT_EQ(rig.cam->lastxsize, 0u);
}

// Starting the stream on a running reader (a live start after a single frame, or a restart for a
// new geometry) re-initialises the reader under its thread: frames keep coming, whole, and the
// thread sanitizer sees no race with the reader.
TEST(Kitebase, StartingTheStreamOnARunningReaderIsSafe) {
  KiteRig rig;
  ASSERT_EQ(rig.cam->BeginSingleExposure(rig.handle), kReadDirectly);
  ASSERT_EQ(rig.next(false).result, 0);
  for (int i = 0; i < 20; ++i) {
    ASSERT_EQ(rig.cam->BeginLiveExposure(rig.handle), 0);
    ASSERT_TRUE(rig.port.live());
    ASSERT_EQ(rig.next().result, 0);
  }
  // The same against a reader that another thread keeps reading from.
  std::atomic<bool> done{false};
  std::atomic<int> frames{0};
  std::thread restarts([&] {
    while (!done) {
      const int seen = frames;
      rig.cam->BeginLiveExposure(rig.handle);
      zv::test::wait_until([&] { return done || frames > seen; });
    }
  });
  std::vector<uint8_t> buffer(rig.cam->imagebufferbytes);
  EXPECT_TRUE(zv::test::wait_until(
      [&] {
        if (rig.port.read_frame(buffer.data(), buffer.size()) == 64 * 32 * 2) ++frames;
        return frames >= 20;
      },
      std::chrono::seconds(20)));
  done = true;
  restarts.join();
}

TEST(Kitebase, DisconnectWaitsForTheCamerasThreadsAndStopsTheStream) {
  KiteRig rig;
  ASSERT_EQ(rig.cam->BeginLiveExposure(rig.handle), 0);
  std::atomic<bool> ended{false};
  ASSERT_TRUE(rig.cam->threads()[0].start("exposure", [&](const zv::StopToken& stop) {
    while (stop.sleep_ms(5)) {
    }
    ended = true;
  }));
  EXPECT_EQ(rig.cam->DisConnectCamera(rig.handle), 0);
  EXPECT_TRUE(ended) << "the thread ended before the device closed";
  EXPECT_FALSE(rig.port.live());
  EXPECT_EQ(rig.cam->islive, 0);
  EXPECT_EQ(rig.cam->flagquit, 1);
  EXPECT_EQ(rig.cam->lastxsize, 0u);
}

}  // namespace
