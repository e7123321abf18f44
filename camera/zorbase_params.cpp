// ZORBASE parameter operations shared by every model (image-table settings, automatic exposure and
// white balance switches, geometry queries, raw vendor requests, PID constants) and the exposure
// countdown the frame API waits on.
#include <array>

#include "camera/saturate.h"
#include "camera/zorbase.h"
#include "platform/log_level.h"
#include "transport/requests.h"

namespace {

using zv::kLogLevel;
using zv::kRequestAmpGlow;
constexpr DWORD kPauseAfterRawRequestMs = 2;
constexpr uint8_t kWhiteBalanceFrames = 15;
// Shorter exposures are not counted down.
constexpr double kCountdownMinMs = 3000.0;

// Automatic-exposure selectors by the value the application gives: measure method (0 whole
// picture, 1 mask B, 2 mask A) and control mode (0 gain, 1 exposure, 2 none).
struct ExposureSelectors {
  uint8_t method;
  uint8_t mode;
};
constexpr std::array<ExposureSelectors, 10> kExposureSelectors = {{
    {0, 1},  // 0 and any value outside 1..9
    {0, 1}, {0, 0}, {0, 2},
    {1, 1}, {1, 0}, {1, 2},
    {2, 1}, {2, 0}, {2, 2},
}};

ExposureSelectors exposure_selectors(int32_t v) {
  return v >= 1 && v <= 9 ? kExposureSelectors[static_cast<size_t>(v)] : kExposureSelectors[0];
}

bool has_bayer_pattern(uint32_t pattern) { return pattern >= 1 && pattern <= 4; }

}  // namespace

double ZORBASE::GetBrightness() { return logged("GetBrightness", cambrightness); }
double ZORBASE::GetContrast() { return logged("GetContrast", camcontrast); }
double ZORBASE::GetGamma() { return logged("GetGamma", camgamma); }
double ZORBASE::GetAMPV() { return logged("GetAMPV", camampv); }
double ZORBASE::GetCamViewModeStatus() { return logged("GetCamViewModeStatus", camviewmode); }
double ZORBASE::GetVcamOnoff() { return logged("GetVcamOnoff", isvcam); }
double ZORBASE::GetwrenGuidePortOnoff() { return logged("GetwrenGuidePortOnoff", guideportonoff); }
double ZORBASE::GetOutputDataBits() { return outputdatabits; }
double ZORBASE::GetOutputDataFlag() { return outputdataflag; }
double ZORBASE::GetLPMode() { return logged("GetLPMode", islpmode); }

uint32_t ZORBASE::GeDDRBufferCap() {
  const uint32_t cap = ddrbuffercap;
  OutputDebugPrintf(kLogLevel, "ZORVEX|ZORBASE|GeDDRBufferCap|%u", cap);
  return cap;
}

namespace {

// Writes an area to the outputs the caller gave; logs it.
void report_area(const char* op, const uint32_t (&area)[4], uint32_t* startx, uint32_t* starty, uint32_t* sizex,
                 uint32_t* sizey) {
  uint32_t* out[4] = {startx, starty, sizex, sizey};
  for (size_t i = 0; i < 4; ++i)
    if (out[i] != nullptr) *out[i] = area[i];
  OutputDebugPrintf(kLogLevel, "ZORVEX|ZORBASE|%s|%u %u %u %u", op, area[0], area[1], area[2], area[3]);
}

template <typename T>
void put_if(T* out, T value) {
  if (out != nullptr) *out = value;
}

}  // namespace

void ZORBASE::GetOverScanArea(uint32_t* startx, uint32_t* starty, uint32_t* sizex, uint32_t* sizey) {
  report_area("GetOverScanArea", {overScanStartX, overScanStartY, overScanSizeX, overScanSizeY}, startx, starty,
              sizex, sizey);
}

void ZORBASE::GetEffectiveArea(uint32_t* startx, uint32_t* starty, uint32_t* sizex, uint32_t* sizey) {
  report_area("GetEffectiveArea", {onlyStartX, onlyStartY, onlySizeX, onlySizeY}, startx, starty, sizex, sizey);
}

void ZORBASE::GetChipInfo(double* chipw, double* chiph, uint32_t* imagew, uint32_t* imageh, double* pixelw,
                          double* pixelh, uint32_t* bpp) {
  put_if(chipw, ccdchipw);
  put_if(chiph, ccdchiph);
  put_if(imagew, ccdimagew);
  put_if(imageh, ccdimageh);
  put_if(pixelw, ccdpixelw);
  put_if(pixelh, ccdpixelh);
  put_if(bpp, cambits);
  OutputDebugPrintf(kLogLevel, "ZORVEX|ZORBASE|GetChipInfo|%f %f %u %u %f %f %u", ccdchipw, ccdchiph, ccdimagew,
                    ccdimageh, ccdpixelw, ccdpixelh, cambits);
}

int32_t ZORBASE::SetPIDParas(double p, double i, double d) {
  pidkp = p;
  pidti = i;
  pidtd = d;
  return 0;
}

int32_t ZORBASE::IgnoreOverscanArea(uint64_t /*handle*/, uint8_t on) {
  isignoreoverscan = on;
  OutputDebugPrintf(kLogLevel, "ZORVEX|ZORBASE|IgnoreOverscanArea|%d", on);
  return 0;
}

int32_t ZORBASE::SetDebayerOnOff(uint8_t on) {
  if (bayerpattern > 0) {
    debayeronoff = on;
    return 0;
  }
  debayeronoff = 0;
  return -1;
}

int32_t ZORBASE::SetGPSOn(uint64_t /*handle*/, uint8_t on) {
  gpson = on == 1 ? 1 : 0;
  OutputDebugPrintf(kLogLevel, "ZORVEX|ZORBASE|SetGPSOn|%d", gpson);
  return 0;
}

