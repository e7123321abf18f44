/*
 * Runs an FPGA-sequenced sensor whose single exposures begin by stopping, resetting and restarting
 * the capture. Stream mode, depth and the DDR flag choose the clock in SetPll, and the setters
 * program the exposure again after it. One-shot flags tie the calls together: a successful
 * InitChipRegs raises bits16pending, the next BeginSingleExposure consumes it and forces a 16-bit
 * transfer, and GetSingleFrame puts 8 bits back if that was the output depth. The window is
 * programmed in two halves, with the capture stopped between them.
 */
#include "cameras/usb3/kitebaobabbase.h"

#include <algorithm>
#include <cmath>

#include "camera/ddr_reader.h"
#include "cameras/usb3/sequenced_profiles.h"
#include "cameras/usb3/sequenced_tables.h"
#include "platform/log_level.h"
#include "platform/win32/win32.h"
#include "transport/kit_device_reset.h"
#include "transport/requests.h"

namespace {

namespace sq = zv::sequenced;
using zv::kLogLevel;

constexpr uint8_t kBaobabPllStream16 = 3, kBaobabPllOther = 2;
constexpr double kBaobabClockStream16Us = 1.0 / 33.33, kBaobabClockOtherUs = 0.02;
constexpr uint16_t kBaobabStartWindowLines = 3400;
// Lines read before the image: the skipped lines, and the optical-black lines after them.
constexpr uint32_t kBaobabSkipLines = 12, kBaobabTopMargin = 58;
constexpr uint32_t kBaobabExtraLines = 50;  // read after the window in single mode
// A single window of fewer lines than this reads kBaobabRaisedLines.
constexpr uint32_t kBaobabFewestLines = 200, kBaobabRaisedLines = 300;
constexpr uint32_t kBaobabStreamVmaxPad = 50, kBaobabSingleVmaxPad = 100;
// The flush exposures after a window change, programmed one after the other.
constexpr double kBaobabFlushFirstUs = 100000.0, kBaobabFlushSecondUs = 500000.0;
constexpr uint32_t kBaobabRestartMs = 10;
// The re-arm: a 1 us exposure, at most five capture pulses.
constexpr int kBaobabRearmPulses = 5;
constexpr uint32_t kBaobabRearmCaptureMs = 100, kBaobabRearmPauseMs = 50;

constexpr KITEBASE::SingleRead baobab_read(void (*rearm)(ZORBASE&, uint64_t)) {
  KITEBASE::SingleRead read{.ddr = zv::kDdrKiteBaobabBase, .mark_reading = true, .stop_capture_after = false};
  read.ddr.rearm = rearm;
  return read;
}

}  // namespace

// rearm_after_empty_read is private, so its address is taken here, inside the class, and handed to
// baobab_read, which stands outside it.
KITEBAOBABBASE::KITEBAOBABBASE(const zv::ModelProfile& model)
    : SequencedBase(model, sq::kBaobab, baobab_read(&KITEBAOBABBASE::rearm_after_empty_read)) {
  ccdimagew = camx = KITEBAOBABBASE_MAX_WIDTH;
  ccdimageh = camy = 3358;
  onlyStartX = 4;
  onlyStartY = 58;
  onlySizeX = 4952;
  onlySizeY = 3288;
  // Chip size over image size gives 0.0048 both ways (24.2688 / 5056 and 16.1184 / 3358), so these
  // values have to change together.
  ccdchipw = 24.2688;
  ccdchiph = 16.1184;
  camoffset = 0.0;
  cambits = 16;
  bayerpattern = 4;
}

void KITEBAOBABBASE::ResetParameters() {
  OutputDebugPrintf(kLogLevel, "ZORVEX|%s|ResetParameters", log_tag());
  reset_sequencer(kBaobabClockOtherUs);
  camred2green = camgreen = camblue2green = 7.0;
  camgain = streammode == 1 ? 30.0 : 1.0;
}

