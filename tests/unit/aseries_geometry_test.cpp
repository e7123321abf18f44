// The A-series geometry as the ten classes write it: bin modes (3x3 read as 2x2, 4x4 as 2x4), the
// window with the 24 extra lines, POPLAR's and TAMARACKA's windows, the focus strips, and the
// settings InitChipRegs re-applies, against the generic first-generation simulated camera.
#include <gtest/gtest.h>

#include <string>

#include "cameras/ccd/zorabase.h"
#include "support/clock_fixture.h"
#include "unit/ccd_camera_rig.h"

namespace {

using zv::test::CcdCameraRig;

struct AseriesRig : CcdCameraRig {
  explicit AseriesRig(const char* name) : CcdCameraRig(name) {}
  ZORABASE& a() { return dynamic_cast<ZORABASE&>(cam()); }
  int32_t bins(uint32_t x, uint32_t y) { return cam().SetChipBinMode(handle(), x, y); }
  int32_t window(uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
    return cam().SetChipResolution(handle(), x, y, w, h);
  }
};

struct Area4 {
  uint32_t x, y, w, h;
  bool operator==(const Area4&) const = default;
};
Area4 overscan(const ZORBASE& c) { return {c.overScanStartX, c.overScanStartY, c.overScanSizeX, c.overScanSizeY}; }

class AseriesGeometry : public zv::test::ClockTest {
 protected:
  void SetUp() override { set_scale(50); }
};

// Every mode reads whole 512 KiB packets; 3x3 is the 2x2 readout, any pair but (1, 1) and
// (2, 2) the 4x4 one (two columns binned on the chip, half the readout wide).
TEST_F(AseriesGeometry, BinPairsSelectTheirModes) {
  struct Case {
    uint32_t x, y;
    uint32_t line, vertical, camx, camxbin;
    uint8_t hbin, vbin, bin33;
  };
  const Case cases[] = {
      {1, 1, 5120, 3696, 5120, 1, 1, 1, 0}, {2, 2, 2560, 1848, 2560, 2, 2, 2, 0}, {3, 3, 2560, 1848, 2560, 2, 2, 2, 1},
      {4, 4, 2560, 924, 1280, 4, 2, 4, 0},  {1, 2, 2560, 924, 1280, 4, 2, 4, 0},  {3, 1, 2560, 924, 1280, 4, 2, 4, 0},
      {2, 4, 2560, 924, 1280, 4, 2, 4, 0},
  };
  for (const Case& k : cases) {
    AseriesRig rig("KYANITEA");
    ASSERT_EQ(rig.bins(k.x, k.y), 0);
    const ZORABASE& c = rig.a();
    SCOPED_TRACE(std::to_string(k.x) + "x" + std::to_string(k.y));
    EXPECT_EQ(c.ccdreg.LineSize, k.line);
    EXPECT_EQ(c.ccdreg.VericalSize, k.vertical);
    EXPECT_EQ(c.camx, k.camx);
    EXPECT_EQ(c.camy, k.vertical);
    EXPECT_EQ(c.camxbin, k.camxbin);
    EXPECT_EQ(c.ccdreg.HBIN, k.hbin);
    EXPECT_EQ(c.ccdreg.VBIN, k.vbin);
    EXPECT_EQ(c.bin33mode, k.bin33);
    EXPECT_EQ(c.psize, 0x80000u);
    EXPECT_EQ(c.chipoutputsizex, k.line);
    EXPECT_EQ(c.roixsize, k.camx);
    EXPECT_EQ(c.flagquit, 1);
  }
}

TEST_F(AseriesGeometry, WindowReadsTwentyFourLinesAboveIt) {
  AseriesRig rig("KYANITEA");
  ZORABASE& c = rig.a();
  ASSERT_EQ(rig.bins(1, 1), 0);
  ASSERT_EQ(rig.window(0, 0, 5120, 3696), 0);
  EXPECT_EQ(c.ccdreg.SKIP_TOP, 0);
  EXPECT_EQ(c.ccdreg.SKIP_BOTTOM, 0);
  EXPECT_EQ(c.ccdreg.VericalSize, 3696 + 24);
  EXPECT_EQ(c.roiystart, 24u);
  EXPECT_EQ(c.chipoutputsizex, 5120u);

  ASSERT_EQ(rig.bins(2, 2), 0);
  ASSERT_EQ(rig.window(10, 20, 100, 50), 0);
  EXPECT_EQ(c.ccdreg.SKIP_TOP, 40);
  EXPECT_EQ(c.ccdreg.SKIP_BOTTOM, 3696 - 140);
  EXPECT_EQ(c.ccdreg.VericalSize, 74);
  EXPECT_EQ(c.roixstart, 10u);
  EXPECT_EQ(c.roiystart, 12u);
  EXPECT_EQ(c.roixsize, 100u);
  EXPECT_EQ(c.roiysize, 50u);

  ASSERT_EQ(rig.bins(4, 4), 0);
  ASSERT_EQ(rig.window(0, 0, 1280, 924), 0);
  EXPECT_EQ(c.ccdreg.LineSize, 2560);
  EXPECT_EQ(c.chipoutputsizex, 1280u);
  EXPECT_EQ(c.roiystart, 6u);
}

// The window is checked with the bins: a 2x2 window whose lines pass the sensor's bottom is
// refused, never sent with SKIP_BOTTOM wrapped.
TEST_F(AseriesGeometry, WindowCheckCountsTheBins) {
  for (const char* name : {"COREGYPSUM", "TAMARACKA", "POPLAR"}) {
    SCOPED_TRACE(name);
    AseriesRig rig(name);
    ASSERT_EQ(rig.bins(2, 2), 0);
    const uint32_t h = rig.cam().ccdimageh;
    EXPECT_EQ(rig.window(0, h / 2 - 10, 100, 20), static_cast<int32_t>(ZORVEX_ERROR));
    EXPECT_EQ(rig.window(0, 0, rig.cam().camx + 1, 10), static_cast<int32_t>(ZORVEX_ERROR));
    ASSERT_EQ(rig.window(0, h / 2 - 20, 100, 20), 0);
    EXPECT_LT(rig.cam().ccdreg.SKIP_BOTTOM, h);
  }
}

TEST_F(AseriesGeometry, ThreeByThreeScalesTheWindowAndKeepsTheWantedSize) {
  AseriesRig rig("PLUM");
  ZORABASE& c = rig.a();
  ASSERT_EQ(rig.bins(3, 3), 0);
  ASSERT_EQ(rig.window(0, 0, 300, 200), 0);
  EXPECT_EQ(c.roixsize, 450u);
  EXPECT_EQ(c.roiysize, 300u);
  EXPECT_EQ(c.wantedWidth, 300u);
  EXPECT_EQ(c.wantedHeight, 200u);
  EXPECT_EQ(c.ccdreg.VericalSize, 324);
}

// An unchanged request programs nothing; COREGYPSUM compares the bins as asked, so (3, 3) after
// 2x2 programs again, and KYANITEA says nothing about it.
TEST_F(AseriesGeometry, UnchangedBinsProgramNothing) {
  struct Case {
    const char* name;
    bool reprograms_3x3_after_2x2;
  };
  for (const Case& k : {Case{"PLUM", false}, Case{"COREGYPSUM", true}, Case{"KYANITEA", false}}) {
    SCOPED_TRACE(k.name);
    AseriesRig rig(k.name);
    ZORABASE& c = rig.a();
    ASSERT_EQ(rig.bins(2, 2), 0);
    ASSERT_EQ(rig.window(0, 0, 100, 100), 0);
    ASSERT_EQ(rig.bins(2, 2), 0);
    EXPECT_EQ(c.roixsize, 100u) << "the window stays";
    ASSERT_EQ(rig.bins(3, 3), 0);
    EXPECT_EQ(c.bin33mode, 1);
    EXPECT_EQ(c.roixsize != 100u, k.reprograms_3x3_after_2x2);
  }
}

TEST_F(AseriesGeometry, IoliteaReportsItsOwnThreeByThreeOverscan) {
  AseriesRig rig("IOLITEA");
  ASSERT_EQ(rig.bins(2, 2), 0);
  EXPECT_EQ(overscan(rig.cam()), (Area4{16, 10, 6, 1400}));
  ASSERT_EQ(rig.bins(1, 1), 0);
  ASSERT_EQ(rig.bins(3, 3), 0);
  EXPECT_EQ(overscan(rig.cam()), (Area4{11, 10, 5, 900}));
}

TEST_F(AseriesGeometry, BerylaReadsTwentySevenFiftyLinesUntilAWindow) {
  AseriesRig rig("BERYLA");
  ASSERT_EQ(rig.bins(1, 1), 0);
  EXPECT_EQ(rig.cam().ccdreg.VericalSize, 2750);
  ASSERT_EQ(rig.window(0, 0, 3584, 2720), 0);
  EXPECT_EQ(rig.cam().ccdreg.VericalSize, 2720 + 24);
}

TEST_F(AseriesGeometry, TamarackaSkipsInBinnedLines) {
  AseriesRig rig("TAMARACKA");
  ASSERT_EQ(rig.bins(2, 2), 0);
  ASSERT_EQ(rig.window(0, 100, 200, 300), 0);
  EXPECT_EQ(rig.cam().ccdreg.SKIP_TOP, 100);
  EXPECT_EQ(rig.cam().ccdreg.SKIP_BOTTOM, 2240 / 2 - 300 - 100);
  EXPECT_EQ(rig.cam().ccdreg.VericalSize, 324);
}

// POPLAR reads no extra lines and measures y from the effective area; a 5120 x 200 window at 1x1
// is a focus strip, after which the same bins program again.
TEST_F(AseriesGeometry, PoplarWindow) {
  AseriesRig rig("POPLAR");
  ZORABASE& c = rig.a();
  ASSERT_EQ(rig.bins(1, 1), 0);
  ASSERT_EQ(rig.window(0, 10, 5120, 200), 0);
  EXPECT_EQ(c.isfocusmode, 1);
  EXPECT_EQ(c.ccdreg.VericalSize, 200);
  EXPECT_EQ(c.ccdreg.SKIP_TOP, 35 + 10);
  EXPECT_EQ(c.ccdreg.SKIP_BOTTOM, 3332 - 200 - 10);
  EXPECT_EQ(c.roiystart, 0u);
  ASSERT_EQ(rig.bins(1, 1), 0);
  EXPECT_EQ(c.ccdreg.VericalSize, 3332) << "programmed again";
  EXPECT_EQ(c.isfocusmode, 0);

  // With the overscan ignored the shifted window must still fit the line.
  c.isignoreoverscan = 1;
  EXPECT_EQ(rig.window(5000, 0, 100, 100), static_cast<int32_t>(ZORVEX_ERROR));
  ASSERT_EQ(rig.window(100, 0, 100, 100), 0);
  EXPECT_EQ(c.roixstart, 153u);
}

TEST_F(AseriesGeometry, FocusStripsAreSentAtOnceAndDeliverTheirOwnFrame) {
  struct Case {
    const char* name;
    uint32_t row;
    uint16_t top, bottom;
    uint32_t width;
  };
  const Case cases[] = {
      {"POPLAR", 10, 0, 3132, 5120},   {"POPLAR", 500, 1900, 1032, 5120}, {"POPLAR", 800, 3132, 0, 5120},
      {"BERYLA", 10, 0, 2520, 3584},   {"BERYLA", 500, 1900, 420, 3584},  {"BERYLA", 700, 2520, 0, 3584},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.name) + " row " + std::to_string(k.row));
    AseriesRig rig(k.name);
    ZORABASE& c = rig.a();
    const size_t before = rig.model().register_packets().size();
    ASSERT_EQ(c.SetFocusSetting(rig.handle(), 0, k.row), 0);
    const auto packets = rig.model().register_packets();
    ASSERT_GT(packets.size(), before);  // the packet goes out twice
    EXPECT_EQ(packets.back().skip_top, k.top);
    EXPECT_EQ(packets.back().skip_bottom, k.bottom);
    EXPECT_EQ(packets.back().line_size, k.width);
    EXPECT_EQ(packets.back().vertical_size, 200);
    EXPECT_EQ(c.psize, 0x80000u);
    EXPECT_EQ(c.flagquit, 1);
    EXPECT_EQ(c.chipoutputsizex, k.width);
    EXPECT_EQ(c.chipoutputsizey, 200u);
    EXPECT_EQ(c.roixsize, k.width);
    EXPECT_EQ(c.roiysize, 200u);
  }
  AseriesRig other("PLUM");
  EXPECT_EQ(other.cam().SetFocusSetting(other.handle(), 0, 500), 0);
  EXPECT_TRUE(other.model().register_packets().empty());
}

