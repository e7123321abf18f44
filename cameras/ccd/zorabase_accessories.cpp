// The A-series accessories: filter wheel, shutter, trigger, humidity, inter-camera serial port,
// OLED and the camera status. Each is a short exchange on the camera's control or interrupt pipes;
// none keeps state beyond the wheel's order pair and the shutter bit of the next register packet.
#include <algorithm>
#include <array>
#include <cstring>
#include <mutex>

#include "camera/ccd_filter_wheel.h"
#include "cameras/ccd/zorabase.h"
#include "image/oled_picture.h"
#include "platform/log_level.h"
#include "platform/win32/win32.h"
#include "transport/requests.h"
#include "zorvex.h"

namespace {

constexpr int32_t kAccessoryError = static_cast<int32_t>(ZORVEX_ERROR);
constexpr const char* kAccessoryTag = "ZORABASE";

constexpr uint8_t kAccessoryStatusEndpoint = 0x81;
constexpr size_t kAccessoryStatusBytes = 64;
constexpr size_t kAccessoryShutterByte = 11;
constexpr DWORD kAccessoryStatusPauseMs = 10;
constexpr DWORD kAccessoryShutterPauseMs = 100;

constexpr uint8_t kAccessorySerialParamEndpoint = 1;
constexpr uint32_t kAccessorySerialMostSpeedIndex = 4;
constexpr uint8_t kAccessorySerialOutEndpoint = 8;
constexpr uint8_t kAccessorySerialInEndpoint = 0x86;
constexpr uint32_t kAccessorySerialMostTxBytes = 500;
constexpr uint8_t kAccessorySerialTxTrailer[] = {0xEE, 0x44, 0x88, 0x00, 0x33};
// A received message: the length (big-endian) and the data; what does not fit behind the length
// in one message is not there.
constexpr size_t kAccessorySerialRxMessageBytes = 512;
constexpr uint32_t kAccessorySerialMostRxBytes = kAccessorySerialRxMessageBytes - 2;
constexpr int kAccessorySerialRxPasses = 2;
constexpr DWORD kAccessorySerialPauseMs = 10;

constexpr uint16_t kAccessoryOledSwitchValue = 120;
constexpr uint8_t kAccessoryOledOn = 0xAF;
constexpr uint8_t kAccessoryOledOff = 0xAE;

using zv::image::kHersheyDuplex;
using zv::image::kHersheySimplex;
using zv::image::kHersheyTriplex;
using zv::image::OledBackground;
using zv::image::OledText;

constexpr zv::image::TextStyle accessory_oled_line(int32_t y, int32_t face, double scale) {
  return {.x = 0, .y = y, .face = face, .scale = scale};
}

// The one-line layout's title above the caller's line.
constexpr char kAccessoryOledTitle[] = "ZORABASE";

}  // namespace

int32_t ZORABASE::SetInterCamSerialParam(uint64_t handle, uint32_t speed_index) {
  int32_t ret = kAccessoryError;
  if (speed_index <= kAccessorySerialMostSpeedIndex) {
    uint8_t message[2] = {zv::kMessageSerialParam, static_cast<uint8_t>(speed_index)};
    iTXD_Ex(handle, message, sizeof message, kAccessorySerialParamEndpoint);  // the port answers nothing to check
    ret = 0;
  }
  Sleep(kAccessorySerialPauseMs);
  return ret;
}

int32_t ZORABASE::InterCamSerialTX(uint64_t handle, char* data, uint32_t length) {
  if (length > kAccessorySerialMostTxBytes || (data == nullptr && length > 0)) return kAccessoryError;
  iTXD_Ex(handle, reinterpret_cast<uint8_t*>(data), length, kAccessorySerialOutEndpoint);
  Sleep(kAccessorySerialPauseMs);
  std::array<uint8_t, sizeof kAccessorySerialTxTrailer> trailer;
  std::copy(std::begin(kAccessorySerialTxTrailer), std::end(kAccessorySerialTxTrailer), trailer.begin());
  iTXD_Ex(handle, trailer.data(), trailer.size(), kAccessorySerialOutEndpoint);
  Sleep(kAccessorySerialPauseMs);
  return 0;
}

// The camera's length field may claim up to 65535 bytes; only what one message holds behind it is
// taken, so the caller's buffer needs at most 511 bytes: 510 of data and a 0 after them.
int32_t ZORABASE::InterCamSerialRX(uint64_t handle, char* buffer) {
  if (buffer == nullptr) return kAccessoryError;
  uint32_t length = 0;
  for (int pass = 0; pass < kAccessorySerialRxPasses; ++pass) {
    std::array<uint8_t, kAccessorySerialRxMessageBytes> message{};
    // A failed read brought nothing: what the pipe left in the message is not a length.
    length = iRXD_Ex(handle, message.data(), message.size(), kAccessorySerialInEndpoint) == 0
                 ? static_cast<uint32_t>(message[0]) << 8 | message[1]
                 : 0;
    if (length > kAccessorySerialMostRxBytes) {
      OutputDebugPrintf(zv::kLogLevel, "ZORVEX|%s|InterCamSerialRX|length %u beyond the message, %u taken", log_tag(),
                        length, kAccessorySerialMostRxBytes);
      length = kAccessorySerialMostRxBytes;
    }
    if (length == 0) continue;
    std::memcpy(buffer, message.data() + 2, length);
    buffer[length] = '\0';
  }
  Sleep(kAccessorySerialPauseMs);
  return static_cast<int32_t>(length);
}

