// KITEMOORM's settings end to end against its simulated camera, read back from what the camera decoded of its short
// packets: the start-up packet, the gain table with its clamped index, the exposure floor and the saturation of the
// signed 32-bit exposure, the offset sent again at a stream start, the depth setter's three cases, the traffic kept
// only in stream mode, and the whole output as the region before any was set.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "cameras/lowlevel/kitemoorm.h"
#include "e2e/lowlevel_rig.h"
#include "support/log_capture.h"
#include "zorvex.h"

namespace {

using zv::sim::LowLevelCommand;

// The tests call setters on the camera object as well as through the exports, so the fields a
// setter keeps can be compared with the packet the simulated camera decoded from the same call.
class KiteMoorMSettings : public zv::test::LowLevelCameraTest {
 protected:
  void OpenMoor(uint8_t stream_mode = 1) { ASSERT_NO_FATAL_FAILURE(Open("KITEMOORM", stream_mode)); }
  // The reference cast throws std::bad_cast if the open camera is of another class, so no test
  // reads fields of the wrong object.
  KITEMOORM& moor() const { return dynamic_cast<KITEMOORM&>(camera()); }
  // Gives the newest packet of this opcode, or a default one when none was sent, since back() on
  // an empty vector is undefined.
  LowLevelCommand last(uint8_t opcode) const {
    const auto all = model().commands_of(opcode);
    return all.empty() ? LowLevelCommand{} : all.back();
  }
};

// The parameter is the stream mode the camera is opened in; of the values checked, only usbspeed
// depends on it.
class KiteMoorMInit : public KiteMoorMSettings, public ::testing::WithParamInterface<uint8_t> {};

TEST_P(KiteMoorMInit, SendsTheStartUpPacketOnlyAndTakesTheWholeOutput) {
  const uint8_t stream_mode = GetParam();
  OpenMoor(stream_mode);
  // Counting from 0 takes in everything sent while opening, so an extra setting sent by the
  // start-up fails the size check.
  const auto commands = commands_since(0);
  ASSERT_EQ(commands.size(), 1u) << "nothing but the start-up packet";
  EXPECT_EQ(commands[0].opcode, 0xA0);
  EXPECT_EQ(commands[0].length, 2u);
  EXPECT_EQ(commands[0].args, std::vector<uint32_t>{0});
  EXPECT_EQ(moor().cambits, 8u);
  EXPECT_EQ(moor().chipoutputbits, 8u) << "kept from construction";
  EXPECT_EQ(moor().usbspeed, stream_mode == 1 ? 1u : 0u);
  EXPECT_EQ(moor().roixsize, 2048u);
  EXPECT_EQ(moor().roiysize, 2048u);
}

INSTANTIATE_TEST_SUITE_P(StreamModes, KiteMoorMInit, ::testing::Values(uint8_t{0}, uint8_t{1}));

// The two values are the second and fourth arguments of the 0xA4 packet; the first and third are
// expected to be 0.
struct MoorGainCase {
  double gain;
  uint32_t coarse, fine;
};

TEST_F(KiteMoorMSettings, GainTakesTheTableRowOfItsWholePartClampedToTheRange) {
  OpenMoor();
  // The fraction is dropped (3.9 takes row 3), -1 and NaN take row 0, and 25 takes row 24, the
  // last. From row 5 on, the cases keep coarse at 7 and only fine grows: 8, then 29 at row 12 and
  // 255 at row 24.
  for (const MoorGainCase& c : {MoorGainCase{3, 3, 8}, MoorGainCase{4, 6, 8}, MoorGainCase{5, 7, 8}, MoorGainCase{24, 7, 255},
                            MoorGainCase{3.9, 3, 8}, MoorGainCase{25, 7, 255}, MoorGainCase{-1, 0, 8}, MoorGainCase{0, 0, 8},
                            MoorGainCase{12, 7, 29}, MoorGainCase{NAN, 0, 8}}) {
    SCOPED_TRACE(c.gain);
    ASSERT_EQ(moor().SetChipGain(handle_, c.gain), 0);
    const LowLevelCommand sent = last(0xA4);
    EXPECT_EQ(sent.length, 6u);
    EXPECT_EQ(sent.args, (std::vector<uint32_t>{0, c.coarse, 0, c.fine}));
    EXPECT_TRUE(sent.trailing_zero);
    // camgain holds the gain as asked, not the clamped row: 25 stays 25. NaN is left out because
    // it never equals itself.
    if (!std::isnan(c.gain)) {
      EXPECT_EQ(moor().camgain.load(), c.gain);
    }
  }
}

struct MoorExposureCase {
  double asked;
  double kept;
  uint32_t sent;
  bool shortened;
};

TEST_F(KiteMoorMSettings, ExposureIsRaisedTo50UsAndSaturatesTheSigned32BitValueWithOneLine) {
  OpenMoor();
  // The floor changes both values (30 is kept and sent as 50), while saturation changes only the
  // packet: 3.6e9 stays in camtime but goes out as 0x7FFFFFFF. The limit itself, 2147483647,
  // already logs the line although its value is unchanged.
  for (const MoorExposureCase& c : {MoorExposureCase{30, 50, 50, false}, MoorExposureCase{1000000, 1000000, 0x000F4240, false},
                                MoorExposureCase{2147483647.0, 2147483647.0, 0x7FFFFFFF, true},
                                MoorExposureCase{3.6e9, 3.6e9, 0x7FFFFFFF, true}}) {
    SCOPED_TRACE(c.asked);
    // A new capture for each case keeps the count below to this one call.
    zv::test::LogCapture log;
    ASSERT_EQ(moor().SetChipExposeTime(handle_, c.asked), 0);
    EXPECT_EQ(moor().camtime.load(), c.kept);
    const LowLevelCommand sent = last(0xA3);
    EXPECT_EQ(sent.length, 6u);
    EXPECT_EQ(sent.args, std::vector<uint32_t>{c.sent});
    EXPECT_TRUE(sent.trailing_zero);
    size_t shortened = 0;
    for (const std::string& line : log.lines()) shortened += line.find("shortened") != std::string::npos;
    EXPECT_EQ(shortened, c.shortened ? 1u : 0u);
  }
  zv::test::LogCapture log;
  moor().SetChipExposeTime(handle_, 1000000);
  // The bytes go out most significant first: 1000000 is 0x000F4240, logged as 0, f, 42, 40 without
  // leading zeros.
  EXPECT_TRUE(log.contains("SetChipExposeTime data[0]=a3,data[1]=0,data[2]=f,data[3]=42,data[4]=40"));
}

TEST_F(KiteMoorMSettings, OffsetGoesAsSixteenBitsAndAgainAtAStreamStart) {
  OpenMoor();
  ASSERT_EQ(SetZORVEXParam(handle_, CONTROL_OFFSET, 300), ZORVEX_SUCCESS);
  LowLevelCommand sent = last(0xA8);
  EXPECT_EQ(sent.length, 6u);
  EXPECT_EQ(sent.args, std::vector<uint32_t>{0x012C});
  EXPECT_TRUE(sent.trailing_zero);
  EXPECT_EQ(moor().camoffset.load(), 300.0);
  // Marked after the setter's own packet, so the count below sees only what the stream start
  // sends.
  const size_t mark = model().commands().size();
  ASSERT_EQ(BeginZORVEXLive(handle_), ZORVEX_SUCCESS);
  size_t offsets = 0;
  for (const LowLevelCommand& c : commands_since(mark)) offsets += c.opcode == 0xA8 && c.args == std::vector<uint32_t>{300};
  EXPECT_EQ(offsets, 1u);
  StopZORVEXLive(handle_);
}

// effective is checked against outputdatabits, and packet is the single argument of 0xA7.
struct MoorBitsCase {
  uint32_t asked;
  uint32_t cambits, chipoutputbits;
  double effective;
  uint32_t packet;
};

TEST_F(KiteMoorMSettings, DepthSetsCambitsAndTwelveTransferBitsUntilTheStreamIsSetUp) {
  OpenMoor(0);
  // Only 16 selects the deep mode, with packet 1 and 12 effective bits; 12 is handled like 8,
  // though all three set chipoutputbits to 12.
  for (const MoorBitsCase& c : {MoorBitsCase{8, 8, 12, 8.0, 0}, MoorBitsCase{16, 16, 12, 12.0, 1}, MoorBitsCase{12, 8, 12, 8.0, 0}}) {
    SCOPED_TRACE(c.asked);
    ASSERT_EQ(moor().SetChipBitsMode(handle_, c.asked), 0);
    EXPECT_EQ(moor().cambits, c.cambits);
    EXPECT_EQ(moor().chipoutputbits, c.chipoutputbits);
    EXPECT_EQ(moor().outputdatabits, c.effective);
    const LowLevelCommand sent = last(0xA7);
    EXPECT_EQ(sent.length, 2u);
    EXPECT_EQ(sent.args, std::vector<uint32_t>{c.packet});
  }
  // The loop left 12 here, so 8 is put in first to show that a depth of 10 does not write the
  // field.
  moor().chipoutputbits = 8;
  moor().SetChipBitsMode(handle_, 10);
  EXPECT_EQ(moor().chipoutputbits, 8u) << "another depth leaves the transfer bits";
}

TEST_F(KiteMoorMSettings, TrafficIsKeptInStreamModeOnlyAndNeverSent) {
  OpenMoor(0);
  const size_t mark = model().commands().size();
  EXPECT_EQ(moor().SetChipUSBTraffic(handle_, 40), 0);
  EXPECT_EQ(moor().usbtraffic, 0u);
  // Switching the field directly changes the mode without a new start-up, so the command list must
  // stay empty from the mark on. The setter returns 0 in both modes, even when it drops the value.
  moor().streammode = 1;
  EXPECT_EQ(moor().SetChipUSBTraffic(handle_, 40), 0);
  EXPECT_EQ(moor().usbtraffic, 40u);
  EXPECT_TRUE(commands_since(mark).empty());
}

TEST_F(KiteMoorMSettings, RegionsAreCutFromTheWholeOutputAndTheSameRequestOnlyLogs) {
  OpenMoor();
  zv::test::LogCapture log;
  ASSERT_EQ(SetZORVEXResolution(handle_, 100, 50, 640, 480), ZORVEX_SUCCESS);
  EXPECT_EQ(moor().chipoutputsizex, 2048u);
  EXPECT_EQ(moor().chipoutputsizey, 2048u);
  EXPECT_EQ(moor().roixstart, 100u);
  EXPECT_EQ(moor().roiystart, 50u);
  // Must be checked before the second request, because the capture keeps earlier lines and the
  // repeat adds this one.
  EXPECT_FALSE(log.contains("the resolution seems like the last time"));
  ASSERT_EQ(SetZORVEXResolution(handle_, 100, 50, 640, 480), ZORVEX_SUCCESS);
  EXPECT_TRUE(log.contains("ZORVEX|KITEMOORM|SetChipResolution|the resolution seems like the last time"));
  // 2000 + 100 = 2100 runs past the 2048 columns, so the region is refused rather than cut to fit.
  EXPECT_EQ(SetZORVEXResolution(handle_, 2000, 0, 100, 100), ZORVEX_ERROR);
  EXPECT_TRUE(log.contains("ZORVEX|KITEMOORM|SetChipResolution|x + xsize > 2048 || y + ysize > 2048"));
}

}  // namespace
