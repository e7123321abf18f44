// Regions of old CCD frames byte for byte against the image the simulated camera read out in its
// own raw layout: PEAR in its three bin modes and from its effective area, HAZELL's two fields,
// HAZELPRO's line pairs and JUNIPER's four outputs, each cropped where the layouts split, and the
// top-down windows of the new-packet models; then the focus strips, and the window after one.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>

#include "camera/zorbase.h"
#include "e2e/ccd_rig.h"
#include "sdk/device_table.h"
#include "sim/protocol_decode.h"
#include "zorvex.h"

namespace {

using zv::test::CcdFrame;

struct CropCase {
  const char* name;
  const char* model;
  uint32_t bin;
  uint32_t x, y, w, h;   // the region the caller asks for
  uint32_t ix, iy;       // where it starts in the image of the bin mode
  bool ignore_overscan;  // the caller's coordinates count from the effective area
  uint32_t bits;
};
void PrintTo(const CropCase& c, std::ostream* os) { *os << c.name; }

const CropCase kCrops[] = {
    {"PearFull", "PEAR", 1, 100, 50, 640, 480, 100, 50, false, 16},
    {"PearBin2", "PEAR", 2, 1100, 17, 328, 240, 1100, 17, false, 16},
    // The camera bins 2 x 4 and the readout line (1536) is twice the image line.
    {"PearBin4", "PEAR", 4, 511, 301, 257, 259, 511, 301, false, 16},
    {"PearEffectiveArea", "PEAR", 1, 0, 0, 200, 100, 50, 19, true, 16},
    {"PearBin4At8Bits", "PEAR", 4, 0, 0, 768, 560, 0, 0, false, 8},
    // An odd first row: the region starts in the second field.
    {"HazellTwoFields", "HAZELL", 1, 33, 1015, 500, 301, 33, 1015, false, 16},
    // To the right edge, whose odd rows' last pixel no readout sample fills.
    {"HazelproLinePairs", "HAZELPRO", 1, 3000, 11, 328, 100, 3000, 11, false, 16},
    {"HazelproLinePairsAt8Bits", "HAZELPRO", 1, 3000, 11, 328, 100, 3000, 11, false, 8},
    // Each 2 x 2 cell takes a pixel of each output: the top-left corner, and the far corner from
    // an odd column and row, where the cells are cut.
    {"JuniperCorner", "JUNIPER", 1, 0, 0, 64, 48, 0, 0, false, 16},
    {"JuniperFarCornerFromAnOddCell", "JUNIPER", 1, 2775, 3909, 41, 31, 2775, 3909, false, 16},
    // The new-packet cameras read from the chip's first line down to the window's last and send
    // the image as it is; HOLLYS reads the window's own lines, so the window starts at line 0.
    {"KapokTopDown", "KAPOK", 1, 101, 203, 320, 120, 101, 203, false, 16},
    {"MapleBin2TopDown", "MAPLE", 2, 17, 9, 256, 64, 17, 9, false, 16},
    {"MyrtleBin3At8Bits", "MYRTLE", 3, 5, 300, 101, 33, 5, 300, false, 8},
    {"HollytBin4", "HOLLYT", 4, 0, 600, 896, 44, 0, 600, false, 16},
    {"HollysOwnLines", "HOLLYS", 1, 10, 1000, 320, 60, 10, 0, false, 16},
    {"HollysBin2At8Bits", "HOLLYS", 2, 1, 7, 33, 5, 1, 0, false, 8},
    // SKIP_TOP and the region's x move by the effective area's start.
    {"HollysEffectiveArea", "HOLLYS", 1, 0, 0, 200, 100, 34, 0, true, 16},
};

class CcdCrop : public zv::test::CcdCamera, public ::testing::WithParamInterface<CropCase> {};

TEST_P(CcdCrop, DeliversTheRegionOfTheReadoutImage) {
  const CropCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(Open(c.model));
  if (c.ignore_overscan) {
    ASSERT_EQ(SetZORVEXParam(handle_, CONTROL_IGNOREOVERSCAN, 1), ZORVEX_SUCCESS);
  }
  if (c.bits == 8) {
    ASSERT_EQ(SetZORVEXBitsMode(handle_, 8), ZORVEX_SUCCESS);
  }
  ASSERT_NO_FATAL_FAILURE(Window(c.bin, c.x, c.y, c.w, c.h));
  const CcdFrame f = Single(size_t{c.w} * c.h * (c.bits / 8));
  ASSERT_EQ(f.result, ZORVEX_SUCCESS);
  EXPECT_EQ(f.w, c.w);
  EXPECT_EQ(f.h, c.h);
  EXPECT_EQ(f.bpp, c.bits);
  const auto expected = zv::test::expected_region(model(), c.ix, c.iy, c.w, c.h, c.bits);
  EXPECT_TRUE(expected == f.bytes) << zv::test::first_difference(expected, f.bytes);
}

INSTANTIATE_TEST_SUITE_P(Ccd, CcdCrop, ::testing::ValuesIn(kCrops), [](const auto& info) { return info.param.name; });

}  // namespace

