// The DDR-buffering cooled base on FICUSC and KAURIC: what each begin returns over the three
// states, the frame logic's restart in wire order, and a live start.
#include <gtest/gtest.h>

#include "ddr_cool_rig.h"

namespace {

using Write = std::pair<uint16_t, uint16_t>;

struct Model {
  const char* name;
  uint16_t frame_units;  // the DDR frame size from the full sensor
  uint16_t register41;   // fpgareg41's low 16 bits
};
void PrintTo(const Model& m, std::ostream* os) { *os << m.name; }

class DdrCoolBase : public zv::test::DdrCoolRig, public ::testing::WithParamInterface<Model> {};

TEST_P(DdrCoolBase, BeginsReturnReadDirectlyWhenTheReaderHadToStart) {
  Open(GetParam().name);
  ZORBASE& cam = Camera();
  constexpr int32_t kStarted = static_cast<int32_t>(ZORVEX_READ_DIRECTLY);
  EXPECT_EQ(cam.BeginSingleExposure(handle_), kStarted) << "the first";
  EXPECT_EQ(cam.BeginSingleExposure(handle_), 0) << "the reader runs";
  EXPECT_EQ(cam.StopLiveExposure(handle_), 0);
  EXPECT_EQ(cam.islive.load(), 1) << "a stop leaves the reader running";
  EXPECT_EQ(cam.BeginSingleExposure(handle_), kStarted) << "after a stop";
  EXPECT_EQ(cam.CancelExposing(handle_), 0);
  EXPECT_EQ(cam.BeginSingleExposure(handle_), kStarted) << "after a cancel";
  EXPECT_EQ(cam.CancelExposingAndReadout(handle_), 0);
  EXPECT_EQ(cam.islive.load(), 0) << "the reader is stopped";
  EXPECT_EQ(cam.flagquit.load(), 1);
  EXPECT_EQ(cam.BeginSingleExposure(handle_), kStarted) << "a new reader";
  EXPECT_EQ(cam.islive.load(), 1);
  EXPECT_EQ(cam.flagquit.load(), 0);
}

TEST_P(DdrCoolBase, ASingleBeginRestartsTheFrameLogicInWireOrder) {
  const Model m = GetParam();
  Open(m.name);
  const size_t mark = Mark();
  ASSERT_EQ(Camera().BeginSingleExposure(handle_), static_cast<int32_t>(ZORVEX_READ_DIRECTLY));
  const uint32_t vmax = *Fpga(mark, {22, 23, 24, 25}), hmax = *Fpga(mark, {26, 27, 28, 29});
  const std::vector<Write> want = {
      {31, 0}, {32, m.frame_units >> 8}, {33, m.frame_units & 0xFF},  // the DDR frame size
      {35, 0}, {1, 1}, {1, 0},                                        // capture off, reset
      {43, m.register41 >> 8}, {44, m.register41 & 0xFF},             // 41 and 42 untouched
      {37, 0}, {38, 2}, {36, 0}, {40, 2},
      {22, vmax >> 24}, {23, (vmax >> 16) & 0xFF}, {24, (vmax >> 8) & 0xFF}, {25, vmax & 0xFF},
      {26, hmax >> 24}, {27, (hmax >> 16) & 0xFF}, {28, (hmax >> 8) & 0xFF}, {29, hmax & 0xFF},
      {35, 1}};
  EXPECT_EQ(FpgaSince(mark), want);
  EXPECT_GT(vmax, 0u);
  EXPECT_GT(hmax, 0u);

  // The reader runs: the next begin sends the restart alone, with the same frame size whatever
  // the window.
  ASSERT_EQ(SetZORVEXResolution(handle_, 0, 0, 640, 480), ZORVEX_SUCCESS);
  const size_t again = Mark();
  ASSERT_EQ(Camera().BeginSingleExposure(handle_), 0);
  const std::vector<Write> restart(want.begin() + 3, want.end());
  EXPECT_EQ(FpgaSince(again), restart);
}

TEST_P(DdrCoolBase, ALiveStartSendsNoStreamStartAndNeverRegisters41Or42) {
  Open(GetParam().name);
  const size_t mark = Mark();
  ASSERT_EQ(BeginZORVEXLive(handle_), ZORVEX_SUCCESS);
  EXPECT_EQ(NextLive(), 0u);
  EXPECT_TRUE(Since(mark, 0xD0).empty());
  EXPECT_EQ(Fpga(mark, {32, 33}), GetParam().frame_units);
  for (const Write& w : FpgaSince(mark)) {
    EXPECT_NE(w.first, 41);
    EXPECT_NE(w.first, 42);
  }
  // The queue is emptied after the timing, just before the capture starts.
  EXPECT_EQ(FpgaSince(mark).back(), (Write{35, 1}));
  EXPECT_EQ(StopZORVEXLive(handle_), ZORVEX_SUCCESS);
}

INSTANTIATE_TEST_SUITE_P(Models, DdrCoolBase,
                         ::testing::Values(Model{"FICUSC", 2400, 2 * 992 - 100}, Model{"KAURIC", 4050, 2048}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
