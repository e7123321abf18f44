// WRENBASE: construction, the programming order, the control table answers, bins, guide port,
// focus strip, stream and guide mode, cancel, stop and disconnect, and the shared window and
// depth bookkeeping of the models.
#include "cameras/usb2/wrenbase.h"

#include <algorithm>
#include <cmath>

#include "camera/guide_port.h"
#include "camera/init_sequence.h"
#include "camera/region_check.h"
#include "camera/saturate.h"
#include "cameras/usb2/usb2_exposure.h"
#include "cameras/usb2/wrenbase_depth.h"
#include "platform/log_level.h"
#include "transport/requests.h"
#include "transport/stream_port.h"

namespace {

using zv::kLogLevel;

// Width of the base strip's image. SetFocusSetting passes it on with the 512 output rows, and
// set_focus_strip narrows the cut when the camera sends fewer columns.
constexpr uint32_t kBaseStripWidth = 728;
constexpr uint32_t kBaseStripOutputHeight = 512;
// Rows cut for every strip, whichever image height is passed; an output with fewer rows gives all
// it has.
constexpr uint32_t kStripHeight = 200;
// IsChipHasFunction compares ids as numbers against this one, so the order of the CONTROL_ID
// values decides which controls can be reported at all.
constexpr CONTROL_ID kLastQueriedControl = CAM_COLORBUFFER;

}  // namespace

// `frames_` is kept as a reference, so the pipelines passed in must outlive the camera. Guide mode
// starts on, which the first depth choice already takes into account.
WRENBASE::WRENBASE(const zv::ModelProfile& profile, const zv::FramePipelines& frames)
    : ZORBASE(profile), frames_(frames) {
  OutputDebugPrintf(kLogLevel, "ZORVEX|WRENBASE|WRENBASE|WRENBASE");
  live_session().disarm();
  guideportonoff = 1;
}

WRENBASE::~WRENBASE() { OutputDebugPrintf(kLogLevel, "ZORVEX|WRENBASE|~WRENBASE|~WRENBASE"); }

// The reader is stopped before the handle is closed, and both happen under the settings lock, so
// no setting made under that lock falls between the two.
int32_t WRENBASE::DisConnectCamera(uint64_t handle) {
  std::lock_guard lock(settings_lock());
  // Whatever the live state says: the reader never outlives the open device.
  live_session().stop_reader();
  closeCamera(handle);
  // Without this, the first window request after a reconnect could equal the remembered one and
  // return 0 without programming the sensor.
  forget_last_window();
  OutputDebugPrintf(kLogLevel, "ZORVEX|WRENBASE|DisConnectCamera|DisConnectCamera");
  return 0;
}

// The white balance the camera offers, then the gain: the end of both programming orders.
void WRENBASE::white_balance_and_gain(zv::InitSequence& seq, uint64_t handle) {
  // An answer of 0 from IsChipHasFunction means the control is present, so a camera without white
  // balance gets only the gain step. The values sent are the stored ones, which lets both
  // programming orders replay the current settings.
  seq.step_if(IsChipHasFunction(CONTROL_WBRED) == 0, "SetChipWBRed", [&] { return SetChipWBRed(handle, camred2green); })
      .step_if(IsChipHasFunction(CONTROL_WBGREEN) == 0, "SetChipWBGreen",
               [&] { return SetChipWBGreen(handle, camgreen); })
      .step_if(IsChipHasFunction(CONTROL_WBBLUE) == 0, "SetChipWBBlue",
               [&] { return SetChipWBBlue(handle, camblue2green); })
      .step("SetChipGain", [&] { return SetChipGain(handle, camgain); });
}

// Programs the camera from the stored settings: timer off, speed, sensor setup, then window,
// traffic, exposure, offset where present, depth, white balance and gain. The setters called here
// may take the settings lock again on the same thread, so that lock has to be reentrant.
int32_t WRENBASE::InitChipRegs(uint64_t handle) {
  std::lock_guard settings(settings_lock());  // the settings reach the camera as one set
  OutputDebugPrintf(kLogLevel, "ZORVEX|WRENBASE|InitChipRegs|WRENBASE InitChipRegs");
  send_timer(handle, 0);
  // A failed speed setting ends the initialisation with its own code, before the sensor setup or
  // any later step runs.
  if (const int32_t r = SetChipSpeed(handle, usbspeed)) return r;
  InitCmos(handle);
  zv::InitSequence seq("WRENBASE", "InitChipRegs");
  seq.step("SetChipResolution", [&] { return SetChipResolution(handle, 0, 0, camx, camy); })
      .step("SetChipUSBTraffic", [&] { return SetChipUSBTraffic(handle, usbtraffic); })
      .step("SetChipExposeTime", [&] { return SetChipExposeTime(handle, camtime); })
      .step_if(IsChipHasFunction(CONTROL_OFFSET) == 0, "SetChipOffset",
               [&] { return SetChipOffset(handle, camoffset); })
      .step("SetChipBitsMode", [&] { return SetChipBitsMode(handle, cambits); });
  white_balance_and_gain(seq, handle);
  return seq.result();
}

