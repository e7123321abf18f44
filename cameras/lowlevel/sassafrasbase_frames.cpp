// SASSAFRASBASE's single exposure with its long-exposure timer, the single frame's end, and the
// end of the camera's threads.
#include "cameras/lowlevel/sassafrasbase.h"
#include "platform/log_level.h"

namespace {

using zv::kLogLevel;

// How long the destructor waits for the timer, which looks at flagquit every 5 ms after its
// first second.
constexpr uint32_t kTimerEndWaitMs = 5000;

}  // namespace

SASSAFRASBASE::~SASSAFRASBASE() { quiesce(kTimerEndWaitMs); }

int32_t SASSAFRASBASE::BeginSingleExposure(uint64_t handle) {
  const int32_t ret = LowLevelBase::BeginSingleExposure(handle);
  if (ret == 0) start_timer(handle);
  return ret;
}

// One timer per camera: the slot starts a body only when none runs, and marks it running before
// the thread exists, so two quick exposures cannot both start one. The exposure is taken now.
void SASSAFRASBASE::start_timer(uint64_t handle) {
  const double exposure_us = camtime;
  const bool started = threads()[kTimerSlot].start(
      "ThreadCountExposureTime", [this, handle, exposure_us](const zv::StopToken& stop) {
        zv::lowlevel::ThreadCountExposureTime(model_.timer, *this, handle, exposure_us, stop);
      });
  if (!started) OutputDebugPrintf(kLogLevel, "ZORVEX|%s|the exposure timer runs already", log_tag());
}

bool SASSAFRASBASE::exposure_thread_running() { return threads()[kTimerSlot].running(); }

// The capture stops once the frame is delivered.
int32_t SASSAFRASBASE::GetSingleFrame(uint64_t handle, uint32_t* width, uint32_t* height, uint32_t* bpp,
                                      uint32_t* channels, uint8_t* buffer) {
  const int32_t ret = LowLevelBase::GetSingleFrame(handle, width, height, bpp, channels, buffer);
  if (ret == 0) fpga.StopFPGACapture(handle);
  return ret;
}
