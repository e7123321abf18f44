// KITEDOGWOODBASE's settings: defaults, the setters over the sensor's timing arithmetic, the
// geometry, and UpdateParameters, which sends what changed in a fixed order.
#include "cameras/usb3/kitedogwoodbase.h"

#include <cmath>

#include "camera/saturate.h"
#include "cameras/usb3/dogwood_timing.h"
#include "cameras/usb3/fpga_timing_steps.h"
#include "platform/log_level.h"
#include "platform/win32/win32.h"
#include "transport/requests.h"
#include "transport/stream_port.h"

namespace {

using zv::kLogLevel;
namespace dw = zv::dogwood;

constexpr uint16_t kFramesRegister40 = 2;

using zv::whole_bytes;

}  // namespace

KITEDOGWOODBASE::KITEDOGWOODBASE(const zv::ModelProfile& profile, const SingleRead& single_read)
    : KITECOOLBASE(profile, kFramePipelines) {
  ddr_single_read = single_read;
  cambits = 8;
  camchannels = 1;
  streammode = 0;
  hwmode = 0;
  outputdatabits = 8.0;
  outputdataflag = 1.0;
  live_session().disarm();
  init_steps = {.stream_start = false, .digital_gain = false};
  // Comes last because the line reference is worked out from streammode and cambits, which have to
  // hold their defaults by then.
  ResetParameters();
}

int32_t KITEDOGWOODBASE::WriteCMOSReg(uint64_t handle, uint16_t reg, uint16_t value) {
  return sensor.write(handle, zv::SensorWrite{dw::kSensorChip, reg, static_cast<uint8_t>(value)});
}

void KITEDOGWOODBASE::ResetParameters() {
  std::lock_guard lock(settings_lock());
  // The first argument is the wanted value and the second the one taken as last sent. Giving two
  // different values, as here and for winpv and wincut, makes the next UpdateParameters send the
  // register even though no setter was called.
  pllratio = zv::Shadowed<double>(dw::kFastClockUs, 0.0);
  winpv = zv::Shadowed<uint16_t>(0, 0xFFFF);
  wincut = zv::Shadowed<uint16_t>(0, 0xFFFF);
  ddrvalue = 1;
  // Differs from the ddrvalue of 1 just stored, so the next update writes the DDR switch. oldgain
  // and oldoffset below are set apart from their wanted values for the same reason.
  oldddr = 0xFF;
  vmax.invalidate();
  hmax.invalidate();
  ddrframesize = zv::Shadowed<uint32_t>(dw::ddr_frame_units(ccdimagew, ccdimageh));
  chipoutputsizex = dw::kOutputWidth;
  chipoutputsizey = dw::kSingleOutputHeight;
  chipoutputbits = 8;
  fpgareg41 = zv::Shadowed<uint32_t>(8000);
  shr = zv::Shadowed<uint32_t>(1);
  // The wanted svr survives the reset; only the record of what was sent goes back to 0.
  svr = zv::Shadowed<uint32_t>(svr.get(), 0);
  spl = zv::Shadowed<uint32_t>(0);
  camgain = 30.0;
  oldgain = 4294967295.0;
  camoffset = 0.0;
  oldoffset = -1;
  singlemode = zv::Shadowed<uint8_t>(0);
  ampvstart = zv::Shadowed<uint32_t>(dw::kAmpvStart, 0);
  // 10 lines before the end of the frame; a frame not yet worked out gives 0, not a wrapped line.
  ampvend = zv::Shadowed<uint32_t>(vmax.get() > 10 ? vmax.get() - 10 : 0, 0);
  ampvon = zv::Shadowed<uint8_t>(0);
  hmax_ref = dw::line_reference(streammode == 1, is_superspeed == 1, cambits);
  vmax_ref = ccdimageh + dw::kStreamFramePad;
  camred2green = camgreen = camblue2green = 64.0;
  live_session().end_live();  // the next update sends the output format again
  usbtraffic = 30;
  frame_drop.skipframes = 1;
}

int32_t KITEDOGWOODBASE::SetChipOffset(uint64_t handle, double offset) {
  // UpdateParameters takes this same lock again while it is held here, as SetChipExposeTime does
  // under other setters, so the settings lock has to be recursive.
  std::lock_guard lock(settings_lock());
  camoffset = dw::clamp_offset(offset);
  UpdateParameters(handle);
  return 0;
}

int32_t KITEDOGWOODBASE::SetChipGain(uint64_t handle, double gain) {
  std::lock_guard lock(settings_lock());
  // A NaN is the one value unequal to itself and becomes 0 here. Stored as it is, it would also
  // differ from oldgain at every update and send the gain registers each time.
  camgain = gain != gain ? 0.0 : gain;  // the table step clamps it to 0..54
  UpdateParameters(handle);
  return 0;
}

int32_t KITEDOGWOODBASE::SetChipUSBTraffic(uint64_t handle, uint32_t traffic) {
  std::lock_guard lock(settings_lock());
  usbtraffic = traffic;
  // Only the wanted line length, frame length and shutter line change here; they reach the camera
  // with the next UpdateParameters.
  SetChipExposeTime(handle, camtime);  // the line length holds the traffic
  return 0;
}

