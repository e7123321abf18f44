// SASSAFRASBASE's settings and geometry: what InitChipRegs adds in single-frame mode, gain by
// read mode and white balance, the row window and the areas reported at each bin, each by the
// model's constants.
#include "cameras/lowlevel/sassafrasbase.h"

#include "platform/log_level.h"
#include "platform/win32/win32.h"

namespace {

using zv::kLogLevel;
namespace ll = zv::lowlevel;

constexpr uint32_t kModeSettleMs = 200;
constexpr double kSingleModeExposureUs = 5000000.0;  // the exposure InitChipRegs leaves in single mode
constexpr uint16_t kFpgaSingleSetup = 98;

}  // namespace

SASSAFRASBASE::SASSAFRASBASE(const zv::LowLevelProfile& profile, const ll::GainTable& gain,
                             const ll::SassafrasModel& model)
    : zv::LowLevelBase(profile), model_(model), gain_(gain) {
  // The layer starts the traffic at 0; these cameras start at their profile's value.
  if (const zv::ControlRange* traffic = profile.model.control(CONTROL_USBTRAFFIC))
    usbtraffic = static_cast<uint32_t>(traffic->initial.value_or(0.0));
  set_areas(ll::bin_areas(model_.rows, 1, 1));
  // The whole sensor until a region is set: the camera reads all its rows until told otherwise,
  // and a frame taken before any region has that size rather than none.
  window_ = *ll::row_window(model_.rows, {.xsize = model_.rows.width, .ysize = model_.rows.height});
  apply_window(window_.window);
}

void SASSAFRASBASE::set_areas(const ll::BinAreas& a) {
  onlyStartX = a.only_start_x;
  onlyStartY = a.only_start_y;
  onlySizeX = a.only_size_x;
  onlySizeY = a.only_size_y;
  overScanStartX = a.overscan_start_x;
  overScanStartY = a.overscan_start_y;
  overScanSizeX = a.overscan_size_x;
  overScanSizeY = a.overscan_size_y;
}

int32_t SASSAFRASBASE::init_extras(uint64_t handle) {
  // The layer takes a camera without a region to its whole output; the row window keeps the
  // region set last (the whole sensor below the trim rows until one is set).
  apply_window(window_.window);
  if (streammode == 0) {
    if (model_.init.fpga98_off) fpga.WriteFPGAReg(handle, kFpgaSingleSetup, 0);
    Sleep(kModeSettleMs);
    if (model_.init.five_second_exposure) SetChipExposeTime(handle, kSingleModeExposureUs);
    Sleep(kModeSettleMs);
  }
  ReapplyParams(handle);
  return 0;
}

// A live frame exposed at the old gain is dropped after the change.
int32_t SASSAFRASBASE::SetChipGain(uint64_t handle, double requested) {
  const double gain = in_range(CONTROL_GAIN, requested);
  camgain = gain;
  isgainupdate = 1;
  const ll::A4ExWords w = ll::gain_words(gain_, gain, readmode(), {camred2green, camgreen, camblue2green});
  OutputDebugPrintf(kLogLevel, "ZORVEX|%s|SetChipGain|%f mode %u: %u %u %u %u %u %u %u %u", log_tag(), gain,
                    readmode(), w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7]);
  LowLevelA4_Ex(handle, w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7]);
  return 0;
}

int32_t SASSAFRASBASE::set_white_balance(uint64_t handle, std::atomic<double>& slot, double value) {
  switch (model_.white_balance) {
    case ll::SassafrasWhiteBalance::None:
      return 0;
    case ll::SassafrasWhiteBalance::ResendGain:
      slot = value;
      SetChipGain(handle, camgain);
      return 0;
    case ll::SassafrasWhiteBalance::ResendExposure:
      return keep_white_balance(handle, slot, value);
  }
  return 0;
}

