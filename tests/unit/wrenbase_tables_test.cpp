// The USB2 family's control table (capabilities and ranges of every type WRENBASE serves) and its bit-depth
// choice.
#include <gtest/gtest.h>

#include <vector>

#include "camera/zorbase.h"
#include "cameras/usb2/wrenbase_controls.h"
#include "cameras/usb2/wrenbase_depth.h"

namespace {

namespace u2 = zv::usb2;

// Returns the first row with this id, or nullptr if the type has none. The pointer leads into the
// storage the table's span views, so a caller that reads the row keeps the table in a named
// variable.
const zv::ControlRange* row(const u2::ControlTable& table, CONTROL_ID id) {
  for (const zv::ControlRange& r : table.span())
    if (r.id == id) return &r;
  return nullptr;
}

TEST(WrenbaseControls, CapabilitiesByType) {
  struct Case {
    int32_t type;
    CONTROL_ID id;
    bool offered;
  };
  // An offered capability and a range row are separate answers: type 3016 does not offer
  // CONTROL_OFFSET here, yet the range test below expects a row of 1 to 512 for it.
  const std::vector<Case> cases = {
      {3015, CONTROL_WBRED, true},       {3001, CONTROL_WBRED, false},   {3011, CAM_BAYERPATTERN, true},
      {3014, CAM_BAYERPATTERN, false},   {3001, CONTROL_ROWNOISE, true}, {3011, CONTROL_ROWNOISE, false},
      {3011, CAM_16BITMODE, true},       {3015, CAM_16BITMODE, false},   {3015, CONTROL_GUIDEMODE, false},
      {3016, CONTROL_BRIGHTNESS, false}, {3008, CONTROL_GAMMA, true},    {3002, CAM_RESERVED31, true},
      {3003, CONTROL_CHIPTEMP, true},    {3016, CONTROL_OFFSET, false},  {3001, CAM_BIN3X3MODE, false},
      {3016, CAM_LIVEFRAME, true},       {3014, CONTROL_COOLER, false},  {3003, CAM_COLORBUFFER, true},
  };
  for (const Case& c : cases) EXPECT_EQ(u2::wren_capabilities(c.type).has(c.id), c.offered) << c.type << " id " << c.id;
}

TEST(WrenbaseControls, RangesByType) {
  struct Case {
    int32_t type;
    CONTROL_ID id;
    double min, max;
  };
  // The same control has different limits by type, and the lower one is not always 0: gain runs 0
  // to 100 on 3001, 0 to 66 on 3014 and 1 to 22 on 3003.
  const std::vector<Case> cases = {
      {3015, CONTROL_WBRED, 50, 200},     {3011, CONTROL_WBBLUE, 0, 150},    {3003, CONTROL_WBGREEN, 0, 127},
      {3001, CONTROL_GAIN, 0, 100},       {3014, CONTROL_GAIN, 0, 66},       {3003, CONTROL_GAIN, 1, 22},
      {3002, CONTROL_GAIN, 1, 29},        {3016, CONTROL_GAIN, 1, 100},      {3011, CONTROL_USBTRAFFIC, 0, 60},
      {3001, CONTROL_USBTRAFFIC, 0, 255}, {3016, CONTROL_OFFSET, 1, 512},    {3001, CONTROL_EXPOSETIME, 1, 3.6e9},
      {3014, CONTROL_SPEED, 0, 2},        {3001, CONTROL_BRIGHTNESS, -1, 1}, {3011, CONTROL_GAMMA, 0, 2},
  };
  for (const Case& c : cases) {
    const u2::ControlTable table = u2::wren_controls(c.type);
    const zv::ControlRange* r = row(table, c.id);
    // Ends the test at a missing row, since the next lines dereference the pointer.
    ASSERT_NE(r, nullptr) << c.type << " id " << c.id;
    EXPECT_EQ(r->min, c.min) << c.type << " id " << c.id;
    EXPECT_EQ(r->max, c.max) << c.type << " id " << c.id;
  }
  // The table is a temporary here, which is enough because the result is only compared with
  // nullptr and never read.
  EXPECT_EQ(row(u2::wren_controls(3001), CONTROL_WBRED), nullptr);
  EXPECT_EQ(row(u2::wren_controls(3016), CONTROL_BRIGHTNESS), nullptr);
  EXPECT_EQ(row(u2::wren_controls(3011), CONTROL_ROWNOISE), nullptr) << "no row: -1 with a log";
  // The depth row that answers without values, and the types that have none.
  for (int32_t type : {3002, 3003, 3008, 3016}) {
    const u2::ControlTable table = u2::wren_controls(type);
    const zv::ControlRange* bits = row(table, CONTROL_BITSMODE);
    ASSERT_NE(bits, nullptr) << type;
    // Such a row is found but its limits are not handed out: the query answers 0 and leaves the
    // caller's variables as they were. That differs from having no row at all, as for the types in
    // the loop below.
    EXPECT_FALSE(bits->writes_values) << type;
  }
  for (int32_t type : {3001, 3011, 3014, 3015}) EXPECT_EQ(row(u2::wren_controls(type), CONTROL_BITSMODE), nullptr);
}

// A camera of the type-3002 table: its depth row answers 0 and writes no values.
constexpr u2::ControlTable kLarkTable = u2::wren_controls(3002);
// The profile holds a span over kLarkTable, not rows of its own, so the table has to be a constant
// at namespace scope that outlives each camera built from it.
constexpr zv::ModelProfile kLarkProfile{.identity = {.camera_type = 3002, .class_name = "LARK_M"},
                                        .controls = kLarkTable.span(),
                                        .capabilities = u2::wren_capabilities(3002)};
class TableCamera : public ZORBASE {
 public:
  // Gives the base class a real profile, so the query under test goes through the camera's own
  // lookup and not straight to the table.
  TableCamera() : ZORBASE(kLarkProfile) {}
};

TEST(WrenbaseControls, ARowWithoutValuesAnswersZeroAndWritesNothing) {
  TableCamera cam;
  // None of the three starts at 0, so a query that wrote zeros would show: untouched, they add up
  // to -21.
  double min = -7, max = -7, step = -7;
  EXPECT_EQ(cam.GetControlMinMaxStepValue(CONTROL_BITSMODE, &min, &max, &step), 0);
  EXPECT_EQ(min + max + step, -21);
  // The counterpart on the same camera and variables: a normal row also answers 0 but does write,
  // here a maximum of 512. The return value alone does not tell a caller whether the limits were
  // filled in.
  EXPECT_EQ(cam.GetControlMinMaxStepValue(CONTROL_OFFSET, &min, &max, &step), 0);
  EXPECT_EQ(max, 512.0);
}

TEST(WrenbaseDepth, RequestGuideAndStreamModeChooseTheDepth) {
  struct Case {
    const char* name;
    uint32_t requested;
    bool guide, stream;
    u2::DepthChoice choice;
  };
  // Guide mode matters only for 16 bits with single frames: the camera then delivers 8 bits and
  // isguide8to16 asks for widening. With streaming on, the same request gives 16 bits over a
  // 12-bit output and wire 1. A request of 12 is not rounded up but falls back to 8 bits, without
  // a message.
  const std::vector<Case> cases = {
      {"8 bits", 8, true, false, {8, 8, 0, 0, "8bits mode"}},
      {"16 in guide mode, single frames: widened", 16, true, false, {8, 8, 1, 0, "16bits mode, Guide On"}},
      {"16 in stream mode", 16, true, true, {16, 12, 0, 1, "16bits mode"}},
      {"16 without guide mode", 16, false, false, {16, 12, 0, 1, "16bits mode"}},
      {"anything else", 12, false, true, {8, 8, 0, 0, nullptr}},
  };
  for (const Case& c : cases) {
    const u2::DepthChoice got = u2::choose_depth(c.requested, c.guide, c.stream);
    EXPECT_EQ(got.cambits, c.choice.cambits) << c.name;
    EXPECT_EQ(got.chipoutputbits, c.choice.chipoutputbits) << c.name;
    EXPECT_EQ(got.isguide8to16, c.choice.isguide8to16) << c.name;
    EXPECT_EQ(got.wire, c.choice.wire) << c.name;
    // Both sides turn a null message into an empty string, so a missing message and an empty one
    // count as equal.
    EXPECT_STREQ(got.message == nullptr ? "" : got.message, c.choice.message == nullptr ? "" : c.choice.message)
        << c.name;
  }
}

}  // namespace