// Sends nothing, which is why the handle is unused. The line length is settled first, because the
// frame length and the shutter line are then counted in lines of that length. Anything that alters
// an input of either step, such as the window, the traffic or the DDR switch, has to come back
// through here.
int32_t KITEDOGWOODBASE::SetChipExposeTime(uint64_t /*handle*/, double microseconds) {
  std::lock_guard lock(settings_lock());
  camtime = microseconds;
  hmax.set(dw::line_length({.stream = streammode == 1,
                            .usb3 = is_superspeed == 1,
                            .output_bits = chipoutputbits,
                            .output_width = chipoutputsizex,
                            .traffic = usbtraffic,
                            .ddr = ddrvalue != 0,
                            .hmax_ref = hmax_ref}));
  svr.set(0);
  spl.set(0);
  // Clocks times microseconds per clock: an hmax of 1000 at a period of 0.02 gives a line of 20
  // us.
  const double line_us = hmax.get() * pllratio.get();
  OutputDebugPrintf(kLogLevel, "ZORVEX|%s|SetChipExposeTime|line %f us frame %f us pllratio %f", log_tag(), line_us,
                    (static_cast<double>(vmax_ref) - dw::kMinShutterLine) * line_us, pllratio.get());
  const dw::FrameTiming t = dw::frame_timing(camtime, hmax.get(), pllratio.get(), vmax_ref, camampv);
  vmax.set(t.vmax);
  shr.set(static_cast<uint32_t>(t.shr));
  // Without a window the previous start and end lines stay as they are; ampvon is set in either
  // case.
  if (t.ampv_window) {
    ampvstart.set(t.ampv_window->start);
    ampvend.set(t.ampv_window->end);
  }
  ampvon.set(t.ampv_on);
  OutputDebugPrintf(kLogLevel, t.long_exposure ? "ZORVEX|%s|LongExposure mode vmax %d shr %d"
                                               : "ZORVEX|%s|ShortExposure mode vmax %d shr %d",
                    log_tag(), t.vmax, t.shr);
  OutputDebugPrintf(kLogLevel, "ZORVEX|%s|ActualExposure %f", log_tag(), t.actual_us);
  return 0;
}

int32_t KITEDOGWOODBASE::SetChipResolution(uint64_t handle, uint32_t x, uint32_t y, uint32_t xsize, uint32_t ysize) {
  std::lock_guard lock(settings_lock());
  OutputDebugPrintf(kLogLevel, "ZORVEX|%s|SetChipResolution|%u %u %u %u", log_tag(), x, y, xsize, ysize);
  const auto plan = dw::plan_window({x, y, xsize, ysize, camxbin, camybin, streammode == 1, cambits}, ccdimagew, ccdimageh);
  // Checked before anything is stored, so a refused window leaves the previous one and its timing
  // in force.
  if (!plan) return refuse_window();
  apply_window(plan->window);
  totalp = readp = 1;
  winpv.set(plan->winpv);
  wincut.set(plan->wincut);
  vmax_ref = plan->vmax_ref;
  // The plan may have moved vmax_ref, the shortest frame, so the same exposure time can now need
  // another frame length and shutter line.
  return SetChipExposeTime(handle, camtime);
}

// Two depths are kept apart: 16 bits for the caller goes with 12 bits from the sensor, while 8 is
// 8 in both. A request for 12 therefore gives 8-bit frames, not 12-bit ones.
int32_t KITEDOGWOODBASE::SetChipBitsMode(uint64_t handle, uint32_t bits) {
  std::lock_guard lock(settings_lock());
  const bool deep = bits == 16;  // anything else is taken as 8
  cambits = deep ? 16 : 8;
  chipoutputbits = deep ? 12 : 8;
  outputdatabits = deep ? 12.0 : 8.0;
  outputdataflag = 1.0;
  // Must follow chipoutputbits, since the clock period is chosen from the sensor's depth and not
  // from cambits.
  pllratio.set(dw::clock_period_us(chipoutputbits));
  UpdateParameters(handle);
  return 0;
}

int32_t KITEDOGWOODBASE::SetDDR(uint64_t handle, double value) {
  std::lock_guard lock(settings_lock());
  ddrvalue = zv::saturate_to<uint16_t>(value);
  // Written at once instead of waiting for UpdateParameters. oldddr is not touched, so the next
  // update writes a changed switch once more. The exposure is then worked out again because the
  // line length depends on whether the DDR is on.
  fpga.WriteFPGAReg(handle, zv::FPGA_DDR, ddrvalue);
  return SetChipExposeTime(handle, camtime);
}

int32_t KITEDOGWOODBASE::SetStreamMode(uint64_t /*handle*/, uint8_t mode) {
  std::lock_guard lock(settings_lock());
  // Only 1 means streaming; a mode of 2 is stored as 0. The change takes effect in the
  // calculations and updates that follow.
  streammode = mode == 1 ? 1 : 0;
  return 0;
}

