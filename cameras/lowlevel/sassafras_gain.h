// The gain of the SASSAFRAS-pattern cameras: one user value mapped, by read mode, onto an analog
// gain, a digital gain (unity 8, or 64 on PAPAYA and MAGNOLIA), a 2-bit conversion mode and a
// high-conversion-gain flag, sent as the eight words of LowLevelA4_Ex. Colour models scale the
// digital gain per colour by the white balance, so white balance costs no command of its own.
#pragma once

#include <array>
#include <cstdint>

namespace zv::lowlevel {

// Which segment table maps the gain.
enum class GainMapping : uint8_t {
  Sassafras,  // SASSAFRASC, SASSAFRASM: three read modes
  Ironwood,   // IRONWOODC: SASSAFRAS's, with its own read mode 1
  Neem,       // NEEMC: one knee at 100, HCG = read mode
  Papaya,     // PAPAYA, MAGNOLIA: analog up to 511, digital unity 64, HCG = read mode
  OsageVale,  // OSAGEVALE: one knee at 100, mode and HCG from the read mode's two halves
};

// Where the digital gain goes in the packet.
enum class DigitalLayout : uint8_t {
  WhiteBalanced,  // red, green, blue words, each scaled by its white-balance value / 10
  RedOnly,        // the red word alone; green and blue 0
  AllThree,       // the same digital gain in all three words
};

struct GainTable {
  GainMapping mapping = GainMapping::Sassafras;
  DigitalLayout layout = DigitalLayout::RedOnly;
};

inline constexpr GainTable kGainSassafrasC{GainMapping::Sassafras, DigitalLayout::WhiteBalanced};
inline constexpr GainTable kGainSassafrasM{GainMapping::Sassafras, DigitalLayout::RedOnly};
inline constexpr GainTable kGainIronwoodC{GainMapping::Ironwood, DigitalLayout::WhiteBalanced};
inline constexpr GainTable kGainNeemC{GainMapping::Neem, DigitalLayout::WhiteBalanced};
inline constexpr GainTable kGainPapaya{GainMapping::Papaya, DigitalLayout::AllThree};
inline constexpr GainTable kGainOsageVale{GainMapping::OsageVale, DigitalLayout::RedOnly};

// White balance as the cameras keep it: 10 is unity.
struct WhiteBalance {
  double red = 10.0;
  double green = 10.0;
  double blue = 10.0;
};

// The gain before it is laid out, each part still a double.
struct GainSplit {
  double analog = 0.0;
  double digital = 0.0;
  double mode = 0.0;
  double hcg = 0.0;
};

// w1 analog, w2 red digital, w3 0, w4 green digital, w5 0, w6 blue digital, w7 mode, w8 HCG.
using A4ExWords = std::array<uint16_t, 8>;

GainSplit split_gain(GainMapping mapping, double gain, uint32_t read_mode);
// Each word computed in double, truncated toward zero and cut to its low 16 bits.
A4ExWords gain_words(const GainTable& table, double gain, uint32_t read_mode, const WhiteBalance& wb = {});

}  // namespace zv::lowlevel
