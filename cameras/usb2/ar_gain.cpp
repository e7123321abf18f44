#include "cameras/usb2/ar_gain.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "camera/saturate.h"

namespace zv::usb2 {
namespace {

// A gain saturated from the caller's double (NaN -> 0) into [lo, hi].
double clamp_gain(double gain, double lo, double hi) {
  if (gain != gain) return lo;
  return std::clamp(gain, lo, hi);
}

// The analog factors, largest first: the column gain x8, x4, x2, x1, each with and without the
// x1.25 step.
struct ArFactor {
  double factor;
  ArColumnGain column;
};
constexpr std::array<ArFactor, 8> kArFactors = {{
    {10.0, {3, true}},
    {8.0, {3, false}},
    {5.0, {2, true}},
    {4.0, {2, false}},
    {2.5, {1, true}},
    {2.0, {1, false}},
    {1.25, {0, true}},
    {1.0, {0, false}},
}};

// Whole steps outside 1..3 take a factor out of the running.
constexpr double kUnusableSteps = 10000.0;

// LARK's gains 1..7: the column gain and step, with a global gain of x1.
std::optional<ArColumnGain> lark_whole_gain(double g) {
  for (int whole = 1; whole <= 7; ++whole)
    if (g == whole) return ArColumnGain{static_cast<uint8_t>((whole - 1) / 2), whole % 2 == 0};
  return std::nullopt;
}

constexpr ArColumnGain kLarkTopColumn{3, true};

// Above 7: 32 grown by 1.1 for each unit (a part unit counts whole), capped.
double lark_grown_gain(double g, double cap) {
  return std::min(32.0 * std::pow(1.1, std::ceil(g - 7.0)), cap);
}

}  // namespace

uint16_t with_column_gain(uint16_t reg30b0, uint8_t code) {
  return static_cast<uint16_t>((reg30b0 & ~0x30u) | ((code & 3u) << 4));
}

ArGainChoice search_ar_gain(double gain) {
  const double target = clamp_gain(gain, 0.0, 100.0) * 38.7652 / 100.0 + 1.0348;
  size_t best = 0;
  double best_error = 0.0, best_value = 0.0;
  for (size_t i = 0; i < kArFactors.size(); ++i) {
    const double q = target / kArFactors[i].factor;
    double steps = std::trunc(q);
    const double fraction = std::trunc((q - steps) * 32.0);
    if (steps < 1.0 || steps > 3.0) steps = kUnusableSteps;
    const double error = std::fabs((steps + fraction / 32.0) * kArFactors[i].factor - target);
    // Strictly smaller: on a tie the larger analog gain (the lower index) stays.
    if (i == 0 || error < best_error) {
      best = i;
      best_error = error;
      best_value = 32.0 * steps + fraction;
    }
  }
  return {kArFactors[best].column, saturate_to<uint16_t>(best_value)};
}

uint16_t egret_colour_gain(uint16_t value, double white_balance) {
  return saturate_to<uint16_t>(value * (white_balance + 50.0) / 100.0);
}

uint16_t terndamson_colour_gain(uint16_t value, double white_balance) {
  return saturate_to<uint16_t>((white_balance + 50.0) / 100.0 * value);
}

LarkMonoGain lark_mono_gain(double gain) {
  const double g = clamp_gain(gain, 0.0, 29.0);
  if (const auto whole = lark_whole_gain(g)) return {whole, 32};
  if (g > 7.0) return {kLarkTopColumn, saturate_to<uint16_t>(lark_grown_gain(g, 255.0))};
  return {std::nullopt, saturate_to<uint16_t>(g)};
}

LarkColourGain lark_colour_gain(double gain, double previous_gain) {
  const double g = clamp_gain(gain, 0.0, 22.0);
  if (const auto whole = lark_whole_gain(g)) return {whole, 32.0};
  if (g > 7.0) return {kLarkTopColumn, lark_grown_gain(g, 128.0)};
  return {std::nullopt, clamp_gain(previous_gain, 0.0, 22.0)};
}

uint32_t lark_colour_entry(double base, double white_balance) { return saturate_to<uint32_t>(base + white_balance); }

MartinGainStages martin_c_gain_stages(double gain) {
  constexpr std::array<MartinGainStages, 10> kStages = {{
      {0, 1}, {1, 1}, {2, 1}, {3, 1}, {3, 2}, {3, 3}, {3, 4}, {3, 5}, {3, 6}, {3, 7},
  }};
  const auto k = static_cast<size_t>(clamp_gain(gain, 0.0, 100.0) / 100.0 * 9.0);
  return kStages[std::min(k, kStages.size() - 1)];
}

uint8_t martin_c_fine(double white_balance) {
  if (white_balance > 39.0) return 63;
  return static_cast<uint8_t>(std::min(saturate_to<uint32_t>(white_balance / 10.0 * 16.0), 63u));
}

uint16_t martin_c_colour_register(const MartinGainStages& stages, uint8_t fine) {
  return static_cast<uint16_t>((stages.stage2 & 7u) * 4096u + (stages.stage1 & 3u) * 64u + (fine & 63u));
}

}  // namespace zv::usb2