// This family's display takes no pictures over USB.
int32_t ZORABASE::Send2OledFast(uint64_t, uint8_t*) { return 0; }

int32_t ZORABASE::InterCamOledOnOff(uint64_t handle, uint8_t on) {
  uint8_t state = on == 1 ? kAccessoryOledOn : kAccessoryOledOff;
  return vendTXD_Ex(handle, zv::kRequestOledSwitch, kAccessoryOledSwitchValue, 0, &state, 1);
}

int32_t ZORABASE::SetInterCamOledBrightness(uint64_t, uint8_t) { return kAccessoryError; }

int32_t ZORABASE::SendFourLine2InterCamOled(uint64_t handle, char* line1, char* line2, char* line3, char* line4) {
  const OledText texts[] = {{line1, accessory_oled_line(15, kHersheySimplex, 0.4)},
                            {line2, accessory_oled_line(31, kHersheySimplex, 0.3)},
                            {line3, accessory_oled_line(47, kHersheySimplex, 0.4)},
                            {line4, accessory_oled_line(63, kHersheySimplex, 0.4)}};
  std::array<uint8_t, zv::image::kOledPictureBytes> picture;
  zv::image::draw_oled_picture(OledBackground::kBlack, texts, false, picture);
  return Send2OledFast(handle, picture.data());
}

// Drawn, but this layout never goes to the display.
int32_t ZORABASE::SendTwoLine2InterCamOled(uint64_t, char* line1, char* line2) {
  const OledText texts[] = {{line1, accessory_oled_line(31, kHersheyTriplex, 0.5)}, {line2, accessory_oled_line(63, kHersheyTriplex, 0.5)}};
  std::array<uint8_t, zv::image::kOledPictureBytes> picture;
  zv::image::draw_oled_picture(OledBackground::kBannerTwoLines, texts, true, picture);
  return kAccessoryError;
}

int32_t ZORABASE::SendOneLine2InterCamOled(uint64_t handle, char* line) {
  const OledText texts[] = {{kAccessoryOledTitle, accessory_oled_line(35, kHersheyDuplex, 0.4)}, {line, accessory_oled_line(60, kHersheyDuplex, 0.4)}};
  std::array<uint8_t, zv::image::kOledPictureBytes> picture;
  zv::image::draw_oled_picture(OledBackground::kBannerOneLine, texts, false, picture);
  return Send2OledFast(handle, picture.data());
}

int32_t ZORABASE::GetCameraStatus(uint64_t handle, uint8_t* status) {
  if (status == nullptr) return kAccessoryError;
  std::array<uint8_t, kAccessoryStatusBytes> block{};
  const int32_t ret = iRXD_Ex(handle, block.data(), block.size(), kAccessoryStatusEndpoint);
  std::copy(block.begin(), block.end(), status);
  Sleep(kAccessoryStatusPauseMs);
  return ret;
}

int32_t ZORABASE::SendOrder2CFW(uint64_t handle, char* order, uint32_t length) {
  if (aseries_profile().wheel == zv::ccd::AseriesWheel::kNumber)
    return zv::send_cfw_number_order(*this, handle, order, length, log_tag());
  return zv::send_cfw_character_order(*this, handle, order, length, zv::kCfwCharacterOrderAnyLength, kAccessoryTag);
}

int32_t ZORABASE::GetCFWStatus(uint64_t handle, char* status) {
  return zv::read_cfw_status_block(*this, handle, status, kAccessoryTag);
}

uint32_t ZORABASE::GetCFWSlotsNum(uint64_t) { return aseries_profile().cfw_slots; }

int32_t ZORABASE::IsCFWPlugged(uint64_t) { return 0; }

// The shutter moves with the next exposure: its bit travels in the register packet, which an
// exposure on another thread copies under the settings lock.
int32_t ZORABASE::ControlShutter(uint64_t, uint8_t status) {
  {
    std::lock_guard lock(settings_lock());
    ccdreg.ShutterMode = status == 1 ? 1 : 0;
  }
  Sleep(kAccessoryShutterPauseMs);
  return 0;
}

int32_t ZORABASE::GetShutterStatus(uint64_t handle) {
  std::array<uint8_t, kAccessoryStatusBytes> block{};
  const int32_t ret = iRXD_Ex(handle, block.data(), block.size(), kAccessoryStatusEndpoint);
  Sleep(kAccessoryShutterPauseMs);
  return ret == 0 ? block[kAccessoryShutterByte] : ret;
}

// camhumidity is what the host cooler's read phase last took from the status block (0 before it,
// and always on the models whose firmware regulates).
int32_t ZORABASE::GetHumidity(uint64_t handle, double* humidity) {
  if (humidity == nullptr) return kAccessoryError;
  *humidity = GetChipHumidity(handle);
  return 0;
}

// Taken between two cooler steps: a step on another thread writes it.
double ZORABASE::GetChipHumidity(uint64_t) {
  std::lock_guard turn(cooler_turn_);
  return camhumidity / 1000.0;
}

int32_t ZORABASE::SetTrigerFunction(uint64_t handle, uint8_t on) {
  uint8_t message[2] = {zv::kMessageTrigger, static_cast<uint8_t>(on != 0 ? 1 : 0)};
  return iTXD_Ex(handle, message, sizeof message, intoutep);
}
