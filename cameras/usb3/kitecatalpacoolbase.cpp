// KITECATALPACOOLBASE: its own single exposure (the FPGA in single mode filling the DDR memory
// with two frames), the DDR single frame over KITEBASE's DDR read hook, its live start, cancels
// and stream-mode switch.
#include "cameras/usb3/kiteddrcoolbase_sensors.h"
#include "platform/log_level.h"
#include "platform/win32/win32.h"
#include "transport/requests.h"

namespace {

namespace ss = zv::stream_sensor;
using zv::kLogLevel;

constexpr uint8_t kExposing = 1;
constexpr uint32_t kDdrFrameUnits = 30000;
constexpr uint32_t kSingleRegister41 = 0xFFFFFFFF;
constexpr uint16_t kFramesPerBegin = 2;
constexpr uint8_t kRegister40 = 2;
constexpr uint16_t kDigitalGainUnity = 64;
constexpr uint32_t kApproxDdrUnits = 12635;
constexpr double kSingleModeExposureUs = 500000.0;
constexpr uint32_t kCapturePauseMs = 100;
constexpr uint16_t kCatalpaFpgaRegister41 = 4290;

}  // namespace

// Live frames with automatic exposure; single frames out of the DDR memory, no lookup table.
constinit const zv::FramePipelines KITECATALPACOOLBASE::kFramePipelines{
    .live = {.log_dropped = false, .gps_decode = false, .auto_exposure = true},
    .single = zv::memory_single_frame(&KITEBASE::read_ddr_frame, true),
};

KITECATALPACOOLBASE::KITECATALPACOOLBASE(const zv::ModelProfile& model)
    : DdrCoolSensorBase(model, ss::kCatalpaCool, kFramePipelines) {
  usbspeed = 0;
  frame_drop.skipframes = 0;
  fpgareg41.set(kCatalpaFpgaRegister41);
  ddr_single_read = {.ddr = zv::kDdrKiteCatalpaCoolBase, .mark_reading = false, .stop_capture_after = false};
}

uint32_t KITECATALPACOOLBASE::GetApproxDDR() { return kApproxDdrUnits; }

int32_t KITECATALPACOOLBASE::BeginSingleExposure(uint64_t handle) {
  OutputDebugPrintf(kLogLevel, "ZORVEX|%s|BeginSingleExposure", log_tag());
  const FrameTiming timing = frame_timing();
  {
    std::lock_guard lock(settings_lock());
    if (cambits == 16)
      for (uint16_t reg : zv::FPGA_DIGITAL_GAIN) fpga.WriteFPGAReg(handle, reg, kDigitalGainUnity);
    live_session().arm();
    frame_drop.skipframes = 0;
    camampv = 1.0;
  }
  // A reader left running by a live run would drain the DDR off the endpoint the single read uses.
  stop_reader_for_single();
  fpga.WriteFPGADDRFrameSize(handle, kDdrFrameUnits);
  fpga.StopFPGACapture(handle);
  fpga.EnableFPGASingleMode(handle);
  fpga.EnableFPGADDR(handle);
  fpga.ClearFPGAReg34(handle);
  fpga.ResetFPGA(handle);
  fpga.WriteFPGAReg41(handle, kSingleRegister41);
  fpga.WriteFPGAFrames(handle, kFramesPerBegin);
  fpga.WriteFPGAReg40(handle, kRegister40);
  fpga.WriteFPGAVMAX(handle, timing.vmax);
  fpga.WriteFPGAHMAX(handle, timing.hmax);
  fpga.WriteFPGAAMPV(handle, 1);
  fpga.ResetFPGA(handle);
  fpga.StartFPGACapture(handle);
  singleframestatus = kExposing;
  return 0;
}

int32_t KITECATALPACOOLBASE::GetSingleFrame(uint64_t handle, uint32_t* width, uint32_t* height, uint32_t* bpp,
                                            uint32_t* channels, uint8_t* buffer) {
  return get_ddr_single_frame(handle, width, height, bpp, channels, buffer);
}

int32_t KITECATALPACOOLBASE::BeginLiveExposure(uint64_t handle) {
  live_session().arm();
  fpga.WriteFPGADDRFrameSize(handle, kDdrFrameUnits);
  frame_drop.skipframes = 1;
  OutputDebugPrintf(kLogLevel, "ZORVEX|%s|BeginLiveExposure", log_tag());
  ReSetParams2cam(handle);
  if (start_reader() != 0) return -1;
  const FrameTiming timing = frame_timing();
  fpga.StopFPGACapture(handle);
  fpga.ResetFPGA(handle);
  fpga.WriteFPGAReg41(handle, timing.register41);
  fpga.WriteFPGAFrames(handle, kFramesPerBegin);
  // A single exposure left the FPGA in single mode, which would hold the frames in the DDR.
  fpga.DisableFPGASingleMode(handle);
  fpga.WriteFPGAReg40(handle, kRegister40);
  fpga.WriteFPGAVMAX(handle, timing.vmax);
  fpga.WriteFPGAHMAX(handle, timing.hmax);
  empty_queue();
  fpga.StartFPGACapture(handle);
  return 0;
}

int32_t KITECATALPACOOLBASE::cancel(uint64_t handle) {
  KITECOOLBASE::CancelExposingAndReadout(handle);
  forget_last_window();
  return 0;
}

int32_t KITECATALPACOOLBASE::CancelExposing(uint64_t handle) { return cancel(handle); }
int32_t KITECATALPACOOLBASE::CancelExposingAndReadout(uint64_t handle) { return cancel(handle); }

// Single-frame mode takes a 0.5 s exposure, as the camera's firmware expects after the switch.
int32_t KITECATALPACOOLBASE::SetStreamMode(uint64_t handle, uint8_t mode) {
  OutputDebugPrintf(kLogLevel, "ZORVEX|%s|SetStreamMode|%u", log_tag(), mode);
  {
    std::lock_guard lock(settings_lock());
    streammode = mode == 1 ? 1 : 0;
    ddrvalue = mode == 1 ? 0 : 1;
  }
  if (mode == 1) return 0;
  SetChipExposeTime(handle, kSingleModeExposureUs);
  fpga.WriteFPGAAMPV(handle, 1);
  fpga.StopFPGACapture(handle);
  Sleep(kCapturePauseMs);
  fpga.StartFPGACapture(handle);
  return 0;
}
