// The identity of each simulated stream sensor, DDR-cooled, DOGWOOD, YARROW, sequenced and plain
// USB3 camera, read as the host reads it.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <set>

#include "sim/dogwood_model.h"
#include "sim/sequenced_camera.h"
#include "sim/stream_sensor_camera.h"
#include "sim/yarrow_model.h"
#include "sim_sensor_rig.h"

namespace {

using zv::test::SimSensor;

// What the host must read back from one model. Mono and colour versions share a product id, so the
// colour byte is what tells them apart over USB.
struct IdentityRow {
  const char* model;
  int camera_type;
  uint16_t product_id;
  uint8_t series, colour;
  uint8_t bulk_in;
  std::array<uint8_t, 3> minimum_date;  // year - 2000, month, day
};

// There must be one row for each identity in the library, as the test compares the two counts. A
// date of {0, 0, 0} accepts whatever date the camera reports. TERNELDERF shares product id 0xC179
// with the CATALPA pair and is the only row with series 1.
const std::vector<IdentityRow> kRows = {
    {"KITECAROBM", 4001, 0x0175, 0, 0, 0x81, {16, 1, 28}},   {"KITECAROBC", 4002, 0x0175, 0, 1, 0x81, {16, 1, 28}},
    {"CAROBM", 4004, 0xC175, 0, 0, 0x81, {18, 3, 30}},       {"CAROBC", 4005, 0xC175, 0, 1, 0x81, {18, 3, 30}},
    {"KITECATALPAC", 4007, 0x0179, 0, 1, 0x81, {15, 12, 29}}, {"KITECATALPAM", 4008, 0x0179, 0, 0, 0x81, {15, 12, 29}},
    {"KITEEBONYC", 4013, 0x0186, 0, 1, 0x82, {16, 1, 10}},   {"KITEFICUSC", 4019, 0x0225, 0, 1, 0x82, {15, 12, 23}},
    {"KITEKAURIC", 4025, 0x0291, 0, 1, 0x82, {16, 1, 27}},   {"KITEKAURIM", 4026, 0x0291, 0, 0, 0x82, {16, 1, 27}},
    {"CATALPAM", 4010, 0xC179, 0, 0, 0x81, {18, 3, 30}},     {"CATALPAC", 4011, 0xC179, 0, 1, 0x81, {18, 3, 30}},
    {"TERNELDERF", 4049, 0xC179, 1, 0, 0x81, {0, 0, 0}},     {"FICUSC", 4023, 0xC225, 0, 1, 0x81, {18, 3, 30}},
    {"KAURIM", 4028, 0xC291, 0, 0, 0x82, {18, 3, 30}},       {"KAURIC", 4029, 0xC291, 0, 1, 0x82, {18, 3, 30}},
    {"DOGWOOD", 4044, 0xC184, 0, 0, 0x81, {18, 3, 30}},      {"DOGWOODC", 4045, 0xC184, 0, 1, 0x81, {18, 3, 30}},
    {"YARROWM", 4038, 0xC164, 0, 0, 0x81, {18, 3, 30}},      {"YARROWC", 4039, 0xC164, 0, 1, 0x81, {18, 3, 30}},
    {"KITEGUAVAC", 4031, 0x0237, 0, 0, 0x82, {0, 0, 0}},
    {"ACACIAC", 4041, 0xC166, 0, 1, 0x82, {0, 0, 0}},        {"MIMOSAC", 4043, 0xC368, 0, 1, 0x81, {18, 3, 30}},
    {"MIMOSAPROC", 4066, 0xC36A, 0, 1, 0x81, {19, 10, 21}}, {"HEMLOCKC", 4048, 0xC248, 0, 1, 0x81, {19, 10, 3}},
    {"BAOBABC", 4051, 0xC168, 0, 1, 0x81, {18, 3, 30}},     {"WALNUTC", 4053, 0xC129, 0, 1, 0x81, {18, 3, 30}},
};

// Looks up each row, attaches the model through the class its kind calls for, then compares the
// USB descriptors and the vendor requests with the row, once per link speed.
TEST_F(SimSensor, EachModelAnswersWithItsIdentityAtBothLinkSpeeds) {
  // Catches a model added to the library without a row here, which the loop alone would not
  // notice.
  ASSERT_EQ(zv::sim::sensor_camera_identities().size(), kRows.size());
  std::set<std::array<uint8_t, 16>> serials;  // fixed size: GCC 12 at -O3 misreads a vector's compare
  for (const auto& row : kRows) {
    for (bool super_speed : {true, false}) {
      SCOPED_TRACE(std::string(row.model) + (super_speed ? " USB3" : " USB2"));
      const auto* id = zv::sim::sensor_camera_identity(row.model);
      // ASSERT, because the pointer is dereferenced right below and again inside attach.
      ASSERT_NE(id, nullptr);
      EXPECT_EQ(id->camera_type, row.camera_type);
      // The template argument has to be the class behind the model: attach converts to it with
      // dynamic_cast and dereferences the result. Kinds not picked out by an earlier branch are
      // expected to be stream sensors.
      if (id->plain())
        attach<zv::sim::Usb3CameraModel>(row.model, super_speed);
      else if (id->dogwood())
        attach<zv::sim::DogwoodModel>(row.model, super_speed);
      else if (id->kind == zv::sim::SensorCameraKind::Yarrow)
        attach<zv::sim::YarrowModel>(row.model, super_speed);
      else if (id->kind == zv::sim::SensorCameraKind::Sequenced)
        attach<zv::sim::SequencedCamera>(row.model, super_speed);
      else
        attach<zv::sim::StreamSensorCamera>(row.model, super_speed);
      EXPECT_EQ(device_->identity().product_id, row.product_id);
      EXPECT_EQ(device_->identity().super_speed, super_speed);
      const auto endpoints = device_->endpoints();
      // A size check that stops the test before element 0 is read.
      ASSERT_EQ(endpoints.size(), 1u);
      EXPECT_EQ(endpoints[0].address, row.bulk_in);
      EXPECT_EQ(endpoints[0].type, zv::usb::EndpointType::Bulk);

      const auto block = in(0xCA, 0, 8, 8);
      ASSERT_EQ(block.size(), 8u);
      EXPECT_EQ(block[0], row.series);
      EXPECT_EQ(block[1], row.colour);
      const auto date = in(0xC2, 0, 0, 10);
      ASSERT_EQ(date.size(), 10u);
      // std::array compares element by element from the front, so year, month and day order as a
      // date: {18, 4, 1} passes a minimum of {18, 3, 30} although its day is smaller.
      EXPECT_GE((std::array<uint8_t, 3>{date[0], date[1], date[2]}), row.minimum_date) << "FX3 layout";
      const auto serial = in(0xCA, 0, 0x10, 16);
      // The serial read over the vendor request must be the one the device states in its identity.
      EXPECT_EQ(serial, std::vector<uint8_t>(device_->identity().serial.begin(), device_->identity().serial.end()));
      // Only the USB3 pass collects serials, giving one entry per model for the count after the
      // loops.
      if (super_speed) {
        std::array<uint8_t, 16> key{};
        ASSERT_EQ(serial.size(), key.size());
        std::copy(serial.begin(), serial.end(), key.begin());
        serials.insert(key);
      }
      // Called by hand so that each pass ends as a test would before the next attach; gtest calls
      // it once more after the body.
      TearDown();
    }
  }
  // A set drops duplicates, so two models sharing a serial would make it smaller than the table.
  EXPECT_EQ(serials.size(), kRows.size()) << "a serial of its own per model";
}

// A factory answers a name of another kind with null instead of building the wrong model. Names
// must match in full: "KITEKAURI" and "CAROB" lack the final M or C and are unknown.
TEST_F(SimSensor, EachFactoryMakesOnlyItsOwnKind) {
  EXPECT_EQ(zv::sim::make_stream_sensor_camera("DOGWOOD"), nullptr);
  EXPECT_EQ(zv::sim::make_dogwood_camera("KITEKAURIM"), nullptr);
  EXPECT_EQ(zv::sim::make_yarrow_camera("DOGWOOD"), nullptr);
  EXPECT_EQ(zv::sim::make_stream_sensor_camera("YARROWC"), nullptr);
  EXPECT_EQ(zv::sim::make_dogwood_camera("KITEGUAVAC"), nullptr);
  EXPECT_EQ(zv::sim::make_stream_sensor_camera("KITEGUAVAC"), nullptr);
  EXPECT_EQ(zv::sim::make_plain_camera("DOGWOOD"), nullptr);
  EXPECT_EQ(zv::sim::make_sensor_camera("KITEKAURI"), nullptr);
  EXPECT_EQ(zv::sim::make_sequenced_camera("DOGWOODC"), nullptr);
  EXPECT_EQ(zv::sim::make_dogwood_camera("HEMLOCKC"), nullptr);
  EXPECT_EQ(zv::sim::sensor_camera_identity("CAROB"), nullptr);
}

}  // namespace
