// KITEYARROWBASE's settings, UpdateParameters, exposures and frames.
#include "cameras/usb3/kiteyarrowbase.h"

#include "camera/saturate.h"
#include "camera/window.h"
#include "cameras/usb3/fpga_timing_steps.h"
#include "cameras/usb3/kiteyarrowbase_tables.h"
#include "cameras/usb3/yarrow_timing.h"
#include "platform/log_level.h"
#include "platform/win32/win32.h"
#include "transport/requests.h"

namespace {

using zv::kLogLevel;
namespace yw = zv::yarrow;

constexpr uint16_t kFramesPerCapture = 2;
constexpr uint16_t kFramesRegister40 = 2;
constexpr uint32_t kDdrFrameSizeTrigger = 65000;
constexpr uint32_t kDdrFrameSizeSent = 60000;  // whatever the trigger holds
constexpr uint32_t kRegister41Reset = 10000;
constexpr uint32_t kDdrSettleMs = 300;
constexpr double kDdrSettleOffset = 10.0;
constexpr uint32_t kDdrSettleTraffic = 10;
// Sensor register values of the depth step.
constexpr uint16_t kMode2At8Bits = 7, kMode2At12Bits = 3;
constexpr uint16_t kMode1StreamDdr = 47, kMode1Otherwise = 50;

}  // namespace

KITEYARROWBASE::KITEYARROWBASE(const zv::ModelProfile& profile) : KITEDDRCOOLBASE(profile, kFramePipelines) {
  // Two frames a capture, the reader's cooler reads kept off the wire while it runs.
  ddr_single_read = {.ddr = zv::kDdrKiteYarrowBase, .mark_reading = true, .stop_capture_after = false};
  ccdchipw = 17.6472;
  ccdchiph = 13.3228;
  cambits = 16;
  camchannels = 1;
  camtime = 20000.0;
  streammode = 0;
  hwmode = 0;
  live_session().disarm();
  ResetParameters();
}

KITEYARROWBASE::~KITEYARROWBASE() = default;

void KITEYARROWBASE::ResetParameters() {
  std::lock_guard lock(settings_lock());
  OutputDebugPrintf(kLogLevel, "ZORVEX|%s|ResetParameters", log_tag());
  gainreg84 = gainreg82 = 256;
  pllratio = zv::Shadowed<double>(yw::kFastClockUs, 0.0);
  oldddr = 0xFF;
  vmax.invalidate();
  hmax.invalidate();
  ddrframesize = zv::Shadowed<uint32_t>(kDdrFrameSizeTrigger);
  oldchipoutputsizex = oldchipoutputsizey = oldchipoutputbits = 0;
  fpgareg41 = zv::Shadowed<uint32_t>(kRegister41Reset);
  eleshutter = zv::Shadowed<int32_t>(0, -1);
  oldgain = 4294967295.0;
  oldoffset = 0xFFFFFFFF;
  singlemode = zv::Shadowed<uint8_t>(0);
  ampvstart = zv::Shadowed<uint32_t>(7000, 0);
  // 10 lines before the end of the frame; a frame not yet worked out gives 0, not a wrapped line.
  ampvend = zv::Shadowed<uint32_t>(vmax.get() > 10 ? vmax.get() - 10 : 0, 0);
  ampvon = zv::Shadowed<uint8_t>(0);
  approxddr = 0;
  camgain = 10.0;
  camoffset = 0.0;
  camred2green = camblue2green = camgreen = 128.0;
  usbtraffic = 60;
  chipoutputsizex = 5640;
  chipoutputsizey = 3710;
  chipoutputbits = 8;
  ddrvalue = 1;
  programmed_ = false;
  frame_drop.skipframes = 1;
}

int32_t KITEYARROWBASE::word(uint64_t handle, uint16_t reg, uint16_t value, uint16_t select) {
  return sensor.write_word(handle, select, {reg, value});
}

// The start-up programs its window and depth in full, and so does the application's first request
// after it.
int32_t KITEYARROWBASE::InitChipRegs(uint64_t handle) {
  std::lock_guard lock(settings_lock());
  forget_last_window();
  const int32_t result = KITEDDRCOOLBASE::InitChipRegs(handle);
  forget_last_window();
  return result;
}

