// The DDR-level poll of the sequenced bases: while single exposures come, a thread in one of the
// camera's thread slots reads the DDR fill level every period, keeps it in ddrbuffercap (what
// CONTROL_DDRBUFFERCAP reports) and counts equal non-zero readings in the port's ddrStallCount.
// It ends on flagquit, on a stop request of the slot (cancel, close, release and removal quiesce
// the slots) within one period, on a failed read where the base's row says so, and on a failed
// read of a device that is gone (unplugged).
#pragma once

#include <cstddef>
#include <cstdint>

#include "camera/fpga_registers.h"

class ZORBASE;

namespace zv {

struct DdrLevelPoll {
  uint32_t period_ms = 300;
  bool end_on_read_error = false;
  const char* tag = "";  // the base's name in the poll's log lines
};

// Starts the poll in `slot` of the camera's threads unless a body runs there already; true when
// one runs afterwards. `fpga` is the camera's own, which lives as long as its thread slots run.
bool start_ddr_level_poll(ZORBASE& camera, FpgaRegisters& fpga, uint64_t handle, size_t slot, const DdrLevelPoll& row);

}  // namespace zv
