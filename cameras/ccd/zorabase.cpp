/*
 * Drives single exposures, windows, bin modes and cooling of a CCD camera family whose models
 * differ by a profile. Setters mostly just fill the shared register block and window state; an
 * exposure copies that block, sends it and starts the camera, while a stream reader collects the
 * frame. Changes of bin mode or window disarm the live session first, so the next exposure brings
 * the reader up for the new frame size. The settings lock guards the block and the geometry, and a
 * second lock takes host cooler operations one at a time. Cancels mark the stream as out of step,
 * which the next exposure repairs.
 */
#include "cameras/ccd/zorabase.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "camera/ccd_cooler.h"
#include "camera/saturate.h"
#include "camera/window.h"
#include "cameras/ccd/focus_strip.h"
#include "cameras/ccd/readout_conversions.h"
#include "platform/log_level.h"
#include "platform/win32/win32.h"
#include "transport/stream_port.h"
#include "zorvex.h"

namespace {

using zv::ccd::AseriesCooler;
using zv::ccd::AseriesWindow;
using zv::ccd::BinMode;
using zv::ccd::UnchangedBins;

constexpr int32_t kAseriesError = static_cast<int32_t>(ZORVEX_ERROR);
constexpr uint32_t kAseriesPacketBytes = 0x80000;
constexpr uint32_t kAseriesExtraLines = 24;  // read above every window
constexpr size_t kAseriesCountdownSlot = 0;
constexpr uint32_t kAseriesCountdownPollMs = 5;
constexpr uint32_t kAseriesCoolerWaitMs = 2000;  // a frame read's wait for a cooler transfer
// The host cooler (AseriesCooler::kHost): kept off the USB while a frame is read, the humidity
// read with the temperature.
constexpr zv::CcdCoolerBodies kAseriesHostCooler{.auto_step = zv::CcdAutoStep::SkipDuringReadout,
                                                 .manual_pwm = zv::CcdManualPwm::RefusedDuringReadout,
                                                 .temperature = zv::CcdTemperatureRead::SkipDuringReadout,
                                                 .read_humidity = true};
constexpr uint8_t kAseriesAbort = 0x00;
constexpr uint8_t kAseriesEndExposure = 0xFF;

// Whether `wait_ms` have passed since `start_ms` on the 32-bit millisecond clock, across its wrap.
bool aseries_time_over(uint32_t now_ms, uint32_t start_ms, int64_t wait_ms) {
  // The unsigned difference wraps with the clock and is then read as signed: a start of 0xFFFFFFF0
  // and a now of 0x10 give 32 ms. A now slightly before the start gives a small negative number,
  // not a huge wait. Waits must therefore stay below 2^31 ms, about 24.8 days.
  return int64_t{static_cast<int32_t>(now_ms - start_ms)} >= wait_ms;
}

}  // namespace

// The profile is kept by reference, so it must outlive the camera object. What is set here is host
// state; the register values reach the camera with a later packet.
ZORABASE::ZORABASE(const zv::ccd::AseriesProfile& profile) : ZORBASE(profile.model), aseries_(profile) {
  camtime = 1000.0;
  camoffset = 140.0;
  camgain = 0.0;
  cambits = 16;
  chipoutputbits = 16;
  camchannels = 1;
  usbspeed = profile.usbspeed;
  camxbin = camybin = 1;
  // Zero matches no real bin, so the first 1x1 request after construction is not taken for an
  // unchanged mode and does program its row.
  lastcamxbin = lastcamybin = 0;
  currentPWM = 25.5;
  pidkp = 0.4;
  pidti = 90.0;
  pidtd = 0.0;
  piderr1 = piderr2 = 0.0;
  intreadlen = 64;
  bulkinep = 0x82;
  flagtempauto = 0;
  isReadoutData = 0;
  camhumidity = 0.0;
  ccdchipw = profile.chip_width;
  ccdchiph = profile.chip_height;
  ccdreg = CCDREG{};
  ccdreg.Reg32 = 1;
  ccdreg.Reg46 = 30;
  ccdreg.Reg58 = 100;
  live_session().disarm();  // the first exposure starts the reader

  const auto& mode1 = zv::ccd::geometry(profile.geometry).modes[0];
  // Each area comes from the profile if it gives one, else from the first mode row, else it is
  // empty. The arguments of value_or are evaluated in any case, so the first mode row must exist
  // even when the profile supplies both areas.
  const zv::ccd::Area effective = profile.constructed_effective.value_or(mode1->effective.value_or(zv::ccd::Area{}));
  const zv::ccd::Area overscan = profile.constructed_overscan.value_or(mode1->overscan.value_or(zv::ccd::Area{}));
  onlyStartX = effective.x;
  onlyStartY = effective.y;
  onlySizeX = effective.width;
  onlySizeY = effective.height;
  overScanStartX = overscan.x;
  overScanStartY = overscan.y;
  overScanSizeX = overscan.width;
  overScanSizeY = overscan.height;

  // One of the two cooler objects is created here according to the profile. The cooler methods
  // test only the firmware one and otherwise use the host one unchecked, so a new cooler kind
  // needs a case here that fills one of them.
  switch (profile.cooler) {
    case AseriesCooler::kHost:
      host_cooler_.emplace(*this, kAseriesHostCooler, log_tag());
      break;
    case AseriesCooler::kFirmwareForget:
    case AseriesCooler::kFirmwareRead:
      // The firmware cooler starts with no target and no last power, so nothing left from a
      // host-side default is taken for a request.
      lasttargettemp = zv::kCcdNoTarget;
      lastPWM = 0.0;
      firmware_cooler_.emplace(*this,
                               profile.cooler == AseriesCooler::kFirmwareForget
                                   ? zv::FirmwareCoolerVariant::ForgetsTarget
                                   : zv::FirmwareCoolerVariant::ReadsStatus,
                               log_tag());
      break;
  }
}