int32_t SASSAFRASBASE::SetChipWBRed(uint64_t handle, double value) {
  return set_white_balance(handle, camred2green, value);
}
int32_t SASSAFRASBASE::SetChipWBGreen(uint64_t handle, double value) {
  return set_white_balance(handle, camgreen, value);
}
int32_t SASSAFRASBASE::SetChipWBBlue(uint64_t handle, double value) {
  return set_white_balance(handle, camblue2green, value);
}

int32_t SASSAFRASBASE::set_depth(uint64_t handle, uint32_t bits) {
  if (bits != 8 && bits != 16) return 0;
  return LowLevelBase::set_depth(handle, bits);
}

int32_t SASSAFRASBASE::IsChipHasFunction(CONTROL_ID id) {
  if (id == CAM_BAYERPATTERN) return model_.bayer_refused ? -1 : static_cast<int32_t>(bayerpattern);
  return LowLevelBase::IsChipHasFunction(id);
}

int32_t SASSAFRASBASE::SetFocusSetting(uint64_t /*handle*/, uint32_t /*focusx*/, uint32_t /*focusy*/) {
  return focus_window();
}

// Bins 1 to 4 by the capability of the same key; any other key asks for 1x1. A refused bin leaves
// the bins as they were; the areas follow the bins either way.
int32_t SASSAFRASBASE::SetChipBinMode(uint64_t handle, uint32_t xbin, uint32_t ybin) {
  if (model_.bins == ll::SassafrasBins::BinsOnly) return KITEBASE::SetChipBinMode(handle, xbin, ybin);
  std::lock_guard lock(settings_lock());
  const int32_t offered = set_square_bins(xbin, ybin);
  set_areas(ll::bin_areas(model_.rows, camxbin, camybin));
  return offered;
}

int32_t SASSAFRASBASE::SetChipResolution(uint64_t handle, uint32_t x, uint32_t y, uint32_t xsize, uint32_t ysize) {
  std::lock_guard lock(settings_lock());
  const char* cls = model_.log_class;
  OutputDebugPrintf(kLogLevel, "ZORVEX|%s|SetChipResolution|%u %u %u %u", cls, x, y, xsize, ysize);
  const auto w = ll::row_window(model_.rows, {.x = x, .y = y, .xsize = xsize, .ysize = ysize, .xbin = camxbin,
                                        .ybin = camybin, .stream = streammode == 1,
                                        .ignore_overscan = isignoreoverscan != 0, .bits = cambits});
  if (!w) {
    OutputDebugPrintf(kLogLevel, "ZORVEX|%s|ERROR:SetChipResolution|x + xsize > ccdimagew || y + ysize > ccdimageh",
                      cls);
    return -1;
  }
  window_ = *w;
  apply_window(w->window);
  if (!tell_rows(handle, w->window.key, w->a2_rows, w->a2_ystart)) return 0;
  OutputDebugPrintf(kLogLevel, "ZORVEX|%s|SetChipResolution|LowLevelA2 Y,YSTART, YSTART in regsiter %d %d %d", cls,
                    chipoutputsizey, unbinningy, w->ystart_row);
  psize = static_cast<uint32_t>(uint64_t{cambits} * chipoutputsizex * chipoutputsizey / 8);
  totalp = 1;
  readp = 1;
  if (w->start_moved) {
    OutputDebugPrintf(kLogLevel,
                      "ZORVEX|%s|SetChipResolution|Correct the above issue by reduce the roixstart to %d "
                      "and roixsize is %d",
                      cls, roixstart, roixsize);
  }
  if (w->made_full_width)
    OutputDebugPrintf(kLogLevel, "ZORVEX|%s|SetChipResolution|roixstart %d + roixsize %d > chipoutputsizex %d", cls,
                      w->window.unbinned.x, w->window.unbinned.width, chipoutputsizex);
  OutputDebugPrintf(kLogLevel, "ZORVEX|%s|SetChipResolution|chip output %u x %u, region %u %u %u %u", cls,
                    chipoutputsizex, chipoutputsizey, roixstart, roiystart, roixsize, roiysize);
  return 0;
}