// A change of mode is applied in full by the next window and depth requests.
int32_t KITEYARROWBASE::SetStreamMode(uint64_t handle, uint8_t mode) {
  std::lock_guard lock(settings_lock());
  if ((mode == 1) != (streammode == 1)) forget_last_window();
  return KITEDDRCOOLBASE::SetStreamMode(handle, mode);
}

void KITEYARROWBASE::InitCMOSRegs(uint64_t handle) {
  fpga.WriteFPGAReg(handle, zv::FPGA_SENSOR_RESET, 0);
  fpga.WriteFPGAReg(handle, zv::FPGA_SENSOR_RESET, 1);
  // The list of the depth the sensor is about to run at.
  sensor.write_words(handle, yw::kSensorSelect,
                     chipoutputbits == 8 ? yw::register_list_8bit() : yw::register_list_12bit());
}

int32_t KITEYARROWBASE::SetChipOffset(uint64_t handle, double offset) {
  std::lock_guard lock(settings_lock());
  camoffset = offset != offset ? 0.0 : offset;
  OutputDebugPrintf(kLogLevel, "ZORVEX|%s|SetChipOffset|%f", log_tag(), camoffset.load());
  UpdateParameters(handle);
  return 0;
}

int32_t KITEYARROWBASE::SetChipGain(uint64_t handle, double gain) {
  std::lock_guard lock(settings_lock());
  camgain = gain != gain ? 0.0 : gain;  // the register step holds it to 0..580
  OutputDebugPrintf(kLogLevel, "ZORVEX|%s|SetChipGain|%f", log_tag(), camgain.load());
  UpdateParameters(handle);
  return 0;
}

int32_t KITEYARROWBASE::SetChipWBRed(uint64_t handle, double value) {
  return set_white_balance(handle, "SetChipWBRed", camred2green, value, {zv::kRequestWhiteBalanceBlue});
}

int32_t KITEYARROWBASE::SetChipWBBlue(uint64_t handle, double value) {
  return set_white_balance(handle, "SetChipWBBlue", camblue2green, value, {zv::kRequestWhiteBalanceRed});
}

// Single-frame mode reads the DDR at its own pace: no traffic.
int32_t KITEYARROWBASE::SetChipUSBTraffic(uint64_t handle, uint32_t traffic) {
  std::lock_guard lock(settings_lock());
  const uint32_t asked = streammode == 1 ? traffic : 0;
  // The exposure sent again and the FPGA reset would cost live view its frames for nothing.
  if (runs_live() && asked == usbtraffic) {
    OutputDebugPrintf(kLogLevel, "ZORVEX|%s|SetChipUSBTraffic|the traffic seems like the last time", log_tag());
    return 0;
  }
  usbtraffic = asked;
  SetChipExposeTime(handle, camtime);
  fpga.ResetFPGA(handle);
  return 0;
}

int32_t KITEYARROWBASE::SetChipBitsMode(uint64_t handle, uint32_t bits) {
  std::lock_guard lock(settings_lock());
  const bool deep = bits == 16;  // anything else is taken as 8
  // Live view at this depth: the gain and offset sent again would cost the frame in flight.
  if (keeps_live_depth(deep ? 16 : 8, deep ? 12 : 8)) return 0;
  isgainupdate = 1;
  isoffsetupdate = 1;
  cambits = deep ? 16 : 8;
  chipoutputbits = deep ? 12 : 8;
  outputdatabits = deep ? 12.0 : 8.0;
  if (bits == 8 || deep) OutputDebugPrintf(kLogLevel, deep ? "ZORVEX|%s|16bits mode" : "ZORVEX|%s|8bits mode", log_tag());
  pllratio.set(yw::clock_period_us(cambits));
  UpdateParameters(handle);
  return 0;
}

int32_t KITEYARROWBASE::SetChipExposeTime(uint64_t handle, double microseconds) {
  std::lock_guard lock(settings_lock());
  isexposureupdate = 1;
  camtime = microseconds >= yw::kShortestExposureUs ? microseconds : yw::kShortestExposureUs;  // NaN too
  const bool usb3 = is_superspeed == 1;
  hmax_ref = yw::line_reference(
      {.usb3 = usb3, .cambits = cambits, .stream = streammode == 1, .traffic = usbtraffic, .ddr = ddrvalue != 0});
  if (usb3 && cambits == 8) word(handle, yw::kRegMode2, kMode2At12Bits);
  hmax.set(hmax_ref);
  const yw::FrameTiming t = yw::frame_timing(camtime, hmax_ref, pllratio.get(), vmax_ref, camampv);
  vmax.set(t.vmax);
  eleshutter.set(t.eleshutter);
  if (t.ampv_window) {
    ampvstart.set(t.ampv_window->start);
    ampvend.set(t.ampv_window->end);
  }
  ampvon.set(t.ampv_on);
  OutputDebugPrintf(kLogLevel, "ZORVEX|%s|SetChipExposeTime|vmax %u hmax %u eleshutter %d", log_tag(), t.vmax,
                    hmax_ref, t.eleshutter);
  word(handle, yw::kRegExposureHold, 0);
  return 0;
}

