// PINE end to end through the exports against its simulated camera: what InitChipRegs sends in
// each mode (and the live one right after construction, which takes the whole sensor), the live
// row window by A2, the areas of its bins, its gain words, and its single frames: the raster with
// the stripe inside the right trim blanked, a head that ends no packet recovered by the search,
// a frame short by the pieces the level leaves uncounted zero-filled and a shorter one refused,
// no head at all refused, and an 8-bit frame, whose fill the wait counts at its own depth.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "cameras/lowlevel/pine.h"
#include "e2e/lowlevel_rig.h"
#include "sdk/device_table.h"
#include "platform/win32/hooks.h"
#include "support/log_capture.h"
#include "zorvex.h"

namespace {

using zv::test::LowLevelCameraTest;
using PineArgs = std::vector<uint32_t>;

constexpr uint8_t kPineA0 = 0xA0, kPineA1 = 0xA1, kPineA2 = 0xA2, kPineA4 = 0xA4, kPineA7 = 0xA7;

class Pine : public LowLevelCameraTest {
 protected:
  std::vector<uint8_t> opcodes_since(size_t mark) const {
    std::vector<uint8_t> out;
    for (const auto& c : commands_since(mark)) out.push_back(c.opcode);
    return out;
  }
  PineArgs last_args(uint8_t opcode) const {
    const auto all = model().commands_of(opcode);
    return all.empty() ? PineArgs{} : all.back().args;
  }
  // Opened for single frames, then taken to live mode at a region the live sensor holds.
  void OpenLive(uint32_t width, uint32_t height) {
    ASSERT_NO_FATAL_FAILURE(Open("PINE", 0));
    ASSERT_EQ(SetZORVEXResolution(handle_, 0, 0, width, height), ZORVEX_SUCCESS);
    ASSERT_EQ(SetZORVEXStreamMode(handle_, 1), ZORVEX_SUCCESS);
    mark_ = model().commands().size();
    ASSERT_EQ(camera().InitChipRegs(handle_), 0);
  }
  // The single frame the pipeline delivers for the whole output: the raster, stripe blanked.
  std::vector<uint8_t> expected_whole_frame() const {
    std::vector<uint8_t> raster = expected_single_raster();
    const size_t pixel = camera().cambits > 8 ? 2 : 1;
    const size_t row_bytes = size_t{camera().chipoutputsizex} * pixel;
    for (size_t row = 0; row < raster.size() / row_bytes; ++row)
      std::fill_n(raster.begin() + row * row_bytes + 2472 * pixel, 8 * pixel, 0);
    return raster;
  }
  // One single frame read straight from the camera after the exposure; its result.
  int32_t ReadSingle(std::vector<uint8_t>& out) {
    out.assign(GetZORVEXMemLength(handle_), 0xCC);
    EXPECT_EQ(SetZORVEXParam(handle_, CONTROL_EXPOSETIME, 1000), ZORVEX_SUCCESS);
    EXPECT_EQ(ExpZORVEXSingleFrame(handle_), ZORVEX_SUCCESS);
    return camera().GetSingleFrame(handle_, &w_, &h_, &bpp_, &channels_, out.data());
  }
  size_t mark_ = 0;
  uint32_t w_ = 0, h_ = 0, bpp_ = 0, channels_ = 0;
};

TEST_F(Pine, SingleFrameInitSendsTheModeSpeedZeroAndSixteenBitsAndNoWindow) {
  Open("PINE", 0);
  EXPECT_EQ(opcodes_since(0), (std::vector<uint8_t>{kPineA0, kPineA1, kPineA7}));
  EXPECT_EQ(last_args(kPineA0)[0], 1u);
  EXPECT_EQ(last_args(kPineA1)[0], 0u);
  EXPECT_EQ(last_args(kPineA7)[0], 1u);
  EXPECT_EQ(camera().usbspeed, 0u);  // asked for 3, held at 0 by the single-frame speed rule
  EXPECT_EQ(camera().chipoutputbits, 16u);
  EXPECT_EQ(camera().ccdimagew, 2496u);
  EXPECT_EQ(camera().chipoutputsizey, 2080u);
}

// SALLOWPRO's list without CAM_RESERVED60, with the traffic, the filter wheel and the guide port;
// the mosaic's pattern for CAM_BAYERPATTERN.
TEST_F(Pine, OffersItsControlsAndAnswersItsRanges) {
  Open("PINE", 0);
  const std::vector<int> offered = {0,  1,  5,  6,  7,  8,  9,  10, 12, 14, 15, 16,
                                    17, 18, 19, 21, 22, 34, 35, 44, 48, 57, 58, 59};
  for (int id = 0; id < 64; ++id) {
    const int32_t answer = camera().IsChipHasFunction(static_cast<CONTROL_ID>(id));
    if (id == CAM_BAYERPATTERN) {
      EXPECT_EQ(answer, 4);
    } else {
      const bool listed = std::find(offered.begin(), offered.end(), id) != offered.end();
      EXPECT_EQ(answer, listed ? 0 : static_cast<int32_t>(ZORVEX_ERROR)) << id;
    }
  }
  struct Range {
    CONTROL_ID id;
    double min, max, step;
  };
  for (const Range& r : {Range{CONTROL_WBRED, 64, 255, 1}, Range{CONTROL_GAIN, 0, 702, 1},
                         Range{CONTROL_OFFSET, 0, 3000, 1}, Range{CONTROL_EXPOSETIME, 50, 3e8, 100},
                         Range{CONTROL_SPEED, 0, 3, 1}, Range{CONTROL_USBTRAFFIC, 0, 60, 1}}) {
    double min = -1, max = -1, step = -1;
    ASSERT_EQ(GetZORVEXParamMinMaxStep(handle_, r.id, &min, &max, &step), ZORVEX_SUCCESS) << r.id;
    EXPECT_EQ((std::vector<double>{min, max, step}), (std::vector<double>{r.min, r.max, r.step})) << r.id;
  }
}

// The whole output (2496 x 2080) does not fit the live sensor (2456 x 2068): the whole sensor is
// the window, its rows and the bits are sent, and the live reader is set up for its frame.
TEST_F(Pine, LiveInitRightAfterConstructionTakesTheWholeSensor) {
  zv::test::LogCapture log;
  Open("PINE", 1);
  EXPECT_NE(log.text().find("InitChipRegs ret=0"), std::string::npos);
  EXPECT_EQ(opcodes_since(0), (std::vector<uint8_t>{kPineA0, kPineA1, kPineA2, kPineA7}));
  EXPECT_EQ(last_args(kPineA0)[0], 0u);
  EXPECT_EQ(last_args(kPineA2), (PineArgs{0, 0, 0, 2080, 0}));
  EXPECT_EQ(camera().ccdimagew, 2456u);
  EXPECT_EQ(camera().ccdimageh, 2068u);
  EXPECT_EQ((std::vector<uint32_t>{camera().camx, camera().camy, camera().roixstart, camera().roiystart}),
            (std::vector<uint32_t>{2456, 2068, 8, 12}));
  EXPECT_EQ(camera().InitChipRegs(handle_), 0);
}

TEST_F(Pine, LiveRegionsSendTheRowWindowAndPlaceTheImageTwelveDownAndEightIn) {
  OpenLive(1000, 500);
  EXPECT_EQ(opcodes_since(mark_), (std::vector<uint8_t>{kPineA0, kPineA1, kPineA2, kPineA7}));
  EXPECT_EQ(last_args(kPineA2), (PineArgs{0, 0, 0, 512, 0}));
  EXPECT_EQ(last_args(kPineA7)[0], 0u);

  ASSERT_EQ(SetZORVEXResolution(handle_, 0, 100, 1000, 500), ZORVEX_SUCCESS);
  EXPECT_EQ(last_args(kPineA2), (PineArgs{0, 0, 0, 512, 100}));
  EXPECT_EQ(camera().roixstart, 8u);
  EXPECT_EQ(camera().roiystart, 12u);
  EXPECT_EQ(camera().chipoutputsizex, 2496u);
  EXPECT_EQ(camera().chipoutputsizey, 512u);

  // At bin 2 the rows read are twice the request's: past the sensor's 2068 is refused.
  ASSERT_EQ(SetZORVEXBinMode(handle_, 2, 2), ZORVEX_SUCCESS);
  const size_t sent = model().commands_of(kPineA2).size();
  EXPECT_EQ(SetZORVEXResolution(handle_, 0, 0, 100, 1100), ZORVEX_ERROR);
  EXPECT_EQ(model().commands_of(kPineA2).size(), sent);
  ASSERT_EQ(SetZORVEXResolution(handle_, 0, 50, 100, 250), ZORVEX_SUCCESS);
  EXPECT_EQ(last_args(kPineA2), (PineArgs{0, 0, 0, 512, 100}));
}

TEST_F(Pine, SingleFrameRegionsSendNothingAndCutFromTheWholeOutput) {
  Open("PINE", 0);
  const size_t mark = model().commands().size();
  ASSERT_EQ(SetZORVEXResolution(handle_, 100, 50, 200, 100), ZORVEX_SUCCESS);
  ASSERT_EQ(SetZORVEXResolution(handle_, 100, 50, 200, 100), ZORVEX_SUCCESS);  // the same: kept
  EXPECT_TRUE(commands_since(mark).empty());
  EXPECT_EQ(camera().roixstart, 100u);
  EXPECT_EQ(camera().roiystart, 50u);
  EXPECT_EQ(camera().chipoutputsizey, 2080u);
  EXPECT_EQ(SetZORVEXResolution(handle_, 2400, 0, 97, 10), ZORVEX_ERROR);
}

TEST_F(Pine, BinModesSetTheAreasOfTheirBin) {
  Open("PINE", 0);
  struct Case {
    uint32_t xbin, ybin, bin;
    zv::Rect effective, overscan;
  };
  const zv::Rect one{8, 12, 2456, 2068}, one_over{8, 2, 2456, 10};
  const zv::Rect two{4, 6, 1228, 1034}, two_over{4, 1, 1228, 5};
  // Any other pair gives bins 1 and leaves the areas as the last bin set them.
  for (const Case& c : {Case{2, 2, 2, two, two_over}, Case{3, 3, 1, two, two_over}, Case{1, 1, 1, one, one_over},
                        Case{1, 2, 1, one, one_over}}) {
    EXPECT_EQ(SetZORVEXBinMode(handle_, c.xbin, c.ybin), ZORVEX_SUCCESS) << c.xbin << c.ybin;
    const ZORBASE& cam = camera();
    EXPECT_EQ(cam.camxbin, c.bin);
    EXPECT_EQ(cam.camybin, c.bin);
    EXPECT_EQ((zv::Rect{cam.onlyStartX, cam.onlyStartY, cam.onlySizeX, cam.onlySizeY}), c.effective)
        << c.xbin << c.ybin;
    EXPECT_EQ((zv::Rect{cam.overScanStartX, cam.overScanStartY, cam.overScanSizeX, cam.overScanSizeY}), c.overscan)
        << c.xbin << c.ybin;
  }
}

TEST_F(Pine, GainGoesAsAnalogThenDigitalWords) {
  Open("PINE", 0);
  struct Case {
    double gain;
    PineArgs words;
  };
  for (const Case& c : {Case{511, {511, 64, 0, 64, 0, 64}}, Case{512, {511, 65, 0, 65, 0, 65}},
                        Case{702, {511, 255, 0, 255, 0, 255}}}) {
    ASSERT_EQ(SetZORVEXParam(handle_, CONTROL_GAIN, c.gain), ZORVEX_SUCCESS);
    EXPECT_EQ(last_args(kPineA4), c.words) << c.gain;
  }
}

TEST_F(Pine, ASingleFrameIsTheRasterWithTheTrimStripeBlanked) {
  Open("PINE", 0, 20);
  std::vector<uint8_t> out;
  ASSERT_EQ(ReadSingle(out), 0);
  EXPECT_EQ(w_, 2496u);
  EXPECT_EQ(h_, 2080u);
  EXPECT_EQ(bpp_, 16u);
  const std::vector<uint8_t> expected = expected_whole_frame();
  ASSERT_LE(expected.size(), out.size());
  if (std::memcmp(expected.data(), out.data(), expected.size()) != 0) {
    const auto diff = std::mismatch(expected.begin(), expected.end(), out.begin());
    ADD_FAILURE() << "first difference at byte " << (diff.first - expected.begin());
  }
}

// The head lies 2048 bytes before a packet's end: no packet ends in it, the search finds it and
// moves what follows it to the start, and the frame comes whole.
TEST_F(Pine, AHeadThatEndsNoPacketIsRecoveredByTheSearch) {
  zv::test::LogCapture log;
  Open("PINE", 0, 20, {.head_packet = 2, .head_at_packet_end = false});
  zv::platform::clear_recorded_cues();
  std::vector<uint8_t> out;
  ASSERT_EQ(ReadSingle(out), 0);
  // The start's short cue, then the long one for the missing head; no cue after the read.
  const auto cues = zv::platform::beeps();
  ASSERT_EQ(cues.size(), 2u);
  EXPECT_EQ(cues[0].frequency, 1000u);
  EXPECT_EQ(cues[0].duration, 100u);
  EXPECT_EQ(cues[1].frequency, 1000u);
  EXPECT_EQ(cues[1].duration, 1000u);
  EXPECT_NE(log.text().find("ZORVEX|PINE|GetSingleFrame| Image Head Detector: No image head found"),
            std::string::npos);
  const std::vector<uint8_t> expected = expected_whole_frame();
  EXPECT_EQ(std::memcmp(expected.data(), out.data(), expected.size()), 0);
}

// PINE's level leaves 30 pieces of 2048 bytes uncounted, which the read asks for beyond it. A
// frame that comes short by no more than those (10 rows of 4992 bytes) is delivered with its tail
// zero-filled; one short by more (20 rows) is no frame and leaves the buffer alone.
TEST_F(Pine, AFrameShortByThePiecesBeyondTheLevelIsZeroFilledAndShorterIsNoFrame) {
  constexpr size_t kRow = 2496 * 2;
  Open("PINE", 0, 20, {.extra_pieces = false, .missing_rows = 10});
  std::vector<uint8_t> out;
  ASSERT_EQ(ReadSingle(out), 0);
  const std::vector<uint8_t> expected = expected_whole_frame();
  const size_t sent = expected.size() - 10 * kRow;
  EXPECT_EQ(std::memcmp(expected.data(), out.data(), sent), 0);
  EXPECT_TRUE(std::all_of(out.begin() + static_cast<std::ptrdiff_t>(sent),
                          out.begin() + static_cast<std::ptrdiff_t>(expected.size()), [](uint8_t b) { return b == 0; }));

  model().set_knobs({.extra_pieces = false, .missing_rows = 20});
  EXPECT_EQ(ReadSingle(out), static_cast<int32_t>(ZORVEX_ERROR));
  EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](uint8_t b) { return b == 0xCC; }));
}

TEST_F(Pine, NoHeadAnywhereIsNoFrame) {
  Open("PINE", 0, 20, {.head = false});
  std::vector<uint8_t> out;
  EXPECT_EQ(ReadSingle(out), static_cast<int32_t>(ZORVEX_ERROR));
  EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](uint8_t b) { return b == 0xCC; }));
}

// The fill wait counts an 8-bit frame at its own depth: the frame comes whole, stripe blanked.
TEST_F(Pine, AnEightBitSingleFrameIsTheRasterWithTheTrimStripeBlanked) {
  Open("PINE", 0, 20);
  ASSERT_EQ(SetZORVEXBitsMode(handle_, 8), ZORVEX_SUCCESS);
  EXPECT_EQ(last_args(kPineA7)[0], 0u);
  std::vector<uint8_t> out;
  ASSERT_EQ(ReadSingle(out), 0);
  EXPECT_EQ(bpp_, 8u);
  const std::vector<uint8_t> expected = expected_whole_frame();
  ASSERT_EQ(expected.size(), size_t{2496} * 2080);
  EXPECT_EQ(std::memcmp(expected.data(), out.data(), expected.size()), 0);
}

}  // namespace
