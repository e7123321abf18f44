// Automatic exposure and gain: the brightness of a reduced grey copy of the frame, measured
// whole or through a metering mask, nudges the camera's gain or exposure one step at a time,
// measuring again only on frames exposed after the step.
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <algorithm>
#include <array>
#include <cmath>
#include <exception>

#include "camera/three_a.h"
#include "camera/three_a_steps.h"
#include "camera/zorbase.h"
#include "platform/log_level.h"
#include "transport/stream_port.h"
#include "zorvex.h"

namespace zv::three_a {
namespace {

// Discs of 2161 pixels, rows 25 to 77: A centred on row 51, column 50; B its mirror image, so
// the two differ at their edges.
constexpr int32_t kDiscRow = 51;
constexpr int32_t kDiscColumn = 50;
constexpr int32_t kDiscRadiusSquared = 685;

using MaskTable = std::array<uint8_t, kMaskSide * kMaskSide>;

constexpr MaskTable make_disc(bool mirrored) {
  MaskTable t{};
  for (int32_t r = 0; r < kMaskSide; ++r) {
    for (int32_t c = 0; c < kMaskSide; ++c) {
      const int32_t dc = (mirrored ? kMaskSide - 1 - c : c) - kDiscColumn;
      const int32_t dr = r - kDiscRow;
      t[static_cast<size_t>(r * kMaskSide + c)] = dr * dr + dc * dc <= kDiscRadiusSquared ? 255 : 0;
    }
  }
  return t;
}

constexpr MaskTable kMaskA = make_disc(false);
constexpr MaskTable kMaskB = make_disc(true);

// Method 1 meters through mask B, method 2 through mask A, method 0 the whole picture.
const uint8_t* mask_of_method(int32_t method) {
  if (method == 1) return kMaskB.data();
  if (method == 2) return kMaskA.data();
  return nullptr;
}

// m of the frame by the measure method; any other method than 0, 1 and 2 leaves it at 0.
double measured_brightness(const cv::Mat& frame, int32_t method) {
  cv::Mat grey = frame;  // a header: one channel is reduced straight from the caller's frame
  if (frame.channels() == 3) cv::cvtColor(frame, grey, cv::COLOR_BGR2GRAY);
  cv::Mat reduced;
  cv::resize(grey, reduced, cv::Size(kMaskSide, kMaskSide), 0, 0, cv::INTER_LINEAR);
  double m = 0;
  if (method == 0) measure_brightness(reduced, nullptr, &m);
  if (const uint8_t* table = mask_of_method(method)) {
    const cv::Mat mask(kMaskSide, kMaskSide, CV_8UC1, const_cast<uint8_t*>(table));  // only read
    measure_brightness(reduced, &mask, &m);
  }
  return m;
}

// Behind the whole frames queued in the stream port: the frame in assembly, the one the camera
// sends after it and the one the sensor exposes as the step arrives.
constexpr uint32_t kFramesBehindTheQueue = 3;
// Frames beyond those that may still measure as before the step, and how near counts as the same
// measure. A step moves the measure by far more; a saturated or black frame that stays so ends
// the wait at the bound.
constexpr uint32_t kUnchangedFramesAtMost = 4;
constexpr double kSameMeasure = 1.5;

uint32_t frames_in_flight(const ZORBASE& camera) {
  const StreamPort* port = camera.stream_port();
  if (port == nullptr || !port->live()) return 0;
  const uint32_t frame = port->frame_len();
  const uint32_t queued = frame == 0 ? 0 : port->queue().GetDataLen() / frame;
  return queued + kFramesBehindTheQueue;
}

}  // namespace

const uint8_t* metering_mask_a() { return kMaskA.data(); }
const uint8_t* metering_mask_b() { return kMaskB.data(); }

bool gain_step(double agc_pos, double m, double* next) {
  if (m >= 140 && m < 180) return false;
  double v = agc_pos;
  if (m == 255) {
    v *= 0.7;
  } else if (m >= 230) {
    v -= 3;
  } else if (m >= 180) {
    v -= 1;
  } else if (m < 25) {
    v += 10;
  } else if (m < 76) {
    v += 3;
  } else {
    v += 1;
  }
  *next = std::clamp(v, 0.0, 100.0);
  return true;
}

bool exposure_step(double aec_pos, double m, double* next) {
  if (m >= 140 && m <= 180) return false;
  double v = aec_pos;
  if (m > 250) {
    v *= 0.7;
  } else if (m > 180) {
    v /= m / 160;
  } else if (m > 30) {
    v /= m / 165;
  } else {
    v *= 2;
  }
  *next = std::clamp(v, kMinExposureUs, kMaxExposureUs);
  return true;
}

void measure_brightness(const cv::Mat& image, const cv::Mat* mask, double* mean) {
  if (image.empty() || image.type() != CV_8UC1) return;
  if (mask == nullptr) {
    *mean = cv::mean(image)[0];
    return;
  }
  if (mask->size() != image.size() || mask->depth() != CV_8U || (mask->channels() != 1 && mask->channels() != 3)) {
    OutputDebugPrintf(kLogLevel, "ZORVEX|ZORVEX3A|MeasureBrightness|mask %dx%d does not fit image %dx%d", mask->cols,
                      mask->rows, image.cols, image.rows);
    return;
  }
  cv::Mat grey_mask;
  if (mask->channels() == 3) cv::cvtColor(*mask, grey_mask, cv::COLOR_BGR2GRAY);
  *mean = cv::mean(image, mask->channels() == 3 ? grey_mask : *mask)[0];
}

}  // namespace zv::three_a