// The shorter order, for a camera that is already set up: window, offset and depth are not sent
// here. Traffic goes before speed, whereas InitChipRegs sets the speed first.
int32_t WRENBASE::ReSetParams2cam(uint64_t handle) {
  std::lock_guard settings(settings_lock());  // the settings reach the camera as one set
  OutputDebugPrintf(kLogLevel, "ZORVEX|WRENBASE|ReSetParams2cam|ReSetParams2cam");
  zv::InitSequence seq(nullptr, "ReSetParams2cam");
  seq.step("SetChipUSBTraffic", [&] { return SetChipUSBTraffic(handle, usbtraffic); })
      .step("SetChipSpeed", [&] { return SetChipSpeed(handle, usbspeed); })
      .step("SetChipExposeTime", [&] { return SetChipExposeTime(handle, camtime); });
  white_balance_and_gain(seq, handle);
  return seq.result();
}

// A control missing from the model's profile, or a missing profile, gives -1 before the base is
// asked, and the four output values are not written here.
int32_t WRENBASE::GetControlMinMaxStepValue(CONTROL_ID id, double* min, double* max, double* step) {
  if (profile() == nullptr || profile()->control(id) == nullptr) {
    OutputDebugPrintf(kLogLevel, "ZORVEX|CHATTY_WRENBASE|GetControlMinMaxStepValue|GetControlMinMaxStepValue");
    return -1;
  }
  return ZORBASE::GetControlMinMaxStepValue(id, min, max, step);
}

int32_t WRENBASE::IsChipHasFunction(CONTROL_ID id) {
  const char* logged = id == CONTROL_BRIGHTNESS ? "CONTROL_BRIGHTNESS"
                       : id == CONTROL_CONTRAST ? "CONTROL_CONTRAST"
                       : id == CONTROL_GAMMA    ? "CONTROL_GAMMA"
                                                : nullptr;
  // Only the three controls named above are logged; other queries pass without a line.
  if (logged != nullptr)
    OutputDebugPrintf(kLogLevel, "ZORVEX | WRENBASE | IsChipHasFunction | %s camtype = %d", logged, camtype);
  // Ids above the limit are refused before the base is consulted, even if the profile lists them.
  if (static_cast<int32_t>(id) > static_cast<int32_t>(kLastQueriedControl)) return -1;
  return ZORBASE::IsChipHasFunction(id);
}

int32_t WRENBASE::CancelExposing(uint64_t /*handle*/) {
  OutputDebugPrintf(kLogLevel, "ZORVEX|WRENBASE|CancelExposing|WRENBASE CancelExposing");
  return stop_reader("CancelExposing");
}

// The call is virtual, so a model that overrides CancelExposing changes this path as well.
int32_t WRENBASE::CancelExposingAndReadout(uint64_t handle) {
  OutputDebugPrintf(kLogLevel, "ZORVEX|WRENBASE|CancelExposingAndReadout|WRENBASE CancelExposingAndReadout");
  return CancelExposing(handle);
}

int32_t WRENBASE::StopLiveExposure(uint64_t /*handle*/) {
  OutputDebugPrintf(kLogLevel, "ZORVEX|WRENBASE|StopLiveExposure|StopLiveExposure");
  return stop_reader("StopLiveExposure");
}

// Shared end of cancel and live stop; `op` only names the caller in the log. A reader that does
// not stop is logged and the result stays 0. Forgetting the window makes the next request program
// the sensor in full.
int32_t WRENBASE::stop_reader(const char* op) {
  std::lock_guard lock(settings_lock());
  if (!live_session().stop()) OutputDebugPrintf(kLogLevel, "ZORVEX|WRENBASE|%s|the reader did not stop", op);
  forget_last_window();
  return 0;
}


int32_t WRENBASE::SetChipBinMode(uint64_t handle, uint32_t xbin, uint32_t ybin) {
  OutputDebugPrintf(kLogLevel, "ZORVEX|WRENBASE|SetChipBinMode|SetChipBinMode %d %d", xbin, ybin);
  std::lock_guard lock(settings_lock());
  return ZORBASE::SetChipBinMode(handle, xbin, ybin);
}

int32_t WRENBASE::Send2GuiderPort(uint64_t handle, uint32_t direction, uint16_t duration_ms) {
  OutputDebugPrintf(kLogLevel, "ZORVEX|WRENBASE|Send2GuiderPort|Send2GuiderPort");
  return zv::send_usb2_guide_pulse(*this, handle, direction, duration_ms);
}

