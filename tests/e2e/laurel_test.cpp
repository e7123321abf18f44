// LAUREL end to end through the exports: the single-frame start-up (its A9/FPGA/57 sequence and
// the flush frame, bounded), gain and white balance in one A4, the fill level GetDDR gives, the
// window in both modes, the bin areas, and single frames byte-exact against the simulated camera
// (the header dropped, the margins blanked, the row pairs swapped back) at 16 and 8 bits.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "cameras/lowlevel/laurel.h"
#include "e2e/lowlevel_rig.h"
#include "platform/clock.h"
#include "sim/trace.h"
#include "zorvex.h"

namespace {

using zv::test::LowLevelCameraTest;

constexpr uint8_t kCommandRequest = 0xD1;
constexpr uint8_t kFpgaRequest = 0xB9;
constexpr uint8_t kLaurelBulkIn = 0x82;
constexpr uint32_t kLaurelWidth = 4212, kLaurelHeight = 2850;

// Where the first b.size() bytes of `a` differ from `b`, in frames of `row` bytes a row ("row r
// byte b"), or "same".
std::string laurel_first_difference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, size_t row) {
  if (a.size() < b.size()) return "sizes " + std::to_string(a.size()) + " and " + std::to_string(b.size());
  if (std::memcmp(a.data(), b.data(), b.size()) == 0) return "same";
  const auto at = std::mismatch(b.begin(), b.end(), a.begin());
  const size_t i = static_cast<size_t>(at.first - b.begin());
  return "row " + std::to_string(i / row) + " byte " + std::to_string(i % row) + ": " + std::to_string(*at.second) +
         " vs " + std::to_string(*at.first);
}

class Laurel : public LowLevelCameraTest {
 protected:
  // The A9 commands and FPGA writes on the wire, in order: "A9 ff", "FPGA 1=64".
  std::vector<std::string> ddr_setup() const {
    std::vector<std::string> out;
    char line[32];
    for (const auto& e : device_->trace().controls()) {
      if (e.is_request(kCommandRequest) && !e.data.empty() && e.data[0] == 0xA9) {
        const auto c = zv::sim::decode_low_level(e.data);
        std::snprintf(line, sizeof line, "A9 %x", c ? c->args.at(0) : 0xFFFFu);
        out.emplace_back(line);
      } else if (e.is_request(kFpgaRequest)) {
        std::snprintf(line, sizeof line, "FPGA %u=%u", unsigned{e.setup.index}, unsigned{e.setup.value});
        out.emplace_back(line);
      }
    }
    return out;
  }
  size_t bulk_reads() const {
    size_t n = 0;
    for (const auto& e : device_->trace().on_endpoint(kLaurelBulkIn)) n += e.kind == zv::sim::TraceEntry::Kind::PipeIn;
    return n;
  }
  std::vector<uint32_t> last_args(uint8_t opcode) const {
    const auto all = model().commands_of(opcode);
    return all.empty() ? std::vector<uint32_t>{} : all.back().args;
  }
  // The single frame through the exports at the output's size.
  std::vector<uint8_t> SingleFrame(uint32_t bits) {
    // Uninitialised: the caller's buffer is three times the frame, and zeroing it costs more than
    // the frame under the sanitizers.
    const std::unique_ptr<uint8_t[]> out(new uint8_t[GetZORVEXMemLength(handle_)]);
    uint32_t w = 0, h = 0, bpp = 0, channels = 0;
    EXPECT_EQ(ExpZORVEXSingleFrame(handle_), ZORVEX_SUCCESS);
    EXPECT_EQ(GetZORVEXSingleFrame(handle_, &w, &h, &bpp, &channels, out.get()), ZORVEX_SUCCESS);
    EXPECT_EQ(w, kLaurelWidth);
    EXPECT_EQ(h, kLaurelHeight);
    EXPECT_EQ(bpp, bits);
    return std::vector<uint8_t>(out.get(), out.get() + size_t{kLaurelWidth} * kLaurelHeight * bits / 8);
  }
  // What the sensor read, as delivered: the rows whose partner row was blanked (the last 26) are
  // zeros, and so are the last four pixels of every row. The last row is left out: at this even
  // height it trades with the row past the frame, whatever the camera's buffer holds there.
  std::vector<uint8_t> expected_frame() const {
    std::vector<uint8_t> raster = expected_single_raster();
    const size_t pixel = raster.size() / (size_t{kLaurelWidth} * kLaurelHeight);
    const size_t row = size_t{kLaurelWidth} * pixel;
    for (uint32_t r = 0; r < kLaurelHeight; ++r) {
      const uint32_t partner = r == 0 ? 0 : r % 2 == 1 ? r + 1 : r - 1;
      uint8_t* at = raster.data() + r * row;
      if (partner >= kLaurelHeight - 26)
        std::memset(at, 0, row);
      else
        std::memset(at + row - 4 * pixel, 0, 4 * pixel);
    }
    raster.resize(raster.size() - row);
    return raster;
  }
  // A delivered frame against expected_frame().
  std::string compared(const std::vector<uint8_t>& frame, uint32_t bits) const {
    const size_t row = size_t{kLaurelWidth} * bits / 8;
    if (frame.size() != size_t{kLaurelWidth} * kLaurelHeight * bits / 8) return "size " + std::to_string(frame.size());
    return laurel_first_difference(frame, expected_frame(), row);
  }
};

