// Every register-9 USB2 camera type through the exports: found by a scan, opened, initialised,
// and a single frame of exactly its reported format, at full frame and in a window, at 8 bits
// and (where the type has it) at 16.
#include <gtest/gtest.h>

#include <algorithm>

#include "e2e/usb2_rig.h"
#include "zorvex.h"

namespace {

using zv::test::Usb2Camera;
using zv::test::Usb2Frame;

struct OpenCase {
  const char* model;
  uint32_t bits;  // asked of SetZORVEXBitsMode
  uint32_t x, y, width, height;
  uint32_t reported_bpp;  // FINCH_C widens every single frame
};

// The image a case must deliver, from the sensor's pattern at the frame number the first sample
// shows (12-bit frames show it only up to images that are the same).
std::vector<uint8_t> Expected(const zv::sim::Usb2CmosModel& model, const std::string& name, const OpenCase& c,
                              const Usb2Frame& f) {
  const auto origin = zv::test::usb2_sensor_origin(name);
  const uint32_t column = origin.column + c.x, row = origin.row + c.y;
  if (c.bits == 16 && c.reported_bpp == 16 && name != "FINCH_C") {
    const uint16_t first = static_cast<uint16_t>(f.bytes[0] | f.bytes[1] << 8);
    for (uint64_t n = 0; n <= model.next_frame_number(); ++n)
      if (static_cast<uint16_t>(model.sample12(column, row, n) << 4) == first)
        return zv::test::region12_left(model, column, row, c.width, c.height, n);
    return {};
  }
  const uint8_t first = c.reported_bpp == 16 ? f.bytes[1] : f.bytes[0];
  const auto n = zv::test::frame_of8(model, column, row, first);
  if (!n) return {};
  auto samples = zv::test::region8(model, column, row, c.width, c.height, *n);
  return c.reported_bpp == 16 ? zv::test::widened(samples) : samples;
}

class Usb2Types : public Usb2Camera {};

TEST_F(Usb2Types, EachTypeIsFoundOpensInitialisesAndDeliversFramesOfTheReportedSize) {
  const OpenCase cases[] = {
      {"WREN", 8, 0, 0, 1280, 1024, 8},       {"WREN", 8, 64, 32, 320, 240, 8},
      {"SISKIN_C", 8, 0, 0, 2592, 1944, 8},   {"SISKIN_C", 8, 100, 60, 640, 480, 8},
      {"SISKIN_C", 16, 0, 0, 2592, 1944, 16}, {"SISKIN_C", 16, 100, 60, 640, 480, 16},
      {"SISKIN_M", 8, 0, 0, 2592, 1944, 8},   {"SISKIN_M", 8, 36, 12, 800, 600, 8},
      {"SISKIN_M", 16, 0, 0, 2592, 1944, 16}, {"SISKIN_M", 16, 36, 12, 800, 600, 16},
      {"FINCH_C", 8, 0, 0, 2048, 1536, 16},   {"FINCH_C", 8, 48, 20, 320, 240, 16},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.model << " " << c.bits << " bits " << c.width << "x" << c.height << " at "
                                    << c.x << "," << c.y);
    Open(c.model);
    const auto* id = zv::sim::usb2_camera_identity(c.model);
    EXPECT_EQ(camera().camtype, id->camera_type);
    ASSERT_EQ(SetZORVEXBitsMode(handle_, c.bits), ZORVEX_SUCCESS);
    ASSERT_EQ(SetZORVEXResolution(handle_, c.x, c.y, c.width, c.height), ZORVEX_SUCCESS);
    const Usb2Frame f = Single();
    ASSERT_EQ(f.result, ZORVEX_SUCCESS);
    EXPECT_EQ(f.w, c.width);
    EXPECT_EQ(f.h, c.height);
    EXPECT_EQ(f.bpp, c.reported_bpp);
    EXPECT_EQ(f.channels, 1u);
    ASSERT_TRUE(f.nothing_past_image()) << "nothing written past the reported image";
    const auto expected = Expected(model(), c.model, c, f);
    ASSERT_EQ(expected.size(), f.image_bytes()) << "no frame number fits the first sample";
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), f.bytes.begin())) << "the sensor's pattern";
    TearDown();
  }
}

}  // namespace
