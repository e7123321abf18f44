// The exposure rule of the FPGA-sequenced sensors: an exposure either fits one frame, timed by
// the sensor's shutter line (shr lines before the frame's end), or the FPGA holds the sensor
// asleep for a number of frames. Pure arithmetic over a row per sensor base; the bases send what
// it decides.
#pragma once

#include <cstdint>

namespace zv::sequenced {

// Where a single exposure's sequence is sent and what follows it every time.
enum class SingleProgramming : uint8_t {
  // At the exposure's begin, then the capture pulse: start, 10 ms, stop, the frame timing, the
  // FPGA reset and a start.
  AtBeginWithPulse,
  // At every exposure setting: 10 ms, the frame timing, the FPGA reset and a start.
  AtSettingWithTimingAndReset,
  // At every exposure setting: stop, the frame timing, the FPGA reset, a start and sensor
  // register 0 = 4.
  AtSettingWithRestart,
};

// What differs between the sequenced bases.
struct ExposureRule {
  // The shortest shutter line of a short exposure, single frames and stream.
  int32_t min_shr_single = 1;
  int32_t min_shr_stream = 1;
  // The sensor's shutter register counts in half lines less two: it gets shr / 2 - 2.
  bool halved_shutter_line = false;
  // The shutter line a long exposure writes, and whether shr itself becomes it.
  uint16_t long_shutter_line = 1;
  bool long_takes_shutter_line = false;
  // Sensor register 0 before a short exposure's shutter line.
  uint8_t short_sensor_mode = 0;
  // A single exposure equal to the last one programmed sends only the capture sequence.
  bool shadows = true;
  SingleProgramming single = SingleProgramming::AtBeginWithPulse;
  // What shr holds after a long stream exposure.
  int32_t stream_long_shr = 1;
  // A short exposure stops the capture before its writes (after them in the stream otherwise).
  bool short_stops_first = false;
};

// The FPGA_SLEEP_FRAMES register is 16 bits and FPGA_FRAMES (sleep frames + 1) too: more sleep
// frames would wrap to a short exposure.
inline constexpr uint32_t kMaxSleepFrames = 65534;

struct ExposureInput {
  double time_us = 0.0;
  uint32_t hmax = 0;     // line length, readout clocks
  uint32_t vmax = 0;     // frame length, lines
  double pllratio = 0.0; // readout clock period, microseconds
  bool stream = false;
};

struct Exposure {
  int32_t shr = 0;           // the shutter line as computed; the shadows compare this one
  int32_t shr_kept = 0;      // what the base keeps in shr (1 for a long one where the row says so)
  uint32_t sleepframes = 0;  // whole frames in the exposure, before the limits below
  bool long_exposure = false;
  uint16_t shutter_line = 0;       // what the shutter-line writer sends
  uint16_t sleep_frames_sent = 0;  // FPGA_SLEEP_FRAMES: 1 short, 2..kMaxSleepFrames long
  uint16_t frames = 0;             // FPGA_FRAMES of a single exposure: the sleep frames + 1
  bool clamped = false;            // the sleep frames were cut to kMaxSleepFrames
};

Exposure expose(const ExposureRule& rule, const ExposureInput& in);

// The shadows of the last programmed single exposure (shr -1: none yet).
struct ExposureShadows {
  int32_t shr = -1;
  uint32_t sleepframes = 0;
};

// Whether a single exposure sends its sequence (and then the shadows take its values).
constexpr bool must_program(const ExposureRule& rule, const Exposure& e, const ExposureShadows& last) {
  return !rule.shadows || e.shr != last.shr || e.sleepframes != last.sleepframes;
}

}  // namespace zv::sequenced
