// The FPGA half of the dirty-field update that the DDR sensor bases (DOGWOOD, YARROW) share: the
// frame and line lengths, the DDR frame size, register 41 and the amplifier window, each sent
// only when it differs from the value last sent, in this order.
#pragma once

#include <cstdint>

#include "camera/shadowed_value.h"

class KITEBASE;

namespace zv {

struct FpgaTimingFields {
  Shadowed<uint32_t>& vmax;
  Shadowed<uint32_t>& hmax;
  Shadowed<uint32_t>& ddrframesize;
  Shadowed<uint32_t>& fpgareg41;
  Shadowed<uint32_t>& ampvstart;
  Shadowed<uint32_t>& ampvend;
  Shadowed<uint8_t>& ampvon;
};

struct FpgaTimingOptions {
  // When a new VMAX or HMAX is written with the capture stopped around it: always, or only when
  // it shortens the frame (the frames after a shorter one are then dropped as changed).
  enum class CaptureStop : uint8_t { AroundShorter, AroundEvery } capture_stop = CaptureStop::AroundShorter;
  // The DDR frame size as all 24 bits of the value, or this fixed 16-bit size whatever the value
  // (0: the value's 24 bits).
  uint32_t fixed_ddr_frame_size = 0;
};

void write_fpga_timing(KITEBASE& camera, const char* tag, uint64_t handle, const FpgaTimingFields& fields,
                       const FpgaTimingOptions& options);

}  // namespace zv
