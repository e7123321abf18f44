// The long-exposure timer of the SASSAFRAS-pattern cameras. Beside one single exposure of more
// than 10 s it puts the sensor and the FPGA into the low-dark-current state a second after the
// start and takes them out of it once the exposure less 5 s has passed since, so that the sensor
// is back to normal before the frame is read. The camera times the exposure itself; the thread
// only switches. One body serves every class; a row holds what differs between them.
#pragma once

#include <cstdint>

#include "camera/camera_thread.h"

class KITEBASE;

namespace zv::lowlevel {

// What an exposure of at most 10 s does.
enum class ShortExposure : uint8_t {
  LeaveWrites,  // FPGA 49 = 1 and the sensor register = 0 at once
  LogOnly,
  Nothing,
};

struct ExposureTimerRow {
  const char* class_name;       // of the log lines
  uint16_t sensor_register = 0;  // the sensor's dark-current control; 0: none, and no writes at all
  ShortExposure short_exposure = ShortExposure::Nothing;
};

inline constexpr ExposureTimerRow kTimerSassafras{"SASSAFRASBASE", 414, ShortExposure::LeaveWrites};
inline constexpr ExposureTimerRow kTimerOsageVale{"OSAGEVALE", 414, ShortExposure::Nothing};
inline constexpr ExposureTimerRow kTimerIronwoodC{"IRONWOODC", 494, ShortExposure::LeaveWrites};
inline constexpr ExposureTimerRow kTimerNeemC{"NEEMC", 494, ShortExposure::LeaveWrites};
inline constexpr ExposureTimerRow kTimerPapaya{"PAPAYA", 0, ShortExposure::LogOnly};
inline constexpr ExposureTimerRow kTimerMagnolia{"MAGNOLIA", 0, ShortExposure::LogOnly};

// Exposures above this take the long branch.
inline constexpr double kLongExposureFromUs = 10000000.0;

// Whether `wait_ms` have passed since `start_ms` on the 32-bit millisecond clock, across its wrap
// (the difference taken as a signed 32-bit number).
constexpr bool wait_over(uint32_t now_ms, uint32_t start_ms, int32_t wait_ms) {
  return static_cast<int32_t>(now_ms - start_ms) >= wait_ms;
}

// The thread's body, run in a camera thread slot: `exposure_us` is the exposure as it was when
// the exposure started. The first second's sleep ignores a cancel, as the camera needs the state
// entered before it is left; the wait then ends on flagquit or a stop request within 5 ms, and
// the leave writes follow whatever ended it.
void ThreadCountExposureTime(const ExposureTimerRow& row, KITEBASE& camera, uint64_t handle, double exposure_us,
                             const StopToken& stop);

}  // namespace zv::lowlevel
