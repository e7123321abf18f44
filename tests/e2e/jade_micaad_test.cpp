// JADE and MICAAD end to end through the exports: their single register writes as the simulated
// camera holds them, their frames byte for byte against the image it exposed, and no frame from
// the packets of a focus strip. The expected
// frames are made here from what the cameras send (JADE's 8-bit lines; MICAAD's lines with the
// halves interleaved, a seam between them, the 4 x 4 lines binned by the camera), never by the
// library's code.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "camera/zorbase.h"
#include "e2e/ccd_rig.h"
#include "sdk/device_table.h"
#include "sim/ccd_register_readout.h"
#include "support/log_capture.h"
#include "zorvex.h"

namespace zv::test {
namespace {

constexpr size_t kJadeGuard = 256;  // bytes after an exact frame buffer that must stay as they were
constexpr double kJadeExposureUs = 2000.0;

// The registers each camera writes.
struct JadeRegisterRow {
  const char* model;
  uint8_t first_gain;
  uint8_t exposure_high, exposure_low;
  uint8_t ready;  // 1 once init has sent the settings
};

// A frame read into a buffer of exactly `bytes` with guard bytes after it: the frame, and whether
// the guard stayed as it was.
struct GuardedFrame {
  CcdFrame frame;
  bool guard_intact = false;
};

class JadeCamera : public CcdCamera {
 protected:
  sim::CcdRegisterReadout Registers() const {
    const std::optional<sim::CcdRegisterReadout> r = model().register_readout();
    EXPECT_TRUE(r.has_value());
    return r.value_or(sim::CcdRegisterReadout(sim::kJadeRegisterReadout));
  }
  // The data of the byte-register writes (0xB5 with value 2, index 120) from the `from`-th on.
  std::vector<std::vector<uint8_t>> ByteWrites(size_t from = 0) const {
    std::vector<std::vector<uint8_t>> writes;
    for (const sim::TraceEntry& e : device_->trace().controls(0xB5))
      if (e.setup.value == 2 && e.setup.index == 120) writes.push_back(e.data);
    writes.erase(writes.begin(), writes.begin() + static_cast<ptrdiff_t>(std::min(from, writes.size())));
    return writes;
  }
  GuardedFrame Read(size_t bytes) {
    GuardedFrame g;
    g.frame = Single(bytes + kJadeGuard);
    if (g.frame.bytes.size() == bytes + kJadeGuard) {
      g.guard_intact = std::all_of(g.frame.bytes.begin() + static_cast<ptrdiff_t>(bytes), g.frame.bytes.end(),
                                   [](uint8_t b) { return b == CcdFrame::kFill; });
      g.frame.bytes.resize(bytes);
    }
    return g;
  }
};

class JadeRegisterWrites : public JadeCamera, public ::testing::WithParamInterface<JadeRegisterRow> {};

TEST_P(JadeRegisterWrites, GainExposureAndInitReachTheirRegisters) {
  const JadeRegisterRow& row = GetParam();
  ASSERT_NO_FATAL_FAILURE(Open(row.model));
  EXPECT_EQ(Registers().byte_register(row.ready), 1) << "init ends with the ready register";

  ASSERT_EQ(SetZORVEXParam(handle_, CONTROL_GAIN, 300), ZORVEX_SUCCESS);
  constexpr uint8_t kGain300[4] = {0, 0, 1, 44};
  for (uint8_t i = 0; i < 4; ++i)
    EXPECT_EQ(Registers().gain_register(static_cast<uint8_t>(row.first_gain + i)), kGain300[i])
        << "gain register " << row.first_gain + i;

  const size_t before = ByteWrites().size();
  ASSERT_EQ(SetZORVEXParam(handle_, CONTROL_EXPOSETIME, 20000), ZORVEX_SUCCESS);
  EXPECT_EQ(ByteWrites(before), (std::vector<std::vector<uint8_t>>{{row.exposure_low, 20}, {row.exposure_high, 0}}))
      << "milliseconds, the low byte first";
}

// 70 s is more than the two registers hold: the longest they hold, said once, never the 4464 ms
// left of it modulo 65536.
TEST_P(JadeRegisterWrites, AnExposureBeyondTheRegistersSaturatesWithOneLogLine) {
  const JadeRegisterRow& row = GetParam();
  ASSERT_NO_FATAL_FAILURE(Open(row.model));
  LogCapture log;
  ASSERT_EQ(SetZORVEXParam(handle_, CONTROL_EXPOSETIME, 70e6), ZORVEX_SUCCESS);
  EXPECT_EQ(Registers().byte_register(row.exposure_high), 0xFF);
  EXPECT_EQ(Registers().byte_register(row.exposure_low), 0xFF);
  const std::vector<std::string> lines = log.lines();
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& l) { return l.find("65535 ms sent") != std::string::npos; }),
            1)
      << log.text();
}