TEST_F(Laurel, SingleModeStartUpRightAfterConstructionSendsItsSequenceAndReadsNothing) {
  // Open: a camera just made (flagquit set) initialised in single-frame mode.
  ASSERT_NO_FATAL_FAILURE(Open("LAUREL", 0));
  const std::vector<std::string> expected = {"A9 ff", "A9 11", "A9 ff", "FPGA 1=64", "A9 44", "FPGA 57=3", "FPGA 57=2"};
  EXPECT_EQ(ddr_setup(), expected);
  EXPECT_EQ(bulk_reads(), 0u);
  EXPECT_EQ(model().usb3().ddr().bytes_read(), 0u);
  EXPECT_EQ(last_args(0xA0), (std::vector<uint32_t>{1, 0, 0}));
  EXPECT_EQ(camera().ccdimagew, kLaurelWidth);
  EXPECT_EQ(camera().cambits, 16u);
}

TEST_F(Laurel, LiveModeStartUpSwitchesTheDdrOnAndStops) {
  ASSERT_NO_FATAL_FAILURE(Open("LAUREL", 1));
  EXPECT_EQ(ddr_setup(), (std::vector<std::string>{"A9 ff", "A9 11"}));
  EXPECT_EQ(camera().ccdimagew, 4164u);
  EXPECT_EQ(camera().ccdimageh, 2796u);
  // The whole live sensor as the first region: the row window of its 2796 rows.
  EXPECT_EQ(last_args(0xA2), (std::vector<uint32_t>{0, 0, 0, 2796 + 34, 0}));
  // The areas follow the live image, which has no margins: all of it is effective.
  uint32_t x = 1, y = 1, w = 0, h = 0;
  ASSERT_EQ(GetZORVEXEffectiveArea(handle_, &x, &y, &w, &h), ZORVEX_SUCCESS);
  EXPECT_EQ(std::vector<uint32_t>({x, y, w, h}), (std::vector<uint32_t>{0, 0, 4164, 2796}));
  ASSERT_EQ(GetZORVEXOverScanArea(handle_, &x, &y, &w, &h), ZORVEX_SUCCESS);
  EXPECT_EQ(std::vector<uint32_t>({x, y, w, h}), (std::vector<uint32_t>{0, 0, 0, 0}));
}

// After an exposure flagquit is clear: the flush waits for a frame that may never come, but only so
// long, whether the last frame was read (its last pieces stay behind) or never was.
TEST_F(Laurel, AfterAnExposureTheFlushIsBoundedAndTheNextFrameIsWhole) {
  ASSERT_NO_FATAL_FAILURE(Open("LAUREL", 0));
  SingleFrame(16);
  for (bool read_before : {true, false}) {
    if (!read_before) {
      ASSERT_EQ(ExpZORVEXSingleFrame(handle_), ZORVEX_SUCCESS);
    }
    const int64_t start = zv::platform::now_us();
    EXPECT_EQ(InitZORVEX(handle_), ZORVEX_SUCCESS);
    EXPECT_LT(zv::platform::now_us() - start, 30'000'000) << "library time, read before " << read_before;
  }
  const std::vector<uint8_t> frame = SingleFrame(16);
  EXPECT_EQ(compared(frame, 16), "same");
}

TEST_F(Laurel, WhiteBalanceTravelsWithTheGainInOneA4) {
  ASSERT_NO_FATAL_FAILURE(Open("LAUREL", 0));
  ASSERT_EQ(SetZORVEXParam(handle_, CONTROL_GAIN, 10), ZORVEX_SUCCESS);
  ASSERT_EQ(SetZORVEXParam(handle_, CONTROL_WBRED, 16), ZORVEX_SUCCESS);
  ASSERT_EQ(SetZORVEXParam(handle_, CONTROL_WBBLUE, 20), ZORVEX_SUCCESS);
  ASSERT_EQ(SetZORVEXParam(handle_, CONTROL_WBGREEN, 30), ZORVEX_SUCCESS);
  EXPECT_EQ(last_args(0xA4), (std::vector<uint32_t>{10, 16, 0, 30, 0, 20}));
}

