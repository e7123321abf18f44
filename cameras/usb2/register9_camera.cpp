// The register-9 cameras' setters: exposure, gain and white balance, speed, traffic and depth.
#include "cameras/usb2/register9_camera.h"

#include "camera/saturate.h"
#include "cameras/usb2/usb2_exposure.h"
#include "cameras/usb2/usb2_gain.h"
#include "platform/log_level.h"
#include "platform/win32/win32.h"
#include "transport/requests.h"

namespace {

using zv::kLogLevel;
using namespace zv::reg9;
using zv::usb2::DepthRule;
using zv::usb2::GainMap;
using zv::usb2::SpeedRule;
using zv::usb2::Timing;

// A traffic change programs this exposure while the row period changes under it.
constexpr double kTrafficParkUs = 1000.0;
// A colour gain change programs this exposure while the gains change.
constexpr double kGainParkUs = 1.0;

}  // namespace

// model_ is a reference and is not copied, so the model handed in has to outlive the camera. The
// body copies the model's starting values into the settings and sends nothing.
Register9Camera::Register9Camera(const zv::ModelProfile& profile, const zv::usb2::Register9Model& model)
    : WRENBASE(profile), model_(model) {
  camtype = static_cast<uint32_t>(profile.identity.camera_type);
  ccdchipw = model.chip_width_mm;
  ccdchiph = model.chip_height_mm;
  camtime = model.exposure_us;
  camgain = model.gain;
  camred2green = camgreen = camblue2green = model.white_balance;
  usbtraffic = model.usbtraffic;
  usbspeed = 0;
  cambits = chipoutputbits = 8;
  camchannels = 1;
  streammode = model.streammode;
  badframecount = model.badframecount;
  isguide8to16 = model.isguide8to16;
  isfocusmode = 0;
  dechiprownoise = 0;
}

// True for the two gain maps with separate red, green and blue registers. The white balance
// setters use it to choose between their own code and the base's.
bool Register9Camera::colour() const {
  return model_.gain_map == GainMap::ColourOffset50 || model_.gain_map == GainMap::ColourPlain;
}

// Keeps the low 16 bits of the value, so callers must stay below 65536. The largest blanking for
// traffic 255, 70 * 255 + 409 = 18259, fits.
int32_t Register9Camera::write(uint64_t handle, uint16_t reg, uint32_t value) {
  return I2CTwoWrite(handle, reg, static_cast<uint16_t>(value));
}

// A failed read goes on as the value the failure reads as, as the sensor's formulas expect.
uint16_t Register9Camera::read(uint64_t handle, uint16_t reg) { return static_cast<uint16_t>(I2CTwoRead(handle, reg)); }

// Reads back the registers that set the row time, has plan_exposure split the time into rows and
// perhaps a timer, and writes the result. Speed and blanking changes need it run again, since both
// enter the row time.
int32_t Register9Camera::SetChipExposeTime(uint64_t handle, double t) {
  std::lock_guard lock(settings_lock());
  if (model_.timing == Timing::Wren)
    OutputDebugPrintf(kLogLevel, "ZORVEX|%s|SetChipExposeTime|WREN SetChipExposeTime %f", log_tag(), t);
  if (model_.timing == Timing::SiskinTimerOffFirst) send_timer(handle, 0);
  // Holds the time as asked, fraction included; the cut to whole microseconds below affects the
  // plan alone.
  camtime = t;
  isexposureupdate = 1;
  zv::usb2::RowTiming timing;
  double exposure = t;
  if (model_.timing == Timing::Wren) {
    // The reads are separate statements so that they reach the sensor in a fixed order: columns,
    // blanking, integration rows, shutter delay. The integration rows are read and not used.
    const uint16_t columns = read(handle, kColumnsMinus1);
    const uint16_t blanking = read(handle, kHorizontalBlanking);
    read(handle, kIntegrationRows);
    timing = zv::usb2::wren_row_timing({columns, blanking, read(handle, kShutterDelay)}, usbspeed);
    // This sensor counts whole microseconds.
    exposure = zv::saturate_to<uint32_t>(t);
  } else {
    // Seven registers are read and five of them feed the timing; the upper shutter width and the
    // integration rows are dropped.
    zv::usb2::SiskinRegisters regs;
    regs.column_size = read(handle, kColumnsMinus1);
    regs.blanking = read(handle, kHorizontalBlanking);
    read(handle, kShutterWidthUpper);
    read(handle, kIntegrationRows);
    regs.shutter_delay = read(handle, kShutterDelay);
    regs.row_mode = read(handle, kRowAddressMode);
    regs.column_mode = read(handle, kColumnAddressMode);
    timing = zv::usb2::siskin_row_timing(regs, usbspeed);
  }
  const zv::usb2::ExposurePlan plan = zv::usb2::plan_exposure(exposure, timing);
  if (plan.timer_ms) {
    // For a long exposure the rows go first and the timer follows, so the timer starts with the
    // new rows in place.
    write(handle, kIntegrationRows, plan.rows);
    send_timer(handle, *plan.timer_ms);
  } else {
    // The reverse order for a short one: a timer left from a long exposure is ended first and
    // given time to stop, 10 ms on Wren timing and 100 ms otherwise, before the short rows are
    // written.
    send_timer(handle, 0);
    Sleep(model_.timing == Timing::Wren ? 10 : 100);
    write(handle, kIntegrationRows, plan.rows);
  }
  return 0;
}