const JadeRegisterRow kJadeRegisterRows[] = {{"JADE", 4, 24, 25, 0}, {"MICAAD", 7, 20, 21, 1}};

INSTANTIATE_TEST_SUITE_P(Models, JadeRegisterWrites, ::testing::ValuesIn(kJadeRegisterRows),
                         [](const auto& info) { return std::string(info.param.model); });

class JadeMicaad : public JadeCamera {};

// v = 1 + (2 << 6) + (3 << 12) = 12417, most significant byte first after the command byte 15.
TEST_F(JadeMicaad, MicaadFineToneSendsItsFiveBytes) {
  ASSERT_NO_FATAL_FAILURE(Open("MICAAD"));
  EXPECT_EQ(SetZORVEXFineTone(handle_, 0, 1, 2, 3), 0);
  const std::vector<sim::TraceEntry> tones = device_->trace().controls(0x14);
  ASSERT_EQ(tones.size(), 1u);
  EXPECT_EQ(tones[0].setup.value, 0);
  EXPECT_EQ(tones[0].setup.index, 0);
  EXPECT_EQ(tones[0].data, (std::vector<uint8_t>{15, 0, 0, 0x30, 0x81}));
}

TEST_F(JadeMicaad, JadeDisconnectLeavesTheCameraATwoMillisecondExposure) {
  ASSERT_NO_FATAL_FAILURE(Open("JADE"));
  ASSERT_EQ(SetZORVEXParam(handle_, CONTROL_EXPOSETIME, 5e6), ZORVEX_SUCCESS);
  CloseZORVEX(handle_);
  handle_ = 0;
  EXPECT_EQ(Registers().byte_register(25), 2);
  EXPECT_EQ(Registers().byte_register(24), 0);
}

// Both cancels: the abort byte, then the one-byte 0xFF; in stream mode refused with nothing sent.
TEST_F(JadeMicaad, MicaadCancelsAbortAndEndTheExposureButNotInStreamMode) {
  ASSERT_NO_FATAL_FAILURE(Open("MICAAD"));
  for (auto cancel : {CancelZORVEXExposing, CancelZORVEXExposingAndReadout}) {
    const size_t before = model().messages().size();
    EXPECT_EQ(cancel(handle_), ZORVEX_SUCCESS);
    const auto messages = model().messages();
    ASSERT_EQ(messages.size(), before + 2);
    EXPECT_EQ(messages[before].bytes, std::vector<uint8_t>{0x00});
    EXPECT_EQ(messages[before + 1].bytes, std::vector<uint8_t>{0xFF});
  }
  // The exports answer success whatever the camera does; the camera's own answer is the refusal.
  ZORBASE& cam = *cydev[0].camera;
  cam.streammode = 1;
  const size_t before = model().messages().size();
  EXPECT_EQ(cam.CancelExposing(cydev[0].handle), -1);
  EXPECT_EQ(cam.CancelExposingAndReadout(cydev[0].handle), -1);
  CancelZORVEXExposing(handle_);
  EXPECT_EQ(model().messages().size(), before);
}