ZORABASE::~ZORABASE() {
  OutputDebugPrintf(zv::kLogLevel, "ZORVEX|%s|~ZORABASE", log_tag());
  // The countdown thread holds a pointer to this object, so it is asked to stop and joined before
  // the members go away.
  live_session().disarm();
  stop_countdown();
}

int32_t ZORABASE::DisConnectCamera(uint64_t handle) {
  live_session().disarm();
  stop_countdown();
  // Done before the base class closes the device, so that no pending frame read keeps its claim on
  // a camera that is going.
  abandon_read();
  return ZORBASE::DisConnectCamera(handle);
}

int32_t ZORABASE::InitChipRegs(uint64_t handle) {
  // The setters below take this same lock again, so it has to be one its owning thread may
  // re-enter.
  std::lock_guard settings(settings_lock());  // the settings reach the camera as one set
  ccdreg.Reg32 = 1;
  ccdreg.Reg46 = 30;
  const uint64_t whole = uint64_t{ccdimagew} * ccdimageh * 2;
  // Rounds the 16-bit image up to whole transfers: 1,000,000 bytes become 2 x 524,288 = 1,048,576.
  // The clearing is then capped at the buffer size, as the rounded figure may exceed what was
  // allocated.
  const uint64_t rounded = (whole + kAseriesPacketBytes - 1) / kAseriesPacketBytes * kAseriesPacketBytes;
  const size_t clear = static_cast<size_t>(std::min<uint64_t>(rounded, imagebufferbytes));
  if (rawbuffer != nullptr) std::memset(rawbuffer, 0, clear);
  if (roibuffer != nullptr) std::memset(roibuffer, 0, clear);
  // camtime is kept in milliseconds; the setter takes microseconds.
  const double exposure_us = camtime * 1000.0;
  // The first setter that fails ends the initialisation with its code, and the later ones are not
  // run. The values passed are the members themselves, so settings made before this call survive
  // it.
  if (int32_t r = SetChipSpeed(handle, usbspeed)) return r;
  if (int32_t r = SetChipExposeTime(handle, exposure_us)) return r;
  if (int32_t r = SetChipGain(handle, camgain)) return r;
  if (int32_t r = SetChipOffset(handle, camoffset)) return r;
  if (int32_t r = SetChipBinMode(handle, camxbin, camybin)) return r;
  if (int32_t r = SetChipCoolPWM(handle, currentPWM)) return r;
  // Read last, once the settings have been accepted; a failed setter leaves the previous table in
  // place.
  DefectColumnTable = zv::ccd::read_defect_columns(*this, handle);
  return 0;
}

int32_t ZORABASE::SetChipOffset(uint64_t /*handle*/, double offset) {
  std::lock_guard lock(settings_lock());
  camoffset = offset;
  ccdreg.Offset = static_cast<uint8_t>(zv::saturate_to<int32_t>(offset));
  return 0;
}

