// Every old CCD camera through the exports, on the vendor kit by its product id and on WinUSB by
// its code where it has one: found, opened and initialised, then single frames of exactly the
// reported size at 1x1 and in a binned mode, at 16 bits and, where the camera offers it, at 8
// bits in the binned mode, each read into a buffer of exactly the image's bytes (the address sanitizer sees a byte
// written past it) and compared with the image the simulated camera read out.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "e2e/ccd_rig.h"
#include "zorvex.h"

namespace {

using zv::test::CcdFrame;

struct Size {
  uint32_t w, h;
};

struct ModelRow {
  const char* model;
  const char* id_prefix;
  bool has_winusb_code;
  Size full;         // the 1x1 image
  uint32_t bin;      // the binned mode taken (0: none, the camera offers no control)
  Size binned;       // its image
  bool offers_8bit;  // CAM_8BITMODE
};

const ModelRow kModels[] = {
    {"OSIER", "OSIER-M-", true, {2048, 1500}, 4, {512, 375}, true},
    {"PEAR", "PEAR-M-", true, {2856, 2240}, 2, {1428, 1120}, true},
    {"HAZELL", "HAZELL-C-", true, {3328, 2030}, 4, {832, 508}, true},
    {"JUNIPER", "JUNIPER-C-", true, {2816, 3940}, 2, {1408, 1970}, true},
    {"LARCH", "LARCH-C-", true, {3328, 4640}, 4, {832, 1160}, true},
    {"HAZELPRO", "HAZELPRO-C-", true, {3328, 2030}, 2, {1664, 1015}, true},
    {"PECAN", "PECAN-M-", true, {3584, 2728}, 4, {896, 682}, true},
    {"VIEWBALSAP", "VIEWBALSAP-M-", true, {1436, 1050}, 2, {718, 525}, true},
    {"ELDER", "ELDER-M-", false, {800, 596}, 2, {400, 298}, true},
    {"HAZEL", "HAZEL-C-", true, {3328, 2030}, 0, {0, 0}, false},
    {"GINKGO", "GINKGO-M-", false, {2112, 2072}, 4, {528, 518}, false},
    {"BALSAPRO", "BALSAPRO-M-", false, {1440, 1050}, 4, {360, 263}, false},
    {"HOLLYS", "HOLLYS-M-", true, {3584, 2574}, 3, {1196, 858}, true},
    {"KAPOK", "KAPOK-M-", true, {4096, 2720}, 2, {2048, 1360}, true},
    {"MAPLE", "MAPLE-M-", false, {3108, 3086}, 4, {784, 778}, true},
    {"HOLLYT", "HOLLYT-M-", true, {3584, 2574}, 4, {896, 644}, true},
    {"MYRTLE", "MYRTLE-M-", false, {4144, 4128}, 2, {2072, 2064}, true},
};

struct Row {
  ModelRow m;
  bool winusb;
};
void PrintTo(const Row& row, std::ostream* os) {
  *os << row.m.model << (row.winusb ? " on WinUSB" : " on the vendor kit");
}

std::vector<Row> Rows() {
  std::vector<Row> rows;
  for (const ModelRow& m : kModels) {
    rows.push_back({m, false});
    if (m.has_winusb_code) rows.push_back({m, true});
  }
  return rows;
}

class CcdModel : public zv::test::CcdCamera, public ::testing::WithParamInterface<Row> {
 protected:
  // A frame of the whole image at the current bin mode, checked against the readout image.
  void ExpectWholeImage(Size size, uint32_t bits) {
    SCOPED_TRACE(std::to_string(size.w) + " x " + std::to_string(size.h) + " at " + std::to_string(bits) + " bits");
    const CcdFrame f = Single(size_t{size.w} * size.h * (bits / 8));
    ASSERT_EQ(f.result, ZORVEX_SUCCESS);
    EXPECT_EQ(f.w, size.w);
    EXPECT_EQ(f.h, size.h);
    EXPECT_EQ(f.bpp, bits);
    EXPECT_EQ(f.channels, 1u);
    const auto expected = zv::test::expected_region(model(), 0, 0, size.w, size.h, bits);
    EXPECT_TRUE(expected == f.bytes) << zv::test::first_difference(expected, f.bytes);
  }
};

TEST_P(CcdModel, IsFoundOpensAndDeliversFramesOfItsReportedSize) {
  const Row& row = GetParam();
  ASSERT_NO_FATAL_FAILURE(Open(row.m.model, {.winusb = row.winusb}));
  EXPECT_EQ(id_.rfind(row.m.id_prefix, 0), 0u) << id_;
  uint32_t imagew = 0, imageh = 0, bpp = 0;
  double chipw = 0, chiph = 0, pixelw = 0, pixelh = 0;
  ASSERT_EQ(GetZORVEXChipInfo(handle_, &chipw, &chiph, &imagew, &imageh, &pixelw, &pixelh, &bpp), ZORVEX_SUCCESS);
  EXPECT_EQ(imagew, row.m.full.w);
  EXPECT_EQ(imageh, row.m.full.h);

  // As initialised: the whole 1x1 image at 16 bits, with no window set by the caller.
  ExpectWholeImage(row.m.full, 16);
  if (row.m.bin == 0) return;

  ASSERT_NO_FATAL_FAILURE(Window(row.m.bin, 0, 0, row.m.binned.w, row.m.binned.h));
  ExpectWholeImage(row.m.binned, 16);
  if (row.m.offers_8bit) {
    ASSERT_EQ(IsZORVEXControlAvailable(handle_, CAM_8BITMODE), ZORVEX_SUCCESS);
    ASSERT_EQ(SetZORVEXBitsMode(handle_, 8), ZORVEX_SUCCESS);
    ExpectWholeImage(row.m.binned, 8);
  } else {
    EXPECT_NE(IsZORVEXControlAvailable(handle_, CAM_8BITMODE), ZORVEX_SUCCESS);
  }
}

INSTANTIATE_TEST_SUITE_P(Ccd, CcdModel, ::testing::ValuesIn(Rows()), [](const auto& info) {
  return std::string(info.param.m.model) + (info.param.winusb ? "_WinUsb" : "_VendorKit");
});

}  // namespace
