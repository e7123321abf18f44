// What the SASSAFRAS models send for each setting, through the exports, against the commands the
// simulated camera received: the single-mode initialisation, gain by read mode and white
// balance, the other setters, and the row window.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "e2e/sassafras_rig.h"
#include "support/golden_trace.h"
#include "zorvex.h"

namespace {

using zv::test::Command;
using zv::test::fpga_write;
using zv::test::low_level;
using Commands = std::vector<Command>;

// Opens a simulated camera, marks the end of its command trace, makes a call and compares
// everything received after the mark with an exact list, so an extra command fails as surely as a
// missing one. Calls go through the exports, or straight to the object from camera() where the
// chip method's own result is checked. Settings stay in the camera between calls, so later
// expectations within a test often rest on its earlier steps.
class SassafrasCommands : public zv::test::SassafrasCamera {};

// Of the eight words, the first is the analog gain, the second and sixth carry the red and blue
// digital gains, the seventh changes with the read mode and the last is HCG.
Command a4_ex(std::vector<uint32_t> words) { return low_level(0xA4, std::move(words)); }

TEST_F(SassafrasCommands, SingleModeInitSetsTheModeAFiveSecondExposureAndEverySetting) {
  for (const char* model : {"SASSAFRASC", "SASSAFRASM"}) {
    SCOPED_TRACE(model);
    // InitZORVEX is the last step of Open: everything the camera received since the open.
    Open(model);
    const Commands all = commands_since(0);
    const Commands expected = {
        low_level(0xA0, {1, 0, 0}),
        fpga_write(98, 0),
        low_level(0xA3, {5000000}),
        // Gain 30 in read mode 0: analog (30 + 60 - 25) / 100 * 4000, HCG on.
        std::string(model) == "SASSAFRASC" ? a4_ex({2600, 8, 0, 8, 0, 8, 0, 1}) : a4_ex({2600, 8, 0, 0, 0, 0, 0, 1}),
        low_level(0xA8, {30 * 16, 0, 0, 0, 0, 0}),
        low_level(0xA5, {50}),
        low_level(0xA9, {0xFF, 0}),
    };
    Commands low_levels;
    // Other register traffic is dropped here, so the comparison covers the low-level packets and
    // FPGA 98 in their relative order and nothing else.
    for (const Command& c : all)
      if (c.request == 0xD1 || (c.request == 0xB9 && c.code == 98)) low_levels.push_back(c);
    // Anything the open itself sends comes first; the initialisation ends the trace.
    ASSERT_GE(low_levels.size(), expected.size());
    // Only the tail is compared. The size check above keeps the iterator from moving before the
    // beginning, and the cast makes the offset signed for iterator arithmetic.
    EXPECT_EQ(Commands(low_levels.end() - static_cast<ptrdiff_t>(expected.size()), low_levels.end()), expected);
    EXPECT_EQ(GetZORVEXParam(handle_, CONTROL_EXPOSETIME), 5000000.0);
    // Closes this model's camera so that the next pass can open another. GoogleTest calls TearDown
    // once more after the body, so it has to tolerate a repeated call.
    TearDown();
  }
}

class SassafrasGolden : public zv::test::SassafrasCamera, public ::testing::WithParamInterface<const char*> {};

TEST_P(SassafrasGolden, OpenAndInitInSingleMode) {
  Open(GetParam());
  std::vector<zv::sim::TraceEntry> entries;
  // Requests 0xBC and transfers that are not control transfers stay out of the golden file, so a
  // change in their number or content does not fail the comparison.
  for (const zv::sim::TraceEntry& e : device_->trace().entries())
    if (e.kind == zv::sim::TraceEntry::Kind::Control && !e.is_request(0xBC)) entries.push_back(e);
  zv::test::expect_golden_trace(std::string("lowlevel/") + GetParam() + ".trace",
                                "scan, open, init in single-frame mode", zv::test::golden_lines(entries));
}

// The model name also forms the golden file's name, so a model added here needs its own trace
// under lowlevel/.
INSTANTIATE_TEST_SUITE_P(Models, SassafrasGolden, ::testing::Values("SASSAFRASC", "SASSAFRASM"));

TEST_F(SassafrasCommands, GainFollowsTheReadModeAndTheWhiteBalance) {
  Open("SASSAFRASC");
  size_t m = mark();
  ASSERT_EQ(SetZORVEXParam(handle_, CONTROL_GAIN, 56), ZORVEX_SUCCESS);
  // In read mode 0 gain 56 gives (56 + 60 - 25) / 100 * 4000 = 3640.
  EXPECT_EQ(commands_since(m), (Commands{a4_ex({3640, 8, 0, 8, 0, 8, 0, 1})}));

  // A read mode change sends nothing; the next gain uses it.
  m = mark();
  ASSERT_EQ(SetZORVEXReadMode(handle_, 1), 0);
  EXPECT_TRUE(commands_since(m).empty());
  ASSERT_EQ(SetZORVEXParam(handle_, CONTROL_GAIN, 56), ZORVEX_SUCCESS);
  // The same gain of 56 now gives analog 88 instead of 3640, and the seventh word turns from 0 to
  // 2.
  EXPECT_EQ(commands_since(m), (Commands{a4_ex({88, 8, 0, 8, 0, 8, 2, 1})}));

  // Each white-balance value re-sends the whole gain packet.
  ASSERT_EQ(SetZORVEXReadMode(handle_, 0), 0);
  ASSERT_EQ(SetZORVEXParam(handle_, CONTROL_GAIN, 30), ZORVEX_SUCCESS);
  m = mark();
  ASSERT_EQ(SetZORVEXParam(handle_, CONTROL_WBRED, 15), ZORVEX_SUCCESS);
  ASSERT_EQ(SetZORVEXParam(handle_, CONTROL_WBBLUE, 20), ZORVEX_SUCCESS);
  // Red 15 becomes 12 and blue 20 becomes 16, eight tenths of the value set. The second packet
  // still holds red 12, which shows that each channel's value is remembered between calls.
  EXPECT_EQ(commands_since(m), (Commands{a4_ex({2600, 12, 0, 8, 0, 8, 0, 1}), a4_ex({2600, 12, 0, 8, 0, 16, 0, 1})}));

  // A refused read mode keeps the one before.
  EXPECT_NE(SetZORVEXReadMode(handle_, 3), 0);
  // Starts at a value that is no expected answer, so a getter that succeeds without writing is
  // caught.
  uint32_t mode = 9;
  ASSERT_EQ(GetZORVEXReadMode(handle_, &mode), 0);
  EXPECT_EQ(mode, 0u);
}

TEST_F(SassafrasCommands, TheMonochromeWhiteBalanceSendsNothing) {
  Open("SASSAFRASM");
  const size_t m = mark();
  EXPECT_EQ(camera().SetChipWBRed(handle_, 20), 0);
  EXPECT_EQ(camera().SetChipWBGreen(handle_, 20), 0);
  EXPECT_EQ(camera().SetChipWBBlue(handle_, 20), 0);
  EXPECT_TRUE(commands_since(m).empty());
  ASSERT_EQ(SetZORVEXParam(handle_, CONTROL_GAIN, 101), ZORVEX_SUCCESS);
  // Gain 101 works out as 101 + 60 - 25 = 136. The analog part stops at 100, which is 4000, and
  // the remaining 36 is added to the base digital gain of 8 to give 44. The white balance of 20
  // leaves no mark on it, and the other colour words stay 0.
  EXPECT_EQ(commands_since(m), (Commands{a4_ex({4000, 44, 0, 0, 0, 0, 0, 1})}));
}

TEST_F(SassafrasCommands, SettersAndWhatTheySend) {
  Open("SASSAFRASM");
  struct Case {
    const char* name;
    std::function<int32_t()> call;
    int32_t result;
    Commands sent;
  };
  SASSAFRASBASE& cam = camera();
  const uint64_t h = handle_;
  // Rows run in order on one camera, so the 12-bit row must follow the 16-bit one for the depth
  // check at the end to mean anything. The exposure loses its fraction, traffic keeps only its low
  // byte (0x123 goes as 0x23), and the offset is limited to 255 before it is multiplied by 16. The
  // lambdas capture by reference, which holds because the camera and handle outlive the table.
  const std::vector<Case> cases = {
      {"exposure", [&] { return cam.SetChipExposeTime(h, 1234567.9); }, 0, {low_level(0xA3, {1234567})}},
      {"offset x16", [&] { return cam.SetChipOffset(h, 20); }, 0, {low_level(0xA8, {320, 0, 0, 0, 0, 0})}},
      {"offset above the range goes as its top", [&] { return cam.SetChipOffset(h, 4096.5); }, 0,
       {low_level(0xA8, {255 * 16, 0, 0, 0, 0, 0})}},
      {"traffic", [&] { return cam.SetChipUSBTraffic(h, 0x123); }, 0, {low_level(0xA5, {0x23})}},
      {"8 bits", [&] { return cam.SetChipBitsMode(h, 8); }, 0, {low_level(0xA7, {0})}},
      {"16 bits", [&] { return cam.SetChipBitsMode(h, 16); }, 0, {low_level(0xA7, {1})}},
      {"12 bits changes nothing", [&] { return cam.SetChipBitsMode(h, 12); }, 0, {}},
      {"DDR off", [&] { return cam.SetDDR(h, 0.0); }, 0, {low_level(0xA9, {0, 0})}},
      {"DDR on for anything else", [&] { return cam.SetDDR(h, 0.5); }, 0, {low_level(0xA9, {0xFF, 0})}},
      {"speed is not offered", [&] { return cam.SetChipSpeed(h, 1); }, -1, {}},
  };
  for (const Case& c : cases) {
    const size_t m = mark();
    EXPECT_EQ(c.call(), c.result) << c.name;
    EXPECT_EQ(commands_since(m), c.sent) << c.name;
  }
  EXPECT_EQ(cam.cambits, 16u) << "12 bits left the depth alone";
}

TEST_F(SassafrasCommands, RegionsProgramTheRowWindow) {
  Open("SASSAFRASC");
  size_t m = mark();
  ASSERT_EQ(SetZORVEXResolution(handle_, 0, 0, 9600, 6422), ZORVEX_SUCCESS);
  // The fourth word is the row count, 6422 + 34 trim rows = 6456, and the fifth is the start row,
  // which is 25 for a region at y = 0.
  EXPECT_EQ(commands_since(m), (Commands{low_level(0xA2, {0, 0, 0, 6456, 25})}));
  EXPECT_EQ(camera().chipoutputsizey, 6456u);
  EXPECT_EQ(camera().roiystart, 34u);

  m = mark();
  ASSERT_EQ(SetZORVEXResolution(handle_, 0, 100, 1000, 100), ZORVEX_SUCCESS);
  // 100 + 34 is only 134 rows, so the minimum of 300 is sent instead; the start moves with y to 25
  // + 100 = 125.
  EXPECT_EQ(commands_since(m), (Commands{low_level(0xA2, {0, 0, 0, 300, 125})}));

  // Refused regions send nothing and keep the geometry.
  m = mark();
  // Column 1 plus 9600 ends one past the full width.
  EXPECT_EQ(camera().SetChipResolution(handle_, 1, 0, 9600, 6422), -1);
  ASSERT_EQ(SetZORVEXBinMode(handle_, 2, 2), ZORVEX_SUCCESS);
  // Region sizes are in binned pixels, so 6422 rows at bin 2 would need 12844 sensor rows.
  EXPECT_EQ(camera().SetChipResolution(handle_, 0, 0, 4800, 6422), -1) << "full height at bin 2";
  EXPECT_TRUE(commands_since(m).empty());
  // Still the 300 rows of the last accepted region; neither the refusals nor the bin change
  // touched it.
  EXPECT_EQ(camera().chipoutputsizey, 300u);
}

TEST_F(SassafrasCommands, BinModesSetTheBinsTheyMayAndTheAreasAlways) {
  Open("SASSAFRASM");
  struct Case {
    uint32_t xbin, ybin;
    int32_t result;
    uint32_t bins_after;
    uint32_t only[4], overscan[4];
  };
  // The order matters, because the refused 3x3 row expects the bins and areas left by the 2x2 row.
  // At bin 2 each area is the unbinned one halved: 24 becomes 12, 9576 becomes 4788 and the 10
  // overscan columns become 5.
  const std::vector<Case> cases = {
      {2, 2, 0, 2, {12, 0, 4788, 3194}, {0, 0, 5, 3194}},
      {3, 3, -1, 2, {12, 0, 4788, 3194}, {0, 0, 5, 3194}},  // refused: the bins stay
      {1, 2, 0, 1, {24, 0, 9576, 6388}, {0, 0, 10, 6388}},  // any other key is 1x1
  };
  for (const Case& c : cases) {
    SASSAFRASBASE& cam = camera();
    EXPECT_EQ(cam.SetChipBinMode(handle_, c.xbin, c.ybin), c.result) << c.xbin << c.ybin;
    EXPECT_EQ(cam.camxbin, c.bins_after);
    EXPECT_EQ(cam.camybin, c.bins_after);
    uint32_t only[4] = {}, over[4] = {};
    ASSERT_EQ(GetZORVEXEffectiveArea(handle_, &only[0], &only[1], &only[2], &only[3]), ZORVEX_SUCCESS);
    ASSERT_EQ(GetZORVEXOverScanArea(handle_, &over[0], &over[1], &over[2], &over[3]), ZORVEX_SUCCESS);
    EXPECT_EQ(std::vector<uint32_t>(only, only + 4), std::vector<uint32_t>(c.only, c.only + 4)) << c.xbin << c.ybin;
    EXPECT_EQ(std::vector<uint32_t>(over, over + 4), std::vector<uint32_t>(c.overscan, c.overscan + 4));
  }
}

}  // namespace