int32_t ZORABASE::SetChipExposeTime(uint64_t /*handle*/, double microseconds) {
  std::lock_guard lock(settings_lock());
  camtime = microseconds / 1000.0;
  // The register takes whole milliseconds: 2,500,000 microseconds are stored as camtime 2500.0 and
  // ExpTime 2500. Nothing is sent here, so a change made during an exposure counts from the next
  // one.
  ccdreg.ExpTime = zv::saturate_to<uint32_t>(camtime.load());
  return 0;
}

int32_t ZORABASE::SetChipGain(uint64_t /*handle*/, double gain) {
  std::lock_guard lock(settings_lock());
  camgain = gain;
  ccdreg.Gain = static_cast<uint8_t>(zv::saturate_to<int32_t>(gain));
  return 0;
}

int32_t ZORABASE::SetChipSpeed(uint64_t /*handle*/, uint32_t speed) {
  std::lock_guard lock(settings_lock());
  usbspeed = speed;
  ccdreg.Speed = static_cast<uint8_t>(speed);
  return 0;
}

int32_t ZORABASE::SetChipBitsMode(uint64_t /*handle*/, uint32_t bits) {
  std::lock_guard lock(settings_lock());
  // Anything but 8 selects 16 bits, so an unsupported depth is not refused. The chip's own output
  // depth is left alone.
  cambits = bits == 8 ? 8 : 16;
  return 0;
}

// ---- bin modes ----

int32_t ZORABASE::SetChipBinMode(uint64_t /*handle*/, uint32_t xbin, uint32_t ybin) {
  std::lock_guard lock(settings_lock());
  const zv::ccd::AseriesQuirks& q = aseries_.quirks;
  const bool asked_3x3 = xbin == 3 && ybin == 3;
  bin33mode = asked_3x3 ? 1 : 0;
  const uint32_t asked_x = xbin, asked_y = ybin;
  // There is no 3x3 readout: from here on the bins are 2x2, and bin33mode tells the later steps to
  // resize. The bins as asked are kept apart for the comparison below.
  if (asked_3x3) xbin = ybin = 2;
  // One kind of model compares the bins as asked, before 3x3 became 2x2. The other compares the
  // bins after that step, so 3x3 following 2x2 counts as unchanged, but a focus window forces the
  // mode to be programmed again because it has replaced the full window.
  const bool unchanged = q.unchanged == UnchangedBins::kAsAsked
                             ? asked_x == lastcamxbin && asked_y == lastcamybin
                             : xbin == lastcamxbin && ybin == lastcamybin && isfocusmode != 1;
  if (unchanged) {
    if (q.unchanged_log != nullptr) {
      char line[160];
      // The profile's text is used as the format, so it must take exactly two int values: the last
      // bin and the new one.
      std::snprintf(line, sizeof line, q.unchanged_log, static_cast<int>(lastcamxbin), static_cast<int>(xbin));
      OutputDebugPrintf(zv::kLogLevel, "ZORVEX|%s|SetChipBinMode|%s", log_tag(), line);
    }
  } else {
    // The session is disarmed before the geometry changes, so the reader does not go on cutting
    // frames to the old size.
    live_session().disarm();
    if (q.unchanged == UnchangedBins::kAfter3x3) isfocusmode = 0;
    if (q.sets_reg32) ccdreg.Reg32 = 1;
    if (q.reg46) ccdreg.Reg46 = *q.reg46;
    program_mode(xbin, ybin, asked_3x3);
  }
  // 3x3 is the 2x2 region resized: until a window asks otherwise, two thirds of it each way.
  if (asked_3x3) {
    // Done even when the mode is unchanged, since the last request may have been plain 2x2 with
    // the same region. A region of 1500 x 1000 gives 1000 x 666.
    wantedWidth = roixsize * 2 / 3;
    wantedHeight = roiysize * 2 / 3;
  }
  return 0;
}