int32_t KITEYARROWBASE::SetChipResolution(uint64_t handle, uint32_t x, uint32_t y, uint32_t xsize, uint32_t ysize) {
  std::lock_guard lock(settings_lock());
  OutputDebugPrintf(kLogLevel, "ZORVEX|%s|SetChipResolution|%u %u %u %u", log_tag(), x, y, xsize, ysize);
  const auto plan = yw::plan_window({x, y, xsize, ysize, camxbin, camybin, streammode == 1, cambits});
  if (!plan) return refuse_window();
  // The window registers written again under live view would cut the frame in flight.
  if (streammode == 1 && islive == 1 && same_as_last(plan->window.key)) {
    OutputDebugPrintf(kLogLevel, "ZORVEX|%s|SetChipResolution|the resolution seems like the last time", log_tag());
    return 0;
  }
  apply_window(plan->window);
  totalp = readp = 1;
  vlines = plan->vlines;
  vmax_ref = plan->vmax_ref;
  write_window(handle);
  OutputDebugPrintf(kLogLevel, "ZORVEX|%s|SetChipResolution|output %u x %u roi %u %u %u %u", log_tag(),
                    chipoutputsizex, chipoutputsizey, roixstart, roiystart, roixsize, roiysize);
  return 0;
}

// The readout: vlines lines from the window's first line, the mode registers of a window.
void KITEYARROWBASE::write_window(uint64_t handle) {
  const uint32_t first = lasty * camybin + yw::kReadoutExtraLines;
  const auto w = [&](uint16_t reg, uint32_t value) { word(handle, reg, static_cast<uint16_t>(value)); };
  sensor.write_word(handle, yw::kSensorSelect, yw::kWindowModeA);
  sensor.write_word(handle, yw::kSensorSelect, yw::kWindowModeB);
  sensor.write_word(handle, yw::kSensorSelect, yw::kWindowTiming);
  sensor.write_word(handle, yw::kSensorSelect, yw::kWindowTiming);
  w(yw::kRegLinesA, vlines);
  w(yw::kRegLinesB, vlines);
  w(yw::kRegStartA, first);
  w(yw::kRegStartB, first);
  w(yw::kRegEndA, vlines + first);
  w(yw::kRegEndB, vlines + first);
}

int32_t KITEYARROWBASE::SetFocusSetting(uint64_t /*handle*/, uint32_t focusx, uint32_t focusy) {
  return set_focus_window(focusx, focusy);
}

int32_t KITEYARROWBASE::SetDDR(uint64_t handle, double value) {
  std::lock_guard lock(settings_lock());
  const uint16_t asked = zv::saturate_to<uint16_t>(value);
  // The buffering settled again would cost live view its frames for nothing.
  if (runs_live() && asked == ddrvalue) {
    OutputDebugPrintf(kLogLevel, "ZORVEX|%s|SetDDR|the DDR seems like the last time", log_tag());
    return 0;
  }
  ddrvalue = asked;
  fpga.WriteFPGAReg(handle, zv::FPGA_DDR, ddrvalue);
  // The camera settles the new buffering at a low offset and traffic.
  const double offset = camoffset;
  const uint32_t traffic = usbtraffic;
  camoffset = kDdrSettleOffset;
  usbtraffic = kDdrSettleTraffic;
  SetChipExposeTime(handle, camtime);
  UpdateParameters(handle);
  Sleep(kDdrSettleMs);
  camoffset = offset;
  usbtraffic = traffic & 0xFFFF;
  SetChipExposeTime(handle, camtime);
  UpdateParameters(handle);
  return 0;
}

double KITEYARROWBASE::GetDDR(uint64_t handle) { return ddr_level_or_switch(handle); }

bool KITEYARROWBASE::runs_live() const { return streammode == 1 && islive == 1; }

