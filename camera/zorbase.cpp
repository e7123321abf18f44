// ZORBASE construction and the base operations that do real work: image buffers, the base
// programming sequence, the reader start and stop, bins, firmware date, DDR switch, reading
// progress and the plain getters.
#include "camera/zorbase.h"

#include <cstring>
#include <mutex>

#include "camera/firmware_date.h"
#include "platform/log_level.h"
#include "platform/page_memory.h"
#include "transport/requests.h"
#include "transport/stream_port.h"

namespace {

using zv::kFpgaRegisterDdr;
using zv::kLogLevel;
using zv::kRequestFirmwareDate;
using zv::kRequestFpgaRegister;
using zv::kRequestStreamStart;
using zv::kRequestWhiteBalance;
constexpr uint8_t kWhiteBalanceNeutral = 0x40;
// Room beyond the largest frame for the extra pieces and rows some DDR readers gather.
constexpr uint32_t kImageMargin = 100;
constexpr uint16_t kFirmwareDateBytes = 10;
// Cameras whose firmware has no date to read.
constexpr uint16_t kUndatedProductId = 0x296D;
constexpr uint16_t kUndatedVendorId = 0x16C0;

// The setter's result when the camera has the control, 0 when it has not.
template <typename Set>
int32_t when_available(ZORBASE& camera, CONTROL_ID id, Set set) {
  return camera.IsChipHasFunction(id) == 0 ? set() : 0;
}

}  // namespace

ZORBASE::ZORBASE() {
  // Padding included: the block goes to the camera byte for byte.
  std::memset(&ccdreg, 0, sizeof ccdreg);
}

ZORBASE::~ZORBASE() {
  // A thread of the camera must not outlive the buffers it fills.
  kit_.threads.request_stop();
  kit_.threads.join(zv::CameraThread::kDestructorBoundMs);
  freeImageBuffers();
}

void ZORBASE::attach(const zv::CameraContext& context) { context_ = context; }

int32_t ZORBASE::read_stream_frame(uint8_t* buffer, size_t bytes) {
  return context_.port != nullptr ? context_.port->read_frame(buffer, bytes) : -1;
}

void ZORBASE::freeImageBuffers() {
  zv::platform::free_pages(rawbuffer, imagebufferbytes);
  zv::platform::free_pages(roibuffer, imagebufferbytes);
  rawbuffer = nullptr;
  roibuffer = nullptr;
  imagebufferbytes = 0;
}

int32_t ZORBASE::AllocImageBuffers(int32_t /*index*/) {
  // Never replaced under a frame read.
  std::lock_guard reads(frame_read_lock());
  const uint32_t bytes = GetChipMemoryLength();
  if (rawbuffer != nullptr && roibuffer != nullptr && imagebufferbytes >= bytes) return 0;
  // Families change the image size between modes, so a buffer made for a smaller one is replaced.
  // Zeroed by the system as pages are first touched: a large frame buffer costs nothing until
  // a frame is read into it.
  uint8_t* raw = zv::platform::allocate_pages(bytes);
  uint8_t* roi = zv::platform::allocate_pages(bytes);
  if (raw == nullptr || roi == nullptr) {
    zv::platform::free_pages(raw, bytes);
    zv::platform::free_pages(roi, bytes);
    OutputDebugPrintf(kLogLevel, "ZORVEX|ZORBASE|AllocImageBuffers|no memory for %u bytes", bytes);
    return -1;
  }
  freeImageBuffers();
  rawbuffer = raw;
  roibuffer = roi;
  imagebufferbytes = bytes;
  return 0;
}

uint32_t ZORBASE::memory_bytes_per_pixel() const { return bayerpattern > 0 ? 6 : IsColor == 1 ? 3 : 2; }

uint32_t ZORBASE::memory_length(uint32_t bytes_per_pixel) const {
  return (ccdimagew + kImageMargin) * (ccdimageh + kImageMargin) * bytes_per_pixel;
}

uint32_t ZORBASE::GetChipMemoryLength() {
  // A camera with a Bayer mosaic can be asked for a demosaiced frame of 16-bit samples (or of
  // 8-bit ones widened to 16): three channels of two bytes each must fit.
  const uint32_t bytes = memory_length(memory_bytes_per_pixel());
  OutputDebugPrintf(kLogLevel, "ZORVEX|ZORBASE|GetChipMemoryLength|%u", bytes);
  return bytes;
}

