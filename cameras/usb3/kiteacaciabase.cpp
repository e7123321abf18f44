/*
 * Keeps the readout clock of an FPGA-sequenced sensor in step with its transfer depth and exposure
 * mode. The depth picks a clock code and a period; the code goes to the FPGA and the period into
 * pllratio, so the two must change together. The depth and DDR setters send the exposure after the
 * clock, while a single exposure forces the 16-bit clock and leaves the rest to the base class.
 * Setters hold the settings lock while calling methods that take it again, so the lock has to be
 * re-entrant.
 */
#include "cameras/usb3/kiteacaciabase.h"

#include "camera/ddr_reader.h"
#include "cameras/usb3/sequenced_profiles.h"
#include "cameras/usb3/sequenced_tables.h"
#include "platform/log_level.h"
#include "transport/requests.h"
#include "transport/stream_port.h"

namespace {

namespace sq = zv::sequenced;
using zv::kLogLevel;

constexpr uint8_t kPll16 = 3, kPll8 = 2;
constexpr double kClock8Us = 0.04;
constexpr uint32_t kResetVmax = 3474;

}  // namespace

KITEACACIABASE::KITEACACIABASE(const zv::ModelProfile& model)
    : SequencedBase(model, sq::kAcacia, {.ddr = zv::kDdrKiteAcaciaBase, .stop_capture_after = false}) {
  ccdchipw = 23.6928;
  ccdchiph = 15.7728;
  bayerpattern = 4;
}

void KITEACACIABASE::ResetParameters() {
  camoffset = 45.0;
  camgain = streammode == 1 ? 10.0 : 2000.0;
  camred2green = camgreen = camblue2green = 1.0;
  camampv = 1.0;
  ddrvalue = 1;
  live_session().end_live();
  frame_drop.skipframes = 1;
  pllratio = seq().pllratio;
  hmax_ref = hmax = seq().geometry.hmax_ref;
  vmax_ref = vmax = kResetVmax;
  shr = 1;
  old = {};
  sleepframes = 1;
}

KITEACACIABASE::Clock KITEACACIABASE::clock_for_depth() const {
  return cambits != 8 ? Clock{kPll16, seq().pllratio} : Clock{kPll8, kClock8Us};
}

void KITEACACIABASE::WriteFPGAPLL(uint64_t handle) {
  const Clock clock = clock_for_depth();
  fpga.WriteFPGAReg(handle, zv::FPGA_PLL, clock.code);
  pllratio = clock.period_us;
}

int32_t KITEACACIABASE::SetChipBitsMode(uint64_t handle, uint32_t bits) {
  std::lock_guard lock(settings_lock());
  // Anything but 8 counts as deep: a request for 12 stores 16 in cambits and 12 in chipoutputbits.
  const bool deep = bits != 8;
  if (keeps_live_depth(deep ? 16 : 8, deep ? 12 : 8)) return 0;
  cambits = deep ? 16 : 8;
  chipoutputbits = deep ? 12 : 8;
  outputdatabits = deep ? 12.0 : 8.0;
  OutputDebugPrintf(kLogLevel, deep ? "ZORVEX|%s|16bits mode" : "ZORVEX|%s|8bits mode", log_tag());
  fpga.WriteFPGABits(handle, static_cast<int32_t>(cambits));
  // clock_for_depth reads cambits, so the new depth must be stored before this call.
  WriteFPGAPLL(handle);
  return SetChipExposeTime(handle, camtime);
}

// A flag nothing else reads: the DDR is switched on at start-up.
int32_t KITEACACIABASE::SetDDR(uint64_t handle, double value) {
  std::lock_guard lock(settings_lock());
  OutputDebugPrintf(kLogLevel, "ZORVEX|%s|SetDDR|%f", log_tag(), value);
  ddrvalue = value == 0.0 ? 0 : 1;
  WriteFPGAPLL(handle);
  return SetChipExposeTime(handle, camtime);
}

// Single frames always run at the 16-bit clock, whatever the depth.
int32_t KITEACACIABASE::BeginSingleExposure(uint64_t handle) {
  {
    std::lock_guard lock(settings_lock());
    // At 8 bits this replaces code 2 with 3, which stays until WriteFPGAPLL runs again.
    fpga.WriteFPGAReg(handle, zv::FPGA_PLL, kPll16);
    pllratio = seq().pllratio;
  }
  return SequencedBase::BeginSingleExposure(handle);
}

int32_t KITEACACIABASE::BeginLiveExposure(uint64_t handle) {
  std::lock_guard lock(settings_lock());
  live_session().arm();
  OutputDebugPrintf(kLogLevel, "ZORVEX|%s|BeginLiveExposure", log_tag());
  // After a single exposure the stream's clock and timing go out again, and the capture restarts.
  if (leave_single_mode(handle)) {
    WriteFPGAPLL(handle);
    SetChipExposeTime_Internal(handle, camtime);
  }
  UpdateParameters(handle);
  if (zv::StreamPort* port = stream_port()) port->discard_frames(zv::StreamPort::StreamAfter::FrameStart);
  return streammode == 1 && islive == 0 ? -1 : 0;
}

void KITEACACIABASE::InitCMOSRegs(uint64_t handle) {
  const std::span<const uint8_t, 256> block = sq::acacia_block();
  // The index must be wider than a byte: a uint8_t would wrap from 255 to 0 and the loop over 256
  // registers would never end.
  for (uint16_t reg = 0; reg < block.size(); ++reg) WriteCMOSReg(handle, reg, block[reg]);
  // Sent after the block, so a register named in both ends up with the pair's value.
  for (const sq::RegisterByte& w : sq::acacia_pairs()) WriteCMOSReg(handle, w.reg, w.value);
}

void KITEACACIABASE::InitFPGAAndCMOS(uint64_t handle) {
  const Clock clock = clock_for_depth();
  start_fpga(handle, clock.code, clock.period_us);
  InitCMOSRegs(handle);
  finish_start(handle, 2);
}