void ZORABASE::program_mode(uint32_t xbin, uint32_t ybin, bool asked_3x3) {
  // The register fields come from the row as the camera reads it, while the window below describes
  // the image the host makes of it. Selecting a mode also drops any earlier window: the skips
  // return to zero and the region covers the whole image.
  const zv::ccd::BinModeUpdate u = zv::ccd::bin_mode_update(aseries_.geometry, xbin, ybin);
  const zv::ccd::ModeRow& row = *u.row;
  ccdreg.HBIN = row.hbin;
  ccdreg.VBIN = row.vbin;
  ccdreg.LineSize = static_cast<uint16_t>(row.line_size);
  ccdreg.VericalSize = static_cast<uint16_t>(row.vertical_size);
  ccdreg.SKIP_TOP = ccdreg.SKIP_BOTTOM = 0;
  ccdreg.ExtraPixels = 0;
  psize = kAseriesPacketBytes;
  binreadoutx = row.line_size;
  binreadouty = row.vertical_size;
  const bool quarter = u.mode == BinMode::k4x4;
  zv::Window w = current_window();
  w.key.xbin = w.key.ybin = u.camxbin;
  w.image_width = row.image_width;
  w.image_height = row.vertical_size;
  // In 4x4 the converted image can be narrower than the line the camera sends, and some models
  // report that converted width as the output. Other modes use the full line.
  const uint32_t output_width = quarter && aseries_.quirks.output_width_at_4x4 ? row.image_width : row.line_size;
  w.output = {0, 0, output_width, row.vertical_size};
  w.region = {0, 0, row.image_width, row.vertical_size};
  w.effective = zv::ccd::rect(*row.effective);
  zv::ccd::Area overscan = *row.overscan;
  // Overscan is given in output pixels, so a 3x3 request, though read as 2x2, may need an area of
  // its own.
  if (asked_3x3 && aseries_.overscan_3x3) overscan = *aseries_.overscan_3x3;
  w.overscan = zv::ccd::rect(overscan);
  apply_window(w);
  defect_region_ = {.origin_x = 0, .origin_y = 0, .xbin = camxbin, .ybin = camybin};
  // Stored only when a mode is really programmed, so the unchanged test compares with what the
  // register block holds.
  lastcamxbin = camxbin;
  lastcamybin = camybin;
}

// ---- window ----

int32_t ZORABASE::SetChipResolution(uint64_t /*handle*/, uint32_t x, uint32_t y, uint32_t xsize, uint32_t ysize) {
  std::lock_guard lock(settings_lock());
  if (bin33mode == 1) {
    // The window is asked in 3x3 pixels and read in 2x2 ones.
    const uint32_t wanted_w = xsize, wanted_h = ysize;
    // Three 2x2 pixels span two 3x3 ones, so 100 becomes 150 and 101 becomes 151, rounded down.
    // The product is formed in 64 bits so that a large argument cannot wrap into a valid window.
    const auto scale = [](uint32_t v) { return static_cast<uint32_t>(uint64_t{v} * 3 / 2); };
    x = scale(x);
    y = scale(y);
    xsize = scale(xsize);
    ysize = scale(ysize);
    const int32_t r = aseries_.window == AseriesWindow::kFromEffective ? effective_window(x, y, xsize, ysize)
                                                                        : family_window(x, y, xsize, ysize);
    // The output size is replaced only once the window is accepted; a refused one leaves the
    // former size in force.
    if (r == 0) {
      wantedWidth = wanted_w;
      wantedHeight = wanted_h;
    }
    return r;
  }
  return aseries_.window == AseriesWindow::kFromEffective ? effective_window(x, y, xsize, ysize)
                                                          : family_window(x, y, xsize, ysize);
}