// The gain map decides the path: one global register through a table, or four colour registers
// written under a parked exposure.
int32_t Register9Camera::SetChipGain(uint64_t handle, double requested) {
  std::lock_guard lock(settings_lock());
  if (model_.gain_map == GainMap::WrenTable)
    OutputDebugPrintf(kLogLevel, "ZORVEX|%s|SetChipGain|WREN SetChipGain %f", log_tag(), requested);
  const double gain = clamped_gain(requested);
  switch (model_.gain_map) {
    case GainMap::WrenTable:
      camgain = gain;
      isgainupdate = 1;
      return write(handle, kGlobalGain, zv::usb2::wren_gain_register(gain));
    case GainMap::SiskinMTable:
      // Compared after clamping, so a request beyond the range that clamps to the current gain
      // also counts as unchanged. It returns without a write and without the change flag.
      if (gain == camgain) return 0;
      camgain = gain;
      isgainupdate = 1;
      return write(handle, kGlobalGain, zv::usb2::siskin_m_gain_register(gain));
    case GainMap::ColourOffset50:
    case GainMap::ColourPlain:
      isgainupdate = 1;
      // The answer is that of the gain writes; the exposure's own answer is left out, unlike in
      // SetChipUSBTraffic.
      return with_parked_exposure(handle, kGainParkUs, [&] { return write_colour_gain(handle, gain); }).change;
  }
  return -1;
}

int32_t Register9Camera::write_colour_gain(uint64_t handle, double gain) {
  // Shifts the stored white balance before it becomes a ratio. A red of 30 gives (30 + 50) / 100 =
  // 0.8 with the offset and 0.3 without.
  const double offset = model_.gain_map == GainMap::ColourOffset50 ? 50.0 : 0.0;
  camgain = gain;
  // Red and blue enter as ratios to green, so green has none of its own and both green registers
  // take the same value.
  const zv::usb2::ColourGains g =
      zv::usb2::compute_colour_gain(gain, (camred2green + offset) / 100.0, (camblue2green + offset) / 100.0);
  // Operands of | run in no set order: the firmware takes the registers in this one.
  int32_t result = write(handle, kGreen1Gain, g.green);
  result |= write(handle, kGreen2Gain, g.green);
  result |= write(handle, kRedGain, g.red);
  result |= write(handle, kBlueGain, g.blue);
  return result;
}

// On colour models the red ratio has no register of its own: it is stored, then the gain is sent
// again to work it in. Other models leave the call to the base.
int32_t Register9Camera::SetChipWBRed(uint64_t handle, double value) {
  std::lock_guard lock(settings_lock());
  if (!colour()) return WRENBASE::SetChipWBRed(handle, value);
  camred2green = value;
  // Relies on the colour paths of SetChipGain writing even when the gain is unchanged. An early
  // return there, like the one for SiskinMTable, would stop white balance changes from reaching
  // the sensor.
  SetChipGain(handle, camgain);
  return 0;
}

int32_t Register9Camera::SetChipWBBlue(uint64_t handle, double value) {
  std::lock_guard lock(settings_lock());
  if (!colour()) return WRENBASE::SetChipWBBlue(handle, value);
  // Must be stored before SetChipGain, which reads it in write_colour_gain.
  camblue2green = value;
  SetChipGain(handle, camgain);
  return 0;
}

// Green is no part of the gain registers: stored only where the model keeps it.
int32_t Register9Camera::SetChipWBGreen(uint64_t handle, double value) {
  std::lock_guard lock(settings_lock());
  if (!colour()) return WRENBASE::SetChipWBGreen(handle, value);
  if (model_.gain_map == GainMap::ColourOffset50) camgreen = value;
  return 0;
}

