#include "cameras/usb3/kitehemlockbase.h"

#include <algorithm>

#include "camera/ddr_reader.h"
#include "camera/saturate.h"
#include "cameras/usb3/sequenced_profiles.h"
#include "cameras/usb3/sequenced_tables.h"
#include "platform/log_level.h"
#include "platform/win32/win32.h"
#include "transport/requests.h"

namespace {

namespace sq = zv::sequenced;
using zv::kLogLevel;

constexpr uint8_t kHemlockPllSelect = 3;
// The lines read beyond the margins and the window, and the fewest the sensor reads.
constexpr uint32_t kHemlockExtraLines = 116, kHemlockMinLines = 300;
// Where the image starts in the lines read.
constexpr uint32_t kHemlockRegionTop = 76;
// The flush exposures after a window change.
constexpr double kHemlockFirstFlushUs = 100000.0, kHemlockSecondFlushUs = 600000.0;
// The capture restarts of a single exposure, each followed by its settle time.
constexpr uint32_t kHemlockRestartSettleMs[] = {10, 30};
constexpr uint32_t kHemlockRestartResetMs = 10;

}  // namespace

KITEHEMLOCKBASE::KITEHEMLOCKBASE(const zv::ModelProfile& model)
    : SequencedBase(model, sq::kHemlock, {.ddr = zv::kDdrKiteHemlockBase}) {
  ccdimagew = camx = sq::kHemlock.geometry.width;
  ccdimageh = camy = sq::kHemlock.geometry.height;
  ccdchipw = 23.80408;
  ccdchiph = 15.84332;
  cambits = 16;
  bayerpattern = 4;
}

void KITEHEMLOCKBASE::ResetParameters() {
  reset_sequencer(0.04);
  camred2green = camgreen = camblue2green = 1.0;
  camgain = 1000.0;
  camoffset = streammode == 0 ? 50.0 : 0.0;
}

// The sensor's low-level start comes before everything else.
int32_t KITEHEMLOCKBASE::InitChipRegs(uint64_t handle) {
  LowLevelA0(handle, 0, 1, 1);
  return SequencedBase::InitChipRegs(handle);
}

void KITEHEMLOCKBASE::InitFPGAAndCMOS(uint64_t handle) {
  const sq::Geometry& g = seq().geometry;
  hmax_ref = g.hmax_ref;
  vmax_ref = g.init_vmax_ref;
  start_fpga(handle, kHemlockPllSelect, seq().pllratio);
  fpga.WriteFPGAWindow(handle, static_cast<uint16_t>(g.window_units), static_cast<uint16_t>(g.height));
  send_bursts(handle, sq::hemlock_bursts());
  WriteCMOSReg(handle, 25, 0x30);
  WriteCMOSReg(handle, 1, 1);
  finish_start(handle, 1);
}

// The sensor's gain in both modes, at most 4095 on the wire; the setting is kept as given.
int32_t KITEHEMLOCKBASE::SetChipGain(uint64_t handle, double gain) {
  std::lock_guard lock(settings_lock());
  camgain = gain;
  WriteCMOSGain(handle, gain);
  OutputDebugPrintf(kLogLevel, "ZORVEX|%s|SetChipGain|%f", log_tag(), gain);
  return 0;
}

int32_t KITEHEMLOCKBASE::set_fpga_colour(uint64_t handle, std::atomic<double>& setting,
                                         std::initializer_list<uint16_t> registers, double value) {
  std::lock_guard lock(settings_lock());
  setting = value;
  for (uint16_t reg : registers) fpga.WriteFPGAReg(handle, reg, zv::saturate_to<uint16_t>(value));
  return 0;
}

// The FPGA's four digital gains are colour gains here: 18 and 21 green, 19 blue, 20 red.
int32_t KITEHEMLOCKBASE::SetChipWBRed(uint64_t handle, double value) {
  return set_fpga_colour(handle, camred2green, {zv::FPGA_DIGITAL_GAIN[2]}, value);
}
int32_t KITEHEMLOCKBASE::SetChipWBGreen(uint64_t handle, double value) {
  return set_fpga_colour(handle, camgreen, {zv::FPGA_DIGITAL_GAIN[0], zv::FPGA_DIGITAL_GAIN[3]}, value);
}
int32_t KITEHEMLOCKBASE::SetChipWBBlue(uint64_t handle, double value) {
  return set_fpga_colour(handle, camblue2green, {zv::FPGA_DIGITAL_GAIN[1]}, value);
}