int32_t ZORABASE::family_window(uint32_t x, uint32_t y, uint32_t xsize, uint32_t ysize) {
  // Counted with the bins, so that the lines skipped below the window never wrap.
  const uint32_t mode_width = zv::ccd::geometry(aseries_.geometry)
                                  .modes[static_cast<size_t>(zv::ccd::bin_mode_for(camxbin, camybin))]
                                  ->image_width;
  // The sums are 64-bit so that huge arguments are refused instead of wrapping. The width is
  // checked in binned pixels, the height in sensor lines: at bin 2, y 100 and ysize 500 need 1200
  // lines.
  if (uint64_t{x} + xsize > mode_width || (uint64_t{y} + ysize) * camybin > ccdimageh) {
    OutputDebugPrintf(zv::kLogLevel,
                      "ZORVEX|%s|SetChipResolution|x + xsize > widthmax || y + ysize > heightmax.  x=%d xsize=%d y=%d "
                      "ysize=%d camx=%d camy=%d",
                      log_tag(), static_cast<int>(x), static_cast<int>(xsize), static_cast<int>(y),
                      static_cast<int>(ysize), static_cast<int>(camx), static_cast<int>(camy));
    return kAseriesError;
  }
  live_session().disarm();
  // The models count skipped lines differently. With 2000 sensor lines, bin 2, y 100 and ysize
  // 500, binned skips are 100 and 1000 - 500 - 100 = 400; sensor-line skips are 200 and 2000 -
  // 1000 - 200 = 800.
  if (aseries_.window == AseriesWindow::kBinnedSkips) {
    ccdreg.SKIP_TOP = static_cast<uint16_t>(y);
    ccdreg.SKIP_BOTTOM = static_cast<uint16_t>(ccdimageh / camybin - ysize - y);
    chipoutputbits = 16;
  } else {
    ccdreg.SKIP_TOP = static_cast<uint16_t>(camybin * y);
    ccdreg.SKIP_BOTTOM = static_cast<uint16_t>(ccdimageh - camybin * ysize - camybin * y);
  }
  zv::Window w = current_window();
  w.image_width = xsize;
  w.image_height = ysize;
  // With the overscan ignored, the caller's coordinates count from the effective area, so the
  // region is moved by its origin.
  const uint32_t shift_x = isignoreoverscan ? onlyStartX : 0;
  const uint32_t shift_y = isignoreoverscan ? onlyStartY : 0;
  w.output = {0, 0, ccdimagew / camxbin, shift_y + ysize + kAseriesExtraLines};
  w.region = {x + shift_x, kAseriesExtraLines / camybin + shift_y, xsize, ysize};
  apply_window(w);
  // Taken after the window is applied, so the camera is told to send the extra lines as well, not
  // just the height asked.
  ccdreg.VericalSize = static_cast<uint16_t>(chipoutputsizey);
  // The defect table is matched against the sensor, so the origin is scaled back by the bins. The
  // extra lines belong to the readout and are left out.
  defect_region_ = {.origin_x = (x + shift_x) * camxbin, .origin_y = (y + shift_y) * camybin, .xbin = camxbin,
                    .ybin = camybin};
  clamp_region("ZORABASE");
  return 0;
}

// POPLAR's: no extra lines, y from the top of the effective area, bounded by the mode's readout.
int32_t ZORABASE::effective_window(uint32_t x, uint32_t y, uint32_t xsize, uint32_t ysize) {
  const uint32_t shift_x = isignoreoverscan ? onlyStartX : 0;
  // At 4x4 the conversion averages pairs and halves the line, so the window is checked against
  // half the readout width.
  const uint32_t frame_width = camxbin == 4 ? binreadoutx / 2 : binreadoutx;
  if (uint64_t{x} + shift_x + xsize > frame_width || uint64_t{y} + ysize > binreadouty) {
    OutputDebugPrintf(zv::kLogLevel,
                      "ZORVEX|%s|SetChipResolution|x + xsize > camx || y + ysize > camy x=%d xsize=%d y=%d ysize=%d "
                      "camx=%d camy=%d",
                      log_tag(), static_cast<int>(x), static_cast<int>(xsize), static_cast<int>(y),
                      static_cast<int>(ysize), static_cast<int>(camx), static_cast<int>(camy));
    return kAseriesError;
  }
  // A full-width window of 200 lines at 1x1 is how a focus request is recognised here; the flag
  // later makes the next bin-mode call program its row again.
  if (x == 0 && xsize == ccdimagew && ysize == 200 && camxbin == 1 && camybin == 1) isfocusmode = 1;
  live_session().disarm();
  x += shift_x;
  ccdreg.VericalSize = static_cast<uint16_t>(ysize);
  ccdreg.SKIP_TOP = static_cast<uint16_t>((onlyStartY + y) * camybin);
  ccdreg.SKIP_BOTTOM = static_cast<uint16_t>(binreadouty - ysize - y);
  zv::Window w = current_window();
  w.image_height = ysize;
  w.output.height = ysize;
  w.region = {x, 0, xsize, ysize};
  apply_window(w);
  // SKIP_TOP is already multiplied by the bin, so it serves as the origin without scaling.
  defect_region_ = {.origin_x = x * camxbin, .origin_y = ccdreg.SKIP_TOP, .xbin = camxbin, .ybin = camybin};
  clamp_region("POPLAR");
  OutputDebugPrintf(zv::kLogLevel, "ZORVEX|%s|SetChipResolution|SetChipResolution Chip Output Resolution x=%d y=%d xsize=%d ysize=%d",
                    log_tag(), static_cast<int>(x), static_cast<int>(y), static_cast<int>(xsize),
                    static_cast<int>(ysize));
  return 0;
}

