// The frame pipeline engine on a USB3 model streaming from the simulated camera: every delivered
// byte checked against the simulator's pattern after swap, 16-to-8, region, lookup table, bins;
// frames dropped after a change; wrong lengths and frames larger than the buffers refused; the
// GPS rows kept out of the processing; the sizes reported for a demosaiced frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <numeric>
#include <string>
#include <span>
#include <thread>
#include <vector>

#include "camera/three_a.h"
#include "kitebase_rig.h"
#include "support/log_capture.h"
#include "support/wait_until.h"

namespace {

using Bytes = std::vector<uint8_t>;
using zv::sim::pattern16;
using zv::test::KiteRig;
using zv::test::KiteTestCamera;

constexpr int32_t kNoFrame = static_cast<int32_t>(ZORVEX_ERROR);
constexpr int32_t kReadDirectly = static_cast<int32_t>(ZORVEX_READ_DIRECTLY);
constexpr uint32_t kWidth = 64;
constexpr uint32_t kHeight = 32;
constexpr int32_t kFrameBytes = kWidth * kHeight * 2;

struct Region {
  uint32_t x = 0, y = 0, width = kWidth, height = kHeight;
};

// The samples of frame n over a region, binned by summing bin x bin blocks, at 16 bits or as
// their high bytes, little-endian: what the pipeline must make of the camera's frame.
Bytes expected(uint64_t n, Region r, uint32_t bin, uint32_t bits, const std::function<uint32_t(uint32_t)>& lut = {}) {
  Bytes out;
  for (uint32_t y = 0; y + bin <= r.height; y += bin)
    for (uint32_t x = 0; x + bin <= r.width; x += bin) {
      uint32_t sum = 0;
      for (uint32_t dy = 0; dy < bin; ++dy)
        for (uint32_t dx = 0; dx < bin; ++dx) {
          uint32_t v = pattern16(r.x + x + dx, r.y + y + dy, n);
          if (bits == 8) v >>= 8;
          sum += lut ? lut(v) : v;
        }
      sum = std::min(sum, bits == 8 ? 0xFFu : 0xFFFFu);
      out.push_back(static_cast<uint8_t>(sum));
      if (bits == 16) out.push_back(static_cast<uint8_t>(sum >> 8));
    }
  return out;
}

// The buffer holds one of the frames the camera has sent so far, as `image` computes it.
testing::AssertionResult holds_a_sent_frame(const KiteRig& rig, const std::function<Bytes(uint64_t)>& image) {
  const uint64_t sent = rig.model->stream().next_frame_number();
  for (uint64_t n = 0; n < sent; ++n) {
    const Bytes want = image(n);
    if (std::equal(want.begin(), want.end(), rig.buffer.begin())) return testing::AssertionSuccess();
  }
  return testing::AssertionFailure() << "no frame of the " << sent << " sent matches";
}

struct StepCase {
  const char* name;
  std::function<void(KiteTestCamera&, uint64_t)> set_up;
  uint32_t width, height, bpp;
  std::function<Bytes(uint64_t, const KiteTestCamera&)> image;
};

TEST(FramePipeline, LiveFramesAreTheCamerasPatternAfterEachStep) {
  const std::vector<StepCase> cases = {
      {"byte order", [](KiteTestCamera&, uint64_t) {}, kWidth, kHeight, 16,
       [](uint64_t n, const KiteTestCamera&) { return expected(n, {}, 1, 16); }},
      {"region of interest",
       [](KiteTestCamera& c, uint64_t) {
         c.roixstart = 8;
         c.roiystart = 4;
         c.roixsize = 16;
         c.roiysize = 8;
       },
       16, 8, 16, [](uint64_t n, const KiteTestCamera&) { return expected(n, {8, 4, 16, 8}, 1, 16); }},
      {"bins 2x2",
       [](KiteTestCamera& c, uint64_t h) {
         ASSERT_EQ(c.SetChipBinMode(h, 2, 2), 0);
         ASSERT_EQ(c.SetChipResolution(h, 0, 0, kWidth / 2, kHeight / 2), 0);
       },
       kWidth / 2, kHeight / 2, 16, [](uint64_t n, const KiteTestCamera&) { return expected(n, {}, 2, 16); }},
      {"16 to 8 bits and the lookup table",
       [](KiteTestCamera& c, uint64_t h) {
         c.cambits = 8;
         ASSERT_EQ(c.SetBrightness(h, 0.2), 0);
       },
       kWidth, kHeight, 8,
       [](uint64_t n, const KiteTestCamera& c) {
         const auto table = c.lut.table();
         return expected(n, {}, 1, 8, [&](uint32_t v) { return table->entries[v]; });
       }},
      {"bins 4x4 of 8-bit samples",
       [](KiteTestCamera& c, uint64_t h) {
         c.cambits = 8;
         ASSERT_EQ(c.SetChipBinMode(h, 4, 4), 0);
         ASSERT_EQ(c.SetChipResolution(h, 0, 0, kWidth / 4, kHeight / 4), 0);
       },
       kWidth / 4, kHeight / 4, 8, [](uint64_t n, const KiteTestCamera&) { return expected(n, {}, 4, 8); }},
  };
  for (const StepCase& c : cases) {
    SCOPED_TRACE(c.name);
    KiteRig rig;
    c.set_up(*rig.cam, rig.handle);
    ASSERT_EQ(rig.cam->BeginLiveExposure(rig.handle), 0);
    for (int i = 0; i < 3; ++i) {
      const KiteRig::Frame f = rig.next();
      ASSERT_EQ(f.result, 0);
      EXPECT_EQ(f.width, c.width);
      EXPECT_EQ(f.height, c.height);
      EXPECT_EQ(f.bpp, c.bpp);
      EXPECT_EQ(f.channels, 1u);
      EXPECT_TRUE(holds_a_sent_frame(rig, [&](uint64_t n) { return c.image(n, *rig.cam); }));
    }
  }
}

// A frame whose length does not divide the queue's ring now and then wraps past its end: the
// region is cut where the frame lies, the rows on either side of the end and the row it splits
// alike, and only the region's bytes are read out of the queue.
TEST(FramePipeline, RegionsOfFramesThatWrapPastTheQueuesEndAreWhole) {
  constexpr uint32_t kOutWidth = 48, kOutHeight = 30;
  const Region region{5, 3, 20, 17};
  for (const uint32_t bits : {16u, 8u}) {
    SCOPED_TRACE(bits);
    KiteRig rig(zv::test::kKiteTestProfile, {.width = kOutWidth, .height = kOutHeight});
    rig.cam->cambits = bits;
    ASSERT_EQ(rig.cam->SetChipResolution(rig.handle, 0, 0, kOutWidth, kOutHeight), 0);
    rig.cam->roixstart = region.x;
    rig.cam->roiystart = region.y;
    rig.cam->roixsize = region.width;
    rig.cam->roiysize = region.height;
    ASSERT_EQ(rig.cam->BeginLiveExposure(rig.handle), 0);
    const UnlockImageQueue& queue = rig.port.queue();
    constexpr uint32_t kRow = kOutWidth * 2, kFrame = kRow * kOutHeight;
    // Frames until one whose region the ring's end splits. Frame after frame starts a frame length
    // further on, so the places repeat after size / gcd(size, frame) frames: within twice that.
    const uint32_t places = queue.size / std::gcd(queue.size, kFrame);
    bool split_region = false;
    for (uint32_t i = 0; !split_region && i < 2 * places; ++i) {
      ASSERT_TRUE(zv::test::wait_until([&] { return queue.GetDataLen() >= kFrame; }));
      const uint32_t end = queue.size - (queue.out.load() & (queue.size - 1));
      split_region = end > region.y * kRow && end < (region.y + region.height) * kRow;
      const uint64_t read_before = rig.port.bytes_read();
      const KiteRig::Frame f = rig.next();
      ASSERT_EQ(f.result, 0);
      EXPECT_EQ(std::vector<uint32_t>({f.width, f.height, f.bpp}),
                std::vector<uint32_t>({region.width, region.height, bits}));
      EXPECT_EQ(rig.port.bytes_read() - read_before, region.width * region.height * 2u);
      EXPECT_TRUE(holds_a_sent_frame(rig, [&](uint64_t n) { return expected(n, region, 1, bits); }));
    }
    EXPECT_TRUE(split_region) << "no frame's region wrapped past the end of the ring of " << queue.size;
  }
}

// While a change flag is up, `skipframes` frames are read and dropped (their byte count returned)
// before one is delivered; without one every frame is delivered.
TEST(FramePipeline, FramesAfterAChangeAreDroppedAsTheSkipCountSays) {
  struct Case {
    const char* name;
    uint8_t skipframes;
    bool changed;
    std::vector<int32_t> results;
  };
  const std::vector<Case> cases = {
      {"skip 1 after a change", 1, true, {kFrameBytes, 0, kFrameBytes, 0}},
      {"skip 2 after a change", 2, true, {kFrameBytes, kFrameBytes, 0}},
      {"skip 0", 0, true, {0, 0}},
      {"no change", 1, false, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KiteRig rig;
    rig.cam->frame_drop.skipframes = c.skipframes;
    rig.cam->isgainupdate = c.changed ? 1 : 0;
    ASSERT_EQ(rig.cam->BeginLiveExposure(rig.handle), 0);
    std::vector<int32_t> results;
    for (size_t i = 0; i < c.results.size(); ++i) results.push_back(rig.next().result);
    EXPECT_EQ(results, c.results);
    EXPECT_EQ(rig.cam->badframenum, c.changed ? c.skipframes : 0);
  }
}

// The single path reads without dropping: the frame API reads badframenum + 1 frames itself.
TEST(FramePipeline, SingleFramesAreNotDropped) {
  KiteRig rig;
  rig.cam->isexposureupdate = 1;
  ASSERT_EQ(rig.cam->BeginSingleExposure(rig.handle), static_cast<int32_t>(ZORVEX_READ_DIRECTLY));
  EXPECT_EQ(rig.next(false).result, 0);
  EXPECT_EQ(rig.cam->badframenum, 1);
  EXPECT_TRUE(holds_a_sent_frame(rig, [](uint64_t n) { return expected(n, {}, 1, 16); }));
}

// A 12-bit stream read for 8-bit output: live keeps the high bytes after the swap; a single frame
// is not reduced, so its buffer starts with the little-endian 16-bit samples.
TEST(FramePipeline, TwelveBitStreamAtEightBitsIsReducedLiveButNotSingle) {
  KiteRig rig(zv::test::kKite12BitProfile);
  rig.cam->cambits = 8;
  ASSERT_EQ(rig.cam->BeginLiveExposure(rig.handle), 0);
  KiteRig::Frame f = rig.next();
  ASSERT_EQ(f.result, 0);
  EXPECT_EQ(f.bpp, 8u);
  EXPECT_TRUE(holds_a_sent_frame(rig, [](uint64_t n) { return expected(n, {}, 1, 8); }));

  f = rig.next(false);
  ASSERT_EQ(f.result, 0);
  EXPECT_EQ(f.bpp, 8u);
  EXPECT_TRUE(holds_a_sent_frame(rig, [](uint64_t n) {
    Bytes samples = expected(n, {}, 1, 16);
    samples.resize(kWidth * kHeight);
    return samples;
  }));
}

// The first sample of the raw buffer each time a family's hook saw it, as the camera sent it
// (big-endian). A read that found no frame leaves the buffer as it was: filled with kUnread.
std::vector<uint16_t> g_first_samples;
constexpr uint8_t kUnread = 0xAB;
void note_first_sample(ZORBASE&, const zv::FrameSettings&, std::span<uint8_t> raw) {
  g_first_samples.push_back(static_cast<uint16_t>(raw[0] << 8 | raw[1]));
}

// The number of the frame the camera began whose first sample this is; the count begun when none.
uint64_t frame_number(const KiteRig& rig, uint16_t first_sample) {
  const uint64_t begun = rig.model->stream().next_frame_number();
  for (uint64_t n = 0; n < begun; ++n)
    if (pattern16(0, 0, n) == first_sample) return n;
  return begun;
}

// A frame whose length is not the output's is no frame, and the four sizes are written first,
// whether it is looked at in the queue or copied out for a family's hook. The first live read
// after the output changed drops the frames queued before the change. The reader may complete a
// frame the camera began after the drop before that read looks: only the frame's number tells it
// from one queued before.
TEST(FramePipeline, AFrameOfTheWrongLengthIsRefusedWithTheSizesWritten) {
  static constexpr zv::FramePipelines kNoted{.live = {.before_length_check = note_first_sample}};
  for (const bool noted : {false, true}) {
    SCOPED_TRACE(noted ? "copied for a hook" : "in the queue");
    KiteRig rig(zv::test::kKiteTestProfile, {}, noted ? kNoted : zv::kStreamFramePipelines);
    ASSERT_EQ(rig.cam->BeginLiveExposure(rig.handle), 0);
    ASSERT_EQ(rig.next().result, 0);
    // The output shrinks while the reader still cuts frames of the old size.
    ASSERT_EQ(rig.cam->SetChipResolution(rig.handle, 0, 0, 32, 16), 0);
    ASSERT_TRUE(zv::test::wait_until([&] { return rig.port.queue().GetDataLen() >= kFrameBytes; }));
    const uint64_t queued_before = rig.model->stream().next_frame_number();
    std::fill_n(rig.cam->rawbuffer, rig.cam->imagebufferbytes, kUnread);
    g_first_samples.clear();
    zv::test::LogCapture log;
    uint32_t w = 0, h = 0, bpp = 0, ch = 0;
    rig.cam->GetLiveFrame(rig.handle, &w, &h, &bpp, &ch, rig.buffer.data());
    EXPECT_TRUE(log.contains("output changed, frames from before it dropped"));
    for (const uint16_t sample : g_first_samples)
      if (sample != kUnread * 0x0101) {
        EXPECT_GE(frame_number(rig, sample), queued_before) << "a frame queued before the change was read";
      }
    ASSERT_TRUE(zv::test::wait_until([&] { return rig.port.queue().GetDataLen() >= kFrameBytes; }));
    log.clear();
    g_first_samples.clear();
    w = h = bpp = ch = 0;
    EXPECT_EQ(rig.cam->GetLiveFrame(rig.handle, &w, &h, &bpp, &ch, rig.buffer.data()), kNoFrame);
    EXPECT_EQ(std::vector<uint32_t>({w, h, bpp, ch}), std::vector<uint32_t>({32, 16, 16, 1}));
    EXPECT_TRUE(log.contains("ReadAsyZCamLiveFrame|frame 4096")) << "a whole frame was read, of the old size";
    EXPECT_EQ(g_first_samples.size(), noted ? 1u : 0u);
    EXPECT_FALSE(log.contains("output changed")) << "the output had not changed since the last read";
  }
}

// An output larger than the camera's buffers (a family's geometry gone wrong) is refused before
// the raw buffer is cleared or a frame is taken from the queue.
TEST(FramePipeline, AFrameLargerThanTheBuffersIsNeitherClearedNorRead) {
  KiteRig rig;
  ASSERT_EQ(rig.cam->BeginLiveExposure(rig.handle), 0);
  ASSERT_TRUE(zv::test::wait_until([&] { return rig.port.queue().GetDataLen() >= kFrameBytes; }));
  zv::test::LogCapture log;
  std::fill_n(rig.cam->rawbuffer, rig.cam->imagebufferbytes, 0xAB);
  rig.cam->chipoutputsizex = rig.cam->roixsize = kWidth * 4;
  rig.cam->chipoutputsizey = rig.cam->roiysize = kHeight * 16;
  uint32_t w = 0, h = 0, bpp = 0, ch = 0;
  EXPECT_EQ(rig.cam->GetLiveFrame(rig.handle, &w, &h, &bpp, &ch, rig.buffer.data()), kNoFrame);
  EXPECT_TRUE(std::all_of(rig.cam->rawbuffer, rig.cam->rawbuffer + rig.cam->imagebufferbytes,
                          [](uint8_t b) { return b == 0xAB; }));
  EXPECT_FALSE(log.contains("ReadAsyZCamLiveFrame")) << "no frame taken";
}

// Settings sent while live may move the region off the output after the first check: the frame
// is then refused, not delivered from what the region buffer still holds.
TEST(FramePipeline, ARegionMovedOffTheOutputByPendingSettingsIsNoFrame) {
  KiteRig rig;
  ASSERT_EQ(rig.cam->BeginLiveExposure(rig.handle), 0);
  ASSERT_EQ(rig.next().result, 0);
  rig.cam->on_update = [](KiteTestCamera& c) { c.roixstart = 8; };
  ASSERT_TRUE(zv::test::wait_until([&] { return rig.port.queue().GetDataLen() >= kFrameBytes; }));
  std::fill(rig.buffer.begin(), rig.buffer.end(), 0xCD);
  uint32_t w = 0, h = 0, bpp = 0, ch = 0;
  EXPECT_EQ(rig.cam->GetLiveFrame(rig.handle, &w, &h, &bpp, &ch, rig.buffer.data()), kNoFrame);
  EXPECT_EQ(rig.buffer[0], 0xCD);
}

// A family's hook (KITECOMMON draws the frame number there) works on the raw frame as read,
// before the byte swap, and also on a frame then refused for its length.
std::atomic<int> g_stamped{0};
void stamp(ZORBASE&, const zv::FrameSettings&, std::span<uint8_t> raw) {
  raw[0] = 0x12;
  raw[1] = 0x34;
  ++g_stamped;
}

TEST(FramePipeline, AFamilysHookSeesTheRawFrameBeforeItsLengthIsChecked) {
  static constexpr zv::FramePipelines kStamped{.live = {.before_length_check = stamp}};
  KiteRig rig(zv::test::kKiteTestProfile, {}, kStamped);
  ASSERT_EQ(rig.cam->BeginLiveExposure(rig.handle), 0);
  ASSERT_EQ(rig.next().result, 0);
  EXPECT_EQ(Bytes(rig.buffer.begin(), rig.buffer.begin() + 2), Bytes({0x34, 0x12})) << "then swapped";

  ASSERT_EQ(rig.cam->SetChipResolution(rig.handle, 0, 0, 32, 16), 0);
  const int before = g_stamped;
  uint32_t w = 0, h = 0, bpp = 0, ch = 0;
  EXPECT_EQ(rig.cam->GetLiveFrame(rig.handle, &w, &h, &bpp, &ch, rig.buffer.data()), kNoFrame);
  EXPECT_EQ(g_stamped, before + 1);
  EXPECT_EQ(Bytes(rig.cam->rawbuffer, rig.cam->rawbuffer + 2), Bytes({0x12, 0x34}));
}

// A demosaiced frame is delivered at the region's size whatever the bins, and that is the size
// reported.
TEST(FramePipeline, ADemosaicedFrameReportsTheSizeItDelivers) {
  for (uint32_t bin : {1u, 2u}) {
    SCOPED_TRACE(bin);
    KiteRig rig(zv::test::kKiteColourProfile);
    ASSERT_EQ(rig.cam->SetChipBinMode(rig.handle, bin, bin), 0);
    ASSERT_EQ(rig.cam->SetChipResolution(rig.handle, 0, 0, kWidth / bin, kHeight / bin), 0);
    ASSERT_EQ(rig.cam->SetDebayerOnOff(1), 0);
    std::fill(rig.buffer.begin(), rig.buffer.end(), 0xCD);
    ASSERT_EQ(rig.cam->BeginLiveExposure(rig.handle), 0);
    const KiteRig::Frame f = rig.next();
    ASSERT_EQ(f.result, 0);
    EXPECT_EQ(std::vector<uint32_t>({f.width, f.height, f.bpp, f.channels}),
              std::vector<uint32_t>({kWidth, kHeight, 16, 3}));
    const size_t bytes = size_t{f.width} * f.height * f.channels * f.bpp / 8;
    EXPECT_NE(rig.buffer[bytes - 1], 0xCD) << "the image fills the size reported";
    EXPECT_EQ(rig.buffer[bytes], 0xCD) << "and ends there";
  }
}

// The GPS rows go around the processing: the output starts with them as the camera sent them
// (big-endian, not swapped, mapped or binned), and they are decoded into the log.
TEST(FramePipeline, GpsRowsSurviveTheRegionLookupTableAndBinsByteForByte) {
  zv::sim::GpsSetup gps;
  gps.first_sequence = 1000;
  gps.blocks = {{300, "$GPRMC", std::nullopt}};
  KiteRig rig(zv::test::kKiteTestProfile, {.gps = gps});
  rig.model->set_gps(true);
  ASSERT_EQ(rig.cam->SetGPSOn(rig.handle, 1), 0);
  ASSERT_EQ(rig.cam->SetChipBinMode(rig.handle, 2, 2), 0);
  ASSERT_EQ(rig.cam->SetChipResolution(rig.handle, 0, 0, kWidth / 2, kHeight / 2), 0);
  ASSERT_EQ(rig.cam->SetBrightness(rig.handle, 0.1), 0);
  zv::test::LogCapture log;
  ASSERT_EQ(rig.cam->BeginLiveExposure(rig.handle), 0);
  ASSERT_EQ(rig.next().result, 0);

  const Bytes& out = rig.buffer;
  const uint32_t sequence = uint32_t{out[0]} << 24 | uint32_t{out[1]} << 16 | uint32_t{out[2]} << 8 | out[3];
  ASSERT_GE(sequence, 1000u);
  const uint64_t n = sequence - 1000;
  EXPECT_EQ(Bytes(out.begin() + 5, out.begin() + 9), Bytes({0, kWidth, 0, kHeight})) << "width, height";
  EXPECT_EQ(Bytes(out.begin() + 300, out.begin() + 314), Bytes({0x11, 0x22, 0x33, 0x66, 0, 0, 0, 6, '$', 'G', 'P', 'R', 'M', 'C'}));
  for (size_t i = 50; i < 300; ++i) {
    const uint16_t raw = pattern16(static_cast<uint32_t>(i / 2 % kWidth), static_cast<uint32_t>(i / 2 / kWidth), n);
    ASSERT_EQ(out[i], i % 2 == 0 ? raw >> 8 : raw & 0xFF) << "raw byte " << i;
  }
  const size_t rows = 11 * kWidth;
  const auto table = rig.cam->lut.table();
  const Bytes image = expected(n, {}, 2, 16, [&](uint32_t v) { return table->entries[v]; });
  EXPECT_TRUE(std::equal(image.begin() + rows, image.end(), out.begin() + rows)) << "the pixels after the rows";
  EXPECT_TRUE(log.contains("GPS|seqNumber:" + std::to_string(sequence)));
  EXPECT_TRUE(log.contains("GPS|$GPRMC"));
}

// The focus measure and automatic exposure run on 8-bit regions only, each when its option and
// its switch are on.
TEST(FramePipeline, FocusAndAutomaticExposureMeterEightBitFramesOnly) {
  struct Case {
    const char* name;
    uint32_t bits;
    bool live;
    bool metered;
  };
  const std::vector<Case> cases = {
      {"8-bit live", 8, true, true}, {"16-bit live", 16, true, false}, {"8-bit single", 8, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    static constexpr zv::FramePipelines kMetered{.live = {.auto_exposure = true}};
    KiteRig rig(zv::test::kKiteTestProfile, {}, kMetered);
    zv::AutoExposureState metering;
    zv::init_auto_exposure(metering, 1000, 50);
    rig.cam->attach({&rig.port, KiteRig::kVendor, KiteRig::kProduct, &metering});
    rig.cam->cambits = c.bits;
    rig.cam->isfocus = 1;
    rig.cam->isaec = 1;
    rig.cam->aeczoney = 0;  // gain
    const double gain = rig.cam->camgain;
    zv::test::LogCapture log;
    ASSERT_EQ(c.live ? rig.cam->BeginLiveExposure(rig.handle) : rig.cam->BeginSingleExposure(rig.handle),
              c.live ? 0 : kReadDirectly);
    ASSERT_EQ(rig.next(c.live).result, 0);
    EXPECT_EQ(log.contains("GetFocusCandy="), c.metered);
    EXPECT_EQ(log.contains("AECAGC|m="), c.metered);
    // The first live frame may be any of the camera's: the gain moves only when its measure is
    // outside the band, and never without a measure.
    if (!c.metered) {
      EXPECT_EQ(rig.cam->camgain, gain);
    }
  }
}

// White balance runs on the demosaiced output while its count lasts, one step a frame, and only
// on 8-bit frames; the count runs down either way.
TEST(FramePipeline, WhiteBalanceStepsOnDemosaicedFramesWhileItsCountLasts) {
  for (uint32_t bits : {8u, 16u}) {
    SCOPED_TRACE(bits);
    KiteRig rig(zv::test::kKiteColourProfile);
    rig.cam->cambits = bits;
    ASSERT_EQ(rig.cam->SetDebayerOnOff(1), 0);
    rig.cam->isawb = 1;
    rig.cam->awbcount = 2;
    ASSERT_EQ(rig.cam->BeginLiveExposure(rig.handle), 0);
    rig.device->trace().clear();
    for (int i = 0; i < 3; ++i) ASSERT_EQ(rig.next().result, 0);
    EXPECT_EQ(rig.cam->awbcount, 0);
    const size_t steps = bits == 8 ? 2 : 0;
    EXPECT_EQ(rig.device->trace().controls(0xF6).size(), steps) << "blue";
    EXPECT_EQ(rig.device->trace().controls(0xF7).size(), steps) << "red";
  }
}

// A live and a single read on one camera share its raw buffer: the second waits for the first.
// The first read in waits (bounded) for the other to come in beside it, which it never may.
std::atomic<int> g_reads_inside{0};
std::atomic<int> g_reads_entered{0};
std::atomic<bool> g_reads_overlapped{false};
int32_t overlapping_read(ZORBASE&, uint64_t, const zv::FrameSettings&, std::span<uint8_t> raw) {
  if (++g_reads_inside > 1) g_reads_overlapped = true;
  ++g_reads_entered;
  zv::test::wait_until([] { return g_reads_inside.load() > 1; }, std::chrono::milliseconds(300));
  --g_reads_inside;
  return static_cast<int32_t>(raw.size());
}

TEST(FramePipeline, ALiveAndASingleReadOnOneCameraRunOneAfterTheOther) {
  static constexpr zv::FramePipelines kWaiting{.live = {.read = overlapping_read},
                                               .single = {.read = overlapping_read}};
  KiteRig rig(zv::test::kKiteTestProfile, {}, kWaiting);
  g_reads_entered = 0;
  g_reads_overlapped = false;
  Bytes live(rig.buffer.size()), single(rig.buffer.size());
  auto read = [&](bool is_live, Bytes& out) {
    uint32_t w = 0, h = 0, bpp = 0, ch = 0;
    return is_live ? rig.cam->GetLiveFrame(rig.handle, &w, &h, &bpp, &ch, out.data())
                   : rig.cam->GetSingleFrame(rig.handle, &w, &h, &bpp, &ch, out.data());
  };
  std::thread other([&] { read(false, single); });
  read(true, live);
  other.join();
  EXPECT_EQ(g_reads_entered, 2);
  EXPECT_FALSE(g_reads_overlapped);
}

}  // namespace