// Fits the speed to the model's rule, sends it and programs the exposure again for the new row
// time.
int32_t Register9Camera::SetChipSpeed(uint64_t handle, uint32_t speed) {
  std::lock_guard lock(settings_lock());
  OutputDebugPrintf(kLogLevel, "ZORVEX|%s|SetChipSpeed|SetChipSpeed %d", log_tag(), speed);
  uint8_t wire = static_cast<uint8_t>(speed);
  switch (model_.speed) {
    case SpeedRule::StreamOnly:
      // Changes both values, so outside stream mode a speed of 2 is sent and remembered as 0.
      if (streammode != 1) speed = wire = 0;
      break;
    case SpeedRule::SixteenBitLimited:
      // Changes the wire value alone: at 16 bits a speed of 2 goes out as 1 while usbspeed keeps
      // 2.
      if (cambits == 16) wire = speed >= 1 ? 1 : 0;
      break;
    case SpeedRule::Plain: break;
  }
  usbspeed = speed;
  if (model_.flags_all_changes) isspeedupdate = 1;
  // Its answer has a variable of its own so that the request is finished before SetChipExposeTime
  // runs; inside one | expression the order would be open.
  const int32_t sent = vendTXD_Ex(handle, zv::kRequestReadoutClock, 0, 0, &wire, 1);
  return sent | SetChipExposeTime(handle, camtime);
}

// Traffic lengthens the horizontal blanking, and so each row. The exposure is parked at 1 ms
// meanwhile, and the one set afterwards is worked out from the new blanking.
int32_t Register9Camera::SetChipUSBTraffic(uint64_t handle, uint32_t traffic) {
  std::lock_guard lock(settings_lock());
  OutputDebugPrintf(kLogLevel, "ZORVEX|%s|SetChipUSBTraffic|SetChipUSBTraffic %d", log_tag(), traffic);
  usbtraffic = traffic;
  if (model_.flags_all_changes) isusbtrafficupdate = 1;
  const ParkedResult r = with_parked_exposure(handle, kTrafficParkUs, [&] {
    // Traffic 30 gives 50 * 30 + 9 = 1509 here and 70 * 30 + 409 = 2509 on the other layouts,
    // which also set the vertical blanking.
    if (model_.window == zv::usb2::WindowLayoutRule::Wren) return write(handle, kHorizontalBlanking, 50 * traffic + 9);
    const int32_t horizontal = write(handle, kHorizontalBlanking, 70 * traffic + 409);
    return horizontal | write(handle, kVerticalBlanking, 25);
  });
  return r.change | r.exposure;
}

// Works in two steps: the first sends the depth, the second programs the window again where the
// model needs it and picks the answer.
int32_t Register9Camera::SetChipBitsMode(uint64_t handle, uint32_t bits) {
  OutputDebugPrintf(kLogLevel, "ZORVEX|%s|SetChipBitsMode|SetChipBitsMode %d", log_tag(), bits);
  std::lock_guard lock(settings_lock());
  if (model_.flags_all_changes) isbitsupdate = 1;
  int32_t sent = 0;
  if (model_.depth == DepthRule::Chooser || model_.depth == DepthRule::ChooserStreamWindow) {
    sent = choose_bit_depth(handle, bits);
  } else {
    // These models have one depth, so a request for 16 bits ends at 8 as well; bits decides
    // nothing but a log line.
    cambits = chipoutputbits = 8;
    if (bits == 8) OutputDebugPrintf(kLogLevel, "ZORVEX|%s|SetChipBitsMode|8bits mode", log_tag());
    uint8_t wire = 0;
    sent = vendTXD(handle, zv::kRequestTransferDepth, &wire, 1);
    if (sent != 0) OutputDebugPrintf(kLogLevel, "ZORVEX|%s|SetChipBitsMode|vendTXD", log_tag());
  }
  switch (model_.depth) {
    case DepthRule::EightWithReset:
      // The window goes in before ReSetParams2cam sends the settings again, and that last call
      // alone gives the answer.
      program_last_window(handle);
      return ReSetParams2cam(handle);
    case DepthRule::EightOnly: return sent;
    case DepthRule::Chooser: return sent | program_last_window(handle);
    // Outside stream mode the window is left as it is, and the answer is the depth request's.
    case DepthRule::ChooserStreamWindow: return streammode == 1 ? sent | program_last_window(handle) : sent;
  }
  return sent;
}
