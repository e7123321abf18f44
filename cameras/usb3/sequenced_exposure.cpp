/*
 * Splits an exposure time into a shutter line within one frame or a number of frames to sleep. The
 * time becomes lines and is taken from vmax: at 50 us a line, 10000 us with vmax 1000 gives shr
 * 800. A shr outside min_shr..vmax takes the long path.
 */
#include "cameras/usb3/sequenced_exposure.h"

#include <algorithm>

#include "camera/saturate.h"

namespace zv::sequenced {

Exposure expose(const ExposureRule& rule, const ExposureInput& in) {
  Exposure e;
  // The frame length is formed in 32 bits, as the firmware's counters hold it.
  const uint32_t frame_clocks = in.hmax * in.vmax;
  e.shr = saturate_to<int32_t>(static_cast<double>(in.vmax) - in.time_us / in.hmax / in.pllratio);
  // A negative exposure has no whole frames.
  e.sleepframes = saturate_to<uint32_t>(in.time_us / (static_cast<double>(frame_clocks) * in.pllratio));
  const int32_t min_shr = in.stream ? rule.min_shr_stream : rule.min_shr_single;
  e.shr_kept = e.shr;
  e.long_exposure = !(e.shr >= min_shr && static_cast<int64_t>(e.shr) <= in.vmax);
  if (!e.long_exposure) {
    e.shutter_line = static_cast<uint16_t>(rule.halved_shutter_line ? e.shr / 2 - 2 : e.shr);
    e.sleep_frames_sent = 1;
    e.frames = static_cast<uint16_t>(std::max<uint32_t>(e.sleepframes, 1) + 1);
    return e;
  }
  if (rule.long_takes_shutter_line) e.shr_kept = rule.long_shutter_line;
  e.shutter_line = rule.long_shutter_line;
  e.clamped = e.sleepframes > kMaxSleepFrames;
  // A long exposure can hold fewer than two whole frames, as when shr falls just under min_shr; it
  // still sleeps 2, since 1 marks a short one.
  const uint32_t sleep = std::clamp<uint32_t>(e.sleepframes, 2, kMaxSleepFrames);
  e.sleep_frames_sent = static_cast<uint16_t>(sleep);
  e.frames = static_cast<uint16_t>(sleep + 1);
  return e;
}

}  // namespace zv::sequenced
