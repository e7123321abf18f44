// The family's cameras as the host finds them: product 0x0921 of vendor 0x1618, the series and
// colour bytes at EEPROM address 16 (the first two serial bytes), and each sensor's power-up
// registers: the full array as the window, its blanking, shutter and address modes. A frame
// comes every frame interval, about what a full frame takes on a USB2 bus.
#include <algorithm>

#include "sim/usb2_cmos_model.h"

namespace zv::sim {
namespace {

constexpr uint16_t kProduct = 0x0921;
using Reg = std::pair<uint16_t, uint16_t>;

// The register-9 sensors: 0x01 first row, 0x02 first column, 0x03 rows - 1, 0x04 columns - 1,
// 0x05 and 0x06 horizontal and vertical blanking, 0x08/0x09 shutter width, 0x0C shutter
// delay, 0x22/0x23 row and column address modes, 0x35 global gain.
constexpr Reg kWrenPowerUp[] = {{0x01, 8},    {0x02, 16}, {0x03, 1023}, {0x04, 1279}, {0x05, 9},
                                {0x06, 25},   {0x08, 0},  {0x09, 1049}, {0x0C, 0},    {0x22, 0},
                                {0x23, 0},    {0x35, 8}};
constexpr Reg kSiskinPowerUp[] = {{0x01, 54}, {0x02, 16}, {0x03, 1943}, {0x04, 2591}, {0x05, 0},
                                  {0x06, 25}, {0x08, 0},  {0x09, 1943}, {0x0C, 0},    {0x22, 0},
                                  {0x23, 0},  {0x2B, 8},  {0x2C, 8},    {0x2D, 8},    {0x2E, 8},
                                  {0x35, 8}};
constexpr Reg kFinchPowerUp[] = {{0x01, 20}, {0x02, 28}, {0x03, 1535}, {0x04, 2047}, {0x05, 142},
                                 {0x06, 25}, {0x08, 0},  {0x09, 1561}, {0x0C, 0},    {0x22, 0},
                                 {0x23, 0},  {0x2B, 8},  {0x2C, 8},    {0x2D, 8},    {0x2E, 8},
                                 {0x35, 8}};
// WREN's array is 1312 columns wide; the first 15 and the last 8 are shielded.
constexpr DarkColumns kWrenDark[] = {{0, 14}, {1304, 1311}};

struct Entry {
  Usb2CameraIdentity id;
  Usb2SensorProfile sensor;
};

const Entry kCameras[] = {
    {{"WREN", 3001, 1, 0, 1280, 1024, false},
     {.power_up = kWrenPowerUp, .dark_columns = kWrenDark, .frame_interval_ms = 20}},
    {{"SISKIN_C", 3011, 5, 1, 2592, 1944, true}, {.power_up = kSiskinPowerUp, .frame_interval_ms = 50}},
    {{"SISKIN_M", 3014, 5, 0, 2592, 1944, false}, {.power_up = kSiskinPowerUp, .frame_interval_ms = 50}},
    {{"FINCH_C", 3015, 2, 1, 2048, 1536, true}, {.power_up = kFinchPowerUp, .frame_interval_ms = 40}},
};

const Entry* find(std::string_view model) {
  const auto* it = std::ranges::find_if(kCameras, [model](const Entry& e) { return e.id.model == model; });
  return it == std::end(kCameras) ? nullptr : it;
}

}  // namespace

std::span<const Usb2CameraIdentity> usb2_camera_identities() {
  static const auto ids = [] {
    std::vector<Usb2CameraIdentity> v;
    for (const Entry& e : kCameras) v.push_back(e.id);
    return v;
  }();
  return ids;
}

const Usb2CameraIdentity* usb2_camera_identity(std::string_view model) {
  const Entry* e = find(model);
  return e == nullptr ? nullptr : &e->id;
}

std::shared_ptr<SimDevice> make_usb2_camera(std::string_view model) {
  const Entry* e = find(model);
  if (e == nullptr) return nullptr;
  // The series and colour bytes lead the serial; the type and a running number follow.
  const auto type = static_cast<uint16_t>(e->id.camera_type);
  const std::array<uint8_t, 16> serial = {e->id.series, e->id.colour, static_cast<uint8_t>(type >> 8),
                                          static_cast<uint8_t>(type), 0x20, 0x26, 0x12, 0x14,
                                          0x55, 0x53, 0x42, 0x32, 0x43, 0x4D, 0x00, 0x01};
  DeviceSpec spec = DeviceSpec::vendor_kit(kProduct, serial);
  spec.super_speed = false;
  auto device = SimDevice::create(spec);
  device->set_series_block(16, e->id.series, e->id.colour);
  device->set_model(std::make_unique<Usb2CmosModel>(e->sensor));
  return device;
}

}  // namespace zv::sim
