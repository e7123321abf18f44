// Names, versions, capabilities, Bayer pattern, ranges, pixel size, FITS key and extended values.
#include <functional>

#include "tests/x2/x2_rig.h"

namespace zv::test {
namespace {

using Query = std::function<int(X2Camera&, BasicStringInterface&)>;

// One row of the table: the query to make, the control whose availability decides the answer, and
// the two texts expected for it.
struct CapabilityCase {
  const char* name;
  Query query;
  CONTROL_ID control;
  const char* offered;
  const char* not_offered;
};

// GoogleTest finds this through the argument's namespace, so it must stay beside the type. Without
// it a failing case would be printed as raw bytes.
void PrintTo(const CapabilityCase& c, std::ostream* os) { *os << c.name; }

// X2Test already brings the test base class, so the parameter comes from WithParamInterface.
// TestWithParam would add a second base.
class CapabilityTable : public X2Test, public ::testing::WithParamInterface<CapabilityCase> {};

TEST_P(CapabilityTable, TextsLinkedAndNot) {
  const CapabilityCase& c = GetParam();
  X2Camera& driver = linked_driver();
  // Starts with a text no row expects, so a query that assigns nothing fails.
  FakeString text("host's");
  c.query(driver, text);
  EXPECT_EQ(text.text, c.not_offered);
  // The control appears while the camera is linked and the next query must report it, so an answer
  // remembered from the link would fail.
  api.script.available[c.control] = 0;
  c.query(driver, text);
  EXPECT_EQ(text.text, c.offered);
  driver.CCDisconnect(false);
  // The fake stores the text whatever it returns, so both the passed-on result and the message can
  // be checked.
  text.result = 4;  // the result is the host's assignment's
  EXPECT_EQ(c.query(driver, text), 4);
  EXPECT_EQ(text.text, "Device is not connected.");
}

// A macro because op is a member's name pasted after the dot, which a function parameter couldn't
// stand for.
#define X2_QUERY(op) [](X2Camera& d, BasicStringInterface& t) { return d.op(t); }

// The last argument names each test after its case. GoogleTest accepts letters, digits and
// underscores there, hence "GuidePort" in one word.
INSTANTIATE_TEST_SUITE_P(
    X2Information, CapabilityTable,
    ::testing::Values(CapabilityCase{"Gain", X2_QUERY(deviceInfoHasGainControl), CONTROL_GAIN,
                                     "Device has Gain control.", "Device does not have Gain control."},
                      CapabilityCase{"Offset", X2_QUERY(deviceInfoHasOffsetControl), CONTROL_OFFSET,
                                     "Device has Offset control.", "Device does not have Offset control."},
                      CapabilityCase{"Speed", X2_QUERY(deviceInfoHasHighSpeedUSBControl), CONTROL_SPEED,
                                     "Device has High Speed USB control.", "Device has no High Speed USB control."},
                      CapabilityCase{"Traffic", X2_QUERY(deviceInfoHasUSBTrafficControl), CONTROL_USBTRAFFIC,
                                     "Device has USB Traffic control.", "Device has no USB Traffic control."},
                      CapabilityCase{"GuidePort", X2_QUERY(deviceInfoHasST4Port), CAM_GUIDERPORT,
                                     "Device has Guide ST4Port.", "Device has no Guide ST4Port."},
                      CapabilityCase{"Cooler", X2_QUERY(deviceInfoHasCool), CONTROL_COOLER, "Device has Cooler.",
                                     "Device has no Cooler."}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(X2Test, BayerPatternNamesAndMono) {
  X2Camera& driver = linked_driver();
  struct Row {
    uint32_t code;
    const char* text;
  };
  // Codes 1 to 4 name a pattern. The rest of the list checks that 0, the error value and a code
  // just past the range fall back to MONO.
  for (const Row& r : {Row{1, "GBGR"}, Row{2, "GRBG"}, Row{3, "BGGR"}, Row{4, "RGGB"}, Row{0, "MONO"},
                       Row{ZORVEX_ERROR, "MONO"}, Row{5, "MONO"}}) {
    api.script.available[CAM_BAYERPATTERN] = r.code;
    FakeString text;
    driver.deviceInfoBayerType(text);
    EXPECT_EQ(text.text, r.text) << r.code;
  }
}

TEST_F(X2Test, FitsKeyCarriesTheBayerPattern) {
  api.script.available[CAM_BAYERPATTERN] = 4;
  X2Camera& driver = linked_driver();
  // Starts at -1, so a count that is never written can't pass for 0.
  int count = -1;
  driver.countOfStringFields(count);
  EXPECT_EQ(count, 1);
  driver.countOfIntegerFields(count);
  EXPECT_EQ(count, 0);
  driver.countOfDoubleFields(count);
  EXPECT_EQ(count, 0);
  FakeString key("k"), comment("c"), value("v");
  EXPECT_EQ(driver.valueForStringField(0, key, comment, value), 0);
  EXPECT_EQ(key.text + "|" + comment.text + "|" + value.text, "DEBAYER|Debayer Pattern|RGGB");
  FakeString key1("k"), comment1("c"), value1("v");
  // Index 1 is past the single field. The call still succeeds, and the assignment counts show that
  // none of the three strings was touched.
  EXPECT_EQ(driver.valueForStringField(1, key1, comment1, value1), 0);
  EXPECT_EQ(key1.assignments + comment1.assignments + value1.assignments, 0);
}

TEST_F(X2Test, DetailTextPadsMonthAndDay) {
  struct Row {
    uint32_t year, month, day, subday;
    const char* text;
  };
  // The library gives a two-digit year, so 20, 2, 3, 0 becomes "V", "2020", "02", "03", "_0". The
  // rows cover padding of both month and day, of each alone and of neither.
  for (const Row& r : {Row{20, 2, 3, 0, "V20200203_0\n"}, Row{21, 10, 5, 2, "V20211005_2\n"},
                       Row{19, 4, 12, 1, "V20190412_1\n"}, Row{22, 11, 30, 7, "V20221130_7\n"}}) {
    api.script.sdk_version[0] = r.year;
    api.script.sdk_version[1] = r.month;
    api.script.sdk_version[2] = r.day;
    api.script.sdk_version[3] = r.subday;
    // A new driver for each row, never linked: this text needs the library but no camera.
    X2Camera& driver = make_driver();
    FakeString text;
    driver.driverInfoDetailedInfo(text);
    EXPECT_EQ(text.text, r.text);
  }
}

TEST_F(X2Test, FirmwareVersionFromTheCameraOrUnknown) {
  X2Camera& driver = make_driver();
  FakeString text;
  driver.deviceInfoFirmwareVersion(text);
  EXPECT_EQ(text.text, "Unknown");
  // Without a link the answer must come with no call to the library, as there is no open camera to
  // ask.
  EXPECT_EQ(api.count("GetZORVEXFWVersion"), 0);

  choose_in_dialog(driver);
  ASSERT_EQ(link(driver), 0);
  driver.deviceInfoFirmwareVersion(text);
  // The first byte holds two numbers, 4 in its high half and 3 in its low half; the second byte,
  // 0x1B, is 27 as a whole.
  EXPECT_EQ(text.text, "4-3-27");  // 0x43 0x1B
  // The version was read well a moment ago, so this also shows that a failed read is not covered
  // up with the earlier text.
  api.script.firmware_result = ZORVEX_ERROR;
  driver.deviceInfoFirmwareVersion(text);
  EXPECT_EQ(text.text, "Unknown");
}

TEST_F(X2Test, NamesLinkedAndNot) {
  X2Camera& driver = make_driver();
  choose_in_dialog(driver);
  FakeString text;
  for (auto query : {&X2Camera::deviceInfoNameLong, &X2Camera::deviceInfoModel}) {
    (driver.*query)(text);
    EXPECT_EQ(text.text, "Not connected");  // even with a camera selected
  }
  ASSERT_EQ(link(driver), 0);
  for (auto query : {&X2Camera::deviceInfoNameLong, &X2Camera::deviceInfoModel}) {
    (driver.*query)(text);
    EXPECT_EQ(text.text, "KITE-1");
  }
  driver.deviceInfoNameShort(text);
  EXPECT_EQ(text.text, "ZORVEX");
  driver.deviceInfoDetailedDescription(text);
  EXPECT_EQ(text.text, "ZORVEX camera");
  EXPECT_EQ(driver.driverInfoVersion(), 2.13);
}

TEST_F(X2Test, PixelSizeOnlyWhenLinked) {
  X2Camera& driver = make_driver();
  // Starting at 9 shows that the refused call really writes zeros and doesn't just leave the
  // values alone.
  double x = 9, y = 9;
  EXPECT_EQ(driver.PixelSize1x1InMicrons(0, 0, x, y), 200);
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 0);
  choose_in_dialog(driver);
  ASSERT_EQ(link(driver), 0);
  EXPECT_EQ(driver.PixelSize1x1InMicrons(0, 0, x, y), 0);
  // Compared exactly, so the size has to arrive without any arithmetic that rounds.
  EXPECT_EQ(x, 3.76);
  EXPECT_EQ(y, 3.76);
}

TEST_F(X2Test, ExtendedValuesOnlyWithSpeedControl) {
  X2Camera& driver = linked_driver();
  int count = -1;
  driver.CCGetExtendedValueCount(0, 0, count);
  EXPECT_EQ(count, 0);
  api.script.available[CONTROL_SPEED] = 0;
  // Links again after the control appears, with no disconnect between. The test says nothing about
  // a control that appears during a link.
  ASSERT_EQ(link(driver), 0);
  driver.CCGetExtendedValueCount(0, 0, count);
  EXPECT_EQ(count, 2);
  FakeString name;
  // The index is what the host later passes to CCStartExposureAdditionalArgInterface, so the order
  // of the names matters: 1 must stay the faster one, which is sent as speed 1.
  driver.CCGetExtendedValueName(0, 0, 0, name);
  EXPECT_EQ(name.text, "Higher Quality");
  driver.CCGetExtendedValueName(0, 0, 1, name);
  EXPECT_EQ(name.text, "Faster Download");
}

TEST_F(X2Test, RangesFromTheCameraOrTheCallersValues) {
  // Exposure limits are in the library's microseconds, from 32 up to 3.6e9, which is one hour.
  // They are expected back without conversion to seconds.
  api.script.ranges = {{CONTROL_GAIN, {0, 729, 1}}, {CONTROL_EXPOSETIME, {32, 3.6e9, 1}}};
  X2Camera& driver = make_driver();
  double min = -1, max = -1, step = -1;
  driver.deviceInfoGetGainRange(min, max, step);
  // Each value started at -1, so the sum of -3 stands for three untouched values.
  EXPECT_EQ(min + max + step, -3);  // not linked: untouched
  choose_in_dialog(driver);
  ASSERT_EQ(link(driver), 0);
  driver.deviceInfoGetGainRange(min, max, step);
  EXPECT_EQ(max, 729);
  driver.deviceInfoGetExposureRange(min, max, step);
  EXPECT_EQ(min, 32);
  EXPECT_EQ(max, 3.6e9);
  // No ranges are scripted for these six controls, so the check is on the calls: one for each
  // query, in order, each with its own control.
  api.clear_calls();
  driver.deviceInfoGetWhiteBalanceRedRange(min, max, step);
  driver.deviceInfoGetWhiteBalanceGreenRange(min, max, step);
  driver.deviceInfoGetWhiteBalanceBlueRange(min, max, step);
  driver.deviceInfoGetOffsetRange(min, max, step);
  driver.deviceInfoGetHighSpeedUSBRange(min, max, step);
  driver.deviceInfoGetUSBTrafficRange(min, max, step);
  EXPECT_EQ(api.calls(), (std::vector<std::string>{
                             "GetZORVEXParamMinMaxStep(7,WBRED)", "GetZORVEXParamMinMaxStep(7,WBGREEN)",
                             "GetZORVEXParamMinMaxStep(7,WBBLUE)", "GetZORVEXParamMinMaxStep(7,OFFSET)",
                             "GetZORVEXParamMinMaxStep(7,SPEED)", "GetZORVEXParamMinMaxStep(7,USBTRAFFIC)"}));
}

}  // namespace
}  // namespace zv::test