// The device is reset first (its handle stays valid); the first single exposure then runs at 16 bits.
int32_t KITEBAOBABBASE::InitChipRegs(uint64_t handle) {
  if (!zv::reset_kit_device(*this, handle))
    OutputDebugPrintf(kLogLevel, "ZORVEX|%s|InitChipRegs|no device reset on this driver", log_tag());
  const int32_t ret = SequencedBase::InitChipRegs(handle);
  // Raised only after a start that succeeded; a failed one leaves the flag as it was.
  if (ret == 0) bits16pending = 1;
  return ret;
}

void KITEBAOBABBASE::InitFPGAAndCMOS(uint64_t handle) {
  start_fpga(handle, kBaobabPllOther, kBaobabClockOtherUs);
  fpga.WriteFPGAWindow(handle, static_cast<uint16_t>(seq().geometry.window_units), kBaobabStartWindowLines);
  // start_fpga was given code 2, but this call goes on to SetPll, which can change it to 3 in
  // stream mode.
  SetChipBitsMode(handle, 16);
  send_bursts(handle, sq::baobab_bursts());
  SetChipOffset(handle, camoffset);
  WriteFPGADigitalGain(handle);
  // The colour gains go out unscaled here; the white-balance step of the start-up scales red.
  WriteCMOSAnalogGainRed(handle, camred2green);
  WriteCMOSAnalogGainGreen(handle, camgreen);
  WriteCMOSAnalogGainBlue(handle, camblue2green);
  WriteCMOSReg(handle, 0, 4);
  WriteCMOSReg(handle, 0, 0);
  WriteCMOSReg(handle, 1, 2);
  fpga.DisableFPGASingleMode(handle);
  fpga.WriteFPGAAMPV(handle, 0);
  InitFPGAReplayList(handle);
  fpga.StartFPGACapture(handle);
}

void KITEBAOBABBASE::SetPll(uint64_t handle) {
  std::lock_guard lock(settings_lock());
  // The three conditions together pick the longer period, about 0.0300 us (1 / 33.33) against 0.02
  // us; if one of them fails, code 2 is used.
  const bool fast = streammode == 1 && cambits == 16 && ddrvalue == 1;
  fpga.WriteFPGAReg(handle, zv::FPGA_PLL, fast ? kBaobabPllStream16 : kBaobabPllOther);
  pllratio = fast ? kBaobabClockStream16Us : kBaobabClockOtherUs;
}

void KITEBAOBABBASE::apply_depth(uint64_t handle, uint32_t transfer_bits, uint32_t output_bits) {
  std::lock_guard lock(settings_lock());
  // Depth, then clock, then exposure: SetPll chooses by cambits, and the exposure goes out once
  // pllratio holds the new period.
  set_transfer_depth(handle, transfer_bits, output_bits);
  SetPll(handle);
  SetChipExposeTime_Internal(handle, camtime);
}

int32_t KITEBAOBABBASE::SetChipBitsMode(uint64_t handle, uint32_t bits) {
  std::lock_guard lock(settings_lock());
  // Any request other than 8 becomes 16, so 12 is accepted and treated as 16.
  const uint32_t depth = bits == 8 ? 8 : 16;
  if (keeps_live_depth(depth, wire_bits(depth))) return 0;
  apply_depth(handle, depth, depth);
  return 0;
}

// The flag only chooses the readout clock; FPGA_DDR is left as it is.
int32_t KITEBAOBABBASE::SetDDR(uint64_t handle, double value) {
  std::lock_guard lock(settings_lock());
  OutputDebugPrintf(kLogLevel, "ZORVEX|%s|SetDDR %f", log_tag(), value);
  ddrvalue = value == 0.0 ? 0 : 1;
  SetPll(handle);
  SetChipExposeTime_Internal(handle, camtime);
  return 0;
}

// Gives the target stored by the latest GetSingleFrame, 0 before the first one. The value is
// atomic, so no lock is taken and a caller need not wait for a setter.
uint32_t KITEBAOBABBASE::GetApproxDDR() { return static_cast<uint32_t>(approx_ddr_target_.load()); }