namespace zv {

using three_a::kFullGain;

void init_auto_exposure(AutoExposureState& state, double exposure_us, double gain) {
  std::lock_guard lock(state.lock);
  state.AEC_POS = exposure_us;
  state.AGC_POS = gain;
  state.running = true;
  state.frames_to_skip = 0;
  state.unchanged_to_skip = 0;
  state.bracket_mode = -1;
}

void release_auto_exposure(AutoExposureState& state) {
  std::lock_guard lock(state.lock);
  state.running = false;
}

// The camera is set under the state's lock: the switch reads the camera's exposure and gain
// under it too, so a step never writes them while the switch reads them, and a switched-off
// loop sends nothing more. No camera operation reaches the state, so this cannot turn around.
void auto_exposure_step(ZORBASE& camera, uint64_t handle, image::ConstFrameView frame, int32_t measure_method,
                        int32_t control_mode) {
  OutputDebugPrintf(kLogLevel, "ZORVEX|ZORVEX3A|AECAGC|Begin measureMethod=%d controlMode=%d", measure_method,
                    control_mode);
  AutoExposureState* state = camera.context().auto_exposure;
  cv::Mat image;
  if (state == nullptr || !three_a::frame_header(frame, &image)) return;
  std::lock_guard lock(state->lock);
  if (!state->running) return;
  if (state->frames_to_skip > 0) {
    --state->frames_to_skip;
    OutputDebugPrintf(kLogLevel, "ZORVEX|ZORVEX3A|AECAGC|frame exposed before the last step, not measured");
    return;
  }
  double m = 0;
  try {
    m = three_a::measured_brightness(image, measure_method);
  } catch (const std::exception& e) {
    OutputDebugPrintf(kLogLevel, "ZORVEX|ZORVEX3A|AECAGC|working image failed: %.128s", e.what());
    return;
  }
  if (state->unchanged_to_skip > 0) {
    --state->unchanged_to_skip;
    if (std::fabs(m - state->stepped_on) < three_a::kSameMeasure) {
      OutputDebugPrintf(kLogLevel, "ZORVEX|ZORVEX3A|AECAGC|m=%f as before the last step, not measured", m);
      return;
    }
    state->unchanged_to_skip = 0;
  }
  OutputDebugPrintf(kLogLevel, "ZORVEX|ZORVEX3A|AECAGC|m=%f AEC_POS=%f AGC_POS=%f", m, state->AEC_POS,
                    state->AGC_POS);
  if (control_mode != 0 && control_mode != 1) return;
  if (state->bracket_mode != control_mode) {
    state->bracket = {};
    state->bracket_mode = control_mode;
  }
  double& position = control_mode == 0 ? state->AGC_POS : state->AEC_POS;
  double proposed = position;
  const bool out_of_band = control_mode == 0 ? three_a::gain_step(position, m, &proposed)
                                             : three_a::exposure_step(position, m, &proposed);
  if (!out_of_band) {
    OutputDebugPrintf(kLogLevel, control_mode == 0 ? "ZORVEX|ZORVEX3A|AECAGC|In-Range.Nothing to change"
                                                   : "ZORVEX|ZORVEX3A|AECAGC| 165-180  in range");
    return;
  }
  const double next = three_a::settle(state->bracket, position, m, proposed);
  if (next == position) {
    OutputDebugPrintf(kLogLevel,
                      proposed == position ? "ZORVEX|ZORVEX3A|AECAGC|at the end of its range, staying at %f"
                                           : "ZORVEX|ZORVEX3A|AECAGC|a step would cross the band, staying at %f",
                      position);
    return;
  }
  position = next;
  if (control_mode == 0) {
    camera.SetChipGain(handle, position / 100 * kFullGain);
  } else {
    OutputDebugPrintf(kLogLevel, "ZORVEX|ZORVEX3A|AECAGC|setExp %f", position);
    // The countdown length first, as the exposure control sets it.
    camera.SetRemainingTimesLength(handle, position);
    camera.SetChipExposeTime(handle, position);
  }
  state->frames_to_skip = three_a::frames_in_flight(camera);
  state->unchanged_to_skip = state->frames_to_skip > 0 ? three_a::kUnchangedFramesAtMost : 0;
  state->stepped_on = m;
}

}  // namespace zv
