/*
 * Splits a gain between an analog and a digital word: analog rises first, and above a model's knee
 * it holds while digital takes over. The HDR branch of sallowpro_gain uses a small step table
 * instead. Every mapper passes the gain through defined() before comparing it, and none keeps
 * state, so the same gain and sensor width give the same words.
 */
#include "cameras/lowlevel/gain_mappers.h"

#include <algorithm>
#include <cmath>

#include "camera/saturate.h"
#include "cameras/lowlevel/packet_word.h"

namespace zv {
namespace {

constexpr uint16_t kUnityDigital = 8;
constexpr uint32_t kSallowProStdWidth = 2048;

// The packet's word of a value, and the low 16 bits of one already whole.
uint16_t word(double value) { return packet_word(value); }
// Wraps and does not clamp: 65536 becomes 0. A ceiling has to be applied before this cast.
uint16_t word(int64_t value) { return static_cast<uint16_t>(value); }
// NaN takes the branches of gain 0, as its truncation does.
double defined(double gain) { return std::isnan(gain) ? 0.0 : gain; }

}  // namespace

GainWords knee_gain(double gain, uint16_t knee) {
  gain = defined(gain);
  const uint16_t analog = gain <= knee ? word(gain) : knee;
  // Adding unity back makes digital continue from 8: with knee 63, gain 63 gives 8, 64 gives 9 and
  // 100 gives 45.
  const uint16_t digital = gain <= knee ? kUnityDigital : word(gain - knee + kUnityDigital);
  return {analog, digital, analog, digital, analog, digital};
}

GainWords epidote_gain(double gain, uint32_t /*sensor_width*/) { return knee_gain(gain, 63); }
GainWords garnet_gain(double gain, uint32_t /*sensor_width*/) { return knee_gain(gain, 31); }

GainWords fluorite_gain(double gain, uint32_t /*sensor_width*/) {
  constexpr uint16_t kKnee = 32;
  constexpr int64_t kDigitalOffset = 24;
  gain = defined(gain);
  if (gain <= kKnee) return {word(gain), kUnityDigital, 0, 0, 0, 0};
  // The offset is the knee less unity, 32 - 8, so gain 33 gives digital 9.
  return {kKnee, word(saturate_to<int64_t>(gain) - kDigitalOffset), 0, 0, 0, 0};
}

GainWords sallowpro_gain(double gain, uint32_t sensor_width) {
  gain = defined(gain);
  const int64_t whole = saturate_to<int64_t>(gain);
  if (sensor_width == kSallowProStdWidth) {
    if (gain <= 8) return {word(whole), kUnityDigital, 0, kUnityDigital, 0, kUnityDigital};
    return {kUnityDigital, word(whole), 0, word(whole), 0, word(whole)};
  }
  if (gain == 0) return {1, 16, 2, 0, 0, 0};
  if (gain == 1) return {2, 16, 2, 0, 0, 0};
  // Gain 5 gives 2, 16, 6. From 7 on the third word stays 7 and the second climbs from 17 to 255.
  if (gain < 7) return {2, 16, word(whole + 1), 0, 0, 0};
  // min(whole + 10, 255), without the sum overflowing at the saturated end.
  return {2, word(std::min<int64_t>(whole, 245) + 10), 7, 0, 0, 0};
}

GainWords pine_gain(double gain, uint32_t /*sensor_width*/) {
  constexpr double kAnalogTop = 511;
  constexpr uint16_t kUnity = 64;
  gain = defined(gain);
  if (gain <= kAnalogTop) return {word(gain), kUnity, 0, kUnity, 0, kUnity};
  // Gain 512 gives 65, gain 600 gives 153.
  const uint16_t digital = word(gain + kUnity - kAnalogTop);
  return {static_cast<uint16_t>(kAnalogTop), digital, 0, digital, 0, digital};
}

GainWords osage_gain(double gain, uint32_t /*sensor_width*/) {
  constexpr double kKnee = 100;
  constexpr double kAnalogFull = 4000;
  constexpr uint16_t kUnity = 16;
  gain = defined(gain);
  // Gain 50 gives analog 2000.
  if (gain <= kKnee) return {word(gain / kKnee * kAnalogFull), kUnity, 0, 0, 0, 0};
  return {word(kAnalogFull), word(gain - kKnee + kUnity), 0, 0, 0, 0};
}

}  // namespace zv
