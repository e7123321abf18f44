// YARROW settings by what reaches the wire: the start-up list uploaded once per output format and
// depth, a setter that changes one value costing its own registers only, nothing sent for a live
// frame without a change, the exposure's shortest cases, and the white-balance requests.
#include <gtest/gtest.h>

#include <vector>

#include "cameras/usb3/kiteyarrowbase_tables.h"
#include "e2e/yarrow_rig.h"
#include "support/frame_buffer.h"
#include "support/wait_until.h"
#include "zorvex.h"

namespace {

using zv::test::YarrowWire;

class YarrowSettings : public zv::test::YarrowCamera {
 protected:
  // Where each sensor reset (FPGA register 0 = 0, then 1) is, the list that follows it, and the
  // requests between the reset and the depth switch (FPGA register 2) after the list.
  struct Upload {
    size_t at;
    std::vector<YarrowWire> list;
    size_t before_depth = 0;
  };
  static std::vector<Upload> uploads(const std::vector<YarrowWire>& wire) {
    std::vector<Upload> out;
    for (size_t i = 0; i + 1 < wire.size(); ++i) {
      if (!(wire[i] == zv::test::yarrow_fpga(0, 0) && wire[i + 1] == zv::test::yarrow_fpga(0, 1))) continue;
      Upload u{i, {}};
      for (size_t k = i + 2; k < wire.size() && wire[k].request == 0xB8 && wire[k].value == 0 && wire[k].length == 2;
           ++k)
        u.list.push_back(wire[k]);
      for (size_t k = i + 2; k < wire.size() && !(wire[k].request == 0xB9 && wire[k].index == 2); ++k) ++u.before_depth;
      out.push_back(std::move(u));
    }
    return out;
  }
  static std::vector<YarrowWire> as_wire(std::span<const zv::SensorWordWrite> list) {
    std::vector<YarrowWire> out;
    for (const auto& p : list) out.push_back(zv::test::word(p.address, p.value));
    return out;
  }
  // A list uploaded whole, in order (the writes after it may go to the same select).
  static void expect_list(const Upload& u, std::span<const zv::SensorWordWrite> list) {
    ASSERT_GE(u.list.size(), list.size());
    const std::vector<YarrowWire> sent(u.list.begin(), u.list.begin() + static_cast<ptrdiff_t>(list.size()));
    EXPECT_EQ(sent, as_wire(list));
  }
  // A single frame: the frame getter clears the change flags.
  void SingleFrame() {
    zv::test::FrameBuffer frame(GetZORVEXMemLength(handle_));
    uint32_t w = 0, h = 0, bpp = 0, channels = 0;
    ASSERT_EQ(ExpZORVEXSingleFrame(handle_), ZORVEX_READ_DIRECTLY);
    ASSERT_EQ(GetZORVEXSingleFrame(handle_, &w, &h, &bpp, &channels, frame.data()), ZORVEX_SUCCESS);
  }
};

TEST_F(YarrowSettings, InStreamModeAt8BitsTheFirstInitUploadsThe8BitListOnce) {
  Open("YARROWC", 5, true, /*stream=*/true);
  const auto up = uploads(writes_since(0));
  ASSERT_EQ(up.size(), 1u);
  expect_list(up[0], zv::yarrow::register_list_8bit());
  EXPECT_EQ(camera().chipoutputbits, 8u);
}

TEST_F(YarrowSettings, At16BitsTheGainStepUploadsThe8BitListAndTheDepthStepThe16BitOne) {
  Open("YARROWM");
  const auto up = uploads(writes_since(0));
  ASSERT_EQ(up.size(), 2u);
  expect_list(up[0], zv::yarrow::register_list_8bit());
  expect_list(up[1], zv::yarrow::register_list_12bit());
  EXPECT_EQ(camera().chipoutputbits, 12u);

  // A depth change uploads again, a second request of the same depth does not.
  size_t m = mark();
  ASSERT_EQ(SetZORVEXBitsMode(handle_, 8), ZORVEX_SUCCESS);
  auto again = uploads(writes_since(m));
  ASSERT_EQ(again.size(), 1u);
  expect_list(again[0], zv::yarrow::register_list_8bit());
  EXPECT_EQ(again[0].before_depth, 759u) << "the 8-bit list, nothing else";
  m = mark();
  ASSERT_EQ(SetZORVEXBitsMode(handle_, 8), ZORVEX_SUCCESS);
  EXPECT_TRUE(uploads(writes_since(m)).empty());
  // And back: the 16-bit list, whole, once.
  m = mark();
  ASSERT_EQ(SetZORVEXBitsMode(handle_, 16), ZORVEX_SUCCESS);
  again = uploads(writes_since(m));
  ASSERT_EQ(again.size(), 1u);
  EXPECT_EQ(again[0].before_depth, 506u);
  expect_list(again[0], zv::yarrow::register_list_12bit());
  EXPECT_EQ(again[0].list.back(), zv::test::word(60, 2512)) << "the list's last pair";
}

TEST_F(YarrowSettings, AGainChangeSendsItsTwoRegistersAndTheSameGainNothing) {
  Open("YARROWC");
  ASSERT_NO_FATAL_FAILURE(SingleFrame());
  size_t m = mark();
  ASSERT_EQ(SetZORVEXParam(handle_, CONTROL_GAIN, 100), ZORVEX_SUCCESS);
  EXPECT_EQ(sensor_writes_since(m), (std::vector<YarrowWire>{zv::test::word(82, 362), zv::test::word(84, 256)}));
  m = mark();
  ASSERT_EQ(SetZORVEXParam(handle_, CONTROL_GAIN, 100), ZORVEX_SUCCESS);
  EXPECT_TRUE(writes_since(m).empty());
  ASSERT_EQ(SetZORVEXParam(handle_, CONTROL_GAIN, 350), ZORVEX_SUCCESS);
  EXPECT_EQ(sensor_writes_since(m), (std::vector<YarrowWire>{zv::test::word(82, 576), zv::test::word(84, 309)}));
  // An offset with a fraction is sent once, as its whole part.
  m = mark();
  ASSERT_EQ(SetZORVEXParam(handle_, CONTROL_OFFSET, 20.5), ZORVEX_SUCCESS);
  ASSERT_EQ(SetZORVEXParam(handle_, CONTROL_GAIN, 350), ZORVEX_SUCCESS);
  EXPECT_EQ(sensor_writes_since(m), (std::vector<YarrowWire>{zv::test::word(460, 20), zv::test::word(716, 20)}));
}

// Stream mode at 8 bits and traffic 0: a line is 780 clocks of 0.02 us, 15.6 us.
TEST_F(YarrowSettings, AnExposureBelow80UsRunsAs80Us) {
  Open("YARROWC", 5, true, /*stream=*/true);
  ASSERT_EQ(SetZORVEXParam(handle_, CONTROL_USBTRAFFIC, 0), ZORVEX_SUCCESS);
  ASSERT_EQ(SetZORVEXParam(handle_, CONTROL_EXPOSETIME, 10), ZORVEX_SUCCESS);
  EXPECT_EQ(camera().camtime.load(), 80.0);
  ASSERT_EQ(SetZORVEXParam(handle_, CONTROL_GAIN, 11), ZORVEX_SUCCESS);  // sends the timing
  const auto s = model().state();
  EXPECT_EQ(s.hmax, 780u);
  const uint32_t vmax_ref = camera().vmax_ref;
  EXPECT_EQ(s.vmax, vmax_ref);
  EXPECT_EQ(s.shutter, vmax_ref - 6) << "80 us is 5.1 lines";
}

// At traffic 60 a line is 8460 clocks of 0.02 us, 169.2 us: a 100 us live exposure takes the
// shortest the sensor makes, two lines, not nearly the whole frame.
TEST_F(YarrowSettings, ALiveExposureUnderOneLineProgramsTheShortestExposure) {
  Open("YARROWC", 5, true, /*stream=*/true);
  ASSERT_EQ(SetZORVEXParam(handle_, CONTROL_EXPOSETIME, 100), ZORVEX_SUCCESS);
  ASSERT_EQ(SetZORVEXParam(handle_, CONTROL_GAIN, 11), ZORVEX_SUCCESS);
  const auto s = model().state();
  EXPECT_EQ(s.hmax, 8460u);
  EXPECT_EQ(s.shutter, camera().vmax_ref - 2);
  EXPECT_NEAR(s.exposure_us, 2 * 169.2, 1e-6);
}

TEST_F(YarrowSettings, RedGoesBy0xF6AndBlueBy0xF7) {
  Open("YARROWC");
  ASSERT_EQ(SetZORVEXParam(handle_, CONTROL_WBRED, 40), ZORVEX_SUCCESS);
  ASSERT_EQ(SetZORVEXParam(handle_, CONTROL_WBBLUE, 90), ZORVEX_SUCCESS);
  EXPECT_EQ(model().usb3().white_balance(0xF6), 40);
  EXPECT_EQ(model().usb3().white_balance(0xF7), 90);
}

// Live view: the traffic and the DDR buffering asked again as they stand send nothing (each sends
// the exposure again and resets the FPGA, which costs the stream its frames); a change still goes.
TEST_F(YarrowSettings, TheSameTrafficOrDdrDuringLiveSendsNothing) {
  Open("YARROWC", 5, true, /*stream=*/true);
  ASSERT_EQ(BeginZORVEXLive(handle_), ZORVEX_SUCCESS);
  const double traffic = GetZORVEXParam(handle_, CONTROL_USBTRAFFIC);
  const double ddr = GetZORVEXParam(handle_, CONTROL_DDR) != 0.0 ? 1.0 : 0.0;
  ASSERT_EQ(SetZORVEXParam(handle_, CONTROL_DDR, ddr), ZORVEX_SUCCESS);
  size_t m = mark();
  ASSERT_EQ(SetZORVEXParam(handle_, CONTROL_USBTRAFFIC, traffic), ZORVEX_SUCCESS);
  ASSERT_EQ(SetZORVEXParam(handle_, CONTROL_DDR, ddr), ZORVEX_SUCCESS);
  EXPECT_TRUE(writes_since(m).empty());
  m = mark();
  ASSERT_EQ(SetZORVEXParam(handle_, CONTROL_USBTRAFFIC, traffic + 10), ZORVEX_SUCCESS);
  EXPECT_FALSE(writes_since(m).empty()) << "a new traffic";
  m = mark();
  ASSERT_EQ(SetZORVEXParam(handle_, CONTROL_DDR, 1.0 - ddr), ZORVEX_SUCCESS);
  EXPECT_FALSE(writes_since(m).empty()) << "a new DDR buffering";
  EXPECT_EQ(StopZORVEXLive(handle_), ZORVEX_SUCCESS);
}

}  // namespace
