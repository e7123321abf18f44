// What the SASSAFRAS-pattern models beside SASSAFRAS send, through the exports, against the
// commands their simulated cameras received: each model's single-mode initialisation and its
// pauses, its row window for the cameras' own examples, and the setters in which the models
// differ (speed, offset scale, white balance, read modes).
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "e2e/sassafras_rig.h"
#include "sim/trace.h"
#include "zorvex.h"

namespace {

using zv::test::Command;
using zv::test::fpga_write;
using zv::test::low_level;
using Commands = std::vector<Command>;

// Runs one scenario over several models from a table, opening a fresh camera for each row and
// closing it before the next, so no setting leaks between rows. Expected packets are written out
// per model, which makes the differences in gain formula, offset scale and row margins readable
// side by side. Commands are compared after settings_since has filtered them, so other register
// writes a model makes do not count. A call under test must come after the mark, and any
// preparation before it.
class SassafrasModels : public zv::test::SassafrasCamera {
 protected:
  // The low-level packets and FPGA 98 writes since `m`.
  Commands settings_since(size_t m) const {
    Commands out;
    // FPGA 98 is kept although these models are expected not to write it; without it in the
    // filter, its absence could not be checked.
    for (const Command& c : commands_since(m))
      if (c.request == 0xD1 || (c.request == 0xB9 && c.code == 98)) out.push_back(c);
    return out;
  }
};

Command gain_packet(std::vector<uint32_t> words) { return low_level(0xA4, std::move(words)); }
// Takes the offset already scaled, so each row shows its model's factor: 30 goes as 480 where the
// factor is 16 and as 300 where it is 10.
Command offset_packet(uint32_t offset) { return low_level(0xA8, {offset, 0, 0, 0, 0, 0}); }

TEST_F(SassafrasModels, SingleModeInitSendsEachModelsStartAndEverySetting) {
  struct Case {
    const char* model;
    Commands sent;
    double exposure_after;
  };
  const Command a0 = low_level(0xA0, {1, 0, 0});
  const Command a3 = low_level(0xA3, {5000000});
  const Command a9 = low_level(0xA9, {0xFF, 0});
  // A model that sends 0xA3 during initialisation reports the 5 s it sent, in microseconds. The
  // others send no exposure here and report 20000.
  const std::vector<Case> cases = {
      // No FPGA 98; the 5 s exposure; gain 30 in read mode 0 as SASSAFRAS's, white-balanced.
      {"IRONWOODC", {a0, a3, gain_packet({2600, 8, 0, 8, 0, 8, 0, 1}), offset_packet(480), low_level(0xA5, {0}), a9}, 5e6},
      // Gain 30: 30 / 100 x 4000, HCG = read mode 0.
      {"NEEMC", {a0, a3, gain_packet({1200, 8, 0, 8, 0, 8, 0, 0}), offset_packet(480), low_level(0xA5, {0}), a9}, 5e6},
      // Two pauses only; analog = gain, digital 64 in all three words; offset x 10.
      {"PAPAYA", {a0, gain_packet({30, 64, 0, 64, 0, 64, 0, 0}), offset_packet(300), low_level(0xA5, {0}), a9}, 20000},
      {"MAGNOLIA", {a0, gain_packet({30, 64, 0, 64, 0, 64, 0, 0}), offset_packet(300), low_level(0xA5, {0}), a9}, 20000},
      // The red word alone; offset 255 x 16; traffic 50.
      {"OSAGEVALE", {a0, gain_packet({1200, 8, 0, 0, 0, 0, 0, 0}), offset_packet(4080), low_level(0xA5, {50}), a9}, 20000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.model);
    Open(c.model);
    const Commands all = settings_since(0);
    ASSERT_GE(all.size(), c.sent.size());
    // The open may send packets of its own first, so only the last packets are matched, after the
    // check that there are enough of them.
    EXPECT_EQ(Commands(all.end() - static_cast<ptrdiff_t>(c.sent.size()), all.end()), c.sent);
    // Covers the whole trace since the open, not just the matched tail. The filter admits 0xB9
    // only for code 98, so testing the request alone is enough.
    for (const Command& cmd : all) EXPECT_FALSE(cmd.request == 0xB9) << "FPGA 98 is SASSAFRAS's alone";
    EXPECT_EQ(GetZORVEXParam(handle_, CONTROL_EXPOSETIME), c.exposure_after);
    TearDown();
  }
}

// The single-frame start-up pauses 200 ms twice in all: FPGA 98, where the model sends it, goes
// with the mode, and the settings follow 400 ms after the mode. The library clock runs four times
// slower than real time here, so that the scheduler's delays stay small beside the pauses.
TEST_F(SassafrasModels, SingleModeInitPausesTwiceAfterTheMode) {
  for (const char* model : {"SASSAFRASC", "PAPAYA"}) {
    SCOPED_TRACE(model);
    Open(model);
    // Set after the open, so only the initialisation below runs slowly. Each 200 ms pause then
    // lasts 800 ms of real time, and the 100 ms of slack allowed further down is worth 400 ms.
    set_scale(0.25);
    // The mark serves as an index into the trace entries, so the loop skips the initialisation
    // that the open already ran.
    const size_t m = mark();
    ASSERT_EQ(InitZORVEX(handle_), ZORVEX_SUCCESS);
    const std::vector<zv::sim::TraceEntry> entries = device_->trace().entries();
    std::optional<int64_t> mode_us, fpga98_us, gain_us;
    for (size_t i = m; i < entries.size(); ++i) {
      const zv::sim::TraceEntry& e = entries[i];
      // A low-level packet carries its command code in its first data byte, hence the check for
      // empty data before it is read. Only the first 0xA0 is kept.
      if (e.is_request(0xD1) && !e.data.empty() && e.data[0] == 0xA0 && !mode_us) mode_us = e.time_us;
      if (e.is_request(0xB9) && e.setup.index == 98) fpga98_us = e.time_us;
      // The gain counts only once the mode has been seen, so the measured interval cannot come out
      // negative.
      if (e.is_request(0xD1) && !e.data.empty() && e.data[0] == 0xA4 && mode_us && !gain_us) gain_us = e.time_us;
    }
    // Reading an empty optional is undefined, so the test must stop here if either packet was not
    // found.
    ASSERT_TRUE(mode_us && gain_us);
    // Two pauses of 200 ms give the lower bound of 400000 microseconds; a third would break the
    // upper one.
    EXPECT_GE(*gain_us - *mode_us, 400000);
    EXPECT_LT(*gain_us - *mode_us, 500000);
    if (std::string(model) == "SASSAFRASC") {
      ASSERT_TRUE(fpga98_us.has_value());
      EXPECT_LT(*fpga98_us - *mode_us, 100000) << "FPGA 98 before the first pause";
    }
    TearDown();
  }
}

TEST_F(SassafrasModels, RegionsProgramEachModelsRowWindow) {
  struct Case {
    const char* model;
    bool stream;
    uint32_t x, y, xsize, ysize;
    uint32_t rows, ystart;  // A2's Y and YSTART
    uint32_t roi_y;
  };
  // The margins differ by model and mode. IRONWOODC adds 68 rows to 4210 in single-frame mode but
  // 34 in stream mode, while OSAGEVALE adds 92 in both. Small regions are raised to a minimum on
  // some models: 100 rows become 400 on PAPAYA and 402 on MAGNOLIA. The start is y plus a fixed
  // offset, so NEEMC at y = 10 sends 69 and OSAGEVALE at y = 10 sends 91.
  const std::vector<Case> cases = {
      {"IRONWOODC", false, 0, 0, 6280, 4210, 4278, 25, 34},
      {"IRONWOODC", true, 0, 0, 6280, 4210, 4244, 25, 34},
      {"NEEMC", false, 0, 10, 6112, 4000, 4088, 69, 40},
      {"PAPAYA", false, 0, 0, 1624, 1131, 1136, 0, 0},
      {"PAPAYA", false, 0, 20, 100, 100, 400, 20, 0},
      {"MAGNOLIA", false, 0, 0, 6512, 4870, 4870, 0, 0},
      {"MAGNOLIA", false, 0, 0, 100, 100, 402, 0, 0},
      {"OSAGEVALE", false, 0, 0, 14304, 10748, 10840, 81, 92},
      {"OSAGEVALE", true, 0, 10, 100, 100, 192, 91, 92},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.model << (c.stream ? " stream " : " single ") << c.x << "," << c.y << " "
                                    << c.xsize << "x" << c.ysize);
    Open(c.model, 20, c.stream);
    const size_t m = mark();
    ASSERT_EQ(SetZORVEXResolution(handle_, c.x, c.y, c.xsize, c.ysize), ZORVEX_SUCCESS);
    EXPECT_EQ(settings_since(m), (Commands{low_level(0xA2, {0, 0, 0, c.rows, c.ystart})}));
    EXPECT_EQ(camera().chipoutputsizey, c.rows);
    // The window limits rows only. The camera still reads its full row width, whatever xsize was
    // asked for.
    EXPECT_EQ(camera().chipoutputsizex, camera().rows().width);
    EXPECT_EQ(camera().roiystart, c.roi_y);
    TearDown();
  }
}

