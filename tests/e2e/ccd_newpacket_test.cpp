// The CCD models of the newer register packet through the exports against their simulated
// cameras: the top-down windows and HOLLYS's window read by its own lines (moved by the effective
// start when the overscan is ignored), KAPOK's generic bins,
// the strips with their shortened exposure, the exposure below a millisecond, the "Z" wheel order,
// HOLLYS's shutter and MYRTLE's trigger. Their windows byte for byte are in ccd_frames_test.cpp.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "camera/zorbase.h"
#include "e2e/ccd_rig.h"
#include "sdk/device_table.h"
#include "sim/protocol_decode.h"
#include "zorvex.h"

namespace {

using Bytes = std::vector<uint8_t>;
using zv::test::CcdFrame;

class NewPacketCcd : public zv::test::CcdCamera {
 protected:
  const ZORBASE& Cam() const { return *cydev[0].camera; }
  // The register packet the next exposure sends, as the camera decoded it.
  zv::sim::RegisterPacketFields Exposed() {
    EXPECT_EQ(ExpZORVEXSingleFrame(handle_), ZORVEX_SUCCESS);
    const auto packets = model().register_packets();
    EXPECT_FALSE(packets.empty());
    return packets.empty() ? zv::sim::RegisterPacketFields{} : packets.back();
  }
};

TEST_F(NewPacketCcd, HollysReadsAWindowByItsOwnLines) {
  ASSERT_NO_FATAL_FAILURE(Open("HOLLYS"));
  ASSERT_NO_FATAL_FAILURE(Window(2, 0, 100, 1792, 200));
  const auto& r = Cam().ccdreg;
  EXPECT_EQ(r.SKIP_TOP, 100);
  EXPECT_EQ(r.VericalSize, 200);
  EXPECT_EQ(r.SKIP_BOTTOM, 987);
  EXPECT_EQ(Cam().roixstart, 0u);
  EXPECT_EQ(Cam().roiystart, 0u);
  EXPECT_EQ(Cam().roixsize, 1792u);
  EXPECT_EQ(Cam().roiysize, 200u);
  EXPECT_EQ(Cam().camy, 1287u);  // the image keeps its height: a later, larger window still fits
  EXPECT_EQ(SetZORVEXResolution(handle_, 0, 0, 1792, 1287), ZORVEX_SUCCESS);
  EXPECT_EQ(SetZORVEXResolution(handle_, 0, 1, 1792, 1287), ZORVEX_ERROR);
}

// With the overscan ignored the window is read moved by the effective start (34, 28 at 1x1): one
// that only fits unmoved is refused, one that fits moved is read.
TEST_F(NewPacketCcd, HollysWindowMovedByTheEffectiveStartStaysInsideTheImage) {
  ASSERT_NO_FATAL_FAILURE(Open("HOLLYS"));
  ASSERT_EQ(SetZORVEXParam(handle_, CONTROL_IGNOREOVERSCAN, 1), ZORVEX_SUCCESS);
  ASSERT_EQ(SetZORVEXBinMode(handle_, 1, 1), ZORVEX_SUCCESS);
  EXPECT_EQ(SetZORVEXResolution(handle_, 0, 0, 3584, 2574), ZORVEX_ERROR);
  EXPECT_EQ(SetZORVEXResolution(handle_, 3451, 0, 100, 50), ZORVEX_ERROR);
  EXPECT_EQ(SetZORVEXResolution(handle_, 0, 2497, 100, 50), ZORVEX_ERROR);
  ASSERT_EQ(SetZORVEXResolution(handle_, 3450, 2496, 100, 50), ZORVEX_SUCCESS);
  EXPECT_EQ(Cam().ccdreg.SKIP_TOP, 2496 + 28);
  const CcdFrame f = Single(100 * 50 * 2);
  ASSERT_EQ(f.result, ZORVEX_SUCCESS);
  EXPECT_EQ(zv::test::first_difference(zv::test::expected_region(model(), 3450 + 34, 0, 100, 50, 16), f.bytes),
            "equal");
}

// The readout ends with the window's last line; a later window is checked against the mode's
// whole image, not the lines the last one read, so a larger one is taken without new bins.
TEST_F(NewPacketCcd, KapokReadsDownToTheWindowsLastLineAndTakesALargerWindowAfter) {
  ASSERT_NO_FATAL_FAILURE(Open("KAPOK"));
  ASSERT_NO_FATAL_FAILURE(Window(1, 100, 200, 1000, 500));
  EXPECT_EQ(Cam().ccdreg.VericalSize, 700);
  EXPECT_EQ(Cam().camy, 700u);
  EXPECT_EQ(Cam().roixstart, 100u);
  EXPECT_EQ(Cam().roiystart, 200u);
  EXPECT_EQ(Cam().roiysize, 500u);
  EXPECT_EQ(SetZORVEXResolution(handle_, 0, 0, 1000, 2000), ZORVEX_SUCCESS);
  EXPECT_EQ(Cam().ccdreg.VericalSize, 2000);
  EXPECT_EQ(Cam().camy, 2000u);
  EXPECT_EQ(SetZORVEXResolution(handle_, 0, 1, 4096, 2720), ZORVEX_ERROR) << "past the mode's image";
  EXPECT_EQ(Cam().camy, 2000u);
  EXPECT_EQ(SetZORVEXResolution(handle_, 0, 0, 4096, 2720), ZORVEX_SUCCESS);
  EXPECT_EQ(Cam().ccdreg.VericalSize, 2720);
}

// Bins outside the table: unequal ones are taken as they are on KAPOK, and pick the 4x4 mode on
// the others; a bin of 0, or one past a byte, is refused with nothing changed.
struct BinCase {
  const char* model;
  uint32_t xbin, ybin;
  uint32_t result;
  uint32_t camx, camy, camxbin, camybin, psize;
  uint8_t hbin, vbin;
};
void PrintTo(const BinCase& c, std::ostream* os) { *os << c.model << " " << c.xbin << "x" << c.ybin; }

const BinCase kBins[] = {
    {"KAPOK", 1, 2, ZORVEX_SUCCESS, 4096, 1360, 1, 2, 40960, 1, 2},
    {"KAPOK", 5, 5, ZORVEX_SUCCESS, 819, 544, 5, 5, 8190, 5, 5},
    {"KAPOK", 3, 3, ZORVEX_SUCCESS, 1368, 906, 3, 3, 10240, 3, 3},
    {"KAPOK", 0, 2, ZORVEX_ERROR, 4096, 2720, 1, 1, 40960, 1, 1},
    // The bins travel as bytes: 255 is the largest KAPOK takes.
    {"KAPOK", 255, 1, ZORVEX_SUCCESS, 16, 2720, 255, 1, 160, 255, 1},
    {"KAPOK", 256, 1, ZORVEX_ERROR, 4096, 2720, 1, 1, 40960, 1, 1},
    {"KAPOK", 2, 300, ZORVEX_ERROR, 4096, 2720, 1, 1, 40960, 1, 1},
    {"MAPLE", 5, 5, ZORVEX_SUCCESS, 784, 778, 4, 4, 4096, 4, 4},
    {"MYRTLE", 1, 2, ZORVEX_SUCCESS, 1036, 1032, 4, 4, 4096, 4, 4},
    {"HOLLYT", 3, 3, ZORVEX_SUCCESS, 1196, 858, 3, 3, 1024, 3, 3},
};

class NewPacketBins : public NewPacketCcd, public ::testing::WithParamInterface<BinCase> {};

TEST_P(NewPacketBins, SetTheModesGeometry) {
  const BinCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(Open(c.model));
  EXPECT_EQ(SetZORVEXBinMode(handle_, c.xbin, c.ybin), c.result);
  EXPECT_EQ(Cam().camx, c.camx);
  EXPECT_EQ(Cam().camy, c.camy);
  EXPECT_EQ(Cam().camxbin, c.camxbin);
  EXPECT_EQ(Cam().camybin, c.camybin);
  EXPECT_EQ(Cam().psize, c.psize);
  EXPECT_EQ(Cam().ccdreg.HBIN, c.hbin);
  EXPECT_EQ(Cam().ccdreg.VBIN, c.vbin);
  EXPECT_EQ(Cam().ccdreg.VericalSize, c.camy);
}

INSTANTIATE_TEST_SUITE_P(Ccd, NewPacketBins, ::testing::ValuesIn(kBins), [](const auto& info) {
  return std::string(info.param.model) + "_" + std::to_string(info.param.xbin) + "x" + std::to_string(info.param.ybin);
});

struct StripCase {
  const char* model;
  uint32_t row;
  uint16_t skip_top, skip_bottom;
};
void PrintTo(const StripCase& c, std::ostream* os) { *os << c.model << " at row " << c.row; }

const StripCase kStrips[] = {
    {"HOLLYS", 10, 0, 2374},   {"HOLLYS", 700, 2374, 0}, {"HOLLYT", 10, 0, 2374}, {"HOLLYT", 700, 2374, 0},
    {"HOLLYT", 300, 1100, 1274}, {"KAPOK", 10, 0, 2520},   {"KAPOK", 700, 2520, 0}, {"MAPLE", 300, 1100, 1786},
    {"MYRTLE", 1000, 3900, 28},
};

class NewPacketStrip : public NewPacketCcd, public ::testing::WithParamInterface<StripCase> {};

TEST_P(NewPacketStrip, SkipsTheLinesAroundTheRow) {
  const StripCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(Open(c.model));
  EXPECT_EQ(SetZORVEXFocusSetting(handle_, 0, c.row), ZORVEX_SUCCESS);
  const auto f = Exposed();
  EXPECT_EQ(f.skip_top, c.skip_top);
  EXPECT_EQ(f.skip_bottom, c.skip_bottom);
  EXPECT_EQ(f.vertical_size, 200);
  EXPECT_EQ(f.line_size, Cam().ccdimagew);
  EXPECT_EQ(f.reg32, 0);
  EXPECT_EQ(f.speed, 1);
  // The strip is what the frame delivers: 200 lines from SKIP_TOP.
  std::vector<uint8_t> frame(size_t{Cam().ccdimagew} * 200 * 2);
  uint32_t w = 0, h = 0, bpp = 0, channels = 0;
  ASSERT_EQ(GetZORVEXSingleFrame(handle_, &w, &h, &bpp, &channels, frame.data()), ZORVEX_SUCCESS);
  EXPECT_EQ(w, Cam().ccdimagew);
  EXPECT_EQ(h, 200u);
  const auto expected = zv::test::expected_region(model(), 0, 0, w, h, 16);
  EXPECT_TRUE(expected == frame) << zv::test::first_difference(expected, frame);
}

INSTANTIATE_TEST_SUITE_P(Ccd, NewPacketStrip, ::testing::ValuesIn(kStrips), [](const auto& info) {
  return std::string(info.param.model) + "_row" + std::to_string(info.param.row);
});

// The strip's exposure is 30 ms shorter, taken from the frame's exposure at every call, and the
// frame's comes back when the strip is left.
TEST_F(NewPacketCcd, KapokStripShortensTheExposureOnceWhateverTheCalls) {
  ASSERT_NO_FATAL_FAILURE(Open("KAPOK"));
  ASSERT_EQ(SetZORVEXParam(handle_, CONTROL_EXPOSETIME, 1e6), ZORVEX_SUCCESS);
  for (int call = 0; call < 3; ++call) {
    SCOPED_TRACE(call);
    ASSERT_EQ(SetZORVEXFocusSetting(handle_, 0, 300), ZORVEX_SUCCESS);
    const auto f = Exposed();
    EXPECT_EQ(f.exposure_ms, 970u);
    EXPECT_EQ(f.reg36, 0);
    ASSERT_EQ(CancelZORVEXExposingAndReadout(handle_), ZORVEX_SUCCESS);
  }
  EXPECT_DOUBLE_EQ(GetZORVEXParam(handle_, CONTROL_EXPOSETIME), 1000.0);  // milliseconds, as stored
  ASSERT_EQ(SetZORVEXParam(handle_, CONTROL_EXPOSETIME, 20000), ZORVEX_SUCCESS);
  ASSERT_EQ(SetZORVEXFocusSetting(handle_, 0, 300), ZORVEX_SUCCESS);
  auto f = Exposed();
  EXPECT_EQ(f.exposure_ms, 20u);
  EXPECT_EQ(f.reg36, 1);
  ASSERT_EQ(CancelZORVEXExposingAndReadout(handle_), ZORVEX_SUCCESS);
  ASSERT_EQ(SetZORVEXParam(handle_, CONTROL_EXPOSETIME, 1e6), ZORVEX_SUCCESS);
  EXPECT_EQ(Exposed().exposure_ms, 970u);  // a new exposure while in the strip is shortened too
  ASSERT_EQ(CancelZORVEXExposingAndReadout(handle_), ZORVEX_SUCCESS);
  ASSERT_EQ(SetZORVEXBinMode(handle_, 1, 1), ZORVEX_SUCCESS);
  EXPECT_EQ(Exposed().exposure_ms, 1000u);
}

TEST_F(NewPacketCcd, AnExposureBelowAMillisecondIsSentAsZero) {
  for (const char* name : {"HOLLYS", "KAPOK"}) {
    SCOPED_TRACE(name);
    ASSERT_NO_FATAL_FAILURE(Open(name));
    ASSERT_EQ(SetZORVEXParam(handle_, CONTROL_EXPOSETIME, 500), ZORVEX_SUCCESS);
    EXPECT_EQ(Exposed().exposure_ms, 0u);
    TearDown();
  }
}

TEST_F(NewPacketCcd, HollysAndHollytOrderTheWheelWithZ) {
  for (const char* name : {"HOLLYS", "HOLLYT"}) {
    SCOPED_TRACE(name);
    ASSERT_NO_FATAL_FAILURE(Open(name));
    EXPECT_EQ(IsZORVEXCFWPlugged(handle_), ZORVEX_SUCCESS);
    char order[] = "3";
    EXPECT_EQ(SendOrder2ZORVEXCFW(handle_, order, 1), ZORVEX_SUCCESS);
    ASSERT_FALSE(model().wheel_orders().empty());
    EXPECT_EQ(model().wheel_orders().back(), (Bytes{0x5A, 0x03}));
    char two[] = "45";
    EXPECT_EQ(SendOrder2ZORVEXCFW(handle_, two, 2), ZORVEX_ERROR);
    EXPECT_EQ(model().wheel_orders().size(), 1u);
    TearDown();
  }
}

TEST_F(NewPacketCcd, HollysShutterIsSentAtOnceAndItsModeWithTheNextPacket) {
  ASSERT_NO_FATAL_FAILURE(Open("HOLLYS"));
  EXPECT_EQ(IsZORVEXControlAvailable(handle_, CAM_SHUTTER), ZORVEX_SUCCESS);
  EXPECT_EQ(ControlZORVEXShutter(handle_, 1), ZORVEX_SUCCESS);
  EXPECT_EQ(Exposed().shutter, 1);
  ASSERT_EQ(CancelZORVEXExposingAndReadout(handle_), ZORVEX_SUCCESS);
  EXPECT_EQ(ControlZORVEXShutter(handle_, 7), ZORVEX_SUCCESS);
  EXPECT_EQ(Exposed().shutter, 0);
  EXPECT_EQ(ControlZORVEXShutter(handle_, 0), ZORVEX_SUCCESS);
  EXPECT_EQ(model().shutter_requests(), (Bytes{1, 2, 0}));
}

TEST_F(NewPacketCcd, MyrtleTriggersAndHasNoShutterOperation) {
  ASSERT_NO_FATAL_FAILURE(Open("MYRTLE"));
  EXPECT_EQ(IsZORVEXControlAvailable(handle_, CAM_TRIGER), ZORVEX_SUCCESS);
  EXPECT_EQ(IsZORVEXControlAvailable(handle_, CAM_BIN3X3MODE), ZORVEX_ERROR);
  EXPECT_EQ(SetZORVEXTrigerFunction(handle_, 7), 0);
  ASSERT_FALSE(model().messages().empty());
  EXPECT_EQ(model().messages().back().bytes, (Bytes{0xFE, 1}));
  EXPECT_EQ(SetZORVEXTrigerFunction(handle_, 0), 0);
  EXPECT_EQ(model().messages().back().bytes, (Bytes{0xFE, 0}));
  EXPECT_EQ(IsZORVEXControlAvailable(handle_, CAM_SHUTTER), ZORVEX_SUCCESS);  // claimed all the same
  EXPECT_EQ(ControlZORVEXShutter(handle_, 1), ZORVEX_ERROR);
  EXPECT_TRUE(model().shutter_requests().empty());
}

}  // namespace