// `focusx` is only logged: the strip always starts at column 0 and `focusy` alone places it.
int32_t WRENBASE::SetFocusSetting(uint64_t /*handle*/, uint32_t focusx, uint32_t focusy) {
  OutputDebugPrintf(kLogLevel, "ZORVEX|WRENBASE|SetFocusSetting|SetFocusSetting focusCenterX=%d focusCenterY=%d", focusx,
                    focusy);
  set_focus_strip(kBaseStripWidth, kBaseStripOutputHeight, focusy);
  return 0;
}

void WRENBASE::set_focus_strip(uint32_t width, uint32_t height, uint32_t focusy) {
  std::lock_guard lock(settings_lock());
  // The strip is cut from what the camera sends: a window smaller than the image narrows it, and
  // its centre row counts from the window's first row.
  const uint32_t strip_width = std::min(width, chipoutputsizex);
  const uint32_t rows = std::min(height, chipoutputsizey);
  // Signed 64-bit arithmetic keeps a focus row above the window's first row negative instead of
  // wrapping. With the window starting at row 100, focusy 300 gives centre 200, and focusy 40
  // gives -60.
  const int64_t centre = int64_t{focusy} - chipoutputy;
  // The strip's first row stays on the output: a centre near either edge moves the strip, never
  // past row 0.
  const int64_t last_start = std::max<int64_t>(int64_t{rows} - kStripHeight, 0);
  // With 512 output rows starting at sensor row 0, last_start is 312: focusy 300 starts the strip
  // at row 200, focusy 50 gives -50 and is raised to 0, focusy 500 gives 400 and is lowered to
  // 312. With fewer than 200 rows last_start is 0, so the strip begins at the top.
  roiystart = static_cast<uint32_t>(std::clamp<int64_t>(centre - kStripHeight / 2, 0, last_start));
  roixstart = 0;
  roixsize = strip_width;
  roiysize = std::min(kStripHeight, rows);
  camxbin = camybin = 1;
  // The image size stays the full width x height passed in; only the roi fields describe the
  // strip.
  camx = width;
  camy = height;
  overScanStartX = overScanStartY = overScanSizeX = overScanSizeY = 0;
  // The strip replaced the window's region: asking for the last window again restores it, and the
  // same strip again changes nothing.
  keep_focus_strip({.cut = {roixstart, roiystart, roixsize, roiysize}});
}

// Only mode 1 selects stream mode, and any other value clears it. Nothing is sent here: the new
// mode counts from the next depth choice or window request.
int32_t WRENBASE::SetStreamMode(uint64_t /*handle*/, uint8_t mode) {
  OutputDebugPrintf(kLogLevel, "ZORVEX|WRENBASE|SetStreamMode|SetStreamMode %d", mode);
  std::lock_guard lock(settings_lock());
  streammode = mode == 1 ? 1 : 0;
  return 0;
}

// The depth chooser reads the guide mode and the stream mode under the same lock.
int32_t WRENBASE::SetGuideModeOnOff(uint64_t handle, double value) {
  std::lock_guard lock(settings_lock());
  // In stream mode the request is accepted but leaves the guide mode as it was.
  if (streammode == 1) return 0;
  guideportonoff = value == 1.0 ? 1 : 0;
  // The depth choice depends on the guide mode, so the current depth is requested again to bring
  // the chosen fields and the camera into line with it.
  SetChipBitsMode(handle, cambits);
  return 0;
}

// Uses the bins stored at the time of the call, so new bins must be set before the window is
// checked against them.
bool WRENBASE::window_fits(const Window& w, uint32_t sensor_width, uint32_t sensor_height) const {
  return zv::fits_sensor({.x = w.x, .y = w.y, .width = w.width, .height = w.height, .xbin = camxbin, .ybin = camybin},
                         sensor_width, sensor_height);
}

// A false `extra` forces the window to be programmed even when the key matches, for model state
// that the key does not hold.
bool WRENBASE::unchanged(const zv::WindowKey& key, bool extra, const char* message) const {
  const bool same = extra && same_as_last(key);
  if (same) OutputDebugPrintf(kLogLevel, "ZORVEX|%s|SetChipResolution|%s", log_tag(), message);
  return same;
}

zv::Window WRENBASE::layout_window(const zv::WindowKey& key, const WindowLayout& layout) {
  const zv::Rect output{layout.output_x, layout.output_y, layout.output_width, layout.output_height};
  const zv::Rect region{layout.roi.x, layout.roi.y, layout.roi.width, layout.roi.height};
  // Only `.region` is clamped. An image size of 0 in the layout falls back to the region as asked,
  // so a roi 800 wide on a 640 wide output still gives an image width of 800.
  return {.key = key,
          .output = output,
          .region = zv::clamp_to_output(region, output.width, output.height),
          .image_width = layout.image_width != 0 ? layout.image_width : region.width,
          .image_height = layout.image_height != 0 ? layout.image_height : region.height,
          .effective = zv::Rect{0, 0, key.request.width, key.request.height},
          .overscan = zv::Rect{}};
}