int32_t ZORBASE::InitChipRegs(uint64_t handle) {
  std::lock_guard settings(settings_lock());  // the settings reach the camera as one set
  OutputDebugPrintf(kLogLevel, "ZORVEX|ZORBASE|InitChipRegs");
  cambits = streammode == 1 ? 8 : 16;
  if (int32_t r = when_available(*this, CONTROL_SPEED, [&] { return SetChipSpeed(handle, usbspeed); })) return r;
  if (int32_t r = SetChipResolution(handle, 0, 0, camx, camy)) return r;
  if (int32_t r = when_available(*this, CONTROL_USBTRAFFIC, [&] { return SetChipUSBTraffic(handle, usbtraffic); }))
    return r;
  if (int32_t r = when_available(*this, CONTROL_GAIN, [&] { return SetChipGain(handle, camgain); })) return r;
  if (int32_t r = when_available(*this, CONTROL_OFFSET, [&] { return SetChipOffset(handle, camoffset); })) return r;
  if (int32_t r = when_available(*this, CONTROL_BITSMODE, [&] { return SetChipBitsMode(handle, cambits); }))
    return r;
  if (int32_t r = when_available(*this, CONTROL_EXPOSETIME, [&] { return SetChipExposeTime(handle, camtime); }))
    return r;
  // The four white-balance registers to neutral; a camera without them ignores the requests.
  for (uint8_t request : kRequestWhiteBalance) {
    uint8_t value = kWhiteBalanceNeutral;
    vendTXD_Ex(handle, request, 0, 0, &value, 1);
  }
  return 0;
}

int32_t ZORBASE::ReSetParams2cam(uint64_t handle) {
  std::lock_guard settings(settings_lock());  // one set of settings reaches the camera, not a mix
  if (int32_t r = when_available(*this, CONTROL_USBTRAFFIC, [&] { return SetChipUSBTraffic(handle, usbtraffic); }))
    return r;
  if (int32_t r = when_available(*this, CONTROL_SPEED, [&] { return SetChipSpeed(handle, usbspeed); })) return r;
  if (int32_t r = when_available(*this, CONTROL_GAIN, [&] { return SetChipGain(handle, camgain); })) return r;
  if (int32_t r = when_available(*this, CONTROL_OFFSET, [&] { return SetChipOffset(handle, camoffset); })) return r;
  if (int32_t r = IsChipHasFunction(CONTROL_EXPOSETIME)) return r;
  return SetChipExposeTime(handle, camtime);
}

int32_t ZORBASE::DisConnectCamera(uint64_t handle) {
  OutputDebugPrintf(kLogLevel, "ZORVEX|ZORBASE|DisConnectCamera|start");
  // Whatever the live state says: a cancel may have left the reader running.
  kit_.live.stop_reader();
  closeCamera(handle);
  OutputDebugPrintf(kLogLevel, "ZORVEX|ZORBASE|DisConnectCamera|end");
  return 0;
}

// 0xD0 [1] asks the firmware for frames; then the reader runs. The request's result, or -1 when
// the reader cannot start (the camera is left idle, so that the next exposure tries again).
int32_t ZORBASE::sendStreamStart(uint64_t handle) {
  uint8_t start = 1;
  const int32_t ret = vendTXD(handle, kRequestStreamStart, &start, 1);
  return kit_.live.ensure(output_format()) != 0 ? -1 : ret;
}

// Under the settings lock: a begin on one thread takes the format the setters on another write.
zv::StreamFormat ZORBASE::output_format() const {
  std::lock_guard lock(settings_lock());
  return zv::StreamFormat::of_output(chipoutputsizex, chipoutputsizey, chipoutputbits);
}

bool ZORBASE::refuses_single(const char* /*op*/) const { return false; }

void ZORBASE::take_next_whole_frame() {
  if (context_.port != nullptr) context_.port->discard_frames(zv::StreamPort::StreamAfter::RunningUnchanged);
}

int32_t ZORBASE::BeginSingleExposure(uint64_t handle) {
  if (context_.port != nullptr) context_.port->discard_frames(zv::StreamPort::StreamAfter::FrameStart);
  if (flagquit == 0) {
    OutputDebugPrintf(kLogLevel, "ZORVEX|ZORBASE|BeginSingleExposure|ZORVEX_READ_DIRECTLY");
    return static_cast<int32_t>(ZORVEX_READ_DIRECTLY);
  }
  kit_.live.arm();
  const int32_t ret = sendStreamStart(handle);
  return ret != 0 ? ret : static_cast<int32_t>(ZORVEX_READ_DIRECTLY);
}

int32_t ZORBASE::BeginLiveExposure(uint64_t handle) {
  kit_.live.arm();
  return sendStreamStart(handle);
}

int32_t ZORBASE::stopStream(const char* op) {
  OutputDebugPrintf(kLogLevel, "ZORVEX|ZORBASE|%s", op);
  kit_.live.stop();
  return 0;
}

int32_t ZORBASE::StopLiveExposure(uint64_t /*handle*/) { return stopStream("StopLiveExposure"); }

int32_t ZORBASE::CancelExposing(uint64_t /*handle*/) { return stopStream("CancelExposing"); }

int32_t ZORBASE::CancelExposingAndReadout(uint64_t /*handle*/) { return stopStream("CancelExposingAndReadout"); }