SequencedBase::WindowReadout KITEBAOBABBASE::program_window(uint64_t handle, const zv::Rect& u) {
  const sq::Geometry& g = seq().geometry;
  const auto units = static_cast<uint16_t>(g.window_units);
  WindowReadout r{.width = KITEBAOBABBASE_MAX_WIDTH};
  // The capture stays stopped on both return paths; finish_window starts it again.
  fpga.StopFPGACapture(handle);
  if (streammode == 1) {
    r.lines = kBaobabTopMargin + kBaobabSkipLines + u.height;
    r.region = {u.x + g.left, kBaobabTopMargin + kBaobabSkipLines, u.width, u.height};
    vmax_ref = vmax = r.lines + kBaobabStreamVmaxPad;
    WriteCMOSReg(handle, 1, 2);
    fpga.WriteFPGAWindow(handle, units, static_cast<uint16_t>(r.lines));
    SetCMOSCrop(handle, u.y, r.lines);
    fpga.WriteFPGAVMAX(handle, vmax);
    return r;
  }
  const bool margins = isignoreoverscan != 0;
  r.lines = u.height + kBaobabExtraLines + (margins ? kBaobabTopMargin + kBaobabSkipLines : 0);
  // Without margins, 149 rows give 199 lines and are raised to 300, while 150 rows give 200 and
  // stay there. This must come before VMAX is worked out from r.lines.
  if (r.lines < kBaobabFewestLines) r.lines = kBaobabRaisedLines;
  r.region = {u.x + (margins ? g.left : 0), kBaobabSkipLines + (margins ? kBaobabTopMargin : 0), u.width, u.height};
  WriteCMOSReg(handle, 1, 2);
  fpga.WriteFPGAWindow(handle, units, static_cast<uint16_t>(r.lines));
  vmax_ref = vmax = r.lines + kBaobabSingleVmaxPad;
  fpga.WriteFPGAVMAX(handle, vmax);
  SetCMOSCrop(handle, u.y, r.lines);
  return r;
}

// Second half of a window change: restarts the capture, then sends the exposure and the crop from
// the stored settings, which must already describe the new window.
void KITEBAOBABBASE::finish_window(uint64_t handle) {
  fpga.StartFPGACapture(handle);
  SetChipExposeTime_Internal(handle, camtime);
  SetCMOSCrop(handle, unbinningy, chipoutputsizey);
}

int32_t KITEBAOBABBASE::BeginSingleExposure(uint64_t handle) {
  {
    std::lock_guard lock(settings_lock());
    live_session().arm();
    OutputDebugPrintf(kLogLevel, "ZORVEX|%s|BeginSingleExposure", log_tag());
    // The first exposure after start-up transfers 16 bits; an 8-bit output is made from it and
    // the application's 8 bits come back once the frame is read.
    if (bits16pending.exchange(0) == 1) {
      const uint32_t output = cambits == 8 ? 8 : 16;
      restore_8_bits_ = output == 8;
      apply_depth(handle, 16, output);
    }
    hold_single_in_ddr(handle);
  }
  // The exchange clears the flag, so one window change is flushed once. The lock taken above has
  // been released by now, so a setter on another thread can run before it is taken again below.
  if (roichanged.exchange(0) == 1) flush_ddr(handle, {kBaobabFlushFirstUs, kBaobabFlushSecondUs});
  std::lock_guard lock(settings_lock());
  OutputDebugPrintf(kLogLevel, "ZORVEX|%s|BeginSingleExposure|camtime %f", log_tag(), camtime.load());
  // The flush works with exposures of its own, 0.1 s and 0.5 s, so the application's camtime has
  // to be programmed after it.
  SetChipExposeTime_Internal(handle, camtime);
  // The capture is stopped, reset and started twice over. The three waits add up to about 30 ms,
  // spent with the settings lock held.
  fpga.StopFPGACapture(handle);
  Sleep(kBaobabRestartMs);
  fpga.ResetFPGA(handle);
  fpga.StartFPGACapture(handle);
  Sleep(kBaobabRestartMs);
  fpga.StopFPGACapture(handle);
  Sleep(kBaobabRestartMs);
  fpga.ResetFPGA(handle);
  fpga.StartFPGACapture(handle);
  singleframestatus = 1;
  return 0;
}

