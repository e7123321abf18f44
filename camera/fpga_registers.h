// The FPGA register operations of the USB3 cameras: one register, or one quantity split over
// several single-register writes, by vendor request 0xB9 (value in wValue, register in wIndex);
// and the DDR fill-level reads by request 0xBC. They go through the camera's own ZORCAM
// transfers, so each request holds iolock; a quantity of several registers does not.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "transport/zorcam.h"

namespace zv {

// How the camera states its DDR fill level: three bytes big-endian in units, or four bytes
// little-endian raw of which bits 6..26 are the count.
// Bytes3: 3 bytes most significant first; Units32: 4 bytes LE whose bits 6..26 count the units;
// Raw32: 4 bytes LE as read; Le24: 3 bytes least significant first counting 512-byte units,
// answered as bytes (saturated: a garbage level never wraps).
enum class DdrLevelFormat : int32_t { Bytes3 = 0, Units32 = 1, Raw32 = 2, Le24 = 3 };

// Pure decoding of the 0xBC answers.
int32_t decode_ddr_level24(std::span<const uint8_t, 3> bytes);
int32_t decode_ddr_level32(std::span<const uint8_t, 4> bytes);
int32_t decode_ddr_level32_units(std::span<const uint8_t, 4> bytes);
int32_t decode_ddr_level24_le_bytes(std::span<const uint8_t, 3> bytes);

class FpgaRegisters {
 public:
  // tag: the class field of the log lines; outlives the object. The USB3 bases log as "KITEBASE".
  explicit FpgaRegisters(ZORCAM& camera, const char* tag = "KITEBASE") : camera_(camera), tag_(tag) {}

  // The request's result: 0, or ZORVEX_ERROR when the device is not open or the transfer failed.
  int32_t WriteFPGAReg(uint64_t handle, uint16_t reg, uint16_t value);
  // 1 = 1, then 0 at least a millisecond later; the second write's result.
  int32_t ResetFPGA(uint64_t handle);
  int32_t StopFPGACapture(uint64_t handle);
  int32_t StartFPGACapture(uint64_t handle);
  void EnableFPGASingleMode(uint64_t handle);
  void DisableFPGASingleMode(uint64_t handle);
  void EnableFPGADDR(uint64_t handle);
  void DisableFPGADDR(uint64_t handle);
  void ClearFPGAReg34(uint64_t handle);
  void WriteFPGABits(uint64_t handle, int32_t bits);  // 16-bit samples for anything but 8
  void WriteFPGALongExposure(uint64_t handle, uint8_t value);
  void WriteFPGAReg55(uint64_t handle, uint8_t value);
  void WriteFPGAReg40(uint64_t handle, uint8_t value);
  void WriteFPGAAMPV(uint64_t handle, uint8_t value);
  void WriteFPGAFrames(uint64_t handle, uint16_t frames);
  // The register is 24 bits wide but the firmware takes 16 here; the top byte is sent as 0.
  void WriteFPGADDRFrameSize(uint64_t handle, uint32_t units);
  void WriteFPGADigitalGain(uint64_t handle, uint8_t gain);  // the colour gains to 1
  void WriteFPGAReg41(uint64_t handle, uint32_t value);
  // The FPGA-sequenced sensors. The window: the lines read (45/46), then the readout width in
  // units of 8 pixels (47/48).
  void WriteFPGAWindow(uint64_t handle, uint16_t width_units, uint16_t lines);
  void WriteFPGAReg50(uint64_t handle, uint16_t value);
  void WriteFPGAReg52(uint64_t handle, uint16_t value);
  void WriteFPGASleepFrames(uint64_t handle, uint16_t frames);
  // The sensor's reset line low for a millisecond.
  void ResetCMOS(uint64_t handle);
  // The low 16 bits of REG41 alone (registers 43 and 44): the DDR-buffering cameras' frame logic
  // restarts without touching 41 and 42.
  void WriteFPGAReg41Low(uint64_t handle, uint16_t value);
  void WriteFPGAVMAX(uint64_t handle, uint32_t lines);
  void WriteFPGAHMAX(uint64_t handle, uint32_t clocks);
  void WriteFPGAAMPVStart(uint64_t handle, uint32_t line);
  void WriteFPGAAMPVEnd(uint64_t handle, uint32_t line);

  // Fill levels. A read that fails reports 0: callers loop on the level, and an undefined one
  // would keep them waiting on garbage.
  int32_t ReadDDRNum(uint64_t handle);
  int32_t ReadDDRNum32(uint64_t handle);
  int32_t ReadDDRNum32Units(uint64_t handle);
  int32_t read_ddr_level(uint64_t handle, DdrLevelFormat format);
  // The 3-byte level, or nothing when the read failed: a poll that must tell a failed read from
  // an empty DDR.
  std::optional<int32_t> read_ddr_level_checked(uint64_t handle);

 private:
  template <size_t N>
  void write_bytes(uint64_t handle, const std::array<uint16_t, N>& regs, uint32_t value);
  bool read_level(uint64_t handle, std::span<uint8_t> bytes);

  ZORCAM& camera_;
  const char* tag_;
};

}  // namespace zv
