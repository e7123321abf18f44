// Gain register values of the AR-type sensors. The 1280 x 960 sensor's gain is a column gain
// (x1, x2, x4, x8 in bits 4-5 of 0x30B0), an extra x1.25 step (0x3EE4) and a digital gain in 3.5
// fixed point (32 = x1). MARTIN_C's processor takes two coarse stages and a fine field per colour
// register. Pure arithmetic; the gains are clamped here too, so no input leaves a table.
#pragma once

#include <cstdint>
#include <optional>

namespace zv::usb2 {

// 0x3EE4 without and with the x1.25 step.
inline constexpr uint16_t kAr3ee4Plain = 0xD208;
inline constexpr uint16_t kAr3ee4Extra = 0xD308;

struct ArColumnGain {
  uint8_t code = 0;         // bits 4-5 of 0x30B0: x1, x2, x4, x8
  bool extra_step = false;  // x1.25 on 0x3EE4
  bool operator==(const ArColumnGain&) const = default;
};
// 0x30B0 with the column code in bits 4-5, its other bits kept.
uint16_t with_column_gain(uint16_t reg30b0, uint8_t code);
inline uint16_t ar_3ee4(const ArColumnGain& g) { return g.extra_step ? kAr3ee4Extra : kAr3ee4Plain; }

// The analog factor and digital gain that come closest to the target g * 38.7652 / 100 + 1.0348
// (EGRET and TERNDAMSONS_C). The gain is clamped to 0..100, where some factor always leaves a
// digital gain of 1..3 whole steps.
struct ArGainChoice {
  ArColumnGain column;
  uint16_t value = 32;  // 3.5 fixed point, 32..127
  bool operator==(const ArGainChoice&) const = default;
};
ArGainChoice search_ar_gain(double gain);
// A colour channel's digital gain under a white balance of 0..150 (50 = x1), in each model's own
// order of evaluation: the two can differ in the last bit.
uint16_t egret_colour_gain(uint16_t value, double white_balance);       // trunc(D * (wb + 50) / 100)
uint16_t terndamson_colour_gain(uint16_t value, double white_balance);  // int((wb + 50) / 100 * v)

// LARK's monochrome gain (clamped to 0..29 by the camera): gains 1..7 set the column gain and
// step with a global gain of 32; above 7 the column gain is x8 x1.25 and the global gain grows by
// 1.1 a unit up to 255; any other gain (0, or a fraction up to 7) leaves the column gain as it
// was and sets the global gain to the gain itself.
struct LarkMonoGain {
  std::optional<ArColumnGain> column;  // none: 0x30B0 and 0x3EE4 stay as they are
  uint16_t reg305e = 32;
  bool operator==(const LarkMonoGain&) const = default;
};
LarkMonoGain lark_mono_gain(double gain);
// LARK_C's base colour gain: the mono table's column settings, a base of 32 for 1..7 and the
// grown gain above 7 capped at 128; any other gain keeps the column gain and takes the previously
// requested gain as the base.
struct LarkColourGain {
  std::optional<ArColumnGain> column;
  double base = 32.0;
  bool operator==(const LarkColourGain&) const = default;
};
LarkColourGain lark_colour_gain(double gain, double previous_gain);
// A colour entry: the base plus the channel's white balance, truncated.
uint32_t lark_colour_entry(double base, double white_balance);

// MARTIN_C: k = trunc(g / 100 * 9) of a gain clamped to 0..100 picks the stages (0, 1), (1, 1),
// (2, 1), (3, 1), (3, 2) .. (3, 7).
struct MartinGainStages {
  uint8_t stage1 = 0;  // 0..3
  uint8_t stage2 = 1;  // 1..7
  bool operator==(const MartinGainStages&) const = default;
};
MartinGainStages martin_c_gain_stages(double gain);
// The fine field of a red or blue register for a white balance: trunc(v / 10 * 16) up to 39,
// 63 above, kept in 0..63.
uint8_t martin_c_fine(double white_balance);
// The greens' fine field, whatever their white balance.
inline constexpr uint8_t kMartinGreenFine = 16;
// A colour register: stage2 in bits 12-14, stage1 in 6-7, fine in 0-5.
uint16_t martin_c_colour_register(const MartinGainStages& stages, uint8_t fine);

}  // namespace zv::usb2