TEST_F(SassafrasModels, RegionsPastTheSensorAreRefusedWithNothingSent) {
  struct Case {
    const char* model;
    uint32_t bin;
    uint32_t x, y, xsize, ysize;
  };
  // Sizes are in binned pixels and are multiplied by the bin before the check. OSAGEVALE's 10748
  // rows at bin 2 would need 21496, and MAGNOLIA asks for two rows more than the 4870 accepted as
  // its full height.
  const std::vector<Case> cases = {
      {"MAGNOLIA", 1, 0, 0, 6512, 4872},
      {"PAPAYA", 2, 0, 0, 812, 1136},     // 2272 rows of 1136
      {"OSAGEVALE", 2, 0, 0, 7152, 10748},
      {"IRONWOODC", 2, 1, 0, 3140, 100},  // its start would move below column 0
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.model);
    Open(c.model);
    ASSERT_EQ(SetZORVEXBinMode(handle_, c.bin, c.bin), ZORVEX_SUCCESS);
    // Read after the bin mode is set, so the comparison below isolates what the refused region
    // does.
    const uint32_t rows = camera().chipoutputsizey;
    const size_t m = mark();
    EXPECT_EQ(SetZORVEXResolution(handle_, c.x, c.y, c.xsize, c.ysize), ZORVEX_ERROR);
    EXPECT_TRUE(settings_since(m).empty());
    EXPECT_EQ(camera().chipoutputsizey, rows) << "the geometry kept";
    TearDown();
  }
}

