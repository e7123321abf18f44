// YARROW frames through the exports, each model at either link speed: the single frame out of the
// DDR memory (two frames a capture, the second delivered, cut at 60 and 13 out of the 4720-wide
// readout) and live frames, whole and in a binned or demosaiced window; the fill level polled
// during a live run, a single frame after a live run, a gain setter beside a callback worker
// reading live frames, and the cooler's temperature read while the DDR memory is read out.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <ostream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "camera/zorbase.h"
#include "e2e/yarrow_rig.h"
#include "sdk/library_lifecycle.h"
#include "sim/pattern.h"
#include "support/frame_buffer.h"
#include "support/library_run.h"
#include "support/wait_until.h"
#include "zorvex.h"

namespace {

using zv::test::wait_until;

class YarrowFrames : public zv::test::YarrowCamera {
 protected:
  int32_t Single() {
    FitBuffer();
    // The frame is read out of the DDR memory by the getter.
    if (ExpZORVEXSingleFrame(handle_) != ZORVEX_READ_DIRECTLY) return -1;
    return static_cast<int32_t>(GetZORVEXSingleFrame(handle_, &w_, &h_, &bpp_, &channels_, out_.data()));
  }
  bool Live(uint32_t width, uint32_t height) {
    FitBuffer();
    return wait_until([&] {
      return GetZORVEXLiveFrame(handle_, &w_, &h_, &bpp_, &channels_, out_.data()) == ZORVEX_SUCCESS &&
             w_ == width && h_ == height;
    });
  }
  // What the pipeline makes of frame `n`'s w x h region (output pixels) at (x0, y0) of the
  // readout: host-order samples; 8-bit sums over bin x bin held at 255; or demosaiced with the
  // camera's Bayer pattern.
  std::vector<uint8_t> Expected(uint32_t x0, uint32_t y0, uint32_t w, uint32_t h, uint64_t n, uint32_t bits,
                                uint32_t bin, bool demosaic) const {
    const uint32_t bytes = bits / 8;
    std::vector<uint8_t> raw(size_t{w} * h * bytes);
    // Along a row the pattern repeats every 256 sensor columns (256 / bin output pixels of 8-bit
    // sums): one period is computed and the rest of the row copied from it.
    const uint32_t step = bytes == 2 ? 1 : bin;
    const uint32_t period = std::min(w, 256 % step == 0 ? 256 / step : w);
    const size_t row_bytes = size_t{w} * bytes, period_bytes = size_t{period} * bytes;
    for (uint32_t y = 0; y < h; ++y) {
      uint8_t* row = raw.data() + y * row_bytes;
      for (uint32_t x = 0; x < period; ++x) {
        uint8_t* px = row + size_t{x} * bytes;
        if (bytes == 2) {
          const uint16_t v = zv::sim::pattern16(x0 + x, y0 + y, n);
          px[0] = static_cast<uint8_t>(v);
          px[1] = static_cast<uint8_t>(v >> 8);
          continue;
        }
        uint32_t sum = 0;
        for (uint32_t dy = 0; dy < bin; ++dy)
          for (uint32_t dx = 0; dx < bin; ++dx) sum += zv::sim::pattern8(x0 + bin * x + dx, y0 + bin * y + dy, n);
        px[0] = static_cast<uint8_t>(std::min<uint32_t>(sum, 255));
      }
      for (size_t at = period_bytes; at < row_bytes; at += period_bytes)
        std::memcpy(row + at, row, std::min(period_bytes, row_bytes - at));
    }
    if (!demosaic) return raw;
    std::vector<uint8_t> rgb(raw.size() * 3);
    ZORBASE::DebayerImage({raw.data(), raw.size(), w, h, bits, 1}, camera().bayerpattern, rgb);
    return rgb;
  }
  size_t Differing(const std::vector<uint8_t>& want) const {
    if (out_.size() < want.size()) return want.size();
    if (std::memcmp(out_.data(), want.data(), want.size()) == 0) return 0;
    size_t wrong = 0;
    for (size_t i = 0; i < want.size(); ++i) wrong += want[i] != out_[i];
    return wrong;
  }