int32_t KITEHEMLOCKBASE::SetChipBitsMode(uint64_t handle, uint32_t bits) {
  std::lock_guard lock(settings_lock());
  const uint32_t depth = bits == 8 ? 8 : 16;
  if (keeps_live_depth(depth, wire_bits(depth))) return 0;
  set_transfer_depth(handle, depth, depth);
  UpdateParameters(handle);
  return 0;
}

// The whole width is always read, and at least 300 lines; the image starts 76 lines in.
SequencedBase::WindowReadout KITEHEMLOCKBASE::program_window(uint64_t handle, const zv::Rect& u) {
  const sq::Geometry& g = seq().geometry;
  WindowReadout r{.width = g.width, .lines = std::max(g.top + g.bottom + u.height + kHemlockExtraLines, kHemlockMinLines)};
  const auto units = static_cast<uint16_t>(g.window_units);
  const auto lines = static_cast<uint16_t>(r.lines);
  if (streammode == 1) {
    r.region = {u.x + g.left - 2, g.top + kHemlockRegionTop, u.width, u.height};
    fpga.WriteFPGAWindow(handle, units, lines);
    SetCMOSCrop(handle, u.y, r.lines);
  } else {
    r.region = isignoreoverscan != 0 ? zv::Rect{u.x + g.left, g.top + kHemlockRegionTop, u.width, u.height}
                                     : zv::Rect{u.x, kHemlockRegionTop, u.width, u.height};
    SetCMOSCrop(handle, u.y, r.lines);
    fpga.WriteFPGAWindow(handle, units, lines);
  }
  vmax_ref = 2 * r.lines + 32;
  return r;
}

int32_t KITEHEMLOCKBASE::BeginSingleExposure(uint64_t handle) {
  {
    std::lock_guard lock(settings_lock());
    live_session().arm();
    OutputDebugPrintf(kLogLevel, "ZORVEX|%s|BeginSingleExposure", log_tag());
    fpga.WriteFPGAReg(handle, zv::FPGA_DARK_CONTROL, 1);
    hold_single_in_ddr(handle);
  }
  // The first frames after a window change come out wrong: two are taken and left in the DDR.
  if (roichanged.exchange(0) == 1) {
    flush_ddr(handle, {kHemlockFirstFlushUs});
    flush_ddr(handle, {kHemlockSecondFlushUs});
    SetChipExposeTime_Internal(handle, camtime);
  }
  std::lock_guard lock(settings_lock());
  for (uint32_t settle_ms : kHemlockRestartSettleMs) {
    fpga.StopFPGACapture(handle);
    fpga.ResetFPGA(handle);
    Sleep(kHemlockRestartResetMs);
    fpga.StartFPGACapture(handle);
    Sleep(settle_ms);
  }
  singleframestatus = 1;
  return 0;
}

int32_t KITEHEMLOCKBASE::BeginLiveExposure(uint64_t handle) {
  std::lock_guard lock(settings_lock());
  live_session().arm();
  OutputDebugPrintf(kLogLevel, "ZORVEX|%s|BeginLiveExposure", log_tag());
  fpga.WriteFPGAReg(handle, zv::FPGA_DARK_CONTROL, 1);
  leave_single_mode(handle);
  SetChipExposeTime(handle, camtime);
  UpdateParameters(handle);
  return streammode == 1 && islive == 0 ? -1 : 0;
}

int32_t KITEHEMLOCKBASE::GetSingleFrame(uint64_t handle, uint32_t* width, uint32_t* height, uint32_t* bpp,
                                        uint32_t* channels, uint8_t* buffer) {
  const int32_t ret = SequencedBase::GetSingleFrame(handle, width, height, bpp, channels, buffer);
  fpga.WriteFPGAReg(handle, zv::FPGA_DARK_CONTROL, 0);
  return ret;
}
