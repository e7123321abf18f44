// Guide relays, the filter wheel and the temperature, each as a table.
#include "tests/x2/x2_rig.h"

namespace zv::test {
namespace {

using Calls = std::vector<std::string>;

struct RelayCase {
  const char* name;
  int x_plus, x_minus, y_plus, y_minus;
  bool uncapped;
  bool guide_port;
  Calls pulses;
};

// GoogleTest finds this overload when it prints a parameter, so a failing row is reported by its
// name instead of as a dump of its fields.
void PrintTo(const RelayCase& c, std::ostream* os) { *os << c.name; }

class RelayTable : public X2Test, public ::testing::WithParamInterface<RelayCase> {};

TEST_P(RelayTable, Pulses) {
  const RelayCase& c = GetParam();
  // An entry of 0 makes the guide port available, and leaving the entry out gives the row without
  // a port. It is scripted before linked_driver() so that the answer is in place when the driver
  // links.
  if (c.guide_port) api.script.available[CAM_GUIDERPORT] = 0;
  X2Camera& driver = linked_driver();
  EXPECT_EQ(driver.CCActivateRelays(c.x_plus, c.x_minus, c.y_plus, c.y_minus, c.uncapped, false, false), 0);
  // Only the guide calls are compared, so calls made while linking don't matter. The list is
  // complete and ordered, which means an empty one holds the driver to sending no pulse.
  EXPECT_EQ(api.calls_of({"ControlZORVEXGuide"}), c.pulses);
}

// Each value goes out multiplied by ten: 350 becomes 3500, which is cut to 3000 unless the
// uncapped flag is set. 7000 would become 70000 and stops at 65535 even when uncapped.
// DirectionOrder fixes both the order of the calls and the mapping: the four arguments 1, 2, 3, 4
// reach directions 3, 0, 2, 1. Zero and negative values send nothing.
INSTANTIATE_TEST_SUITE_P(
    X2Relays, RelayTable,
    ::testing::Values(RelayCase{"CappedAt3000", 350, 0, 0, 0, false, true, {"ControlZORVEXGuide(7,3,3000)"}},
                      RelayCase{"UncappedWhenAsked", 350, 0, 0, 0, true, true, {"ControlZORVEXGuide(7,3,3500)"}},
                      RelayCase{"LongCapped", 7000, 0, 0, 0, false, true, {"ControlZORVEXGuide(7,3,3000)"}},
                      RelayCase{"LongUncappedSaturates", 7000, 0, 0, 0, true, true, {"ControlZORVEXGuide(7,3,65535)"}},
                      RelayCase{"NoGuidePortNoPulse", 50, 50, 50, 50, false, false, {}},
                      RelayCase{"DirectionOrder",
                                1,
                                2,
                                3,
                                4,
                                false,
                                true,
                                {"ControlZORVEXGuide(7,3,10)", "ControlZORVEXGuide(7,0,20)", "ControlZORVEXGuide(7,2,30)",
                                 "ControlZORVEXGuide(7,1,40)"}},
                      RelayCase{"OnlyPositiveValues", 0, -5, 0, 7, false, true, {"ControlZORVEXGuide(7,1,70)"}}),
    [](const auto& info) { return std::string(info.param.name); });

// One answer is used up by each status read. An empty sent list together with zero reads means the
// position was refused before the wheel was touched.
struct WheelCase {
  const char* name;
  int position;
  std::vector<StatusAnswer> answers;  // then '9' for ever
  int result;
  Calls sent;
  int reads;
  std::vector<int> sleeps;
};

void PrintTo(const WheelCase& c, std::ostream* os) { *os << c.name; }

class WheelTable : public X2Test, public ::testing::WithParamInterface<WheelCase> {};

TEST_P(WheelTable, MoveAndPolls) {
  const WheelCase& c = GetParam();
  X2Camera& driver = linked_driver();
  api.script.wheel.assign(c.answers.begin(), c.answers.end());
  // No row asks for position 9, so once the scripted answers run out the wheel can no longer
  // arrive.
  api.script.wheel_after = {.result = 0, .slot = '9'};
  EXPECT_EQ(driver.startFilterWheelMoveTo(c.position), c.result);
  EXPECT_EQ(api.calls_of({"SendOrder2ZORVEXCFW"}), c.sent);
  EXPECT_EQ(api.count("GetZORVEXCFWStatus"), c.reads);
  EXPECT_EQ(probe.sleeps(), c.sleeps);
}

// The slot is no digit, so a failed read can't be mistaken for an arrival at a row's target.
const StatusAnswer kFailed{.result = ZORVEX_ERROR, .slot = '?'};
StatusAnswer at(char slot) { return {.result = 0, .slot = slot}; }

// A wait follows each good read that shows another slot: '1' and '2' cost 1000 each, and '3'
// matches and returns at once, giving three reads and two sleeps. Failed reads count as reads but
// add no sleep. NeverArrives gives up after ten reads and still sleeps after the last one, hence
// ten sleeps. Positions 12 and -1 return the same 206, but without an order or a read.
INSTANTIATE_TEST_SUITE_P(
    X2Wheel, WheelTable,
    ::testing::Values(
        WheelCase{"ArrivesAtTheThirdPoll", 3, {at('1'), at('2'), at('3')}, 0, {"SendOrder2ZORVEXCFW(7,3,1)"}, 3,
                  {1000, 1000}},
        WheelCase{"ArrivesAtOnce", 0, {at('0')}, 0, {"SendOrder2ZORVEXCFW(7,0,1)"}, 1, {}},
        WheelCase{"FailedReadsAreNotWaitedFor", 5, {kFailed, kFailed, at('5')}, 0, {"SendOrder2ZORVEXCFW(7,5,1)"},
                  3, {}},
        WheelCase{"NeverArrives", 2, {}, 206, {"SendOrder2ZORVEXCFW(7,2,1)"}, 10, std::vector<int>(10, 1000)},
        WheelCase{"PositionTwelveIsNoSlot", 12, {}, 206, {}, 0, {}},
        WheelCase{"NegativePositionIsNoSlot", -1, {}, 206, {}, 0, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// The driver is not linked here. Completion can be reported as true straight away because
// startFilterWheelMoveTo itself polls until the wheel arrives or the reads run out.
TEST_F(X2Test, WheelOperationsAroundTheMove) {
  X2Camera& driver = make_driver();
  int count = 42;
  bool complete = false;
  EXPECT_EQ(driver.filterCount(count), 0);
  EXPECT_EQ(count, 42);  // the host keeps its own count
  EXPECT_EQ(driver.isCompleteFilterWheelMoveTo(complete), 0);
  EXPECT_TRUE(complete);
}

struct TemperatureCase {
  const char* name;
  bool linked;
  bool cooler;
  bool regulating;
  int result;
  Calls calls;
  double temperature, power, set_point;  // outputs; the host's 99s when untouched
  bool enabled;
};

void PrintTo(const TemperatureCase& c, std::ostream* os) { *os << c.name; }

class TemperatureTable : public X2Test, public ::testing::WithParamInterface<TemperatureCase> {};

TEST_P(TemperatureTable, Query) {
  const TemperatureCase& c = GetParam();
  if (c.cooler) api.script.available[CONTROL_COOLER] = 0;
  // These are the raw values the camera reports. A COOLPWM of 255 is full power and has to come
  // back as 100, while the two temperatures pass through unchanged.
  api.script.params = {{CONTROL_COOLTEMP, -15.5}, {CONTROL_COOLPWM, 255}, {CONTROL_COOLER, -10}};
  X2Camera& driver = linked_driver();
  if (c.regulating) {
    // Regulation has to be switched on before the disconnect below, because an unlinked driver
    // answers 215 to this call.
    ASSERT_EQ(driver.CCRegulateTemp(true, -10), 0);
  }
  if (!c.linked) driver.CCDisconnect(false);
  // Drops the calls made by linking, regulating and disconnecting, so that the comparison sees the
  // query alone.
  api.clear_calls();
  double temperature = 99, power = 99, set_point = 99;
  // Starts as the opposite of what is expected, so the check passes only if the driver wrote the
  // flag. That matters for NotRegulating, which succeeds and clears the flag but leaves the three
  // numbers at 99.
  bool enabled = !c.enabled;
  EXPECT_EQ(driver.CCQueryTemperature(temperature, power, nullptr, 0, enabled, set_point), c.result);
  EXPECT_EQ(api.calls(), c.calls);
  EXPECT_DOUBLE_EQ(temperature, c.temperature);
  EXPECT_DOUBLE_EQ(power, c.power);
  EXPECT_DOUBLE_EQ(set_point, c.set_point);
  if (c.result == 0) {
    EXPECT_EQ(enabled, c.enabled);
  }
}

// The set point is sent again ahead of the three reads, and only while regulating. The other rows
// make no camera call at all; NotLinked fails with 215 even though regulation was on before the
// disconnect.
INSTANTIATE_TEST_SUITE_P(
    X2Temperature, TemperatureTable,
    ::testing::Values(
        TemperatureCase{"RegulatingSendsTheSetPointBeforeReading", true, true, true, 0,
                        {set_param(7, CONTROL_COOLER, -10), "GetZORVEXParam(7,COOLTEMP)", "GetZORVEXParam(7,COOLPWM)",
                         "GetZORVEXParam(7,COOLER)"},
                        -15.5, 100, -10, true},
        TemperatureCase{"NotRegulatingReadsNothing", true, true, false, 0, {}, 99, 99, 99, false},
        TemperatureCase{"NoCooler", true, false, false, 11000, {}, 99, 99, 99, false},
        TemperatureCase{"NotLinked", false, true, true, 215, {}, 99, 99, 99, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(X2Test, RegulationOnAndOff) {
  api.script.available[CONTROL_COOLER] = 0;
  X2Camera& driver = linked_driver();
  double set_point = 0;
  EXPECT_EQ(driver.CCGetRecommendedSetpoint(set_point), 0);
  EXPECT_EQ(set_point, -10.0);
  EXPECT_EQ(driver.CCRegulateTemp(true, -12.5), 0);
  EXPECT_EQ(driver.CCRegulateTemp(false, 0), 0);
  // Switching off sets the manual PWM to 0 instead of sending a set point. The log is not cleared
  // in this test, so the exact list also shows that asking for the recommended set point makes no
  // camera call.
  EXPECT_EQ(api.calls(), (Calls{"ControlZORVEXTemp(7,-12.5)", set_param(7, CONTROL_MANUALPWM, 0)}));

  driver.CCDisconnect(false);
  EXPECT_EQ(driver.CCRegulateTemp(true, -10), 215);
}

}  // namespace
}  // namespace zv::test
