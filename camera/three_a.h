// Automatic exposure and gain, white balance and the focus measure, as the live frame pipelines
// run them on a camera's frames. The steps change the camera through its own operations (the
// ones SetZORVEXParam reaches). The metering state of automatic exposure belongs to the camera's
// record, which hands it to the camera in its context.
#pragma once

#include <cstdint>
#include <mutex>

#include "camera/three_a_steps.h"
#include "image/frame_view.h"

class ZORBASE;

namespace zv {

// AGC_POS (gain position, percent) and AEC_POS (exposure, microseconds) of the metering loops,
// and whether they run. The reader meters while the application switches, hence the lock.
struct AutoExposureState {
  std::mutex lock;
  bool running = false;
  double AGC_POS = 100.0;
  double AEC_POS = 10000.0;
  // After a step, the frames still exposed with the settings before it: not measured. Beyond
  // them, up to `unchanged_to_skip` more frames that measure what the step was taken on are taken
  // as late ones too (a live stream can hold more than it shows).
  uint32_t frames_to_skip = 0;
  uint32_t unchanged_to_skip = 0;
  double stepped_on = 0;
  // What the loop has seen in its control mode (-1: none yet).
  int32_t bracket_mode = -1;
  three_a::Bracket bracket;
};

// Starts (or restarts) the metering from an exposure and a gain; stops it.
void init_auto_exposure(AutoExposureState& state, double exposure_us, double gain);
void release_auto_exposure(AutoExposureState& state);
// One step on an 8-bit frame of one or three (blue, green, red) channels, with the state of the
// camera's context; other frames, and a camera without state or not metering, are left alone.
// After a step the frames already on their way from a live camera are skipped, and a step that
// would jump across the band is not taken (three_a::settle).
void auto_exposure_step(ZORBASE& camera, uint64_t handle, image::ConstFrameView frame, int32_t measure_method,
                        int32_t control_mode);
// One white-balance step on an 8-bit three-channel frame; other frames change nothing.
void auto_white_balance_step(ZORBASE& camera, uint64_t handle, image::ConstFrameView frame);
// The focus measure around (centre_x, centre_y); 0 for a frame that is not 8-bit.
int64_t focus_measure(image::ConstFrameView frame, int32_t centre_x, int32_t centre_y);

}  // namespace zv