// The shared focus strip's packet covers neither camera's readout: no frame, nothing delivered, until
// the bins are set again.
TEST_F(JadeMicaad, AFocusStripIsNoFrameUntilTheBinsAreSetAgain) {
  for (const char* name : {"JADE", "MICAAD"}) {
    SCOPED_TRACE(name);
    ASSERT_NO_FATAL_FAILURE(Open(name, {}, 50));  // the read's minute in a second
    ASSERT_EQ(SetZORVEXParam(handle_, CONTROL_EXPOSETIME, kJadeExposureUs), ZORVEX_SUCCESS);
    const size_t bytes = GetZORVEXMemLength(handle_);
    ASSERT_EQ(SetZORVEXFocusSetting(handle_, 0, 300), ZORVEX_SUCCESS);
    const CcdFrame strip = Single(bytes);
    EXPECT_EQ(strip.result, ZORVEX_ERROR);
    EXPECT_TRUE(strip.untouched());
    ASSERT_EQ(SetZORVEXBinMode(handle_, 1, 1), ZORVEX_SUCCESS);
    EXPECT_EQ(Single(bytes).result, ZORVEX_SUCCESS);
    CloseZORVEX(handle_);
    handle_ = 0;
    rig_.reset();
  }
}

TEST_F(JadeMicaad, NoLiveModeOnEither) {
  for (const char* name : {"JADE", "MICAAD"}) {
    ASSERT_NO_FATAL_FAILURE(Open(name));
    EXPECT_EQ(BeginZORVEXLive(handle_), ZORVEX_ERROR) << name;
    CloseZORVEX(handle_);
    handle_ = 0;
    rig_.reset();
  }
}

// The bin modes of a frame test: the bin asked, the delivered size, and the raw bytes of the last
// line the packets never carry.
struct JadeFrameRow {
  const char* model;
  uint32_t bin;
  uint32_t width, height;
  uint32_t uncovered;
};

class JadeFrames : public JadeCamera, public ::testing::WithParamInterface<JadeFrameRow> {};

// JADE's 8-bit samples reach the caller as 16-bit little-endian b x 256; the last 1024 bytes of
// the readout are beyond its packets and come out 0, never what an earlier frame left.
class JadeWidening : public JadeFrames {};

TEST_P(JadeWidening, EachSampleBecomesTheHighByteOfASixteenBitOne) {
  const JadeFrameRow& row = GetParam();
  ASSERT_NO_FATAL_FAILURE(Open("JADE"));
  ASSERT_EQ(SetZORVEXParam(handle_, CONTROL_EXPOSETIME, kJadeExposureUs), ZORVEX_SUCCESS);
  ASSERT_EQ(SetZORVEXBinMode(handle_, row.bin, row.bin), ZORVEX_SUCCESS);
  const size_t pixels = size_t{row.width} * row.height;
  for (int n = 0; n < 2; ++n) {  // the second frame shows nothing of the first survives
    const GuardedFrame g = Read(pixels * 2);
    ASSERT_EQ(g.frame.result, ZORVEX_SUCCESS) << "frame " << n;
    EXPECT_TRUE(g.guard_intact);
    EXPECT_EQ(g.frame.w, row.width);
    EXPECT_EQ(g.frame.h, row.height);
    EXPECT_EQ(g.frame.bpp, 16u);
    EXPECT_EQ(g.frame.channels, 1u);
    const std::vector<uint16_t> image = model().last_readout_image();
    ASSERT_EQ(model().last_readout_size(), std::make_pair(row.width, row.height));
    std::vector<uint8_t> expected(pixels * 2, 0);
    for (size_t p = 0; p + row.uncovered < pixels; ++p) expected[2 * p + 1] = static_cast<uint8_t>(image[p]);
    EXPECT_EQ(first_difference(expected, g.frame.bytes), "equal") << "frame " << n;
  }
}

// 2 x 2 (or anything but 1 x 1) selects the 4 x 4 mode: 560 lines, not a quarter of the sensor.
const JadeFrameRow kJadeWideningRows[] = {{"JADE", 1, 4960, 3328, 1024}, {"JADE", 2, 4960, 560, 1024}};
INSTANTIATE_TEST_SUITE_P(Bins, JadeWidening, ::testing::ValuesIn(kJadeWideningRows),
                         [](const auto& info) { return "Bin" + std::to_string(info.param.bin); });

