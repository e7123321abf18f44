// USB2 frames that lie at the edges of what the pipeline handles stay inside every buffer (run
// under the address sanitizer): focus strips centred on rows 0 to 99 and beyond the last row,
// and widened colour frames.
#include <gtest/gtest.h>

#include <algorithm>

#include "e2e/usb2_rig.h"
#include "zorvex.h"

namespace {

using zv::test::Usb2Camera;
using zv::test::Usb2Frame;

// The size assertion comes first because the scan starts at image_bytes(), and a report larger
// than the buffer would put that iterator past the end. The check relies on the buffer holding
// 0xA5 before the frame is read, so any other value in the tail counts as a write beyond the
// image.
void ExpectNothingPastTheImage(const Usb2Frame& f) {
  ASSERT_LE(f.image_bytes(), f.bytes.size());
  EXPECT_TRUE(std::all_of(f.bytes.begin() + static_cast<std::ptrdiff_t>(f.image_bytes()), f.bytes.end(),
                          [](uint8_t b) { return b == 0xA5; }));
}

class Usb2Buffers : public Usb2Camera {};

TEST_F(Usb2Buffers, FocusStripsNearTheFirstAndLastRowsStayOnTheSensorOutput) {
  struct Strip {
    const char* model;
    uint32_t width, last_start;  // the strip's width and its last first row
    uint32_t bpp;                // FINCH_C widens its 8-bit samples
  };
  // last_start is the sensor height less the 200-row strip: 1944 - 200 = 1744 and 1536 - 200 =
  // 1336.
  for (const Strip& s : {Strip{"SISKIN_C", 2592, 1744, 8}, Strip{"FINCH_C", 2048, 1336, 16}}) {
    Open(s.model, 10);
    ASSERT_EQ(SetZORVEXStreamMode(handle_, 0), ZORVEX_SUCCESS);
    const auto o = zv::test::usb2_sensor_origin(s.model);
    // Rows 99 and 100 both give start 0, from either side of the subtraction. last_start + 150
    // asks for a start 50 rows too low and is clamped, and 0xFFFFFFF0 catches a sum that wraps
    // around 32 bits.
    for (uint32_t focus_y : {0u, 1u, 57u, 99u, 100u, 1000u, s.last_start + 150, 0xFFFFFFF0u}) {
      SCOPED_TRACE(testing::Message() << s.model << " focus row " << focus_y);
      ASSERT_EQ(SetZORVEXFocusSetting(handle_, 0, focus_y), ZORVEX_SUCCESS);
      const Usb2Frame f = Single();
      ASSERT_EQ(f.result, ZORVEX_SUCCESS);
      EXPECT_EQ(f.w, s.width);
      EXPECT_EQ(f.h, 200u);
      ASSERT_EQ(f.bpp, s.bpp);
      ExpectNothingPastTheImage(f);
      // The strip's rows from the first one the centre allows.
      const uint32_t start = focus_y < 100 ? 0 : std::min(focus_y - 100, s.last_start);
      const bool wide = s.bpp == 16;
      // The pattern depends on the frame number, so the first sample identifies the frame before
      // the strip is compared. A widened sample has its value in the second byte, hence index 1.
      const auto n = zv::test::frame_of8(model(), o.column, o.row + start, f.bytes[wide ? 1 : 0]);
      ASSERT_TRUE(n.has_value());
      const auto samples = zv::test::region8(model(), o.column, o.row + start, s.width, 200, *n);
      const auto expected = wide ? zv::test::widened(samples) : samples;
      EXPECT_TRUE(std::equal(expected.begin(), expected.end(), f.bytes.begin()));
    }
    // Each model needs its own camera, so the fixture is torn down inside the loop. The framework
    // calls TearDown once more at the end, so it has to bear a repeated call.
    TearDown();
  }
}

TEST_F(Usb2Buffers, WidenedColourFramesFillExactlyTheirReport) {
  struct Case {
    const char* model;
    bool guide_mode;
    uint32_t x, y, w, h;
  };
  // The offset windows end exactly at the last column and row, for example 1728 + 320 = 2048.
  const Case cases[] = {
      {"FINCH_C", false, 2048 - 320, 1536 - 240, 320, 240},
      {"FINCH_C", false, 0, 0, 2048, 1536},
      {"SISKIN_C", true, 2592 - 640, 1944 - 480, 640, 480},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.model << " " << c.w << "x" << c.h);
    Open(c.model, 10);
    if (c.guide_mode) {
      ASSERT_EQ(SetZORVEXStreamMode(handle_, 0), ZORVEX_SUCCESS);
      ASSERT_EQ(SetZORVEXParam(handle_, CONTROL_GUIDEMODE, 1), ZORVEX_SUCCESS);
      ASSERT_EQ(SetZORVEXBitsMode(handle_, 16), ZORVEX_SUCCESS);
    }
    ASSERT_EQ(SetZORVEXDebayerOnOff(handle_, 1), 0u);
    ASSERT_EQ(SetZORVEXResolution(handle_, c.x, c.y, c.w, c.h), ZORVEX_SUCCESS);
    const Usb2Frame f = Single();
    ASSERT_EQ(f.result, ZORVEX_SUCCESS);
    EXPECT_EQ(f.w, c.w);
    EXPECT_EQ(f.h, c.h);
    EXPECT_EQ(f.bpp, 16u);
    EXPECT_EQ(f.channels, 3u);
    ExpectNothingPastTheImage(f);
    // Widening leaves the 8-bit value in the high byte, so every even offset must be zero across
    // all three channels.
    for (size_t i = 0; i < f.image_bytes(); i += 2) ASSERT_EQ(f.bytes[i], 0) << "low byte at " << i;
    TearDown();
  }
}

}  // namespace