TEST_F(Laurel, ExposuresBelowFiftyMicrosecondsTravelAsFifty) {
  ASSERT_NO_FATAL_FAILURE(Open("LAUREL", 0));
  ASSERT_EQ(SetZORVEXParam(handle_, CONTROL_EXPOSETIME, 10), ZORVEX_SUCCESS);
  EXPECT_EQ(last_args(0xA3), (std::vector<uint32_t>{50}));
  EXPECT_EQ(dynamic_cast<LAUREL&>(camera()).last_exposure(), 10.0);
  ASSERT_EQ(SetZORVEXParam(handle_, CONTROL_EXPOSETIME, 51.9), ZORVEX_SUCCESS);
  EXPECT_EQ(last_args(0xA3), (std::vector<uint32_t>{51}));
}

// The level comes in 512-byte units, least significant byte first; GetDDR gives all of it as bytes
// (its first byte alone, times 512, would not even fit 16 bits here).
TEST_F(Laurel, GetDdrGivesTheWholeLevelAsBytes) {
  constexpr uint32_t kUnits = 0x0102FF;
  ASSERT_NO_FATAL_FAILURE(Open("LAUREL", 1, 5, {.garbage_level = kUnits}));
  device_->trace().clear();
  EXPECT_EQ(GetZORVEXParam(handle_, CONTROL_DDR), double{kUnits} * 512);
  const auto reads = device_->trace().controls(0xBC);
  ASSERT_EQ(reads.size(), 1u);
  EXPECT_EQ(reads[0].setup.length, 3u);
  EXPECT_EQ(reads[0].setup.index, 4u);
}

TEST_F(Laurel, TheLiveWindowIsTheRegionsRowsAndThirtyFourMore) {
  ASSERT_NO_FATAL_FAILURE(Open("LAUREL", 1));
  ASSERT_EQ(SetZORVEXResolution(handle_, 0, 0, 1000, 1000), ZORVEX_SUCCESS);
  EXPECT_EQ(last_args(0xA2), (std::vector<uint32_t>{0, 0, 0, 1034, 0}));
  EXPECT_EQ(camera().roixstart, 48u);
  EXPECT_EQ(camera().roiystart, 28u);
  EXPECT_EQ(camera().chipoutputsizex, kLaurelWidth);
  EXPECT_EQ(camera().chipoutputsizey, 1034u);
  // Rows below the sensor at the bins are refused, and nothing is sent.
  ASSERT_EQ(SetZORVEXBinMode(handle_, 2, 2), ZORVEX_SUCCESS);
  const size_t sent = model().commands_of(0xA2).size();
  EXPECT_EQ(SetZORVEXResolution(handle_, 0, 1000, 100, 500), ZORVEX_ERROR);
  EXPECT_EQ(model().commands_of(0xA2).size(), sent);
  ASSERT_EQ(SetZORVEXResolution(handle_, 10, 100, 100, 200), ZORVEX_SUCCESS);
  EXPECT_EQ(last_args(0xA2), (std::vector<uint32_t>{0, 0, 0, 434, 200}));
  EXPECT_EQ(camera().roixstart, 68u);
}

TEST_F(Laurel, ASingleRegionIgnoringTheOverscanStartsInsideTheMargins) {
  ASSERT_NO_FATAL_FAILURE(Open("LAUREL", 0));
  ASSERT_EQ(SetZORVEXParam(handle_, CONTROL_IGNOREOVERSCAN, 1), ZORVEX_SUCCESS);
  const size_t sent = model().commands().size();
  ASSERT_EQ(SetZORVEXResolution(handle_, 100, 50, 200, 100), ZORVEX_SUCCESS);
  EXPECT_EQ(camera().roixstart, 136u);
  EXPECT_EQ(camera().roiystart, 78u);
  EXPECT_EQ(camera().chipoutputsizey, kLaurelHeight);
  EXPECT_EQ(model().commands().size(), sent) << "a single-frame region is cut on the host";
}

TEST_F(Laurel, BinThreeIsRefusedButTheAreasAreRewrittenForTheBinsInForce) {
  ASSERT_NO_FATAL_FAILURE(Open("LAUREL", 0));
  ASSERT_EQ(SetZORVEXBinMode(handle_, 2, 2), ZORVEX_SUCCESS);
  EXPECT_EQ(camera().onlySizeX, 4164u / 2);
  // Overwritten here so that the refused call's rewrite shows.
  camera().onlyStartX = camera().onlySizeX = 0;
  EXPECT_EQ(SetZORVEXBinMode(handle_, 3, 3), ZORVEX_ERROR);
  EXPECT_EQ(camera().camxbin, 2u);
  EXPECT_EQ(camera().onlyStartX, 18u);
  EXPECT_EQ(camera().onlySizeX, 2082u);
  EXPECT_EQ(camera().overScanStartY, 1u);
  EXPECT_EQ(camera().overScanSizeY, 10u);
}