// MICAAD's lines rebuilt from the two halves, the seam between them cut, rows packed at the
// reported width; at 4 x 4 the camera's binned lines binned across in fours (sums, clipped at 255).
class MicaadRebuild : public JadeFrames {};

constexpr uint32_t kMicaadLine = 5120;
constexpr uint32_t kMicaadSeamX = 2489;

// The image the camera exposed as a correct read delivers it: the pixels of the raw bytes the
// packets never carried (the end of the last line: its middle columns) at 0, the seam's columns
// cut, then `bin` columns summed.
std::vector<uint8_t> micaad_expected(std::vector<uint16_t> image, uint32_t lines, uint32_t uncovered, uint32_t seam,
                                     uint32_t bin) {
  const size_t last = size_t{lines - 1} * kMicaadLine;
  for (uint32_t r = kMicaadLine - uncovered; r < kMicaadLine; ++r)
    image[last + (r % 2 == 1 ? r / 2 : kMicaadLine - 1 - r / 2)] = 0;
  const uint32_t cut = kMicaadLine - seam, width = cut / bin;
  std::vector<uint8_t> out;
  out.reserve(size_t{width} * lines);
  for (uint32_t y = 0; y < lines; ++y)
    for (uint32_t x = 0; x < width; ++x) {
      uint32_t sum = 0;
      for (uint32_t k = 0; k < bin; ++k) {
        const uint32_t c = x * bin + k;
        sum += image[size_t{y} * kMicaadLine + (c < kMicaadSeamX ? c : c + seam)];
      }
      out.push_back(static_cast<uint8_t>(std::min<uint32_t>(sum, 255)));
    }
  return out;
}

TEST_P(MicaadRebuild, RowsArePackedAtTheReportedWidthIntoAnExactBuffer) {
  const JadeFrameRow& row = GetParam();
  const uint32_t bin = row.bin;
  const uint32_t seam = bin == 1 ? 141 : 144;
  ASSERT_NO_FATAL_FAILURE(Open("MICAAD"));
  ASSERT_EQ(SetZORVEXParam(handle_, CONTROL_EXPOSETIME, kJadeExposureUs), ZORVEX_SUCCESS);
  ASSERT_EQ(SetZORVEXBinMode(handle_, bin, bin), ZORVEX_SUCCESS);
  const ZORBASE& cam = *cydev[0].camera;
  EXPECT_EQ(cam.chipoutputsizex - cam.seamSizeX, row.width * bin) << "the width after the seam";
  const GuardedFrame g = Read(size_t{row.width} * row.height);
  ASSERT_EQ(g.frame.result, ZORVEX_SUCCESS);
  EXPECT_TRUE(g.guard_intact) << "nothing written past the reported image";
  EXPECT_EQ(g.frame.w, row.width);
  EXPECT_EQ(g.frame.h, row.height);
  EXPECT_EQ(g.frame.bpp, 8u);
  EXPECT_EQ(g.frame.channels, 1u);
  ASSERT_EQ(model().last_readout_size(), std::make_pair(kMicaadLine, row.height));
  EXPECT_EQ(first_difference(micaad_expected(model().last_readout_image(), row.height, row.uncovered, seam, bin),
                             g.frame.bytes),
            "equal");
  EXPECT_EQ(Registers().byte_register(1), bin) << "the bin went with the exposure";
  EXPECT_EQ(Registers().byte_register(0), 0xFF) << "the camera was told the read is over";
}

// At 4 x 4 the 5120 x 832 readout is 4976 wide after the seam and 1244 after the binning.
const JadeFrameRow kMicaadRows[] = {{"MICAAD", 1, 4979, 3328, 5120}, {"MICAAD", 4, 1244, 832, 1024}};
INSTANTIATE_TEST_SUITE_P(Bins, MicaadRebuild, ::testing::ValuesIn(kMicaadRows),
                         [](const auto& info) { return "Bin" + std::to_string(info.param.bin); });

}  // namespace
}  // namespace zv::test