  // A buffer of the camera's memory length, kept while the length stays.
  void FitBuffer() {
    const uint32_t length = GetZORVEXMemLength(handle_);
    if (out_.size() != length) out_ = zv::test::FrameBuffer(length);
  }

  zv::test::FrameBuffer out_;
  uint32_t w_ = 0, h_ = 0, bpp_ = 0, channels_ = 0;
};

// Each model at each link speed. The link sets the line length only (single-frame mode reads the
// DDR memory at its own pace: at USB3 8-bit lines are shorter than the 1302 clocks of USB2 and of
// 16 bits; a live run adds the traffic, 256 clocks a step on USB2 against 128 on USB3), and at USB3
// an 8-bit exposure also sets sensor register 2; the frames come out the same.
struct YarrowLink {
  const char* model;
  bool super_speed;
  uint32_t single_line_8bit;  // hmax, clocks of 0.02 us
  uint32_t live_line_8bit;    // at traffic 60
  bool exposure_sets_mode2;  // an 8-bit exposure setter sends sensor register 2 = 3
};

constexpr YarrowLink kYarrowLinks[] = {
    {"YARROWC", true, 780, 8460, true},
    {"YARROWC", false, 1302, 22062, false},
    {"YARROWM", true, 780, 8460, true},
    {"YARROWM", false, 1302, 22062, false},
};

void PrintTo(const YarrowLink& link, std::ostream* os) {
  *os << link.model << (link.super_speed ? " at USB3 speed" : " at USB2 speed");
}

class YarrowLinkFrames : public YarrowFrames, public ::testing::WithParamInterface<YarrowLink> {
 protected:
  void OpenLink(bool stream) { Open(GetParam().model, 5, GetParam().super_speed, stream); }
  bool colour() const { return std::string_view(GetParam().model).ends_with('C'); }
  // The colour model shows its window demosaiced at bin 1, the mono model binned 2 x 2.
  uint32_t window_bin() const { return colour() ? 1 : 2; }
  void SetWindowMode() {
    if (colour()) {
      ASSERT_EQ(SetZORVEXDebayerOnOff(handle_, 1), ZORVEX_SUCCESS);
    } else {
      ASSERT_EQ(SetZORVEXBinMode(handle_, 2, 2), ZORVEX_SUCCESS);
    }
  }
  // Whether the 8-bit live frame delivered is some frame of the camera's: its number, modulo the
  // pattern's period of 256, is picked by its first pixel (by the first interior pixel, which needs
  // the 3 x 3 block around it, when demosaiced), then the whole frame compared.
  bool IsALiveFrame(uint32_t x0, uint32_t y0, uint32_t w, uint32_t h, uint32_t bin, bool demosaic) const {
    for (uint64_t n = 0; n < 256; ++n) {
      const std::vector<uint8_t> probe =
          demosaic ? Expected(x0, y0, 3, 3, n, 8, 1, true) : Expected(x0, y0, 1, 1, n, 8, bin, false);
      const size_t pixel = demosaic ? 3 : 1, in_probe = demosaic ? 4 * pixel : 0,
                   in_frame = demosaic ? (size_t{w} + 1) * pixel : 0;
      const bool first_matches = std::equal(probe.begin() + static_cast<ptrdiff_t>(in_probe),
                                            probe.begin() + static_cast<ptrdiff_t>(in_probe + pixel),
                                            out_.begin() + static_cast<ptrdiff_t>(in_frame));
      if (first_matches && Differing(Expected(x0, y0, w, h, n, 8, bin, demosaic)) == 0) return true;
    }
    return false;
  }
};

TEST_P(YarrowLinkFrames, ASingleFrameIsTheCapturesSecondFrameCutOutOfTheWholeReadout) {
  OpenLink(false);
  ASSERT_EQ(SetZORVEXResolution(handle_, 0, 0, 4656, 3522), ZORVEX_SUCCESS);
  EXPECT_EQ(camera().roixstart, 60u);
  EXPECT_EQ(camera().roiystart, 13u);
  ASSERT_EQ(Single(), ZORVEX_SUCCESS);
  const zv::sim::YarrowState s = model().state();
  EXPECT_EQ(s.vlines, 3556u) << "the readout the sensor was given";
  EXPECT_EQ(s.hmax, 1302u) << "16 bits on either link";
  EXPECT_EQ(s.clock_us, 0.04);
  EXPECT_EQ(camera().chipoutputsizex, 4720u);
  EXPECT_EQ(camera().chipoutputsizey, 3556u);
  EXPECT_EQ(w_, 4656u);
  EXPECT_EQ(h_, 3522u);
  EXPECT_EQ(bpp_, 16u);
  EXPECT_EQ(channels_, 1u);
  EXPECT_EQ(Differing(Expected(60, 13, 4656, 3522, 1, 16, 1, false)), 0u);
  EXPECT_EQ(camera().isddrreading.load(), 0);
}

TEST_P(YarrowLinkFrames, An8BitWindowIsCutAtItsStartBinnedOrDemosaiced) {
  OpenLink(false);
  ASSERT_EQ(SetZORVEXBitsMode(handle_, 8), ZORVEX_SUCCESS);
  ASSERT_NO_FATAL_FAILURE(SetWindowMode());
  const uint32_t bin = window_bin();
  ASSERT_EQ(SetZORVEXResolution(handle_, 100, 40, 320, 200), ZORVEX_SUCCESS);
  if (bin == 2) {
    EXPECT_EQ(SetZORVEXResolution(handle_, 0, 0, 2329, 100), ZORVEX_ERROR) << "past the sensor at bin 2";
  }
  const size_t m = mark();
  ASSERT_EQ(SetZORVEXParam(handle_, CONTROL_EXPOSETIME, 1000), ZORVEX_SUCCESS);
  const std::vector<zv::test::YarrowWire> exposure = sensor_writes_since(m);
  EXPECT_EQ(std::count(exposure.begin(), exposure.end(), zv::test::word(2, 3)), GetParam().exposure_sets_mode2 ? 1 : 0);
  ASSERT_EQ(Single(), ZORVEX_SUCCESS);
  ASSERT_EQ(w_, 320u);
  ASSERT_EQ(h_, 200u);
  EXPECT_EQ(channels_, colour() ? 3u : 1u);
  const zv::sim::YarrowState s = model().state();
  EXPECT_EQ(s.vlines, 200 * bin + 34);
  EXPECT_EQ(s.hmax, GetParam().single_line_8bit);
  EXPECT_EQ(Differing(Expected(60 + 100 * bin, 13, 320, 200, 1, 8, bin, colour())), 0u);
}

TEST_P(YarrowLinkFrames, LiveFramesAtFullSizeAndInAWindow) {
  OpenLink(/*stream=*/true);
  ASSERT_EQ(SetZORVEXBitsMode(handle_, 8), ZORVEX_SUCCESS);
  ASSERT_EQ(SetZORVEXResolution(handle_, 0, 0, 4656, 3522), ZORVEX_SUCCESS);
  ASSERT_EQ(SetZORVEXParam(handle_, CONTROL_EXPOSETIME, 5000), ZORVEX_SUCCESS);
  ASSERT_EQ(BeginZORVEXLive(handle_), ZORVEX_SUCCESS);
  ASSERT_TRUE(Live(4656, 3522));
  EXPECT_EQ(model().state().hmax, GetParam().live_line_8bit);
  EXPECT_TRUE(IsALiveFrame(56, 13, 4656, 3522, 1, false));
  ASSERT_EQ(StopZORVEXLive(handle_), ZORVEX_SUCCESS);

  ASSERT_NO_FATAL_FAILURE(SetWindowMode());
  const uint32_t bin = window_bin();
  ASSERT_EQ(SetZORVEXResolution(handle_, 100, 40, 320, 200), ZORVEX_SUCCESS);
  ASSERT_EQ(BeginZORVEXLive(handle_), ZORVEX_SUCCESS);
  ASSERT_TRUE(Live(320, 200));
  ASSERT_TRUE(Live(320, 200)) << "a frame of the new window throughout";
  EXPECT_EQ(model().state().vlines, 200 * bin + 34);
  EXPECT_EQ(model().state().hmax, GetParam().live_line_8bit);
  EXPECT_TRUE(IsALiveFrame(56 + 100 * bin, 13, 320, 200, bin, colour()));
  EXPECT_EQ(StopZORVEXLive(handle_), ZORVEX_SUCCESS);
}

INSTANTIATE_TEST_SUITE_P(Links, YarrowLinkFrames, ::testing::ValuesIn(kYarrowLinks),
                         [](const ::testing::TestParamInfo<YarrowLink>& info) {
                           return std::string(info.param.model) + (info.param.super_speed ? "Usb3" : "Usb2");
                         });

TEST_F(YarrowFrames, LiveFramesAndPollingTheFillLevelSendNothingButLevelReads) {
  Open("YARROWC", 5, true, /*stream=*/true);
  ASSERT_EQ(SetZORVEXResolution(handle_, 0, 0, 640, 480), ZORVEX_SUCCESS);
  ASSERT_EQ(SetZORVEXParam(handle_, CONTROL_EXPOSETIME, 5000), ZORVEX_SUCCESS);
  ASSERT_EQ(BeginZORVEXLive(handle_), ZORVEX_SUCCESS);
  ASSERT_TRUE(Live(640, 480));
  ASSERT_TRUE(Live(640, 480));
  EXPECT_EQ(model().state().vlines, 514u);
  uint64_t n = 0;
  while (n < 256 && zv::sim::pattern8(56, 13, n) != out_[0]) ++n;
  ASSERT_LT(n, 256u);
  EXPECT_EQ(Differing(Expected(56, 13, 640, 480, n, 8, 1, false)), 0u);

  const size_t m = mark();
  for (int i = 0; i < 5; ++i) {
    EXPECT_GE(GetZORVEXParam(handle_, CONTROL_DDR), 0.0);
    ASSERT_TRUE(Live(640, 480)) << i;
  }
  size_t level_reads = 0, others = 0;
  const auto entries = device_->trace().entries();
  for (size_t i = m; i < entries.size(); ++i) {
    if (entries[i].kind != zv::sim::TraceEntry::Kind::Control) continue;
    (entries[i].is_request(0xBC) ? level_reads : others) += 1;
  }
  EXPECT_EQ(others, 0u) << "no table, no FPGA_DDR, no reader restart";
  EXPECT_GE(level_reads, 5u);
  EXPECT_EQ(camera().ddrvalue, 1);
  EXPECT_EQ(StopZORVEXLive(handle_), ZORVEX_SUCCESS);
}

// The ring would drain the DDR memory on the endpoint the single read uses: it stops first, and
// the next live start brings it back without uploading the list again.
TEST_F(YarrowFrames, ASingleFrameAfterALiveRunStopsTheRingFirst) {
  Open("YARROWC", 5, true, /*stream=*/true);
  ASSERT_EQ(SetZORVEXResolution(handle_, 0, 0, 640, 480), ZORVEX_SUCCESS);
  ASSERT_EQ(SetZORVEXParam(handle_, CONTROL_EXPOSETIME, 5000), ZORVEX_SUCCESS);
  ASSERT_EQ(BeginZORVEXLive(handle_), ZORVEX_SUCCESS);
  ASSERT_TRUE(Live(640, 480));
  ASSERT_EQ(StopZORVEXLive(handle_), ZORVEX_SUCCESS);
  ASSERT_EQ(Single(), ZORVEX_SUCCESS);
  ASSERT_EQ(w_, 640u);
  EXPECT_EQ(Differing(Expected(56, 13, 640, 480, 1, 8, 1, false)), 0u) << "cut where stream mode's window starts";

  const size_t m = mark();
  ASSERT_EQ(BeginZORVEXLive(handle_), ZORVEX_SUCCESS);
  ASSERT_TRUE(Live(640, 480));
  for (const zv::test::YarrowWire& w : writes_since(m))
    EXPECT_FALSE(w.request == 0xB9 && w.index == 0) << "no sensor reset: " << w;
  EXPECT_EQ(StopZORVEXLive(handle_), ZORVEX_SUCCESS);
}

// A gain setter on the application's thread while the callback worker reads live frames.
TEST_F(YarrowFrames, AGainSetterBesideACallbackWorkerReadingLiveFrames) {
  SetZORVEXAutoDetectCamera(0);
  ASSERT_EQ(InitZORVEXResource(), ZORVEX_SUCCESS);
  Open("YARROWC", 5, true, /*stream=*/true);
  ASSERT_EQ(SetZORVEXResolution(handle_, 0, 0, 320, 240), ZORVEX_SUCCESS);
  ASSERT_EQ(SetZORVEXParam(handle_, CONTROL_EXPOSETIME, 2000), ZORVEX_SUCCESS);
  zv::test::Events::Register(1);
  ASSERT_EQ(BeginZORVEXLive(handle_), ZORVEX_SUCCESS);
  FitBuffer();
  EXPECT_EQ(GetZORVEXLiveFrame(handle_, &w_, &h_, &bpp_, &channels_, out_.data()), ZORVEX_ERROR);  // posted
  for (int i = 0; i < 20; ++i) {
    EXPECT_EQ(SetZORVEXParam(handle_, CONTROL_GAIN, 10 * (i % 7)), ZORVEX_SUCCESS);
    const size_t before = zv::test::Events::LiveFrames();
    if (i % 5 == 0) {
      EXPECT_TRUE(wait_until([&] { return zv::test::Events::LiveFrames() > before; })) << i;
    }
  }
  EXPECT_EQ(StopZORVEXLive(handle_), ZORVEX_SUCCESS);
  CloseZORVEX(handle_);
  handle_ = 0;
  ZORVEXQuit();
  EXPECT_TRUE(wait_until([] { return zv::RunningCallbackWorkers() == 0; }));
}

// The DDR read must not wait behind the cooler's request: while the memory is read out (its
// first bulk transfer held in the camera) a temperature read from another thread answers the last
// temperature known and sends nothing; once the frame is in, the next read asks the camera.
TEST_F(YarrowFrames, ATemperatureReadDuringTheDdrTransferStaysOffTheWire) {
  Open("YARROWM", 2);
  ASSERT_EQ(SetZORVEXBitsMode(handle_, 8), ZORVEX_SUCCESS);
  ASSERT_EQ(SetZORVEXResolution(handle_, 0, 0, 640, 480), ZORVEX_SUCCESS);
  ASSERT_EQ(SetZORVEXParam(handle_, CONTROL_EXPOSETIME, 1000), ZORVEX_SUCCESS);
  zv::sim::FirmwareCooler& cooler = model().usb3().cooler();
  cooler.hold_temperature(-5.0);
  ASSERT_EQ(GetZORVEXParam(handle_, CONTROL_COOLTEMP), -5.0);
  cooler.hold_temperature(12.5);

  const auto cooler_requests = [&](size_t from) {
    size_t n = 0;
    for (const zv::sim::TraceEntry& e : controls_since(from)) n += e.setup.request >= 0xF2 && e.setup.request <= 0xF4;
    return n;
  };
  constexpr uint8_t kBulkIn = 0x81;
  device_->add_fault(zv::sim::PipeFault{.kind = zv::sim::FaultKind::Hold, .endpoint = kBulkIn});
  const size_t m = mark();
  auto frame = std::async(std::launch::async, [&] { return Single(); });
  const bool held = wait_until([&] { return device_->held_transfers() == 1; });
  const bool reading = camera().isddrreading.load() == 1;
  auto during = std::async(std::launch::async, [&] { return GetZORVEXParam(handle_, CONTROL_CHIPTEMP); });
  const bool answered = wait_until([&] { return during.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
  const size_t sent_during = cooler_requests(m);
  device_->release_held();
  ASSERT_TRUE(held) << "the DDR read never reached the memory";
  EXPECT_TRUE(reading);
  ASSERT_TRUE(answered) << "the temperature read waited for the transfer";
  EXPECT_EQ(during.get(), -5.0);
  EXPECT_EQ(sent_during, 0u);

  ASSERT_EQ(frame.get(), ZORVEX_SUCCESS);
  EXPECT_EQ(camera().isddrreading.load(), 0);
  EXPECT_EQ(Differing(Expected(60, 13, 640, 480, 1, 8, 1, false)), 0u) << "the held transfer went on";
  const size_t after = mark();
  EXPECT_EQ(GetZORVEXParam(handle_, CONTROL_COOLTEMP), 12.5);
  EXPECT_EQ(cooler_requests(after), 1u);
}

}  // namespace