TEST_F(SassafrasModels, ABinnedRegionPastTheRightEdgeBecomesTheWholeWidth) {
  Open("PAPAYA");
  ASSERT_EQ(SetZORVEXBinMode(handle_, 2, 2), ZORVEX_SUCCESS);
  // In sensor columns this is 1000 to 2000, past the 1624 available. The call succeeds all the
  // same, with the start moved to 0 and the width widened, so the frame is 1624 / 2 = 812 columns
  // wide rather than the 500 requested. A buffer sized from the request would be too small.
  ASSERT_EQ(SetZORVEXResolution(handle_, 500, 0, 500, 50), ZORVEX_SUCCESS);
  EXPECT_EQ(camera().roixstart, 0u);
  EXPECT_EQ(camera().roixsize, 1624u);
  EXPECT_EQ(camera().camx, 812u) << "the width delivered at the bins";
}

TEST_F(SassafrasModels, SettersInWhichTheModelsDiffer) {
  struct Case {
    const char* model;
    bool stream;
    const char* name;
    // The camera is passed in rather than captured, because each row opens its own after the table
    // has been built.
    std::function<int32_t(SASSAFRASBASE&, uint64_t)> call;
    int32_t result;
    Commands sent;
  };
  // Every row starts from the state the initialisation left, which is where the analog gains 2600
  // and 30 and the exposure 20000 come from. White balance 20 gives a red word of 16 on IRONWOODC
  // but leaves PAPAYA's at 64. The offset is limited before scaling: 6554 on MAGNOLIA goes as 100
  // x 10, not as 65540.
  const std::vector<Case> cases = {
      {"IRONWOODC", false, "speed is not offered", [](auto& c, uint64_t h) { return c.SetChipSpeed(h, 1); }, -1, {}},
      {"NEEMC", false, "speed is not offered", [](auto& c, uint64_t h) { return c.SetChipSpeed(h, 1); }, -1, {}},
      {"PAPAYA", false, "speed: A1 with 0 in single-frame mode",
       [](auto& c, uint64_t h) { return c.SetChipSpeed(h, 2); }, 0, {low_level(0xA1, {0})}},
      {"MAGNOLIA", true, "speed: A1 with the speed in stream mode",
       [](auto& c, uint64_t h) { return c.SetChipSpeed(h, 2); }, 0, {low_level(0xA1, {2})}},
      {"PAPAYA", false, "offset x 10", [](auto& c, uint64_t h) { return c.SetChipOffset(h, 7); }, 0, {offset_packet(70)}},
      {"MAGNOLIA", false, "offset above the range goes as its top", [](auto& c, uint64_t h) { return c.SetChipOffset(h, 6554); },
       0, {offset_packet(100 * 10)}},
      {"NEEMC", false, "offset x 16", [](auto& c, uint64_t h) { return c.SetChipOffset(h, 7); }, 0, {offset_packet(112)}},
      {"IRONWOODC", false, "white balance re-sends the gain, scaled",
       [](auto& c, uint64_t h) { return c.SetChipWBRed(h, 20); }, 0, {gain_packet({2600, 16, 0, 8, 0, 8, 0, 1})}},
      {"PAPAYA", false, "white balance re-sends the gain, unscaled",
       [](auto& c, uint64_t h) { return c.SetChipWBBlue(h, 20); }, 0, {gain_packet({30, 64, 0, 64, 0, 64, 0, 0})}},
      {"OSAGEVALE", false, "white balance re-sends the exposure",
       [](auto& c, uint64_t h) { return c.SetChipWBGreen(h, 20); }, 0, {low_level(0xA3, {20000})}},
      {"OSAGEVALE", false, "speed is not offered", [](auto& c, uint64_t h) { return c.SetChipSpeed(h, 1); }, -1, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.model << ": " << c.name);
    Open(c.model, 20, c.stream);
    const size_t m = mark();
    EXPECT_EQ(c.call(camera(), handle_), c.result);
    EXPECT_EQ(settings_since(m), c.sent);
    TearDown();
  }
}

