// What the ten stream-sensor models offer through the exports: the controls available and their
// ranges over every id, what InitZORVEX sends by colour and cooler, and the regions refused
// (changing nothing) or accepted.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <initializer_list>
#include <optional>
#include <ostream>
#include <vector>

#include "stream_sensor_rig.h"
#include "support/log_capture.h"

namespace {

// Two fixtures drive the exports against a simulated camera that each test plugs, opens and
// initialises afresh. The first takes a model from kModels and compares availability, ranges, init
// requests and speed with that row. The second takes a region from kRegions and tries it on a
// camera already holding a small accepted one. The expected values are composed from the shared id
// sets and range rows below, so an edit to one of those changes what is expected of each model
// built from it.
constexpr std::initializer_list<int> kEveryModel = {0, 1, 5, 6, 7, 8, 10, 12, 19, 21, 22, 34, 35, 41, 42, 57, 58};
// Id 20 is left out although it depends on colour too: its answer is a pattern number rather than
// a plain success, so it comes from ModelCase::bayer.
constexpr std::initializer_list<int> kColour = {2, 3, 4, 59};
constexpr std::initializer_list<int> kCooled = {14, 15, 16, 17, 18, 36, 44};

struct Row {
  int id;
  double min, max, step;
};
// The rows every stream sensor has, then the sensor's own.
std::vector<Row> Ranges(double gain_max, double gain_step, double offset_max, double traffic_max,
                        std::initializer_list<Row> own) {
  std::vector<Row> rows = {{0, -1, 1, 0.1},  {1, -1, 1, 0.1},        {2, 1, 255, 1},
                           {3, 1, 255, 1},   {4, 1, 255, 1},         {5, 0, 2, 0.1},
                           {6, 0, gain_max, gain_step}, {7, 0, offset_max, 1}, {8, 1, 3.6e9, 1},
                           {10, 8, 16, 8},   {12, 0, traffic_max, 1}, {41, 0, 2, 1}};
  // The tests take the first row with a matching id, so an own row that repeats a shared id would
  // have no effect.
  rows.insert(rows.end(), own);
  return rows;
}
// -1 stored unsigned: the sensor has no speed setting.
constexpr double kNoSpeed = 4294967295.0;
constexpr Row kTemp{14, -50, 50, 0.5}, kTarget{18, -50, 50, 0.5}, kPwm{15, 0, 255, 1}, kManual{16, 0, 255, 1},
    kSlots{44, 0, 9, 1}, kLowPower{49, 0, 1, 1};

struct ModelCase {
  const char* model;
  std::vector<int> offered;
  int bayer;  // the answer for id 20; -1: refused
  std::vector<Row> ranges;
  // Set this together with kCooled in offered: the availability test reads the list, the init test
  // reads this flag.
  bool cooled;
  double speed;  // CONTROL_SPEED as read, though not offered
};
// gtest finds this by argument-dependent lookup, so it must stay in the namespace of ModelCase.
void PrintTo(const ModelCase& c, std::ostream* os) { *os << c.model; }

std::vector<int> Ids(std::initializer_list<std::initializer_list<int>> sets) {
  std::vector<int> ids;
  for (const auto& s : sets) ids.insert(ids.end(), s);
  return ids;
}

// Ranges belong to the sensor, not the model: KITECAROBM does not offer id 14, yet must still
// report -50 to 50 in steps of 0.5 for it.
const std::vector<Row> kCarobRanges = Ranges(480, 1, 511, 200, {kTemp, kPwm, kManual, kTarget, kSlots});
const std::vector<Row> kCatalpaRanges = Ranges(51, 1, 1023, 60, {kTemp, kPwm, kManual, kTarget, kLowPower});
const std::vector<Row> kEbonyRanges = Ranges(48, 1, 511, 30, {kTarget});
const std::vector<Row> kFicusRanges = Ranges(72, 1, 511, 60, {kTemp, kPwm, kManual, kTarget, kSlots});
const std::vector<Row> kKauriRanges = Ranges(729, 3, 511, 60, {kTemp, kPwm, kManual, kTarget, kSlots});

// The rows copy the range vectors while static objects are initialised in order of definition, so
// those vectors must stay above this table.
const ModelCase kModels[] = {
    {"KITECAROBM", Ids({kEveryModel}), -1, kCarobRanges, false, kNoSpeed},
    {"KITECAROBC", Ids({kEveryModel, kColour}), 4, kCarobRanges, false, kNoSpeed},
    {"CAROBM", Ids({kEveryModel, kCooled}), -1, kCarobRanges, true, kNoSpeed},
    {"CAROBC", Ids({kEveryModel, kColour, kCooled}), 4, kCarobRanges, true, kNoSpeed},
    {"KITECATALPAC", Ids({kEveryModel, kColour, {49}}), 1, kCatalpaRanges, false, 0},
    {"KITECATALPAM", Ids({kEveryModel, {49}}), -1, kCatalpaRanges, false, 0},
    {"KITEEBONYC", Ids({kEveryModel, kColour}), 4, kEbonyRanges, false, 1},
    {"KITEFICUSC", Ids({kEveryModel, kColour}), 1, kFicusRanges, false, 1},
    {"KITEKAURIC", Ids({kEveryModel, kColour}), 1, kKauriRanges, false, 0},
    {"KITEKAURIM", Ids({kEveryModel}), -1, kKauriRanges, false, 0},
};

class StreamSensorControls : public zv::test::StreamSensorRig, public ::testing::WithParamInterface<ModelCase> {};

TEST_P(StreamSensorControls, EveryIdAnsweredAsTheModelOffersItWithItsSensorsRange) {
  const ModelCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(Open(c.model));
  // The loop runs past 59, the highest id listed, so that unknown ids are checked as refused too.
  for (int id = 0; id <= 62; ++id) {
    const auto cid = static_cast<CONTROL_ID>(id);
    const bool offered = std::ranges::find(c.offered, id) != c.offered.end();
    // Id 20 is decided before the offered list is looked at. A mono model's -1 becomes 4294967295
    // in the cast.
    const uint32_t expected = id == CAM_BAYERPATTERN ? static_cast<uint32_t>(c.bayer)
                              : offered                ? ZORVEX_SUCCESS
                                                       : ZORVEX_ERROR;
    EXPECT_EQ(IsZORVEXControlAvailable(handle_, cid), expected) << "id " << id;

    double min = 0, max = 0, step = 0;
    const auto row = std::ranges::find(c.ranges, id, &Row::id);
    // Having a range is independent of being offered: id 19 is available on every model, but has
    // no row and must answer an error here.
    if (row == c.ranges.end()) {
      EXPECT_EQ(GetZORVEXParamMinMaxStep(handle_, cid, &min, &max, &step), ZORVEX_ERROR) << "id " << id;
      continue;
    }
    ASSERT_EQ(GetZORVEXParamMinMaxStep(handle_, cid, &min, &max, &step), ZORVEX_SUCCESS) << "id " << id;
    EXPECT_EQ(min, row->min) << "id " << id;
    EXPECT_EQ(max, row->max) << "id " << id;
    EXPECT_DOUBLE_EQ(step, row->step) << "id " << id;
  }
}

// The white balance goes out only to the colour models, the cooler off only to the cooled ones.
TEST_P(StreamSensorControls, InitSendsWhiteBalanceByColourAndTheCoolerOffByCooler) {
  const ModelCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(Open(c.model));
  const bool colour = c.bayer > 0;
  // Either side of the comparison can fail: a colour model must have sent each request at least
  // once, a mono model not at all. The int keeps the request from being printed as a character.
  for (uint8_t request : {0xF5, 0xF6, 0xF7, 0xF8})
    EXPECT_EQ(device_->trace().controls(request).empty(), !colour) << std::hex << int{request};
  EXPECT_EQ(device_->trace().controls(0xF4).empty(), !c.cooled);
}

// The speed is not a control of these models, yet it reads as the model keeps it, after init too.
TEST_P(StreamSensorControls, SpeedReadsTheModelsDefault) {
  const ModelCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(Open(c.model));
  // Exact comparison is fine, as 0, 1 and 4294967295 are all whole numbers a double holds exactly.
  EXPECT_EQ(GetZORVEXParam(handle_, CONTROL_SPEED), c.speed);
}

INSTANTIATE_TEST_SUITE_P(Models, StreamSensorControls, ::testing::ValuesIn(kModels),
                         [](const auto& info) { return std::string(info.param.model); });

struct RegionCase {
  const char* name;
  const char* model;
  uint8_t mode;
  uint32_t bin;
  // x, y, width and height, counted in binned pixels.
  std::array<uint32_t, 4> request;
  bool accepted;
  const char* refusal = "";  // the log line of a refusal
};
void PrintTo(const RegionCase& c, std::ostream* os) { *os << c.name; }

class StreamSensorRegions : public zv::test::StreamSensorRig, public ::testing::WithParamInterface<RegionCase> {};

// A refused request sends no request and leaves the region as it was.
TEST_P(StreamSensorRegions, RefusedRequestsChangeNothing) {
  const RegionCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(Open(c.model));
  ASSERT_EQ(SetZORVEXStreamMode(handle_, c.mode), ZORVEX_SUCCESS);
  ASSERT_EQ(SetZORVEXBinMode(handle_, c.bin, c.bin), ZORVEX_SUCCESS);
  // A small region known to be accepted gives the refusal something definite to leave unchanged.
  ASSERT_EQ(SetZORVEXResolution(handle_, 0, 0, 64, 32), ZORVEX_SUCCESS);
  // Counted after the setup calls, so that only requests caused by the tried region can raise it.
  const size_t sent = requests_sent();
  const zv::sim::SensorWindow window = sensor().state().sensor.window;
  const auto [x, y, w, h] = c.request;
  zv::test::LogCapture log;
  EXPECT_EQ(SetZORVEXResolution(handle_, x, y, w, h), c.accepted ? ZORVEX_SUCCESS : ZORVEX_ERROR);
  std::array<uint32_t, 4> area{};
  ASSERT_EQ(GetZORVEXEffectiveArea(handle_, &area[0], &area[1], &area[2], &area[3]), ZORVEX_SUCCESS);
  // An accepted region may send requests and move the window, so the unchanged checks below apply
  // to refusals only.
  if (c.accepted) {
    EXPECT_EQ(area, c.request);
    return;
  }
  EXPECT_TRUE(log.contains(c.refusal)) << c.refusal;
  EXPECT_EQ(area, (std::array<uint32_t, 4>{0, 0, 64, 32}));
  EXPECT_EQ(requests_sent(), sent);
  EXPECT_EQ(sensor().state().sensor.window, window);
}

// Limits apply after multiplying by the bin: on CAROB, 969 columns at bin 2 make 1938, over 1936,
// while its 100 rows make only 200 of 1227. On KAURI, 960 x 540 at bin 2 comes to exactly 1920 x
// 1080 and passes.
const RegionCase kRegions[] = {
    {"CAROB takes 1936 x 1227 above its image", "KITECAROBM", 0, 1, {0, 0, 1936, 1227}, true},
    {"CAROB refuses 1937", "KITECAROBM", 0, 1, {0, 0, 1937, 1}, false,
     "(x 0 + xsize 1937) * camxbin 1 > 1936 || (y 0 + ysize 1) * camybin 1 > 1227"},
    {"CAROB counts the bins", "KITECAROBM", 0, 2, {0, 0, 969, 100}, false,
     "(x 0 + xsize 969) * camxbin 2 > 1936 || (y 0 + ysize 100) * camybin 2 > 1227"},
    {"CATALPA counts the bins", "KITECATALPAM", 1, 2, {0, 0, 1529, 1024}, false},
    {"EBONY takes a live 1936 x 1200", "KITEEBONYC", 1, 1, {0, 0, 1936, 1200}, true},
    {"EBONY refuses the window past 1952", "KITEEBONYC", 1, 1, {8, 0, 1940, 100}, false,
     "winph + winwh > 1952 || winpv + winwv > 1110 "},
    {"FICUS counts the bins", "KITEFICUSC", 1, 2, {0, 0, 1312, 994}, false, "x + xsize > 1312 || y + ysize > 994"},
    {"KAURI counts the bins", "KITEKAURIM", 0, 2, {0, 0, 1920, 1080}, false},
    {"KAURI takes half the image at bin 2", "KITEKAURIM", 0, 2, {0, 0, 960, 540}, true},
};

INSTANTIATE_TEST_SUITE_P(Regions, StreamSensorRegions, ::testing::ValuesIn(kRegions), [](const auto& info) {
  std::string name = info.param.name;
  // Test names allow only letters, digits and underscores, so case names must still differ once
  // their spaces are replaced. The cast is needed because isalnum is undefined for negative
  // values.
  std::ranges::replace_if(name, [](char ch) { return !std::isalnum(static_cast<unsigned char>(ch)); }, '_');
  return name;
});

}  // namespace
