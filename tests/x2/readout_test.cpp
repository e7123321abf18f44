// An exposure read into the host's buffer: straight, as a subframe, transposed, widened from 8
// bits, and refused, with guard bands around the host's frame.
#include <cstring>
#include <optional>

#include "tests/x2/x2_rig.h"

namespace zv::test {
namespace {

// The whole host buffer starts as this byte, and the expected buffer does too, so a write to
// padding, guard or an unfilled pixel shows up in the comparison.
constexpr uint8_t kUntouched = 0xA5;
// Bytes kept before and after the host's frame. The driver is handed host.data() + kGuard, so a
// write up to 64 bytes outside the frame still lands in the vector and fails the test.
constexpr size_t kGuard = 64;

// The camera's pixel at (x, y) of the frame it delivers.
uint16_t pattern(uint32_t x, uint32_t y, uint32_t bits) {
  // Unequal weights for x and y make swapped coordinates visible: (1, 0) gives 8 and (0, 1) gives
  // 14. At 8 bits the value wraps: (39, 29) gives 651, which is kept as 139.
  const uint32_t v = x * 7 + y * 13 + 1;
  return static_cast<uint16_t>(bits <= 8 ? v & 0xFF : v & 0xFFFF);
}

// The delivered frame's bytes: little-endian 16-bit samples, or bytes at 8 bits.
std::vector<uint8_t> frame_bytes(uint32_t width, uint32_t height, uint32_t bits) {
  std::vector<uint8_t> bytes;
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x) {
      const uint16_t v = pattern(x, y, bits);
      bytes.push_back(static_cast<uint8_t>(v & 0xFF));
      // The high byte exists only above 8 bits, so an 8-bit frame has one byte per pixel and half
      // the length.
      if (bits > 8) bytes.push_back(static_cast<uint8_t>(v >> 8));
    }
  return bytes;
}

struct Subframe {
  int left, top, width, height;
};

// The defaults describe an accepted 40 x 30 exposure at 16 bits, and a case overrides just what it
// is about. A nonzero start_result ends the case before the readout, so its frame and window are
// then not consulted.
struct ReadoutCase {
  const char* name;
  const char* id = "KITE-1";     // JUNIPER-1 is linked with rotation on
  uint32_t chip_width = 40;
  uint32_t chip_height = 30;
  std::optional<Subframe> subframe = {};  // host orientation
  // 80 bytes is 40 pixels of two bytes with no padding. The host's pixels take two bytes even when
  // the camera sends 8 bits.
  int host_width = 40, host_height = 30, host_row_bytes = 80;
  uint32_t bits = 16;
  int frame_type = 1;
  FrameAnswer frame = {};  // width and height 0: the window asked for
  int start_result = 0;
  int result = 0;
  // The exact call expected, in the camera's orientation: left, top, width, height after the
  // handle. The test also parses the width and height out of this text, so its format must stay as
  // it is.
  const char* window = "SetZORVEXResolution(7,0,0,40,30)";
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in place of the
// struct's raw bytes.
void PrintTo(const ReadoutCase& c, std::ostream* os) { *os << c.name; }

class ReadoutTable : public X2Test, public ::testing::WithParamInterface<ReadoutCase> {
 protected:
  // The host frame expected: host pixel (r, c) is frame pixel (c, r) when transposed, (r, c)
  // otherwise, for the pixels both frames have; everything else untouched.
  std::vector<uint8_t> expected_host(const ReadoutCase& c, uint32_t frame_width, uint32_t frame_height,
                                     bool transposed) {
    std::vector<uint8_t> host(kGuard * 2 + size_t(c.host_height) * c.host_row_bytes, kUntouched);
    // A column counts only if both its bytes fit in the host's row: in an 80-byte row, column 39
    // ends at byte 80 and is the last.
    for (int r = 0; r < c.host_height; ++r)
      for (int col = 0; col < c.host_width && (col + 1) * 2 <= c.host_row_bytes; ++col) {
        const uint32_t x = transposed ? r : col, y = transposed ? col : r;
        // Host pixels beyond the window keep the fill byte. With a 13 x 7 window in a 20 x 10 host
        // frame, columns 13 to 19 and rows 7 to 9 stay untouched.
        if (x >= frame_width || y >= frame_height) continue;
        uint16_t v = pattern(x, y, c.bits);
        // An 8-bit sample fills the high byte and leaves the low byte zero, so 139 (0x8B) becomes
        // 0x8B00.
        if (c.bits <= 8) v = static_cast<uint16_t>(v << 8);
        uint8_t* out = host.data() + kGuard + size_t(r) * c.host_row_bytes + size_t(col) * 2;
        out[0] = static_cast<uint8_t>(v & 0xFF);
        out[1] = static_cast<uint8_t>(v >> 8);
      }
    return host;
  }
};

TEST_P(ReadoutTable, HostBufferHoldsTheFrame) {
  const ReadoutCase& c = GetParam();
  const bool transposed = std::strcmp(c.id, "JUNIPER-1") == 0;
  api.script.ids = {c.id};
  api.script.chip = {.width = c.chip_width, .height = c.chip_height, .pixel_width = 2.9, .pixel_height = 2.9,
                     .bits = c.bits};
  api.script.mem_length = c.chip_width * c.chip_height * 2;
  X2Camera& driver = make_driver();
  // The rotation is set through the dialog before the link, because the window expected from the
  // start depends on it.
  choose_in_dialog(driver, 0, [&](DialogSession& s) { s.control("checkBoxRotate").checked = transposed; });
  ASSERT_EQ(link(driver), 0);
  int w = 0, h = 0, other = 0;
  driver.CCGetChipSize(0, 0, 1, 1, false, w, h, other);
  // A case without a subframe skips this call altogether, which differs from a case that passes a
  // subframe of size zero. Both expect the full-frame window.
  if (c.subframe) driver.CCSetBinnedSubFrame3(0, 0, c.subframe->left, c.subframe->top, c.subframe->width,
                                              c.subframe->height);

  // The frame the camera delivers for the window asked for (or the one the case scripts).
  api.clear_calls();
  ASSERT_EQ(driver.CCStartExposure(0, 0, 5.0, true, c.frame_type, 0, 0), c.start_result);
  std::vector<uint8_t> host(kGuard * 2 + size_t(c.host_height) * c.host_row_bytes, kUntouched);
  // A refused start must reach the camera library with no call at all. This relies on the calls of
  // the link having been cleared above.
  if (c.start_result != 0) {
    EXPECT_EQ(api.calls(), std::vector<std::string>{});
    return;
  }
  EXPECT_EQ(api.calls_of({"SetZORVEXResolution"}), std::vector<std::string>{c.window});
  uint32_t fw = 0, fh = 0;
  // Skips left and top and keeps the window's size: the case Transposed gives fw 60 and fh 100.
  // These are the sizes asked for, not those of a larger frame that comes back.
  std::sscanf(c.window, "SetZORVEXResolution(7,%*u,%*u,%u,%u)", &fw, &fh);
  api.script.frame = c.frame;
  // Generated data follows the size of the frame returned, not of the window. With a 104-pixel
  // frame for a 101-pixel window, row 1 starts at byte 208, so stepping by the window's width
  // would read the wrong pixels.
  if (c.frame.data.empty()) api.script.frame.data = frame_bytes(c.frame.width ? c.frame.width : fw,
                                                                c.frame.height ? c.frame.height : fh, c.bits);
  api.script.frame.bits = c.bits;

  EXPECT_EQ(driver.CCReadoutImage(0, 0, c.host_width, c.host_height, c.host_row_bytes, host.data() + kGuard),
            c.result);
  if (c.result != 0) {
    EXPECT_EQ(host, std::vector<uint8_t>(host.size(), kUntouched)) << "a refused frame leaves the buffer alone";
    return;
  }
  // The window's size is passed here, so pixels of a larger frame outside the window count as an
  // error if they reach the host.
  EXPECT_EQ(host, expected_host(c, fw, fh, transposed));
}

std::vector<ReadoutCase> readout_cases() {
  std::vector<ReadoutCase> cases;
  cases.push_back({.name = "FullFrameRowsPacked"});
  // Leaves 20 bytes after the 80 pixel bytes of a row, which must stay untouched.
  cases.push_back({.name = "FullFrameLongerHostRows", .host_row_bytes = 100});
  cases.push_back({.name = "Subframe",
                   .subframe = Subframe{10, 20, 16, 8},
                   .host_width = 16,
                   .host_height = 8,
                   .host_row_bytes = 32,
                   .window = "SetZORVEXResolution(7,10,20,16,8)"});
  cases.push_back({.name = "NoSubframeSizeIsTheFullFrame",
                   .subframe = Subframe{0, 0, 0, 0},
                   .window = "SetZORVEXResolution(7,0,0,40,30)"});
  // Left and top swap along with width and height: the host's 100 x 60 at (10, 20) is the camera's
  // 60 x 100 at (20, 10).
  cases.push_back({.name = "Transposed",
                   .id = "JUNIPER-1",
                   .chip_width = 200,
                   .chip_height = 150,
                   .subframe = Subframe{10, 20, 100, 60},
                   .host_width = 100,
                   .host_height = 60,
                   .host_row_bytes = 200,
                   .window = "SetZORVEXResolution(7,20,10,60,100)"});
  // The window asked for follows the subframe, not the host's buffer. Of its 16 x 8 pixels the
  // host receives the top-left 10 x 5.
  cases.push_back({.name = "HostFrameSmallerThanTheSubframe",
                   .subframe = Subframe{10, 20, 16, 8},
                   .host_width = 10,
                   .host_height = 5,
                   .host_row_bytes = 20,
                   .window = "SetZORVEXResolution(7,10,20,16,8)"});
  cases.push_back({.name = "EightBitsWidened", .bits = 8});
  // Combines widening with transposition, and a row of 12 pixels uses 24 of its 30 bytes.
  cases.push_back({.name = "EightBitsTransposed",
                   .id = "JUNIPER-1",
                   .subframe = Subframe{0, 0, 12, 20},
                   .host_width = 12,
                   .host_height = 20,
                   .host_row_bytes = 30,
                   .bits = 8,
                   .window = "SetZORVEXResolution(7,0,0,20,12)"});
  // A camera that rounds the window up (101 x 99 comes back 104 x 100) returns a larger frame:
  // its top-left window is read by the frame's own row length, and only the window reaches the host.
  ReadoutCase rounded{.name = "LargerFrameGivesItsTopLeftWindow",
                      .chip_width = 200,
                      .chip_height = 150,
                      .subframe = Subframe{10, 20, 101, 99},
                      .host_width = 101,
                      .host_height = 99,
                      .host_row_bytes = 202,
                      .frame = {.width = 104, .height = 100},
                      .window = "SetZORVEXResolution(7,10,20,101,99)"};
  cases.push_back(rounded);
  // push_back copied the first case, so the changes from here on affect the second alone. Its
  // frame is in the camera's orientation: 99 x 101 comes back as 100 x 104.
  rounded.name = "LargerFrameTransposed";
  rounded.id = "JUNIPER-1";
  rounded.frame = {.width = 100, .height = 104};
  rounded.window = "SetZORVEXResolution(7,20,10,99,101)";
  cases.push_back(rounded);
  cases.push_back({.name = "LargerFrameNothingPastTheWindowInALargerHostFrame",
                   .subframe = Subframe{10, 20, 13, 7},
                   .host_width = 20,
                   .host_height = 10,
                   .host_row_bytes = 40,
                   .frame = {.width = 16, .height = 8},
                   .window = "SetZORVEXResolution(7,10,20,13,7)"});
  cases.push_back({.name = "NarrowerFrameIsRefused", .frame = {.width = 39, .height = 30}, .result = 206});
  // The frame has 1276 pixels against the 1200 asked for, so comparing totals would accept it.
  // Width and height have to be checked separately.
  cases.push_back({.name = "ShorterFrameIsRefused", .frame = {.width = 44, .height = 29}, .result = 206});
  cases.push_back({.name = "ReturnedChannelsDiffer", .frame = {.channels = 3}, .result = 206});
  cases.push_back({.name = "ReadFails", .frame = {.result = ZORVEX_ERROR}, .result = 206});
  cases.push_back({.name = "FrameTypeZeroIsRefused", .frame_type = 0, .start_result = 206});
  cases.push_back({.name = "FrameTypeSixIsRefused", .frame_type = 6, .start_result = 206});
  return cases;
}

// The case names become test names, so they must be unique and hold just letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(X2Readout, ReadoutTable, ::testing::ValuesIn(readout_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// The pixel the transposition is defined by: host (row 2, column 5) is frame pixel 5 * 60 + 2.
TEST_F(X2Test, TransposedPixelTwoFiveIsFramePixelFiveSixtyTwo) {
  api.script.ids = {"JUNIPER-1"};
  api.script.chip = {.width = 200, .height = 150, .pixel_width = 2.9, .pixel_height = 2.9, .bits = 16};
  api.script.mem_length = 200 * 150 * 2;
  X2Camera& driver = make_driver();
  choose_in_dialog(driver, 0, [](DialogSession& s) { s.control("checkBoxRotate").checked = true; });
  ASSERT_EQ(link(driver), 0);
  driver.CCSetBinnedSubFrame3(0, 0, 10, 20, 100, 60);
  ASSERT_EQ(driver.CCStartExposure(0, 0, 1.0, true, 1, 0, 0), 0);
  std::vector<uint8_t> frame(60 * 100 * 2);
  // Sample 302 of the 60-pixel-wide frame, at bytes 604 and 605, is the one nonzero sample. Its
  // two bytes differ, so a swapped byte order would show as well.
  frame[(5 * 60 + 2) * 2] = 0x34;
  frame[(5 * 60 + 2) * 2 + 1] = 0x12;
  api.script.frame.data = frame;
  std::vector<uint8_t> host(100 * 60 * 2);
  ASSERT_EQ(driver.CCReadoutImage(0, 0, 100, 60, 200, host.data()), 0);
  // Host rows are 100 pixels, so row 2, column 5 is sample 205, at bytes 410 and 411. The offsets
  // are worked out by hand, independently of expected_host.
  EXPECT_EQ(host[(2 * 100 + 5) * 2], 0x34);
  EXPECT_EQ(host[(2 * 100 + 5) * 2 + 1], 0x12);
}

}  // namespace
}  // namespace zv::test