uint32_t KITEYARROWBASE::GetApproxDDR() { return approxddr; }

void KITEYARROWBASE::UpdateParameters(uint64_t handle) {
  std::lock_guard lock(settings_lock());
  OutputDebugPrintf(kLogLevel, "ZORVEX|%s|UpdateParameters|vmax %u hmax %u", log_tag(), vmax.get(), hmax.get());
  if (pllratio.changed()) fpga.WriteFPGAReg(handle, zv::FPGA_PLL, yw::pll_select(pllratio.commit()));
  if (singlemode.changed()) {
    fpga.WriteFPGAFrames(handle, kFramesPerCapture);
    fpga.WriteFPGAReg(handle, zv::FPGA_SINGLE_MODE, singlemode.commit() == 1 ? 1 : 0);
    fpga.WriteFPGAReg(handle, zv::FPGA_REG40, kFramesRegister40);
  }
  zv::write_fpga_timing(*this, log_tag(), handle, {vmax, hmax, ddrframesize, fpgareg41, ampvstart, ampvend, ampvon},
                        {.capture_stop = zv::FpgaTimingOptions::CaptureStop::AroundEvery,
                         .fixed_ddr_frame_size = kDdrFrameSizeSent});
  program_sensor(handle);
  if (static_cast<uint8_t>(ddrvalue) != oldddr) {
    oldddr = static_cast<uint8_t>(ddrvalue);
    fpga.WriteFPGAReg(handle, zv::FPGA_DDR, ddrvalue);
  }
  if (camgain != oldgain || isgainupdate == 1) {
    oldgain = camgain;
    const yw::GainRegisters g = yw::gain_registers(camgain);
    gainreg82 = g.reg82;
    gainreg84 = g.reg84;
    word(handle, yw::kRegGainLow, gainreg82);
    word(handle, yw::kRegGainHigh, gainreg84);
  }
  // Compared as sent: a fraction of the offset would otherwise be sent again at every update.
  const uint32_t offset = zv::saturate_to<uint32_t>(camoffset.load());
  if (offset != oldoffset || isoffsetupdate == 1) {
    oldoffset = offset;
    word(handle, yw::kRegOffsetA, static_cast<uint16_t>(offset));
    word(handle, yw::kRegOffsetB, static_cast<uint16_t>(offset));
    OutputDebugPrintf(kLogLevel, "ZORVEX|%s|SetOFFSET %d", log_tag(), static_cast<int32_t>(offset));
  }
  if (eleshutter.changed() || isexposureupdate == 1)
    word(handle, yw::kRegShutter, static_cast<uint16_t>(eleshutter.commit()));
}

void KITEYARROWBASE::program_sensor(uint64_t handle) {
  if (chipoutputsizex == oldchipoutputsizex && chipoutputsizey == oldchipoutputsizey &&
      chipoutputbits == oldchipoutputbits && programmed_ && static_cast<uint8_t>(ddrvalue) == oldddr)
    return;
  oldchipoutputsizex = chipoutputsizex;
  oldchipoutputsizey = chipoutputsizey;
  oldchipoutputbits = chipoutputbits;
  InitCMOSRegs(handle);
  if (chipoutputbits == 8) {
    OutputDebugPrintf(kLogLevel, "ZORVEX|%s|8bits mode", log_tag());
    fpga.WriteFPGABits(handle, 8);
    word(handle, yw::kRegMode2, kMode2At8Bits);
    isgainupdate = 1;
  } else if (chipoutputbits == 12) {
    OutputDebugPrintf(kLogLevel, "ZORVEX|%s|16bits mode", log_tag());
    fpga.WriteFPGABits(handle, 12);
    const bool stream_ddr = streammode == 1 && ddrvalue == 1;
    word(handle, yw::kRegMode1, stream_ddr ? kMode1StreamDdr : kMode1Otherwise, 1);
    word(handle, yw::kRegMode2, kMode2At12Bits, 1);
    isgainupdate = 1;
  }
  // The list just loaded holds its own window: the window in effect is written again in full.
  const zv::Rect window{onlyStartX, onlyStartY, onlySizeX, onlySizeY};
  forget_last_window();
  SetChipResolution(handle, window.x, window.y, window.width, window.height);
  programmed_ = true;
  // The reader is set up for the new output (stopped first when it runs).
  if (streammode == 1) live_session().ensure(output_format());
}