TEST_F(SassafrasModels, OsageValeReadModesPickTheConversionModeAndHcg) {
  Open("OSAGEVALE");
  ASSERT_EQ(SetZORVEXReadMode(handle_, 5), 0);
  size_t m = mark();
  ASSERT_EQ(SetZORVEXParam(handle_, CONTROL_GAIN, 50), ZORVEX_SUCCESS);
  // Gain 50 gives 50 / 100 x 4000 = 2000. Read mode 5 sets the last two words to 2 and 1, where
  // the initialisation in read mode 0 sent 0 and 0.
  EXPECT_EQ(settings_since(m), (Commands{gain_packet({2000, 8, 0, 0, 0, 0, 2, 1})}));
  EXPECT_NE(SetZORVEXReadMode(handle_, 8), 0);
  uint32_t mode = 0;
  ASSERT_EQ(GetZORVEXReadMode(handle_, &mode), 0);
  EXPECT_EQ(mode, 5u);
  m = mark();
  ASSERT_EQ(SetZORVEXParam(handle_, CONTROL_GAIN, 150), ZORVEX_SUCCESS);
  // Analog stops at 4000 for gain 100, and the 50 above it is added to the base of 8, giving 58.
  // The last two words confirm that the refused mode 8 did not replace mode 5.
  EXPECT_EQ(settings_since(m), (Commands{gain_packet({4000, 58, 0, 0, 0, 0, 2, 1})})) << "still read mode 5";
}

TEST_F(SassafrasModels, GainModesOfTheTwoModeModels) {
  Open("PAPAYA");
  EXPECT_NE(SetZORVEXReadMode(handle_, 2), 0);
  ASSERT_EQ(SetZORVEXReadMode(handle_, 1), 0);
  const size_t m = mark();
  ASSERT_EQ(SetZORVEXParam(handle_, CONTROL_GAIN, 600), ZORVEX_SUCCESS);
  // Here the analog word is the gain itself, up to 511. The remaining 600 - 511 = 89 is added to
  // the base of 64, so all three digital words become 153. The last word follows the read mode and
  // is now 1.
  EXPECT_EQ(settings_since(m), (Commands{gain_packet({511, 153, 0, 153, 0, 153, 0, 1})}));
}

}  // namespace