// The focus strips: 200 image lines read fast around the row asked for, converted by the strip's
// own bins. GINKGO reads its whole frame and crops the strip from it.
struct StripCase {
  const char* model;
  uint32_t row;     // the row asked for
  uint32_t w;       // the strip's width
  uint32_t iy;      // where the strip starts in the readout image
  uint32_t answer;  // SetZORVEXFocusSetting's
};
void PrintTo(const StripCase& c, std::ostream* os) { *os << c.model << " at row " << c.row; }

const StripCase kStrips[] = {
    {"OSIER", 100, 2048, 0, ZORVEX_SUCCESS},    {"PEAR", 300, 2856, 0, ZORVEX_SUCCESS},
    {"HAZELL", 200, 1664, 0, ZORVEX_SUCCESS},   {"JUNIPER", 400, 1408, 0, ZORVEX_SUCCESS},
    {"LARCH", 400, 1664, 0, ZORVEX_SUCCESS},    {"PECAN", 300, 3468, 0, ZORVEX_SUCCESS},
    {"HAZELPRO", 300, 3328, 0, ZORVEX_ERROR},  // sets its strip, and answers an error all the same
    {"GINKGO", 100, 2112, 300, ZORVEX_SUCCESS},  // rows 4 x 100 - 100 on
};

class CcdStrip : public zv::test::CcdCamera, public ::testing::WithParamInterface<StripCase> {};

TEST_P(CcdStrip, DeliversTheStripOfTheReadoutImage) {
  const StripCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(Open(c.model));
  ASSERT_EQ(SetZORVEXFocusSetting(handle_, 0, c.row), c.answer);
  const CcdFrame f = Single(size_t{c.w} * 200 * 2);
  ASSERT_EQ(f.result, ZORVEX_SUCCESS);
  EXPECT_EQ(f.w, c.w);
  EXPECT_EQ(f.h, 200u);
  const auto expected = zv::test::expected_region(model(), 0, c.iy, c.w, 200, 16);
  EXPECT_TRUE(expected == f.bytes) << zv::test::first_difference(expected, f.bytes);
}

// A window after a strip goes back to the bins asked before it, checked against that mode's
// image rather than the strip's 200 lines, and read at the frame's registers again.
TEST_P(CcdStrip, AWindowAfterItGoesBackToTheBinsAskedBefore) {
  const StripCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(Open(c.model));
  const ZORBASE& cam = *cydev[0].camera;
  ASSERT_EQ(SetZORVEXBinMode(handle_, 2, 2), ZORVEX_SUCCESS);
  const uint32_t w = cam.camx, h = cam.camy;
  ASSERT_EQ(SetZORVEXFocusSetting(handle_, 0, c.row), c.answer);
  ASSERT_EQ(Single(size_t{c.w} * 200 * 2).result, ZORVEX_SUCCESS);
  ASSERT_EQ(SetZORVEXResolution(handle_, 0, 0, w, h), ZORVEX_SUCCESS);
  const CcdFrame f = Single(size_t{w} * h * 2);
  ASSERT_EQ(f.result, ZORVEX_SUCCESS);
  EXPECT_EQ(cam.camxbin, 2u);
  EXPECT_EQ(f.w, w);
  EXPECT_EQ(f.h, h);
  const auto expected = zv::test::expected_region(model(), 0, 0, w, h, 16);
  EXPECT_TRUE(expected == f.bytes) << zv::test::first_difference(expected, f.bytes);
  const zv::sim::RegisterPacketFields sent = model().register_packets().back();
  EXPECT_EQ(sent.reg32, 1);
  EXPECT_EQ(sent.speed, cam.usbspeed);
}

INSTANTIATE_TEST_SUITE_P(Ccd, CcdStrip, ::testing::ValuesIn(kStrips), [](const auto& info) {
  return std::string(info.param.model);
});
