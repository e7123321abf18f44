// The wait for the camera's DDR memory to fill: poll the fill level until it reaches a target and,
// when asked, until two readings in a row agree (the FPGA has stopped writing). Every wait has a
// bound (its own, or the read bound of the frame read it serves, whichever ends first) and ends on
// a cancel (flagquit) or a closed or unplugged device too, so no caller hangs on a camera that
// never fills its memory.
#pragma once

#include <cstdint>

#include "camera/fpga_registers.h"

class ZORBASE;

namespace zv {

struct DdrWait {
  int32_t target = 1;        // the level (in DDR units) waited for
  uint32_t period_ms = 200;  // between readings (library time)
  uint32_t bound_ms = 0;     // the whole wait gives up after this long (library time)
  bool settle = true;        // then wait for two equal readings
  DdrLevelFormat format = DdrLevelFormat::Bytes3;
  // Each reading is logged as "ZORVEX|<tag>|<function>|<text> <level>"; a null text logs nothing.
  const char* function = "DDR";
  const char* fill_text = nullptr;
  const char* settle_text = nullptr;
};

enum class DdrWaitResult { Reached, Quit, Gone, TimedOut };

// Polls through `fpga`; a failed level read counts as no data (level 0). Every reading is kept in
// the camera's ddrbuffercap, the last one also in `last_level`. The end of a wait that did not
// reach its level is logged.
DdrWaitResult wait_for_ddr_level(ZORBASE& camera, uint64_t handle, FpgaRegisters& fpga, const DdrWait& wait,
                                 int32_t* last_level = nullptr);

// An exposure in microseconds plus a margin, as a bound in library milliseconds (32 bits, like
// every tick count); a negative or NaN exposure counts as 0.
uint32_t ddr_wait_bound_ms(double exposure_us, uint32_t margin_ms);

}  // namespace zv