// A region past the frame the host cuts it from is widened to the whole frame (logged).
void ZORABASE::clamp_region(const char* file) {
  const uint32_t frame_width = camxbin == 4 ? ccdreg.LineSize / 2u : ccdreg.LineSize;
  // The narrower of the two widths counts: the output may be wider than the line that arrives, and
  // the cut must not read past either.
  const uint32_t width = std::min(chipoutputsizex, frame_width);
  zv::Window w = current_window();
  if (uint64_t{roixstart} + roixsize > width)
    OutputDebugPrintf(zv::kLogLevel, "ZORVEX|%s|SetChipResolution|roixstart %d + roixsize %d > chipoutputsizex %d", file,
                      static_cast<int>(roixstart), static_cast<int>(roixsize), static_cast<int>(width));
  if (uint64_t{roiystart} + roiysize > chipoutputsizey)
    OutputDebugPrintf(zv::kLogLevel, "ZORVEX|%s|SetChipResolution|roiystart %d + roiysize %d > chipoutputsizey %d", file,
                      static_cast<int>(roiystart), static_cast<int>(roiysize), static_cast<int>(chipoutputsizey));
  w.region = zv::clamp_to_output(w.region, width, chipoutputsizey);
  // Compares with the old roixstart, so this has to come before the window is applied. A start
  // that was moved means the region now begins at column 0, and the defect origin has to follow
  // it.
  if (w.region.x != roixstart) defect_region_.origin_x = 0;
  apply_window(w);
}

// ---- focus strip ----

int32_t ZORABASE::SetFocusSetting(uint64_t handle, uint32_t /*focusx*/, uint32_t focusy) {
  const auto& row = zv::ccd::strip_row(aseries_.geometry);
  // A geometry without a focus strip reports success and changes nothing.
  if (!row) return 0;
  std::lock_guard lock(settings_lock());
  // The strip is what the reader cuts and the getter delivers.
  live_session().disarm();
  zv::ccd::apply_strip(*this, *row, focusy, {.region = true, .output = true});
  defect_region_ = {.origin_x = 0, .origin_y = ccdreg.SKIP_TOP, .xbin = 1, .ybin = 1};
  // Unlike the other window setters, this one sends the registers at once. The call works on a
  // copy, so the block kept for the next exposure is not touched by it.
  CCDREG copy = ccdreg;
  return sendRegisterZORVEXOld(handle, &copy, psize, &totalp, &patchnumber);
}

// ---- exposure ----

int32_t ZORABASE::BeginSingleExposure(uint64_t handle) {
  std::lock_guard lock(settings_lock());
  abandon_read();  // a frame of the last exposure is no longer wanted
  live_session().arm();
  // This is the frame as the camera sends it, with the full line and any extra lines, not the
  // region delivered to the caller.
  const zv::StreamFormat format{ccdreg.LineSize, ccdreg.VericalSize, 16};
  // The reader runs (restarted for a new frame size) and its queue is empty before the camera
  // starts to send. After a cancel the stream is out of step: the reader is stopped before the
  // camera starts this exposure, which drops what is left of the cancelled one, and started after
  // it, so that no byte sent before (a readout cut short, an early one) is counted in this frame.
  const bool resynchronise = stream_out_of_step_.exchange(false);
  if (zv::StreamPort* port = stream_port()) port->discard_frames(zv::StreamPort::StreamAfter::FrameStart);
  if (resynchronise)
    live_session().stop_reader();
  else if (live_session().ensure(format) != 0)
    return kAseriesError;
  CCDREG copy = ccdreg;
  int32_t r = sendRegisterZORVEXOld(handle, &copy, psize, &totalp, &patchnumber);
  // The start command goes out even if the register packet failed; the two results are combined
  // and any failure is returned below.
  r |= beginVideo(handle);
  if (resynchronise && live_session().ensure(format) != 0) return kAseriesError;
  readp = 0;
  // For a 5 s exposure begun at 100,000 ms the bound is 100,000 + 5000 + 60,000 = 165,000 ms. The
  // sum may wrap with the clock. The time is stored before the flag is raised, so a set flag comes
  // with this exposure's bound.
  abandon_at_ = timeGetTime() + zv::saturate_to<uint32_t>(camtime.load()) + kAbandonReadAfterMs;
  abandon_armed_ = true;
  if (camtime > kCountdownFromMs) start_countdown(handle);
  // Success is a nonzero code here, so a caller must not take every nonzero value for an error.
  return r != 0 ? r : static_cast<int32_t>(ZORVEX_READ_DIRECTLY);
}

