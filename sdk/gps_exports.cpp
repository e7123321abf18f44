// The GPS time-stamping unit: small request blocks, numbers most significant byte first, sent
// as raw vendor requests (so the handle is looked up and refused there).
#include <array>
#include <cstdint>

#include "transport/requests.h"
#include "transport/zorcam.h"
#include "zorvex.h"

namespace {

using zv::kRequestLedCal;
using zv::kRequestLedCalMode;
using zv::kRequestMasterSlave;
using zv::kRequestSlaveParams;
using zv::kRequestSlaveTiming;
using zv::kRequestVcoxFreq;
constexpr uint8_t kSlaveTimingConstant = 0x64;

// The low `bytes` bytes of v at out, most significant first.
void put_be(uint8_t* out, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out[i] = static_cast<uint8_t>(v >> (8 * (bytes - 1 - i)));
}

template <size_t N>
uint16_t send(uint64_t handle, uint8_t request, uint16_t value, std::array<uint8_t, N>& block) {
  return ZORVEXVendRequestWrite(handle, request, value, 0, N, block.data());
}

// The LED calibration mode with one zero data byte.
uint16_t send_led_mode(uint64_t handle, uint8_t mode) {
  std::array<uint8_t, 1> block{};
  return send(handle, kRequestLedCalMode, mode, block);
}

// Position A and B take the calibration modes 2 and 1 for flag 0 and 1, crosswise.
void send_position(uint64_t handle, uint8_t flag, uint32_t pos, uint8_t width, uint8_t mode_of_flag0,
                   uint8_t mode_of_flag1) {
  if (flag > 1) return;
  send_led_mode(handle, flag == 0 ? mode_of_flag0 : mode_of_flag1);
  SetZORVEXGPSLedCal(handle, pos, width);
}

}  // namespace

uint16_t SetZORVEXGPSVCOXFreq(uint64_t handle, uint16_t freq) {
  const uint16_t twelve_bits = freq & 0x0FFF;
  std::array<uint8_t, 2> block{ZORCAM::getMSB(twelve_bits), ZORCAM::getLSB(twelve_bits)};
  return send(handle, kRequestVcoxFreq, 0, block);
}

uint16_t SetZORVEXGPSLedCalMode(uint64_t handle, uint8_t mode) { return send_led_mode(handle, mode); }

uint16_t SetZORVEXGPSLedCal(uint64_t handle, uint32_t pos, uint8_t width) {
  std::array<uint8_t, 8> block{};
  put_be(&block[4], pos, 4);
  return send(handle, kRequestLedCal, width, block);
}

void SetZORVEXGPSPOSA(uint64_t handle, uint8_t flag, uint32_t pos, uint8_t width) {
  send_position(handle, flag, pos, width, 2, 1);
}

void SetZORVEXGPSPOSB(uint64_t handle, uint8_t flag, uint32_t pos, uint8_t width) {
  send_position(handle, flag, pos, width, 1, 2);
}

uint16_t SetZORVEXGPSMasterSlave(uint64_t handle, uint8_t i) {
  std::array<uint8_t, 1> block{};
  return send(handle, kRequestMasterSlave, i, block);
}

uint16_t SetZORVEXGPSSlaveModeParameter(uint64_t handle, uint32_t a, uint32_t b, uint32_t c, uint32_t d,
                                        uint32_t e) {
  std::array<uint8_t, 13> params{};
  put_be(&params[0], a, 4);
  put_be(&params[4], b, 3);
  put_be(&params[7], c, 3);
  put_be(&params[10], d, 3);
  send(handle, kRequestSlaveParams, 0, params);  // the firmware takes the second block either way
  std::array<uint8_t, 8> timing{};
  timing[3] = kSlaveTimingConstant;
  put_be(&timing[4], e, 4);
  return send(handle, kRequestSlaveTiming, 0, timing);
}
