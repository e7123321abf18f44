// The family's cameras as the host finds them: their product of vendor 0x1618 (0x0921, the
// cooled cameras 0x0931, POLARWISP 0x0941), the series and colour bytes at EEPROM address 16 (the
// first two serial bytes), the firmware date where the cameras' firmware has one to check, and
// each sensor's power-up registers: the full array as the window, its blanking, shutter and
// gains, and how it times an exposure. A frame comes every exposure, and at most every frame
// interval, about what a full frame takes on a USB2 bus.
#include <algorithm>
#include <array>

#include "sim/usb2_cmos_model.h"

namespace zv::sim {
namespace {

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
// The pixel clock the speed byte selects: 12, 24 or 48 MHz.
double speed_clock_mhz(uint8_t speed, unsigned /*sample_bits*/) { return speed >= 2 ? 48.0 : speed == 1 ? 24.0 : 12.0; }
// The 1280 x 960 AR sensor reads 12-bit samples at 24 MHz at most.
double ar1280_clock_mhz(uint8_t speed, unsigned sample_bits) {
  return sample_bits > 8 ? std::min(24.0, speed_clock_mhz(speed, 8)) : speed_clock_mhz(speed, 8);
}
// MARTIN_C's sensor processor clocks its pixels by depth and speed byte (0xC9): 8-bit samples at
// 24 MHz on speed 1 and 48 MHz otherwise, deeper ones at 12 MHz on speed 0 and 24 MHz otherwise.
double martin_clock_mhz(uint8_t speed, unsigned sample_bits) {
  if (sample_bits == 8) return speed == 1 ? 24.0 : 48.0;
  return speed == 0 ? 12.0 : 24.0;
}

// The register-9 sensors integrate 0x09 rows. WREN's rows take 225 clocks beyond columns and
// blanking, and its firmware timer holds a frame beyond the integration; the others blank at least
// 900 clocks a row, and their firmware times the whole of a long exposure.
constexpr Usb2Exposure kWrenExposure{.row_overhead = 225, .pixel_clock_mhz = speed_clock_mhz};
constexpr Usb2Exposure kSiskinExposure{
    .least_blanking = 900, .timer_times_whole_exposure = true, .pixel_clock_mhz = speed_clock_mhz};
// The AR type integrates 0x3012 rows; MARTIN_C's processor takes the rows on 0xC840 and pixel
// periods beyond them on 0xC842.
constexpr Usb2Exposure kAr1280Exposure{.integration_register = 0x3012, .pixel_clock_mhz = ar1280_clock_mhz};
constexpr Usb2Exposure kAr728Exposure{
    .integration_register = 0xC840, .fine_register = 0xC842, .pixel_clock_mhz = martin_clock_mhz};

// WREN's array is 1312 columns wide; the first 15 and the last 8 are shielded.
constexpr DarkColumns kWrenDark[] = {{0, 14}, {1304, 1311}};

// The AR-type sensors: 0x3002/0x3004 first row and column, 0x3006/0x3008 last row and column,
// 0x300A frame length in rows, 0x300C line length in clocks, 0x3012 integration rows, 0x301A
// reset and streaming control, 0x301E black level, 0x30B0 column gain, 0x3056/58/5A/5C the colour
// gains, 0x305E global gain, 0x3EE4 the extra gain step.
// The 1280 x 960 array starts at address 4 in both directions.
constexpr Reg kAr1280PowerUp[] = {{0x3002, 4},      {0x3004, 4},      {0x3006, 963},    {0x3008, 1283},
                                  {0x300A, 990},    {0x300C, 1650},   {0x3012, 32},     {0x301A, 0x10D8},
                                  {0x301E, 0x00C8}, {0x30B0, 0x1300}, {0x3056, 32},     {0x3058, 32},
                                  {0x305A, 32},     {0x305C, 32},     {0x305E, 32},     {0x3EE4, 0xD208}};
// MARTIN_C's 728 x 512 array starts at address 0.
constexpr Reg kAr728PowerUp[] = {{0x3002, 0},      {0x3004, 0},      {0x3006, 511},    {0x3008, 727},
                                 {0x300A, 541},    {0x300C, 469},    {0x3012, 51},     {0x301A, 0x10D4},
                                 {0x301E, 0x0020}, {0x3056, 0x101F}, {0x3058, 0x103B}, {0x305A, 0x101F},
                                 {0x305C, 0x101F}};

constexpr Usb2SensorProfile ar1280(bool cooler_and_wheel = false) {
  return {.power_up = kAr1280PowerUp,
          .frame_interval_ms = 30,
          .exposure = kAr1280Exposure,
          .layout = Usb2WindowLayout::ArType,
          .array_offset = 4,
          .array_columns = 1280,
          .array_rows = 960,
          .cooler_and_wheel = cooler_and_wheel};
}
constexpr Usb2SensorProfile kAr728 = {.power_up = kAr728PowerUp,
                                      .frame_interval_ms = 15,
                                      .exposure = kAr728Exposure,
                                      .layout = Usb2WindowLayout::ArType,
                                      .array_offset = 0,
                                      .array_columns = 728,
                                      .array_rows = 512};

constexpr uint16_t kCooledProduct = 0x0931;
constexpr uint16_t kPolarWispProduct = 0x0941;

// The firmware date as the camera answers 0xC2: the year's low nibble << 4 + month, then the day.
using Usb2FirmwareDate = std::array<uint8_t, 2>;
constexpr Usb2FirmwareDate kCooledFirmware = {0x11, 3};  // 17-1-3, the first the cooled cameras' driver takes

struct Entry {
  Usb2CameraIdentity id;
  Usb2SensorProfile sensor;
  Usb2FirmwareDate firmware = {};
};

const Entry kCameras[] = {
    {{"WREN", 3001, 1, 0, 1280, 1024, false},
     {.power_up = kWrenPowerUp, .dark_columns = kWrenDark, .frame_interval_ms = 20, .exposure = kWrenExposure}},
    {{"SISKIN_C", 3011, 5, 1, 2592, 1944, true},
     {.power_up = kSiskinPowerUp, .frame_interval_ms = 50, .exposure = kSiskinExposure}},
    {{"SISKIN_M", 3014, 5, 0, 2592, 1944, false},
     {.power_up = kSiskinPowerUp, .frame_interval_ms = 50, .exposure = kSiskinExposure}},
    {{"FINCH_C", 3015, 2, 1, 2048, 1536, true},
     {.power_up = kFinchPowerUp, .frame_interval_ms = 40, .exposure = kSiskinExposure}},
    {{"EGRET", 3008, 22, 1, 1280, 960, true}, ar1280()},
    {{"MARTIN_C", 3012, 9, 1, 728, 512, true}, kAr728},
    {{"LARK_M", 3002, 6, 0, 1280, 960, false}, ar1280()},
    {{"LARK_C", 3003, 6, 1, 1280, 960, true}, ar1280()},
    {{"POLARWISP", 3016, 0, 0, 1280, 960, false, kPolarWispProduct}, ar1280()},
    {{"TERNDAMSONS_M", 3009, 6, 0, 1280, 960, false, kCooledProduct}, ar1280(true), kCooledFirmware},
    {{"TERNDAMSONS_C", 3010, 6, 1, 1280, 960, true, kCooledProduct}, ar1280(true), kCooledFirmware},
    {{"TERNDAMSONF_M", 3013, 7, 0, 1280, 960, false, kCooledProduct}, ar1280(true), kCooledFirmware},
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
  DeviceSpec spec = DeviceSpec::vendor_kit(e->id.product, serial);
  spec.super_speed = false;
  auto device = SimDevice::create(spec);
  device->set_series_block(16, e->id.series, e->id.colour);
  device->set_firmware_date({e->firmware[0], e->firmware[1], 0, 0, 0, 0, 0, 0, 0, 0});
  Usb2SensorProfile sensor = e->sensor;
  sensor.product = e->id.product;
  device->set_model(std::make_unique<Usb2CmosModel>(sensor));
  return device;
}

}  // namespace zv::sim