int32_t ZORBASE::SetChipBinMode(uint64_t /*handle*/, uint32_t xbin, uint32_t ybin) {
  const bool two = xbin == 2 && ybin == 2;
  const uint32_t bin = two ? 2 : 1;
  const int32_t available = IsChipHasFunction(two ? CAM_BIN2X2MODE : CAM_BIN1X1MODE);
  if (available == 0) {
    std::lock_guard lock(settings_lock());
    camxbin = bin;
    camybin = bin;
    return 0;
  }
  if (two || (xbin == 1 && ybin == 1))
    OutputDebugPrintf(kLogLevel, "ZORVEX|ZORBASE|SetChipBinMode|bin %u%u not available", xbin, ybin);
  else
    OutputDebugPrintf(kLogLevel, "ZORVEX|ZORBASE|SetChipBinMode|the settings not support,using the defaut binmode %u%u",
                      xbin, ybin);
  return available;
}

int32_t ZORBASE::SetStreamMode(uint64_t /*handle*/, uint8_t mode) {
  std::lock_guard lock(settings_lock());
  streammode = mode == 1 ? 1 : 0;
  return 0;
}

int32_t ZORBASE::SetOnOffFlag(uint64_t /*handle*/, double value) {
  onoffflag = value == 1.0 ? 1 : 0;
  return 0;
}

int32_t ZORBASE::GetFWVersion(uint64_t handle, uint8_t* buffer) {
  if (buffer == nullptr) return -1;
  if (context_.pid == kUndatedProductId || context_.vid == kUndatedVendorId) return 0;
  const int32_t ret = vendRXD(handle, kRequestFirmwareDate, buffer, kFirmwareDateBytes);
  if (isfx3 == 0) {
    OutputDebugPrintf(kLogLevel, "ZORVEX|ZORBASE|GetFWVersion|FX2 %x %x", buffer[0], buffer[1]);
    return ret;
  }
  OutputDebugPrintf(kLogLevel, "ZORVEX|ZORBASE|GetFWVersion|FX3 %d %d %d", buffer[0], buffer[1], buffer[2]);
  if (ret == 0) fx3year = buffer[0];
  zv::pack_fx3_firmware_date(buffer);
  return ret;
}

int32_t ZORBASE::SetDDR(uint64_t handle, double value) {
  ddrvalue = value == 0.0 ? 0 : 1;
  uint8_t one = 1;
  return vendTXD_Ex(handle, kRequestFpgaRegister, ddrvalue, kFpgaRegisterDdr, &one, 1);
}

double ZORBASE::GetDDR(uint64_t /*handle*/) { return logged("GetDDR", ddrvalue); }

double ZORBASE::GetReadingProgress(uint64_t /*handle*/) {
  uint64_t total = 0;
  {
    std::lock_guard lock(settings_lock());  // an exposure's register packet may be storing it
    total = totalp;
  }
  // Nothing is known about a frame before its packet count is.
  const double percent = total == 0 ? 0.0 : static_cast<double>(uint64_t{readp} * 100 / total);
  readingprogress = percent;
  return percent;
}

double ZORBASE::GetChipExposeTime(uint64_t /*handle*/) { return logged("GetChipExposeTime", camtime); }
double ZORBASE::GetChipGain(uint64_t /*handle*/) { return logged("GetChipGain", camgain); }
double ZORBASE::GetChipOffset(uint64_t /*handle*/) { return logged("GetChipOffset", camoffset); }
double ZORBASE::GetChipSpeed(uint64_t /*handle*/) { return logged("GetChipSpeed", usbspeed); }
double ZORBASE::GetChipUSBTraffic(uint64_t /*handle*/) { return logged("GetChipUSBTraffic", usbtraffic); }
double ZORBASE::GetChipBitsMode(uint64_t /*handle*/) { return logged("GetChipBitsMode", cambits); }
double ZORBASE::GetChipWBRed(uint64_t /*handle*/) { return camred2green; }
double ZORBASE::GetChipWBBlue(uint64_t /*handle*/) { return camblue2green; }
double ZORBASE::GetChipWBGreen(uint64_t /*handle*/) { return camgreen; }
double ZORBASE::GetChipCoolTemp(uint64_t /*handle*/) { return currentTEMP; }
double ZORBASE::GetChipCoolPWM(uint64_t /*handle*/) { return currentPWM; }
double ZORBASE::GetChipTargetTemp(uint64_t /*handle*/) { return targetTEMP; }
double ZORBASE::GetConstantOne() { return 1.0; }

double ZORBASE::GetChipHumidity(uint64_t /*handle*/) {
  not_implemented("GetChipHumidity");
  return camhumidity;
}

int32_t ZORBASE::SetChipCoolPWM(uint64_t /*handle*/, double /*pwm*/) {
  targetTEMP = -100.0;  // manual PWM ends automatic regulation
  return not_implemented("SetChipCoolPWM");
}
