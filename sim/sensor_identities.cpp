/*
 * Keeps a constant table of camera identities and builds simulated devices from its rows. Each
 * factory looks the model name up, gives null when the row is missing or of another kind, lets
 * make_device set up what the host sees of the device, and then attaches the camera model.
 * make_sensor_camera only reads the kind and hands the name on to the matching factory, which
 * looks it up again. The table is never written, so the factories share no changing state.
 */
#include "sim/sensor_identities.h"

#include <algorithm>

#include "sim/dogwood_model.h"
#include "sim/stream_sensor_camera.h"
#include "sim/yarrow_model.h"

namespace zv::sim {
namespace {

using S = StreamSensor;
using K = SensorCameraKind;
using Q = SequencedSensor;

// The optional columns must agree with the kind, because two factories test them instead of it:
// the stream sensor is set for Stream and DdrCooled rows, the sequenced one for Sequenced rows. A
// product id may repeat, as the series and colour bytes tell such rows apart: CATALPAM and
// TERNELDERF share 0xC179 and the colour 0 but have series 0 and 1.
constexpr SensorCameraIdentity kIdentities[] = {
    {"KITECAROBM", 4001, 0x0175, 0, 0, {16, 1, 28}, 0x81, S::Carob, K::Stream},
    {"KITECAROBC", 4002, 0x0175, 0, 1, {16, 1, 28}, 0x81, S::Carob, K::Stream},
    {"CAROBM", 4004, 0xC175, 0, 0, {18, 3, 30}, 0x81, S::Carob, K::Stream},
    {"CAROBC", 4005, 0xC175, 0, 1, {18, 3, 30}, 0x81, S::Carob, K::Stream},
    {"KITECATALPAC", 4007, 0x0179, 0, 1, {15, 12, 29}, 0x81, S::Catalpa, K::Stream},
    {"KITECATALPAM", 4008, 0x0179, 0, 0, {15, 12, 29}, 0x81, S::Catalpa, K::Stream},
    {"KITEEBONYC", 4013, 0x0186, 0, 1, {16, 1, 10}, 0x82, S::Ebony, K::Stream},
    {"KITEFICUSC", 4019, 0x0225, 0, 1, {15, 12, 23}, 0x82, S::Ficus, K::Stream},
    {"KITEKAURIC", 4025, 0x0291, 0, 1, {16, 1, 27}, 0x82, S::Kauri, K::Stream},
    {"KITEKAURIM", 4026, 0x0291, 0, 0, {16, 1, 27}, 0x82, S::Kauri, K::Stream},
    {"CATALPAM", 4010, 0xC179, 0, 0, {18, 3, 30}, 0x81, S::Catalpa, K::DdrCooled},
    {"CATALPAC", 4011, 0xC179, 0, 1, {18, 4, 12}, 0x81, S::Catalpa, K::DdrCooled},
    {"TERNELDERF", 4049, 0xC179, 1, 0, {18, 3, 30}, 0x81, S::Catalpa, K::DdrCooled},
    {"FICUSC", 4023, 0xC225, 0, 1, {18, 5, 2}, 0x81, S::Ficus, K::DdrCooled},
    {"KAURIM", 4028, 0xC291, 0, 0, {18, 3, 30}, 0x82, S::Kauri, K::DdrCooled},
    {"KAURIC", 4029, 0xC291, 0, 1, {19, 1, 15}, 0x82, S::Kauri, K::DdrCooled},
    {"DOGWOOD", 4044, 0xC184, 0, 0, {18, 3, 30}, 0x81, std::nullopt, K::Dogwood},
    {"DOGWOODC", 4045, 0xC184, 0, 1, {18, 3, 30}, 0x81, std::nullopt, K::Dogwood},
    {"KITEGUAVAC", 4031, 0x0237, 0, 0, {18, 3, 30}, 0x82, std::nullopt, K::Plain},
    {"YARROWM", 4038, 0xC164, 0, 0, {18, 3, 30}, 0x81, std::nullopt, K::Yarrow},
    {"YARROWC", 4039, 0xC164, 0, 1, {18, 3, 30}, 0x81, std::nullopt, K::Yarrow},
    {"ACACIAC", 4041, 0xC166, 0, 1, {18, 3, 30}, 0x82, std::nullopt, K::Sequenced, Q::Acacia},
    {"MIMOSAC", 4043, 0xC368, 0, 1, {18, 3, 30}, 0x81, std::nullopt, K::Sequenced, Q::Mimosa},
    {"MIMOSAPROC", 4066, 0xC36A, 0, 1, {19, 10, 21}, 0x81, std::nullopt, K::Sequenced, Q::Mimosa},
    {"HEMLOCKC", 4048, 0xC248, 0, 1, {19, 10, 3}, 0x81, std::nullopt, K::Sequenced, Q::Hemlock},
    {"BAOBABC", 4051, 0xC168, 0, 1, {18, 3, 30}, 0x81, std::nullopt, K::Sequenced, Q::Baobab},
    {"WALNUTC", 4053, 0xC129, 0, 1, {18, 3, 30}, 0x81, std::nullopt, K::Sequenced, Q::Walnut},
};

// Builds everything but the model, which the calling factory must still set. The camera type in
// the serial keeps rows with the same product id distinct: KITECAROBM, 0x0175 and 4001, starts
// with 01 75 0F A1, and KITECAROBC, 4002, with 01 75 0F A2.
std::shared_ptr<SimDevice> make_device(const SensorCameraIdentity& id, bool super_speed) {
  DeviceSpec spec = Usb3CameraModel::device_spec(id.product_id, super_speed);
  // Replaces the endpoint list of the spec with the one bulk endpoint of this row. The model gets
  // the same address from the factory, and the two must agree for frames to come out where the
  // host reads.
  spec.endpoints = {{id.bulk_in, usb::EndpointType::Bulk}};
  // A serial of its own per model: the product id and the camera type lead it.
  spec.serial = {static_cast<uint8_t>(id.product_id >> 8), static_cast<uint8_t>(id.product_id),
                 static_cast<uint8_t>(id.camera_type >> 8), static_cast<uint8_t>(id.camera_type),
                 0x20, 0x26, 0x12, 0x14, 0x5E, 0x45, 0x4E, 0x53, 0x4F, 0x52, 0x00, 0x01};
  auto device = SimDevice::create(spec);
  device->set_series_block(8, id.series, id.colour);
  // The row gives the first three bytes; the other seven are sent as 0.
  device->set_firmware_date({id.firmware_date[0], id.firmware_date[1], id.firmware_date[2], 0, 0, 0, 0, 0, 0, 0});
  return device;
}

}  // namespace

// The span views static storage, so it stays valid for the whole run.
std::span<const SensorCameraIdentity> sensor_camera_identities() { return kIdentities; }

// Compares whole names, case included. The pointer leads into the constant table, so the caller
// must not free it and may keep it.
const SensorCameraIdentity* sensor_camera_identity(std::string_view model) {
  const auto* it = std::find_if(std::begin(kIdentities), std::end(kIdentities),
                                [model](const SensorCameraIdentity& id) { return id.model == model; });
  return it == std::end(kIdentities) ? nullptr : it;
}

std::shared_ptr<SimDevice> make_stream_sensor_camera(std::string_view model, bool super_speed) {
  const SensorCameraIdentity* id = sensor_camera_identity(model);
  // The null test has to come first, as the second test reads the row. An empty sensor marks a row
  // of another kind, so "DOGWOOD" gives null here.
  if (id == nullptr || !id->sensor) return nullptr;
  auto device = make_device(*id, super_speed);
  // Both kinds use the same model class; only the variant tells it that the sensor sits behind the
  // DDR-buffering FPGA.
  const auto variant = id->ddr_cooled() ? StreamSensorCamera::Variant::DdrCooled : StreamSensorCamera::Variant::Stream;
  device->set_model(
      std::make_unique<StreamSensorCamera>(*id->sensor, Usb3ModelProfile{.bulk_in = id->bulk_in}, variant));
  return device;
}

std::shared_ptr<SimDevice> make_dogwood_camera(std::string_view model, bool super_speed) {
  const SensorCameraIdentity* id = sensor_camera_identity(model);
  if (id == nullptr || !id->dogwood()) return nullptr;
  auto device = make_device(*id, super_speed);
  // The mono model counts its level in 2048-byte units and captures two frames.
  const bool mono = id->colour == 0;
  // DOGWOOD, with colour 0, gets 2048 and 2; DOGWOODC, with colour 1, gets 1024 and 1.
  device->set_model(std::make_unique<DogwoodModel>(
      DogwoodProfile{.ddr_unit = mono ? 2048u : 1024u, .frames_per_capture = mono ? 2u : 1u, .bulk_in = id->bulk_in}));
  return device;
}

std::shared_ptr<SimDevice> make_yarrow_camera(std::string_view model, bool super_speed) {
  const SensorCameraIdentity* id = sensor_camera_identity(model);
  // The kind is compared directly, since YARROW rows carry no sensor value that could be tested
  // instead.
  if (id == nullptr || id->kind != SensorCameraKind::Yarrow) return nullptr;
  auto device = make_device(*id, super_speed);
  device->set_model(std::make_unique<YarrowModel>(id->bulk_in));
  return device;
}

std::shared_ptr<SimDevice> make_plain_camera(std::string_view model, bool super_speed) {
  const SensorCameraIdentity* id = sensor_camera_identity(model);
  if (id == nullptr || id->kind != SensorCameraKind::Plain) return nullptr;
  auto device = make_device(*id, super_speed);
  // Uses the general USB3 model itself; the profile sets just the endpoint and leaves its other
  // fields at their defaults.
  device->set_model(std::make_unique<Usb3CameraModel>(Usb3ModelProfile{.bulk_in = id->bulk_in}));
  return device;
}

std::shared_ptr<SimDevice> make_sequenced_camera(std::string_view model, bool super_speed) {
  const SensorCameraIdentity* id = sensor_camera_identity(model);
  // The sequenced sensor is filled in for this kind alone, so it serves as the test and then
  // selects the row of the model.
  if (id == nullptr || !id->sequenced) return nullptr;
  auto device = make_device(*id, super_speed);
  device->set_model(std::make_unique<SequencedCamera>(sequenced_model_row(*id->sequenced), id->bulk_in));
  return device;
}

std::shared_ptr<SimDevice> make_sensor_camera(std::string_view model, bool super_speed) {
  const SensorCameraIdentity* id = sensor_camera_identity(model);
  if (id == nullptr) return nullptr;
  // There is no default case, so a compiler that warns about unhandled enumerators can point here
  // when a kind is added.
  switch (id->kind) {
    case SensorCameraKind::Dogwood:
      return make_dogwood_camera(model, super_speed);
    case SensorCameraKind::Yarrow:
      return make_yarrow_camera(model, super_speed);
    case SensorCameraKind::Plain:
      return make_plain_camera(model, super_speed);
    case SensorCameraKind::Sequenced:
      return make_sequenced_camera(model, super_speed);
    case SensorCameraKind::Stream:
    // Both kinds leave the switch for the shared stream factory below, which tells them apart
    // itself.
    case SensorCameraKind::DdrCooled:
      break;
  }
  return make_stream_sensor_camera(model, super_speed);
}

}  // namespace zv::sim
