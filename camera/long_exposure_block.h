// The long-exposure block of the stream sensors' FPGA (request 0xF0, eight bytes): the frame
// length in lines less 1024, then a parameter word (4096 on every camera so far). The firmware
// takes each 32-bit word as bits 15..8, 7..0, 31..24, 23..16.
#pragma once

#include <array>
#include <cstdint>

#include "transport/zorcam.h"

namespace zv {

using LongExposureBlock = std::array<uint8_t, 8>;

constexpr uint32_t kLongExposureParam = 4096;
constexpr uint32_t kLongExposureLineBias = 1024;

constexpr void put_long_exposure_word(uint8_t* out, uint32_t word) {
  out[0] = static_cast<uint8_t>(word >> 8);
  out[1] = static_cast<uint8_t>(word);
  out[2] = static_cast<uint8_t>(word >> 24);
  out[3] = static_cast<uint8_t>(word >> 16);
}

// A frame below 1024 lines wraps the first word, as the firmware's unsigned arithmetic does.
constexpr LongExposureBlock encode_long_exposure_block(uint32_t vmax, uint32_t param = kLongExposureParam) {
  LongExposureBlock block{};
  put_long_exposure_word(block.data(), vmax - kLongExposureLineBias);
  put_long_exposure_word(block.data() + 4, param);
  return block;
}

// wIndex and wValue are the firmware's business (0, or a sensor register address or a bank
// number on some).
int32_t send_long_exposure_block(ZORCAM& camera, uint64_t handle, const LongExposureBlock& block, uint16_t index = 0,
                                 uint16_t value = 0);

}  // namespace zv
