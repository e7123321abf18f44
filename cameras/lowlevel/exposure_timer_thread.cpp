/*
 * Holds a camera in its low-dark-current state during a long exposure and returns it to normal
 * shortly before the exposure ends. The function blocks its caller while it waits, polling for a
 * quit flag or a stop request. Shorter exposures skip the wait, and the row decides whether they
 * still write the normal state, just log, or do neither.
 */
#include "cameras/lowlevel/exposure_timer_thread.h"

#include "camera/saturate.h"
#include "cameras/usb3/kitebase.h"
#include "platform/log_level.h"
#include "platform/win32/win32.h"
#include "transport/requests.h"

namespace zv::lowlevel {

namespace {

constexpr uint32_t kSettleMs = 1000;
constexpr int32_t kLeaveBeforeEndMs = 5000;
constexpr uint32_t kPollMs = 5;
constexpr uint8_t kSensorLowDark = 4;
constexpr uint8_t kSensorNormal = 0;
constexpr uint16_t kDarkControlLowDark = 0;  // FPGA 49 is 0 in the low-dark-current state
constexpr uint16_t kDarkControlNormal = 1;

void log_step(const ExposureTimerRow& row, const char* what) {
  OutputDebugPrintf(kLogLevel, "ZORVEX|%s|ThreadCountExposureTime|%s", row.class_name, what);
}

// A row whose sensor register is 0 has nothing to write, so it gets the log line alone. Otherwise
// the registers are restored in the reverse of the order in which they were set.
void leave_low_dark(const ExposureTimerRow& row, KITEBASE& camera, uint64_t handle) {
  log_step(row, ": finished the low dark current control");
  if (row.sensor_register == 0) return;
  camera.fpga.WriteFPGAReg(handle, FPGA_DARK_CONTROL, kDarkControlNormal);
  camera.writeSensorRegister(handle, row.sensor_register, kSensorNormal);
}

}  // namespace

void ThreadCountExposureTime(const ExposureTimerRow& row, KITEBASE& camera, uint64_t handle, double exposure_us,
                             const StopToken& stop) {
  log_step(row, "ThreadCountExposureTime begin");
  const DWORD t0 = timeGetTime();
  const int32_t exposure_ms = saturate_to<int32_t>(exposure_us / 1000);
  // Stays equal to t0 when the long branch is skipped, so the first elapsed time logged is then 0.
  DWORD t1 = t0;
  if (exposure_us > kLongExposureFromUs) {
    log_step(row, ": setup timer event");
    Sleep(kSettleMs);
    log_step(row, ": execute the low dark current control");
    if (row.sensor_register != 0) {
      camera.writeSensorRegister(handle, row.sensor_register, kSensorLowDark);
      camera.fpga.WriteFPGAReg(handle, FPGA_DARK_CONTROL, kDarkControlLowDark);
    }
    t1 = timeGetTime();
    const DWORD t2 = timeGetTime();
    auto quit = [&] { return camera.flagquit != 0 || stop.stop_requested(); };
    if (!quit()) {
      // The wait counts from t2, after the settling sleep. A 60000 ms exposure that comes this way
      // waits 55000 ms here, ending about 56 s after t0.
      while (!wait_over(timeGetTime(), t2, exposure_ms - kLeaveBeforeEndMs)) {
        stop.sleep_ms(kPollMs);
        if (quit()) break;
      }
    }
    // Reached after a full wait and after an early quit alike, so a cancelled exposure does not
    // leave the camera in the low-dark state.
    leave_low_dark(row, camera, handle);
  } else if (row.short_exposure == ShortExposure::LeaveWrites) {
    leave_low_dark(row, camera, handle);
  } else if (row.short_exposure == ShortExposure::LogOnly) {
    log_step(row, ": finished the low dark current control");
  }
  OutputDebugPrintf(kLogLevel, "ZORVEX|%s|ThreadCountExposureTime|Time after execution of the first command %d",
                    row.class_name, static_cast<int32_t>(t1 - t0));
  OutputDebugPrintf(kLogLevel, "ZORVEX|%s|ThreadCountExposureTime|Time after execution of the second command %d",
                    row.class_name, static_cast<int32_t>(timeGetTime() - t0));
  OutputDebugPrintf(kLogLevel, "ZORVEX|%s|ThreadCountExposureTime|The exposure time is %d", row.class_name,
                    exposure_ms);
}

}  // namespace zv::lowlevel
