/*
 * Turns one user gain into the eight LowLevelA4_Ex words in two steps. split_gain picks a segment
 * table by mapping and read mode and returns four doubles; gain_words then lays them out and
 * applies the white balance. The tables share one shape: within a segment analog rises while
 * digital stays at unity, and once analog is at its maximum each further gain step adds one
 * digital step. No state is kept, and the values stay doubles until packet_word.
 */
#include "cameras/lowlevel/sassafras_gain.h"

#include "cameras/lowlevel/packet_word.h"

namespace zv::lowlevel {

namespace {

constexpr double kAnalogMax = 4000.0;
constexpr double kDigitalUnity = 8.0;

// Every expression keeps the order in which the tables write it: the truncation of the result
// depends on it (0.61 * 4000 is not 61 * 40 in double).
GainSplit sassafras_mode0(double g) {
  // Analog drops back where HCG comes on: gain 25 gives about 3400 without it, gain 26 about 2440
  // with it.
  if (g <= 25) return {(g + 60) / 100 * kAnalogMax, kDigitalUnity, 0, 0};
  if (g <= 65) return {(g + 60 - 25) / 100 * kAnalogMax, kDigitalUnity, 0, 1};
  return {kAnalogMax, g - 65 + kDigitalUnity, 0, 1};
}

GainSplit sassafras_mode1(double g) {
  if (g <= 55) return {g / 100 * kAnalogMax, kDigitalUnity, 3, 0};
  // Analog restarts from the bottom here: gain 55 gives about 2200, gain 56 about 89 with HCG on.
  if (g <= 100) return {(g - 55) / 45 * kAnalogMax, kDigitalUnity, 2, 1};
  return {kAnalogMax, g - 100 + kDigitalUnity, 2, 1};
}

GainSplit sassafras_mode2(double g) {
  if (g <= 100) return {(g / 100 * 40 + 60) / 100 * kAnalogMax, kDigitalUnity, 0, 0};
  return {kAnalogMax, g - 100 + kDigitalUnity, 0, 0};
}

GainSplit sassafras(double g, uint32_t read_mode) {
  switch (read_mode) {
    case 1: return sassafras_mode1(g);
    case 2: return sassafras_mode2(g);
    default: return sassafras_mode0(g);
  }
}

GainSplit ironwood_mode1(double g) {
  if (g <= 55) return {g / 100 * kAnalogMax, kDigitalUnity, 3, 0};
  if (g <= 99) return {(g - 55) / 45 * kAnalogMax, kDigitalUnity, 2, 1};
  // From 100 on the mode is 3, where sassafras_mode1 keeps 2.
  if (g == 100) return {kAnalogMax, kDigitalUnity, 3, 1};
  return {kAnalogMax, g - 100 + kDigitalUnity, 3, 1};
}

// Analog up to the knee at 100, then one digital step per gain step.
GainSplit knee_at_100(double g, double mode, double hcg) {
  if (g <= 100) return {g / 100 * kAnalogMax, kDigitalUnity, mode, hcg};
  return {kAnalogMax, g - 100 + kDigitalUnity, mode, hcg};
}

GainSplit papaya(double g, uint32_t read_mode) {
  constexpr double kPapayaAnalogMax = 511.0;
  constexpr double kPapayaUnity = 64.0;
  const double hcg = read_mode;
  if (g <= kPapayaAnalogMax) return {g, kPapayaUnity, 0, hcg};
  return {kPapayaAnalogMax, g - kPapayaAnalogMax + kPapayaUnity, 0, hcg};
}

}  // namespace

GainSplit split_gain(GainMapping mapping, double gain, uint32_t read_mode) {
  switch (mapping) {
    case GainMapping::Sassafras: return sassafras(gain, read_mode);
    case GainMapping::Ironwood: return read_mode == 1 ? ironwood_mode1(gain) : sassafras(gain, read_mode);
    case GainMapping::Neem: return knee_at_100(gain, 0, read_mode);
    case GainMapping::Papaya: return papaya(gain, read_mode);
    // Read mode 5 gives mode 2 and HCG 1.
    case GainMapping::OsageVale: return knee_at_100(gain, read_mode / 2, read_mode % 2);
  }
  // Reached only by a value outside the enum; all four parts are then 0.
  return {};
}

A4ExWords gain_words(const GainTable& table, double gain, uint32_t read_mode, const WhiteBalance& wb) {
  const GainSplit s = split_gain(table.mapping, gain, read_mode);
  // Zeroed first: w[2] and w[4] are never set, and RedOnly leaves w[3] and w[5] alone too.
  A4ExWords w{};
  w[0] = packet_word(s.analog);
  switch (table.layout) {
    case DigitalLayout::WhiteBalanced:
      // Unity is 10, so red 15 at digital 8 gives 12.
      w[1] = packet_word(wb.red / 10 * s.digital);
      w[3] = packet_word(wb.green / 10 * s.digital);
      w[5] = packet_word(wb.blue / 10 * s.digital);
      break;
    case DigitalLayout::RedOnly: w[1] = packet_word(s.digital); break;
    case DigitalLayout::AllThree: w[1] = w[3] = w[5] = packet_word(s.digital); break;
  }
  w[6] = packet_word(s.mode);
  w[7] = packet_word(s.hcg);
  return w;
}

}  // namespace zv::lowlevel