void WRENBASE::keep_window(const zv::WindowKey& key, const WindowLayout& layout) {
  const zv::Window w = layout_window(key, layout);
  const zv::image::Region& asked = layout.roi;
  // A difference from the requested region means the clamp moved or cut it; the log then shows the
  // values asked for, not those kept.
  if (w.region.width != asked.width || w.region.x != asked.x)
    OutputDebugPrintf(kLogLevel, "ZORVEX|%s|SetChipResolution|roixstart %d + roixsize %d > chipoutputsizex %d", log_tag(),
                      asked.x, asked.width, w.output.width);
  if (w.region.height != asked.height || w.region.y != asked.y)
    OutputDebugPrintf(kLogLevel, "ZORVEX|%s|SetChipResolution|roiystart %d + roiysize %d > chipoutputsizey %d", log_tag(),
                      asked.y, asked.height, w.output.height);
  // Has to come before the byte count, which is taken from the output size of the new window.
  apply_window(w);
  // Bytes in one transferred frame: 1280 x 1024 at 8 bits gives 1310720, at 16 bits 2621440. It
  // covers the whole output, not just the region cut from it.
  psize = cambits * chipoutputsizex * chipoutputsizey / 8;
  totalp = 1;
  isresolutionupdate = 1;
  OutputDebugPrintf(kLogLevel, "ZORVEX|%s|SetChipResolution|chipoutputx=%d chipoutputy=%d chipoutputsizex=%d chipoutputsizey=%d",
                    log_tag(), chipoutputx, chipoutputy, chipoutputsizex, chipoutputsizey);
  OutputDebugPrintf(kLogLevel, "ZORVEX|%s|SetChipResolution|roixstart=%d roiystart=%d roixsize=%d roiysize=%d", log_tag(),
                    roixstart, roiystart, roixsize, roiysize);
}

// The guide and stream modes are read and the three depth fields written under one lock, so they
// always belong to the same choice. Nothing goes to the camera.
zv::usb2::DepthChoice WRENBASE::keep_bit_depth(uint32_t bits) {
  std::lock_guard lock(settings_lock());
  const zv::usb2::DepthChoice choice = zv::usb2::choose_depth(bits, guideportonoff == 1, streammode == 1);
  cambits = choice.cambits;
  chipoutputbits = choice.chipoutputbits;
  isguide8to16 = choice.isguide8to16;
  if (choice.message != nullptr) OutputDebugPrintf(kLogLevel, "ZORVEX|%s|SetChipBitsMode|%s", log_tag(), choice.message);
  return choice;
}

// Keeping the lock across choice and transfer stops another depth request from slipping in
// between. keep_bit_depth takes the same lock again, which relies on it being reentrant.
int32_t WRENBASE::choose_bit_depth(uint64_t handle, uint32_t bits) {
  std::lock_guard lock(settings_lock());
  uint8_t wire = keep_bit_depth(bits).wire;
  const int32_t ret = vendTXD(handle, zv::kRequestTransferDepth, &wire, 1);
  if (ret != 0) OutputDebugPrintf(kLogLevel, "ZORVEX|%s|SetChipBitsMode|vendTXD", log_tag());
  return ret;
}

double WRENBASE::clamped_gain(double gain) const {
  const zv::ControlRange* range = profile() != nullptr ? profile()->control(CONTROL_GAIN) : nullptr;
  if (range == nullptr) return gain;
  // NaN is replaced first because std::clamp would hand it back unchanged. Raising the upper bound
  // to at least 0 keeps it from falling below the lower one, which std::clamp forbids. With a
  // maximum of 100, a gain of 150 becomes 100 and -5 becomes 0.
  const double clamped = std::isnan(gain) ? 0.0 : std::clamp(gain, 0.0, std::max(range->max, 0.0));
  // NaN compares unequal to everything, so its replacement by 0 is logged as well.
  if (clamped != gain)
    OutputDebugPrintf(kLogLevel, "ZORVEX|%s|SetChipGain|gain %f outside %g..%g, %g used", log_tag(), gain, range->min,
                      range->max, clamped);
  return clamped;
}

int32_t WRENBASE::send_timer(uint64_t handle, uint32_t milliseconds) {
  std::array<uint8_t, 4> data = zv::usb2::timer_bytes(milliseconds);
  return vendTXD_Ex(handle, zv::kRequestFirmwareTimer, 0, 0, data.data(), static_cast<uint16_t>(data.size()));
}