// The camera's DDR holds the head, a 32-byte header, the frame with its row pairs the other way
// round and 51 pieces of zeros, of which the read leaves the last 50.
TEST_F(Laurel, SingleFramesAreTheSensorsRowsWithTheMarginsBlankedAtBothDepths) {
  ASSERT_NO_FATAL_FAILURE(Open("LAUREL", 0));
  const std::vector<uint8_t> deep = SingleFrame(16);
  EXPECT_EQ(compared(deep, 16), "same");
  const uint64_t held = model().usb3().ddr().bytes_held();
  EXPECT_GE(held, 50u * 2048);
  EXPECT_LT(held, 51u * 2048) << "the read leaves the padding's last 50 pieces";
  ASSERT_EQ(SetZORVEXBitsMode(handle_, 8), ZORVEX_SUCCESS);
  const std::vector<uint8_t> eight = SingleFrame(8);
  EXPECT_EQ(compared(eight, 8), "same");
}

}  // namespace

namespace {

// The read's arithmetic on LAUREL's options: the level is a byte count, the first cycle leaves
// three packets, the last leaves all but one piece up to 50 and 50 beyond.
TEST_F(Laurel, TheDdrArithmeticCountsBytesAndLeavesFiftyPieces) {
  ASSERT_NO_FATAL_FAILURE(Open("LAUREL", 0));
  const zv::DdrReadOptions& o = camera().lowlevel_profile().single.ddr;
  EXPECT_EQ(zv::ddr_packets(1000 * 512, o), 3);
  EXPECT_EQ(zv::ddr_pieces(40 * 2048, o), 39);
  EXPECT_EQ(zv::ddr_pieces(51 * 2048, o), 1);
  const uint32_t estimate = zv::approx_ddr({kLaurelWidth, kLaurelHeight, 16}, o);
  EXPECT_EQ(estimate, kLaurelWidth * kLaurelHeight * 2 - 512000);
  EXPECT_EQ(zv::approx_ddr_target(estimate, o), static_cast<int32_t>(estimate) - 100);
  EXPECT_EQ(o.front_drop, 32u);
  EXPECT_FALSE(o.moves_status);
}

}  // namespace

namespace {

// A head that does not end a packet is found by the search over what was gathered, and the
// header behind it is dropped all the same.
TEST_F(Laurel, AHeadInsideAPacketIsFoundByTheSearch) {
  ASSERT_NO_FATAL_FAILURE(Open("LAUREL", 0, 5, {.head_at_packet_end = false}));
  ASSERT_EQ(SetZORVEXBitsMode(handle_, 8), ZORVEX_SUCCESS);
  const std::vector<uint8_t> frame = SingleFrame(8);
  EXPECT_EQ(compared(frame, 8), "same");
}

struct FaultCase {
  const char* name;
  zv::sim::LowLevelKnobs knobs;
};

// No frame is delivered as a success: no head anywhere, a failed transfer, or a level that
// says nothing of what is held (its byte count saturates; the read ends at the first transfer
// the camera cannot fill).
TEST_F(Laurel, ADamagedReadIsAnError) {
  const FaultCase cases[] = {
      {"no head", {.head = false}},
      {"failed transfer", {.failed_packet = 3}},
      {"garbage level", {.garbage_level = 0xFFFFFF}},
  };
  for (const FaultCase& c : cases) {
    SCOPED_TRACE(c.name);
    if (handle_ != 0) {
      CloseZORVEX(handle_);
      handle_ = 0;
      rig_.reset();
    }
    ASSERT_NO_FATAL_FAILURE(Open("LAUREL", 0, 20, c.knobs));
    ASSERT_EQ(SetZORVEXBitsMode(handle_, 8), ZORVEX_SUCCESS);
    std::vector<uint8_t> out(GetZORVEXMemLength(handle_), 0xCC);
    uint32_t w = 0, h = 0, bpp = 0, channels = 0;
    ASSERT_EQ(ExpZORVEXSingleFrame(handle_), ZORVEX_SUCCESS);
    EXPECT_EQ(GetZORVEXSingleFrame(handle_, &w, &h, &bpp, &channels, out.data()), ZORVEX_ERROR);
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](uint8_t b) { return b == 0xCC; }));
  }
}

}  // namespace