int32_t KITEBAOBABBASE::BeginLiveExposure(uint64_t handle) {
  std::lock_guard lock(settings_lock());
  live_session().arm();
  OutputDebugPrintf(kLogLevel, "ZORVEX|%s|BeginLiveExposure", log_tag());
  leave_single_mode(handle);
  SetChipExposeTime_Internal(handle, camtime);
  UpdateParameters(handle);
  // In stream mode a camera still not live after UpdateParameters is reported as -1; outside
  // stream mode the result is 0.
  return streammode == 1 && islive == 0 ? -1 : 0;
}

int32_t KITEBAOBABBASE::GetSingleFrame(uint64_t handle, uint32_t* width, uint32_t* height, uint32_t* bpp,
                                       uint32_t* channels, uint8_t* buffer) {
  const zv::DdrReadOptions& read = ddr_single_read.ddr;
  uint32_t approx = 0;
  {
    // The lines and depth a setter on another thread writes under this lock.
    std::lock_guard lock(settings_lock());
    // Whole bytes a pixel: an output of 12 bits is counted as 16.
    const uint32_t bits = chipoutputbits <= 8 ? 8 : 16;
    approx = zv::approx_ddr({KITEBAOBABBASE_MAX_WIDTH, chipoutputsizey, bits}, read);
  }
  // Stored before the read begins, so GetApproxDDR can already report the target while the frame
  // is being read.
  approx_ddr_target_ = zv::approx_ddr_target(approx, read.target_margin);
  OutputDebugPrintf(kLogLevel, "ZORVEX|%s|GetSingleFrame|ApproxDDR %u ApproxDDR_Target %d", log_tag(), approx,
                    approx_ddr_target_.load());
  const int32_t ret = SequencedBase::GetSingleFrame(handle, width, height, bpp, channels, buffer);
  roichanged = 0;
  // Runs whether or not the read succeeded, so a failed frame does not leave the camera at the
  // forced depth.
  if (restore_8_bits_.exchange(false)) SetChipBitsMode(handle, 8);
  return ret;
}

void KITEBAOBABBASE::rearm_after_empty_read(ZORBASE& camera, uint64_t handle) {
  auto& self = static_cast<KITEBAOBABBASE&>(camera);
  const char* tag = self.log_tag();
  std::lock_guard lock(self.settings_lock());
  // Kept so that the 1 us exposure does not remain as the setting. The fraction is dropped: 1500.7
  // comes back as 1500.
  const double kept = std::trunc(self.camtime);
  self.SetChipExposeTime_Internal(handle, 1.0);
  int32_t level = self.fpga.ReadDDRNum(handle);
  // Sends no pulse if the memory already holds data, and stops at the first non-zero level. Each
  // pulse takes about 150 ms, so five take about 750 ms, with the settings lock held throughout.
  for (int pulse = 0; pulse < kBaobabRearmPulses && level == 0; ++pulse) {
    self.fpga.StartFPGACapture(handle);
    Sleep(kBaobabRearmCaptureMs);
    self.fpga.StopFPGACapture(handle);
    Sleep(kBaobabRearmPauseMs);
    level = self.fpga.ReadDDRNum(handle);
    OutputDebugPrintf(kLogLevel, "ZORVEX|%s|GetSingleFrame|DDR %d", tag, level);
  }
  OutputDebugPrintf(kLogLevel, "ZORVEX|%s|GetSingleFrame|DDR %d", tag, self.fpga.ReadDDRNum(handle));
  // Only the field is put back; no exposure is sent here. BeginSingleExposure and
  // BeginLiveExposure both program camtime again.
  self.camtime = kept;
}