int32_t ZORBASE::SetAutoWhiteBalance(uint64_t /*handle*/, double value) {
  if (!has_bayer_pattern(bayerpattern)) return -1;
  const bool on = zv::saturate_to<int32_t>(value) != 0;
  awbcount = on ? kWhiteBalanceFrames : 0;
  isawb = on ? 1 : 0;
  return 0;
}

int32_t ZORBASE::SetAutoExposure(uint64_t /*handle*/, double value) {
  const int32_t v = zv::saturate_to<int32_t>(value);
  // The metering state lives with the record; the caller starts or drops it.
  isaec = v != 0 ? 1 : 0;
  const ExposureSelectors s = exposure_selectors(v);
  aeczonex = s.method;
  aeczoney = s.mode;
  return 0;
}

int32_t ZORBASE::SetFocusCandyOnOff(uint64_t /*handle*/, double value) {
  isfocus = zv::saturate_to<int32_t>(value) != 0 ? 1 : 0;
  return 0;
}

int32_t ZORBASE::SetBrightness(uint64_t /*handle*/, double value) {
  cambrightness = value;
  updateLut();
  return 0;
}

int32_t ZORBASE::SetContrast(uint64_t /*handle*/, double value) {
  camcontrast = value;
  updateLut();
  return 0;
}

int32_t ZORBASE::SetGamma(uint64_t /*handle*/, double value) {
  camgamma = value;
  updateLut();
  return 0;
}

int32_t ZORBASE::SetAMPV(uint64_t handle, double value) {
  camampv = logged("SetAMPV", value);
  if (value == 0.0) {
    SetChipExposeTime(handle, camtime);  // the exposure setting takes over the glow control
    return 0;
  }
  uint8_t on = value == 1.0 ? 1 : 0;
  vendTXD_Ex(handle, kRequestAmpGlow, 0, 0, &on, 1);
  return 0;
}

int32_t ZORBASE::SetCamViewMode(uint64_t /*handle*/, double value) {
  camviewmode = value == 1.0 ? 1.0 : 0.0;
  return 0;
}

int32_t ZORBASE::SetVcamOnoff(uint64_t /*handle*/, double value) {
  isvcam = value == 1.0 ? 1 : 0;
  return value == 1.0 || value == 0.0 ? 0 : -1;
}

int32_t ZORBASE::SetLPMode(uint64_t /*handle*/, double value) {
  islpmode = value == 1.0 ? 1 : 0;
  OutputDebugPrintf(kLogLevel, "ZORVEX|ZORBASE|SetLPMode|%d", islpmode);
  return 0;
}

namespace {

using VendorTransfer = int32_t (ZORCAM::*)(uint64_t, uint8_t, uint16_t, uint16_t, uint8_t*, uint16_t);

// The transfer, then the pause the firmware needs between raw requests (outside iolock).
int32_t raw_request(ZORCAM& cam, VendorTransfer transfer, uint64_t handle, uint8_t request, uint16_t value,
                    uint16_t index, uint16_t length, uint8_t* data) {
  if (data == nullptr && length > 0) return -1;
  const int32_t ret = (cam.*transfer)(handle, request, value, index, data, length);
  Sleep(kPauseAfterRawRequestMs);
  return ret;
}

}  // namespace

int32_t ZORBASE::VendRequestWrite(uint64_t handle, uint8_t request, uint16_t value, uint16_t index, uint16_t length,
                                  uint8_t* data) {
  return raw_request(*this, &ZORCAM::vendTXD_Ex, handle, request, value, index, length, data);
}

int32_t ZORBASE::VendRequestRead(uint64_t handle, uint8_t request, uint16_t value, uint16_t index, uint16_t length,
                                 uint8_t* data) {
  return raw_request(*this, &ZORCAM::vendRXD_Ex, handle, request, value, index, length, data);
}

// The countdown works although each step logs "Not implemented"; tools look for those lines.
// A stop ends the count and keeps its length: the next exposure of the same setting, begun without
// the exposure being set again, is counted down as well.
int32_t ZORBASE::StopRemainingTimesCount(uint64_t /*handle*/) {
  not_implemented("StopRemainingTimesCount");
  exposurecounting = 0;
  return 0;
}

uint32_t ZORBASE::ExposureRemaining(uint64_t handle) {
  not_implemented("ExposureRemaining");
  const double length = exposurecountms;
  if (exposurecounting != 1 || !(length >= kCountdownMinMs)) return 0;
  // Modular: an exposure that runs across the 32-bit wrap of the tick count still ends.
  const uint32_t elapsed = timeGetTime() - zv::saturate_to<uint32_t>(exposurecountstart);
  const double left = length - elapsed;
  if (left > 1.0) return zv::saturate_to<uint32_t>(left * 100.0 / length);
  StopRemainingTimesCount(handle);
  return 0;
}

int32_t ZORBASE::SetRemainingTimesLength(uint64_t /*handle*/, double microseconds) {
  not_implemented("ExposureRemaining");
  exposurecountms = microseconds / 1000.0;
  return 0;
}

int32_t ZORBASE::StartRemainingTimesCount(uint64_t /*handle*/) {
  not_implemented("StartRemainingTimesCount");
  if (exposurecountms >= kCountdownMinMs) {
    exposurecountstart = timeGetTime();
    exposurecounting = 1;
  }
  return 0;
}

// Rebuilt when a setting changes, never per frame. The settings are read under the update lock, so
// of two setters on two threads the later one's table stays.
void ZORBASE::updateLut() {
  std::lock_guard hold(lut.update_lock());
  zv::ImgProcess_UpdateLUT(lut, cambits, cambrightness, camcontrast, camgamma);
}