bool ZORABASE::countdown_running() const {
  return const_cast<ZORABASE*>(this)->threads()[kAseriesCountdownSlot].running();
}

void ZORABASE::start_countdown(uint64_t /*handle*/) {
  if (countdown_running()) return;  // never two at once
  // The countdown ends 3000 ms before the exposure does: 10 s give 7000 ms. The value is copied
  // into the thread, so a new exposure time set meanwhile does not alter it.
  const double left = camtime - kCountdownFromMs;
  // Counted from the exposure's start, not from when the thread gets going.
  const DWORD t0 = timeGetTime();
  const bool started =
      threads()[kAseriesCountdownSlot].start("ThreadCountExposureTime", [this, left, t0](const zv::StopToken& stop) {
        OutputDebugPrintf(zv::kLogLevel, "ZORVEX|%s|ThreadCountExposureTime|leftexptime %f", log_tag(), left);
        // The thread only waits and logs; what others use is whether it is still running. It looks
        // for a quit or stop request between short sleeps, so it ends soon after being asked.
        while (flagquit == 0 && !stop.stop_requested() && !aseries_time_over(timeGetTime(), t0, static_cast<int64_t>(left)))
          stop.sleep_ms(kAseriesCountdownPollMs);
        OutputDebugPrintf(zv::kLogLevel, "ZORVEX|%s|ThreadCountExposureTime|leftexptime %f", log_tag(), left);
      });
  OutputDebugPrintf(zv::kLogLevel, "ZORVEX|%s|ThreadCountExposureTimeStart|%s", log_tag(),
                    started ? "Thread created successfully..." : "Can't create thread");
}

void ZORABASE::stop_countdown() {
  zv::CameraThread& slot = threads()[kAseriesCountdownSlot];
  slot.request_stop();
  // The wait is bounded, so a thread that does not end delays the caller by 2000 ms at most and is
  // logged.
  if (!slot.join(kCancelWaitMs))
    OutputDebugPrintf(zv::kLogLevel, "ZORVEX|%s|the countdown did not end in %u ms", log_tag(), kCancelWaitMs);
}

void ZORABASE::abandon_read() {
  abandon_armed_ = false;
  isReadoutData = 0;
}

int32_t ZORABASE::CancelExposing(uint64_t handle) {
  // The camera drops the frame: a read waiting for it ends, and the next exposure resynchronises.
  stream_out_of_step_ = true;
  // The waiting read and the countdown are ended before the abort byte goes out, so neither acts
  // on a frame that will not come.
  live_session().disarm();
  stop_countdown();
  abandon_read();
  uint8_t abort = kAseriesAbort;
  return iTXD_Ex(handle, &abort, 1, intoutep);
}

int32_t ZORABASE::CancelExposingAndReadout(uint64_t handle) {
  // The camera sends what it has at once; that readout is no frame of the next exposure.
  stream_out_of_step_ = true;
  live_session().disarm();
  stop_countdown();
  uint8_t end = kAseriesEndExposure;
  const int32_t r = iTXD_Ex(handle, &end, 1, intoutep);
  // Until the reader holds no partial frame (a hunting reader counts -1), within a bound.
  const zv::StreamPort* port = stream_port();
  const DWORD t0 = timeGetTime();
  // Runs while bytes of an unfinished frame are held; zero or the hunting reader's -1 ends it, as
  // does the 2000 ms bound. Without a live reader there is nothing to wait for.
  while (islive == 1 && port != nullptr && port->raw_data_len() > 0 &&
         !aseries_time_over(timeGetTime(), t0, kCancelWaitMs))
    Sleep(1);
  // Given up only after the wait, unlike in CancelExposing, because the rest of the readout is
  // still on the USB and the host cooler has to keep off it until then.
  abandon_read();
  return r;
}

// Live mode is refused by the base: this and the next two methods log the call and return the
// error, leaving camera and caller's buffers untouched.
int32_t ZORABASE::BeginLiveExposure(uint64_t /*handle*/) {
  OutputDebugPrintf(zv::kLogLevel, "ZORVEX|%s|BeginLiveExposure", log_tag());
  return kAseriesError;
}

