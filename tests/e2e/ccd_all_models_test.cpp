// Every CCD camera type the discovery reaches beyond the old models (tests/e2e/ccd_models_test.cpp),
// on the vendor kit and on WinUSB where it has a code. Each is found, opened and initialised through the exports and
// delivers single frames of exactly the size it reports, at 1x1 and in one binned mode where it
// has one, at its own depth and at 8 bits where it offers them, each into a buffer of exactly the
// frame's bytes (the address sanitizer sees a byte written past it). A window of a few hundred
// lines keeps the large sensors quick under the sanitizers.
#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "e2e/ccd_rig.h"
#include "zorvex.h"

namespace {

using zv::test::CcdFrame;

struct AllModelsRect {
  uint32_t x, y, w, h;
};

// One bin mode as the test takes it: the window set (w 0: none, the mode's whole image) and the
// frame it must deliver.
struct AllModelsMode {
  uint32_t bin;  // 0: the model has no binned mode
  AllModelsRect window;
  uint32_t frame_w, frame_h;
};

struct AllModelsRow {
  const char* model;
  uint16_t product_id;  // 0: the model's first
  bool winusb;
  AllModelsMode full;
  AllModelsMode binned;
};

constexpr uint32_t kLines = 256;  // lines of a window at 1x1; half as many binned

constexpr AllModelsMode kNoBinnedMode{0, {0, 0, 0, 0}, 0, 0};

// A window of whole lines at 1x1, and the same in 2x2 where the model has it.
constexpr AllModelsRow windowed(const char* model, uint32_t width, bool binned, bool winusb = false,
                                uint16_t product_id = 0) {
  return {model,
          product_id,
          winusb,
          {1, {0, 0, width, kLines}, width, kLines},
          binned ? AllModelsMode{2, {0, 0, width / 2, kLines / 2}, width / 2, kLines / 2} : kNoBinnedMode};
}

const AllModelsRow kAllModels[] = {
    // DAMSON reads its whole 8-bit frame and cuts the window on the host; neither it nor
    // VIEWALDERH bins.
    windowed("DAMSON", 1280, false),       windowed("DAMSON", 1280, false, true),
    windowed("VIEWALDERH", 640, false),    windowed("HOLLYS", 3584, true),
    windowed("HOLLYS", 3584, true, true),  windowed("KAPOK", 4096, true),
    windowed("KAPOK", 4096, true, true),   windowed("MAPLE", 3108, true),
    windowed("HOLLYT", 3584, true),        windowed("HOLLYT", 3584, true, true),
    windowed("MYRTLE", 4144, true),
    // The A-series by each of their product ids, a window clear of the overscan.
    windowed("COREGYPSUM", 1000, true),    windowed("PLUM", 1000, true),
    windowed("TEAKA", 1000, true, false, 0x8321), windowed("TEAKA", 1000, true, false, 0x8323),
    windowed("KYANITEA", 1000, true, false, 0x1621), windowed("KYANITEA", 1000, true, false, 0x1623),
    windowed("POPLAR", 1000, true),        windowed("BERYLA", 1000, true),
    windowed("LAZULIA", 1000, true, false, 0x1631), windowed("LAZULIA", 1000, true, false, 0x1633),
    windowed("QUINCE", 1000, true),        windowed("TAMARACKA", 1000, true),
    windowed("IOLITEA", 1000, true),
    // JADE and MICAAD take no window: their whole 1x1 and 4x4 frames.
    {"JADE", 0, false, {1, {0, 0, 0, 0}, 4960, 3328}, {4, {0, 0, 0, 0}, 4960, 560}},
    {"MICAAD", 0, false, {1, {0, 0, 0, 0}, 4979, 3328}, {4, {0, 0, 0, 0}, 1244, 832}},
};

void PrintTo(const AllModelsRow& row, std::ostream* os) {
  *os << row.model << (row.winusb ? " on WinUSB" : " on the vendor kit");
  if (row.product_id != 0) *os << " as product " << std::hex << row.product_id;
}

std::string RowName(const AllModelsRow& row) {
  char product[8] = "";
  if (row.product_id != 0) std::snprintf(product, sizeof product, "_%04X", row.product_id);
  return std::string(row.model) + product + (row.winusb ? "_WinUsb" : "_VendorKit");
}

class CcdAllModels : public zv::test::CcdCamera, public ::testing::WithParamInterface<AllModelsRow> {
 protected:
  // A frame of the mode at `bits`, into a buffer of exactly its bytes.
  void ExpectFrame(const AllModelsMode& mode, uint32_t bits) {
    SCOPED_TRACE(std::to_string(mode.frame_w) + " x " + std::to_string(mode.frame_h) + " at bin " +
                 std::to_string(mode.bin) + ", " + std::to_string(bits) + " bits");
    const CcdFrame f = Single(size_t{mode.frame_w} * mode.frame_h * (bits / 8));
    ASSERT_EQ(f.result, ZORVEX_SUCCESS);
    EXPECT_EQ(f.w, mode.frame_w);
    EXPECT_EQ(f.h, mode.frame_h);
    EXPECT_EQ(f.bpp, bits);
    EXPECT_EQ(f.channels, 1u);
  }

  // The mode's frames at the camera's depth and, where it offers them, at 8 bits.
  void ExpectFramesOf(const AllModelsMode& mode, uint32_t depth) {
    if (mode.window.w != 0) {
      ASSERT_NO_FATAL_FAILURE(Window(mode.bin, mode.window.x, mode.window.y, mode.window.w, mode.window.h));
    } else {
      ASSERT_EQ(SetZORVEXBinMode(handle_, mode.bin, mode.bin), ZORVEX_SUCCESS);
    }
    ExpectFrame(mode, depth);
    if (depth == 8 || IsZORVEXControlAvailable(handle_, CAM_8BITMODE) != ZORVEX_SUCCESS) return;
    ASSERT_EQ(SetZORVEXBitsMode(handle_, 8), ZORVEX_SUCCESS);
    ExpectFrame(mode, 8);
    ASSERT_EQ(SetZORVEXBitsMode(handle_, depth), ZORVEX_SUCCESS);
  }
};

TEST_P(CcdAllModels, IsFoundOpensAndDeliversFramesOfItsReportedSize) {
  const AllModelsRow& row = GetParam();
  ASSERT_NO_FATAL_FAILURE(Open(row.model, {.winusb = row.winusb, .product_id = row.product_id}));
  uint32_t imagew = 0, imageh = 0, depth = 0;
  double chipw = 0, chiph = 0, pixelw = 0, pixelh = 0;
  ASSERT_EQ(GetZORVEXChipInfo(handle_, &chipw, &chiph, &imagew, &imageh, &pixelw, &pixelh, &depth), ZORVEX_SUCCESS);
  ASSERT_TRUE(depth == 8 || depth == 16) << depth;
  ASSERT_NO_FATAL_FAILURE(ExpectFramesOf(row.full, depth));
  if (row.binned.bin != 0) ExpectFramesOf(row.binned, depth);
}

INSTANTIATE_TEST_SUITE_P(Ccd, CcdAllModels, ::testing::ValuesIn(kAllModels),
                         [](const auto& info) { return RowName(info.param); });

}  // namespace