// The stored milliseconds are handed back as microseconds: repeated, InitChipRegs keeps them.
TEST_F(AseriesGeometry, InitKeepsTheExposureAndProgramsTheWholeSensor) {
  AseriesRig rig("TEAKA");
  ZORABASE& c = rig.a();
  EXPECT_DOUBLE_EQ(c.camtime, 1000.0);
  for (int i = 0; i < 2; ++i) ASSERT_EQ(c.InitChipRegs(rig.handle()), 0);
  EXPECT_DOUBLE_EQ(c.camtime, 1000.0);
  EXPECT_EQ(c.ccdreg.ExpTime, 1000u);
  EXPECT_EQ(c.ccdreg.LineSize, 3584);
  EXPECT_EQ(c.ccdreg.VericalSize, 2576);
  EXPECT_EQ(c.ccdreg.Offset, 140);
  EXPECT_EQ(c.ccdreg.Reg32, 1);
  EXPECT_EQ(c.ccdreg.Reg58, 100);
}

TEST_F(AseriesGeometry, NoLiveModeAndNoProgressWithoutAFrame) {
  AseriesRig rig("QUINCE");
  ZORBASE& c = rig.cam();
  c.chipoutputsizex = 0;
  EXPECT_EQ(c.GetReadingProgress(rig.handle()), 0.0);
  EXPECT_EQ(c.BeginLiveExposure(rig.handle()), static_cast<int32_t>(ZORVEX_ERROR));
  EXPECT_EQ(c.StopLiveExposure(rig.handle()), static_cast<int32_t>(ZORVEX_ERROR));
  uint32_t w = 0, h = 0, bpp = 0, ch = 0;
  EXPECT_EQ(c.GetLiveFrame(rig.handle(), &w, &h, &bpp, &ch, c.roibuffer), static_cast<int32_t>(ZORVEX_ERROR));
}

}  // namespace
