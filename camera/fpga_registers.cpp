/*
 * Turns camera quantities into single-register writes and DDR level answers into counts. Each
 * setter ends in WriteFPGAReg, either directly or through write_bytes, which spreads a value over
 * a list of registers. Each level read goes through read_level, which zeroes the bytes on failure,
 * and then through one of the pure decoders. The object keeps no record of the values written, and
 * the void setters drop the transfer result.
 */
#include "camera/fpga_registers.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cstdint>

#include "platform/log_level.h"
#include "platform/win32/win32.h"
#include "zorvex.h"
#include "transport/requests.h"

namespace zv {

// The bytes promote to int and reach at most 0xFFFFFF, so the level is never negative: 01 02 03
// gives 66051.
int32_t decode_ddr_level24(std::span<const uint8_t, 3> b) { return (b[0] << 16) | (b[1] << 8) | b[2]; }

int32_t decode_ddr_level32(std::span<const uint8_t, 4> b) {
  // Each byte is made unsigned before its shift, since a last byte of 0x80 or more would not fit a
  // signed int shifted by 24. Such a level comes out negative.
  return static_cast<int32_t>(static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
                              static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24);
}

int32_t decode_ddr_level32_units(std::span<const uint8_t, 4> b) {
  // The top five bits of the raw value are not part of the count.
  const uint32_t raw = static_cast<uint32_t>(decode_ddr_level32(b));
  // The left shift pushes out bits 27 to 31, the right shift then drops the low six: 0x08000040
  // becomes 1. It has to be done unsigned so that zeros, not a sign bit, fill the top.
  return static_cast<int32_t>((raw << 5) >> 11);
}

int32_t decode_ddr_level24_le_bytes(std::span<const uint8_t, 3> b) {
  constexpr int64_t kUnitBytes = 512;
  const int64_t units = b[0] | (b[1] << 8) | (b[2] << 16);
  // The product needs 64 bits: 00 00 40 is 4194304 units, or 2^31 bytes, one more than INT32_MAX,
  // and is the first level to be capped.
  return static_cast<int32_t>(std::min<int64_t>(units * kUnitBytes, INT32_MAX));
}

int32_t FpgaRegisters::WriteFPGAReg(uint64_t handle, uint16_t reg, uint16_t value) {
  // The firmware takes the value from wValue; the data byte carries its low byte.
  uint8_t data = static_cast<uint8_t>(value);
  return camera_.vendTXD_Ex(handle, kRequestFpgaRegister, value, reg, &data, 1);
}

template <size_t N>
void FpgaRegisters::write_bytes(uint64_t handle, const std::array<uint16_t, N>& regs, uint32_t value) {
  // The first register gets the most significant byte: with three registers the shifts are 16, 8
  // and 0. Bits above 8 * N are dropped, and N must not exceed 4, because a wider shift of a
  // 32-bit value is undefined.
  for (size_t i = 0; i < N; ++i) WriteFPGAReg(handle, regs[i], (value >> (8 * (N - 1 - i))) & 0xFF);
}

int32_t FpgaRegisters::ResetFPGA(uint64_t handle) {
  WriteFPGAReg(handle, FPGA_RESET, 1);
  Sleep(1);
  return WriteFPGAReg(handle, FPGA_RESET, 0);
}

int32_t FpgaRegisters::StopFPGACapture(uint64_t handle) { return WriteFPGAReg(handle, FPGA_CAPTURE, 0); }
int32_t FpgaRegisters::StartFPGACapture(uint64_t handle) { return WriteFPGAReg(handle, FPGA_CAPTURE, 1); }
void FpgaRegisters::EnableFPGASingleMode(uint64_t handle) { WriteFPGAReg(handle, FPGA_SINGLE_MODE, 1); }
void FpgaRegisters::DisableFPGASingleMode(uint64_t handle) { WriteFPGAReg(handle, FPGA_SINGLE_MODE, 0); }
void FpgaRegisters::EnableFPGADDR(uint64_t handle) { WriteFPGAReg(handle, FPGA_DDR, 1); }
void FpgaRegisters::DisableFPGADDR(uint64_t handle) { WriteFPGAReg(handle, FPGA_DDR, 0); }
void FpgaRegisters::ClearFPGAReg34(uint64_t handle) { WriteFPGAReg(handle, FPGA_REG34, 0); }
void FpgaRegisters::WriteFPGABits(uint64_t handle, int32_t bits) { WriteFPGAReg(handle, FPGA_BITS16, bits != 8 ? 1 : 0); }
void FpgaRegisters::WriteFPGALongExposure(uint64_t handle, uint8_t value) { WriteFPGAReg(handle, FPGA_LONG_EXPOSURE, value); }
void FpgaRegisters::WriteFPGAReg55(uint64_t handle, uint8_t value) { WriteFPGAReg(handle, FPGA_REG55, value); }
void FpgaRegisters::WriteFPGAReg40(uint64_t handle, uint8_t value) { WriteFPGAReg(handle, FPGA_REG40, value); }
void FpgaRegisters::WriteFPGAAMPV(uint64_t handle, uint8_t value) { WriteFPGAReg(handle, FPGA_AMPV, value); }
void FpgaRegisters::WriteFPGAFrames(uint64_t handle, uint16_t frames) { write_bytes(handle, FPGA_FRAMES, frames); }

void FpgaRegisters::WriteFPGADDRFrameSize(uint64_t handle, uint32_t units) {
  // Every caller's frame size fits 16 bits; a larger one would lose its top byte here.
  assert(units <= 0xFFFF);
  // The mask still holds where NDEBUG removes the assert: 0x12345 is then sent as 0x2345.
  write_bytes(handle, FPGA_DDR_FRAME_SIZE, units & 0xFFFF);
}

void FpgaRegisters::WriteFPGADigitalGain(uint64_t handle, uint8_t gain) {
  // Gain 5 makes 0x05010101. The cast comes first because a gain of 0x80 or more would overflow a
  // signed int when shifted by 24.
  write_bytes(handle, FPGA_DIGITAL_GAIN, static_cast<uint32_t>(gain) << 24 | 0x010101);
}

void FpgaRegisters::WriteFPGAReg41(uint64_t handle, uint32_t value) { write_bytes(handle, FPGA_REG41, value); }
void FpgaRegisters::WriteFPGAWindow(uint64_t handle, uint16_t width_units, uint16_t lines) {
  // The line count takes the first pair although it is the last parameter; 1080 lines go out as
  // 0x04, 0x38.
  write_bytes(handle, std::array<uint16_t, 2>{FPGA_WINDOW[0], FPGA_WINDOW[1]}, lines);
  write_bytes(handle, std::array<uint16_t, 2>{FPGA_WINDOW[2], FPGA_WINDOW[3]}, width_units);
}
void FpgaRegisters::WriteFPGAReg50(uint64_t handle, uint16_t value) { write_bytes(handle, FPGA_REG50, value); }
void FpgaRegisters::WriteFPGAReg52(uint64_t handle, uint16_t value) { write_bytes(handle, FPGA_REG52, value); }
void FpgaRegisters::WriteFPGASleepFrames(uint64_t handle, uint16_t frames) {
  write_bytes(handle, FPGA_SLEEP_FRAMES, frames);
}
void FpgaRegisters::ResetCMOS(uint64_t handle) {
  WriteFPGAReg(handle, FPGA_SENSOR_RESET, 0);
  Sleep(1);
  // The register is left at 1, the opposite of ResetFPGA, which ends on 0.
  WriteFPGAReg(handle, FPGA_SENSOR_RESET, 1);
}
void FpgaRegisters::WriteFPGAReg41Low(uint64_t handle, uint16_t value) {
  // A list of two makes the shifts 8 and 0, so the whole 16-bit value lands in these registers.
  write_bytes(handle, std::array<uint16_t, 2>{FPGA_REG41[2], FPGA_REG41[3]}, value);
}
void FpgaRegisters::WriteFPGAVMAX(uint64_t handle, uint32_t lines) { write_bytes(handle, FPGA_VMAX, lines); }
void FpgaRegisters::WriteFPGAHMAX(uint64_t handle, uint32_t clocks) { write_bytes(handle, FPGA_HMAX, clocks); }
void FpgaRegisters::WriteFPGAAMPVStart(uint64_t handle, uint32_t line) { write_bytes(handle, FPGA_AMPV_START, line); }
void FpgaRegisters::WriteFPGAAMPVEnd(uint64_t handle, uint32_t line) { write_bytes(handle, FPGA_AMPV_END, line); }

bool FpgaRegisters::read_level(uint64_t handle, std::span<uint8_t> bytes) {
  // The span's size sets the request length, so the caller's array picks the three- or four-byte
  // answer.
  if (camera_.vendRXD_Ex(handle, kRequestDdrLevel, 0, kDdrLevelIndex, bytes.data(), static_cast<uint16_t>(bytes.size())) == 0)
    return true;
  // Clears whatever a failed transfer left in the bytes, so callers that ignore the result decode
  // a level of 0.
  std::fill(bytes.begin(), bytes.end(), 0);
  OutputDebugPrintf(kLogLevel, "ZORVEX|%s|ReadDDRNum|the level read failed, 0 reported", tag_);
  return false;
}

int32_t FpgaRegisters::ReadDDRNum(uint64_t handle) {
  std::array<uint8_t, 3> bytes{};
  read_level(handle, bytes);
  return decode_ddr_level24(bytes);
}

int32_t FpgaRegisters::ReadDDRNum32(uint64_t handle) {
  std::array<uint8_t, 4> bytes{};
  read_level(handle, bytes);
  return decode_ddr_level32(bytes);
}

int32_t FpgaRegisters::ReadDDRNum32Units(uint64_t handle) {
  std::array<uint8_t, 4> bytes{};
  read_level(handle, bytes);
  return decode_ddr_level32_units(bytes);
}

std::optional<int32_t> FpgaRegisters::read_ddr_level_checked(uint64_t handle) {
  std::array<uint8_t, 3> bytes{};
  if (!read_level(handle, bytes)) return std::nullopt;
  return decode_ddr_level24(bytes);
}

int32_t FpgaRegisters::read_ddr_level(uint64_t handle, DdrLevelFormat format) {
  switch (format) {
    case DdrLevelFormat::Units32:
      return ReadDDRNum32Units(handle);
    case DdrLevelFormat::Raw32:
      return ReadDDRNum32(handle);
    case DdrLevelFormat::Le24: {
      std::array<uint8_t, 3> bytes{};
      read_level(handle, bytes);
      return decode_ddr_level24_le_bytes(bytes);
    }
    // Leaves the switch for the three-byte read below, which also serves a value outside the
    // enumerators.
    case DdrLevelFormat::Bytes3:
      break;
  }
  return ReadDDRNum(handle);
}

}  // namespace zv
