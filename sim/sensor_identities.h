// The stream sensor, DDR-cooled, DOGWOOD, YARROW, sequenced and plain USB3 cameras as the host
// finds them:
// product id, the series and colour bytes of the 0xCA block at 8, a firmware date (0xC2, FX3
// layout: year - 2000, month, day) no older than the one the host asks of the model, a 16-byte
// serial and the bulk-in endpoint the camera streams on. One factory call per model name makes the
// device with its model, not yet plugged:
//
//   auto device = sim::make_stream_sensor_camera("KITECAROBM", /*super_speed=*/true);
//   device->plug();
//   auto& camera = static_cast<sim::StreamSensorCamera&>(*device->model());
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "sim/sequenced_camera.h"
#include "sim/sim_device.h"
#include "sim/stream_sensor_decoders.h"

namespace zv::sim {

enum class SensorCameraKind : uint8_t { Stream, DdrCooled, Dogwood, Yarrow, Plain, Sequenced };

struct SensorCameraIdentity {
  std::string_view model;  // the camera's model name
  int camera_type;
  uint16_t product_id;
  uint8_t series, colour;
  std::array<uint8_t, 3> firmware_date;
  uint8_t bulk_in;
  std::optional<StreamSensor> sensor;  // the sensor of the stream and DDR-cooled kinds
  SensorCameraKind kind;
  std::optional<SequencedSensor> sequenced = std::nullopt;  // the sensor of the sequenced kind
  bool dogwood() const { return kind == SensorCameraKind::Dogwood; }
  // The sensor behind the DDR-buffering cooled FPGA.
  bool ddr_cooled() const { return kind == SensorCameraKind::DdrCooled; }
  // A plain USB3 camera: the firmware's requests answered, no sensor model, no frame read of it.
  bool plain() const { return kind == SensorCameraKind::Plain; }
};

std::span<const SensorCameraIdentity> sensor_camera_identities();
const SensorCameraIdentity* sensor_camera_identity(std::string_view model);  // null: unknown

// The device of a model name, with its model and identity; null for a name of the other kind.
// The stream sensor cameras include the DDR-cooled ones (StreamSensorCamera::Variant::DdrCooled).
std::shared_ptr<SimDevice> make_stream_sensor_camera(std::string_view model, bool super_speed = true);
std::shared_ptr<SimDevice> make_dogwood_camera(std::string_view model, bool super_speed = true);
std::shared_ptr<SimDevice> make_yarrow_camera(std::string_view model, bool super_speed = true);
std::shared_ptr<SimDevice> make_plain_camera(std::string_view model, bool super_speed = true);
std::shared_ptr<SimDevice> make_sequenced_camera(std::string_view model, bool super_speed = true);
// Any kind.
std::shared_ptr<SimDevice> make_sensor_camera(std::string_view model, bool super_speed = true);

}  // namespace zv::sim