int32_t ZORABASE::StopLiveExposure(uint64_t /*handle*/) {
  OutputDebugPrintf(zv::kLogLevel, "ZORVEX|%s|StopLiveExposure", log_tag());
  return kAseriesError;
}

int32_t ZORABASE::GetLiveFrame(uint64_t /*handle*/, uint32_t* /*width*/, uint32_t* /*height*/, uint32_t* /*bpp*/,
                               uint32_t* /*channels*/, uint8_t* /*buffer*/) {
  OutputDebugPrintf(zv::kLogLevel, "ZORVEX|%s|GetLiveFrame", log_tag());
  return kAseriesError;
}

double ZORABASE::GetReadingProgress(uint64_t /*handle*/) {
  uint64_t frame = 0;
  {
    std::lock_guard lock(settings_lock());  // a window change may be storing the geometry
    // Bytes of the whole output: 16 bits x 1000 x 500 / 8 = 1,000,000, so 250,000 bytes read make
    // 25 percent. An empty geometry, a missing reader or a negative count gives 0 instead of a
    // division by zero.
    frame = uint64_t{chipoutputbits} * chipoutputsizey * chipoutputsizex / 8;
  }
  const zv::StreamPort* port = stream_port();
  const int64_t read = port != nullptr ? port->raw_data_len() : 0;
  const double percent = frame == 0 || read <= 0 ? 0.0 : static_cast<double>(read) * 100.0 / static_cast<double>(frame);
  readingprogress = percent;
  return percent;
}

// ---- readout conversions ----

int32_t ZORABASE::ConvertDataBIN11(uint8_t* frame, uint32_t width, uint32_t height, uint16_t extra) {
  // The extra is counted in 16-bit samples, not bytes: 100 x 50 with 10 extra is (5000 + 10) x 2 =
  // 10,020 bytes.
  const size_t bytes = (size_t{width} * height + extra) * 2;
  return zv::ccd::drop_and_swap({.data = frame, .bytes = bytes, .width = width, .height = height, .bits = 16}, extra)
             ? 0
             : kAseriesError;
}

int32_t ZORABASE::ConvertDataBIN22(uint8_t* frame, uint32_t width, uint32_t height, uint16_t extra) {
  return ConvertDataBIN11(frame, width, height, extra);
}

int32_t ZORABASE::ConvertDataBIN44(uint8_t* frame, uint32_t width, uint32_t height, uint16_t extra) {
  // Width is that of the result; the readout holds two samples for each pixel, so 100 x 50 with 10
  // extra needs (10,000 + 10) x 2 = 20,020 bytes.
  const size_t bytes = (size_t{width} * height * 2 + extra) * 2;
  return zv::ccd::pair_average({.data = frame, .bytes = bytes, .width = width, .height = height, .bits = 16}, extra)
             ? 0
             : kAseriesError;
}

// ---- cooler ----

template <class Body>
auto ZORABASE::with_cooler_turn(Body body) {
  // The lock spans the flag as well as the operation: if two could overlap, the first to finish
  // would lower the flag while the other was still using the USB. The body must return a value.
  std::lock_guard turn(cooler_turn_);
  tempreadbusy = 1;
  auto result = body();
  tempreadbusy = 0;
  return result;
}

int32_t ZORABASE::AutoTempControl(uint64_t handle, double celsius) {
  // Firmware coolers bypass the turn, so tempreadbusy stays down for them and a frame read does
  // not wait on their account.
  if (firmware_cooler_) return firmware_cooler_->auto_temp_control(handle, celsius);
  return with_cooler_turn([&] { return host_cooler_->auto_temp_control(handle, celsius); });
}

int32_t ZORABASE::SetChipCoolPWM(uint64_t handle, double pwm) {
  if (firmware_cooler_) return firmware_cooler_->set_manual_pwm(handle, pwm);
  return with_cooler_turn([&] { return host_cooler_->set_manual_pwm(handle, pwm); });
}

double ZORABASE::GetChipCoolTemp(uint64_t handle) {
  if (firmware_cooler_) return firmware_cooler_->temperature(handle);
  return with_cooler_turn([&] { return host_cooler_->temperature(handle); });
}

double ZORABASE::GetChipCoolPWM(uint64_t handle) {
  // The firmware cooler answers without the handle, and the host case goes to the base class
  // without taking a turn.
  if (firmware_cooler_) return firmware_cooler_->pwm();
  return ZORBASE::GetChipCoolPWM(handle);
}
