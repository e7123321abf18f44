// KITEYARROWBASE's exposures and frames: the single exposure into the DDR memory and its frame,
// live begin and stop, the cancels and the disconnect.
#include "camera/saturate.h"
#include "cameras/usb3/kiteyarrowbase.h"
#include "cameras/usb3/yarrow_timing.h"
#include "platform/log_level.h"
#include "platform/win32/win32.h"
#include "transport/requests.h"

namespace {

using zv::kLogLevel;
namespace yw = zv::yarrow;

constexpr int32_t kNoFrame = static_cast<int32_t>(ZORVEX_ERROR);
constexpr uint32_t kRegister41Running = 0xFFFFFFFF;
constexpr uint32_t kCapturePulseMs = 50;
constexpr int kCapturePulses = 2;
constexpr uint8_t kExposureStarted = 1;  // singleframestatus

}  // namespace

// The capture is pulsed twice before the exposure's own start, which the sensor needs to take
// the settings.
int32_t KITEYARROWBASE::BeginSingleExposure(uint64_t handle) {
  std::lock_guard lock(settings_lock());
  OutputDebugPrintf(kLogLevel, "ZORVEX|%s|BeginSingleExposure", log_tag());
  isexposureupdate = 1;
  frame_drop.skipframes = 0;
  singlemode.set(1);
  fpgareg41.set(kRegister41Running);
  live_session().arm();
  // The ring would read the DDR memory's data off the endpoint the single read uses.
  stop_reader_for_single();
  fpga.WriteFPGAReg(handle, zv::FPGA_REG142, 0);
  fpga.StopFPGACapture(handle);
  fpga.ResetFPGA(handle);
  UpdateParameters(handle);
  for (int i = 0; i < kCapturePulses; ++i) {
    fpga.StartFPGACapture(handle);
    Sleep(kCapturePulseMs);
    fpga.StopFPGACapture(handle);
    UpdateParameters(handle);
    fpga.ResetFPGA(handle);
  }
  const auto offset = static_cast<uint16_t>(zv::saturate_to<uint32_t>(camoffset.load()));
  word(handle, yw::kRegOffsetA, offset);
  word(handle, yw::kRegOffsetB, offset);
  fpga.WriteFPGAReg(handle, zv::FPGA_REG142, 1);
  fpga.StartFPGACapture(handle);
  singleframestatus = kExposureStarted;
  return static_cast<int32_t>(ZORVEX_READ_DIRECTLY);
}

constinit const zv::FramePipelines KITEYARROWBASE::kFramePipelines{
    .live = zv::kLiveFramePipeline,
    .single = zv::memory_single_frame(&KITEBASE::read_ddr_frame, true),
};

int32_t KITEYARROWBASE::GetSingleFrame(uint64_t handle, uint32_t* width, uint32_t* height, uint32_t* bpp,
                                       uint32_t* channels, uint8_t* buffer) {
  const int32_t ret = KITEBASE::GetSingleFrame(handle, width, height, bpp, channels, buffer);
  // One exposure gives one frame: none is dropped after a change.
  badframenum = 0;
  return ret == 0 ? 0 : kNoFrame;
}

int32_t KITEYARROWBASE::BeginLiveExposure(uint64_t handle) {
  std::lock_guard lock(settings_lock());
  live_session().arm();
  fpgareg41.set(kRegister41Running);
  singlemode.set(0);
  frame_drop.skipframes = 0;
  OutputDebugPrintf(kLogLevel, "ZORVEX|%s|BeginLiveExposure", log_tag());
  UpdateParameters(handle);  // sets the reader up on the first run or after a format change
  // A DDR read stopped the reader; the sensor keeps its programming.
  if (streammode == 1 && !live_session().serves(output_format()) && live_session().ensure(output_format()) != 0)
    return -1;
  fpga.StopFPGACapture(handle);
  fpga.ResetFPGA(handle);
  fpga.WriteFPGAReg(handle, zv::FPGA_REG142, 1);
  empty_queue();
  fpga.StartFPGACapture(handle);
  return 0;
}

// The reader keeps running; a DDR read or the disconnect stops it. The next window and depth
// requests are applied in full.
int32_t KITEYARROWBASE::StopLiveExposure(uint64_t /*handle*/) {
  std::lock_guard lock(settings_lock());
  OutputDebugPrintf(kLogLevel, "ZORVEX|%s|StopLiveExposure", log_tag());
  live_session().disarm();
  empty_queue();
  forget_last_window();
  return 0;
}

int32_t KITEYARROWBASE::CancelExposing(uint64_t handle) { return KITECOOLBASE::CancelExposing(handle); }

int32_t KITEYARROWBASE::CancelExposingAndReadout(uint64_t handle) { return KITECOOLBASE::CancelExposing(handle); }

// The sensor is programmed again after the next opening.
int32_t KITEYARROWBASE::DisConnectCamera(uint64_t handle) {
  {
    std::lock_guard lock(settings_lock());
    programmed_ = false;
  }
  return KITEBASE::DisConnectCamera(handle);
}