int32_t KITEDOGWOODBASE::SetFocusSetting(uint64_t /*handle*/, uint32_t focusx, uint32_t focusy) {
  return set_focus_window(focusx, focusy);
}

int32_t KITEDOGWOODBASE::InitChipRegs(uint64_t handle) {
  // A nonzero result from the base is passed on and the sensor is left without its pulse.
  if (const int32_t r = KITECOOLBASE::InitChipRegs(handle)) return r;
  pulse_sensor(handle, 1);
  return 0;
}

// Register 0 = 1, a pause, 0.
void KITEDOGWOODBASE::pulse_sensor(uint64_t handle, uint32_t sleep_ms) {
  WriteCMOSReg(handle, dw::kControlRegister, 1);
  Sleep(sleep_ms);
  WriteCMOSReg(handle, dw::kControlRegister, 0);
}

void KITEDOGWOODBASE::UpdateParameters(uint64_t handle) {
  std::lock_guard lock(settings_lock());
  if (ddrvalue != oldddr) {
    oldddr = static_cast<uint8_t>(ddrvalue);
    fpga.WriteFPGAReg(handle, zv::FPGA_DDR, ddrvalue);
  }
  // commit() hands over the wanted value and records it as sent, so each changed() test here lets
  // a value through once per change.
  if (pllratio.changed()) fpga.WriteFPGAReg(handle, zv::FPGA_PLL, dw::pll_select(pllratio.commit()));
  // The frame count depends on vmax, so a new frame length has to send it as well as a change of
  // mode. vmax is only read here and its change is left for write_fpga_timing; placed after that
  // call, this test could miss it.
  if (singlemode.changed() || vmax.changed()) {
    fpga.WriteFPGAFrames(handle, dw::fpga_frames(vmax.get(), fpgareg41.get()));
    fpga.WriteFPGAReg(handle, zv::FPGA_SINGLE_MODE, singlemode.commit());
    fpga.WriteFPGAReg(handle, zv::FPGA_REG40, kFramesRegister40);
  }
  // A shorter frame or line is written with the capture off, and the frames after it dropped.
  zv::write_fpga_timing(*this, log_tag(), handle, {vmax, hmax, ddrframesize, fpgareg41, ampvstart, ampvend, ampvon},
                        {.capture_stop = zv::FpgaTimingOptions::CaptureStop::AroundShorter});
  // A new window start or cut also turns the FPGA's single mode off, even if it was written just
  // above. That is why begin_single enables single mode only after its UpdateParameters call has
  // returned.
  if (winpv.changed()) {
    sensor.write(handle, dw::kWindowStart, winpv.commit());
    fpga.DisableFPGASingleMode(handle);
  }
  if (wincut.changed()) {
    sensor.write(handle, dw::kWindowCut, wincut.commit());
    fpga.DisableFPGASingleMode(handle);
  }
  if (camgain != oldgain) {
    oldgain = camgain;
    sensor.write(handle, dw::gain_writes(camgain));
  }
  if (camoffset != oldoffset) {
    oldoffset = zv::saturate_to<int32_t>(camoffset);
    sensor.write(handle, dw::offset_writes(oldoffset));
  }
  // The log line has to come before commit(), because it prints the last sent value as the old one
  // and commit() replaces it.
  auto write_line = [&](zv::Shadowed<uint32_t>& value, const char* name, const zv::SensorField& field) {
    if (!value.changed()) return;
    OutputDebugPrintf(kLogLevel, "ZORVEX|%s|UpdateParameters|old%s = %d %s = %d", log_tag(), name, value.shadow(), name,
                      value.get());
    sensor.write(handle, field, value.commit());
  };
  write_line(shr, "shr", dw::kShutterLine);
  write_line(svr, "svr", dw::kSvr);
  write_line(spl, "spl", dw::kSpl);
  // Runs after the timing writes, so lengths, shutter line or window values that it works out anew
  // are sent by the next update.
  send_geometry(handle);
}

// The output format and window; outside a live stream it runs every time. The reader starts for
// live frames only: while single exposures are taken, in stream mode too, it would drain their
// frames off the endpoint the DDR read takes.
void KITEDOGWOODBASE::send_geometry(uint64_t handle) {
  const zv::StreamFormat format = output_format();
  // A live stream already running in this format needs nothing, which spares each live frame's
  // update the depth registers and a new window plan.
  if (live_session().serves(format)) return;
  OutputDebugPrintf(kLogLevel, chipoutputbits == 8 ? "ZORVEX|%s|8bits mode" : "ZORVEX|%s|16bits mode", log_tag());
  fpga.WriteFPGABits(handle, static_cast<int32_t>(chipoutputbits));
  sensor.write(handle, dw::bit_mode_writes(chipoutputbits));
  // Plans the last window again, since its limits depend on the stream mode and depth, which may
  // have changed since it was set.
  SetChipResolution(handle, lastx, lasty, lastxsize, lastysize);
  if (streammode != 1 || singlemode.get() == 1) {
    live_session().end_live();
    return;
  }
  // The format is asked for again because the call to SetChipResolution may have changed the
  // window since the first reading.
  live_session().ensure(output_format());
}
