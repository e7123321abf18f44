#include "cameras/ccd/readout_conversion_table.h"

#include <algorithm>
#include <array>

namespace zv::ccd {
namespace {

// JUNIPER's and LARCH's four outputs: where each quarter, and each amplifier's half of a vertically
// binned readout, sits in the split readout (W x rows).
constexpr FourOutputLayout kJuniperFourOutput{.split = {LineSplit::kJuniper, 1982, 3964},
                                              .a = {0, 12},
                                              .b = {1408, 4},
                                              .c = {1, 1994},
                                              .e = {1408, 1986}};
constexpr FourOutputLayout kLarchFourOutput{.split = {LineSplit::kLarch, 2340, 4680},
                                            .a = {0, 8},
                                            .b = {1664, 14},
                                            .c = {1, 2348},
                                            .e = {1664, 2354}};
// JUNIPER at 4x4: 495 line pairs fill 990 of 992 rows, and the left half reaches row 990, which
// stays 0.
constexpr HalvesLayout kJuniperHalves22{.split = {LineSplit::kJuniper, 991, 1982}, .left = {0, 12}, .right = {1408, 4}};
constexpr HalvesLayout kJuniperHalves44{
    .split = {LineSplit::kJuniper, 495, 992}, .left = {0, 6}, .right = {1408, 4}, .pair_sum = true};
constexpr HalvesLayout kLarchHalves22{.split = {LineSplit::kLarch, 1170, 2340}, .left = {0, 14}, .right = {1664, 8}};
constexpr HalvesLayout kLarchHalves44{
    .split = {LineSplit::kLarch, 585, 1170}, .left = {0, 9}, .right = {1664, 4}, .pair_sum = true};

constexpr Conversion kNone = simple(ConversionKind::kNone);
constexpr Conversion kDropAndSwap = simple(ConversionKind::kDropAndSwap);
constexpr Conversion kSwap = simple(ConversionKind::kSwap);
constexpr Conversion kPairAverage = simple(ConversionKind::kPairAverage);
constexpr Conversion kPairSum = simple(ConversionKind::kPairSum);
constexpr Conversion kQuadSum = simple(ConversionKind::kQuadSum);
constexpr Conversion kTwoFields = simple(ConversionKind::kTwoFields);
constexpr Conversion kLinePairSplit = simple(ConversionKind::kLinePairSplit);

// The 2 x 4 on-chip bin leaves horizontal pairs to the host at 4x4. GINKGO's bodies are the A-series
// ones, which come to the same: drop and swap from the skip, and the pair average. BALSAPRO's 4x4
// line of 720 samples becomes its 360-pixel row by the pair average too.
constexpr ModelConversions pair_averaged(std::string_view model, bool strip) {
  return {model, kDropAndSwap, kDropAndSwap, kPairAverage, strip ? kDropAndSwap : kNone};
}

constexpr std::array kTable{
    pair_averaged("OSIER", true),
    pair_averaged("PEAR", true),
    pair_averaged("PECAN", true),
    pair_averaged("VIEWBALSAP", false),
    pair_averaged("GINKGO", true),
    ModelConversions{"HAZELL", kTwoFields, kDropAndSwap, kPairSum, kDropAndSwap},
    ModelConversions{"JUNIPER", recombined(kJuniperFourOutput), combined(kJuniperHalves22), combined(kJuniperHalves44),
                     split_by(LineSplit::kJuniper)},
    ModelConversions{"LARCH", recombined(kLarchFourOutput), combined(kLarchHalves22), combined(kLarchHalves44),
                     split_by(LineSplit::kLarch)},
    ModelConversions{"HAZELPRO", kLinePairSplit, kPairSum, kQuadSum, kLinePairSplit},
    ModelConversions{"HAZEL", kLinePairSplit, kPairSum, kQuadSum, kLinePairSplit},
    // ELDER has no 4x4 mode and no strip; its readout carries nothing ahead of the image.
    ModelConversions{"ELDER", kTwoFields, kSwap, kNone, kNone},
    ModelConversions{"BALSAPRO", kSwap, kDropAndSwap, kPairAverage, kSwap},
};

constexpr bool has_layout(const Conversion& c) {
  return (c.kind != ConversionKind::kFourOutput || c.four_output) && (c.kind != ConversionKind::kHalves || c.halves);
}
static_assert(std::all_of(kTable.begin(), kTable.end(), [](const ModelConversions& m) {
  return has_layout(m.bin11) && has_layout(m.bin22) && has_layout(m.bin44) && has_layout(m.strip);
}));

}  // namespace

const ModelConversions* model_conversions(std::string_view model) {
  const auto it = std::find_if(kTable.begin(), kTable.end(), [&](const ModelConversions& m) { return m.model == model; });
  return it == kTable.end() ? nullptr : &*it;
}

bool convert_readout(const Conversion& conversion, image::FrameView raw, uint32_t skip) {
  switch (conversion.kind) {
    case ConversionKind::kNone:
      return true;
    case ConversionKind::kDropAndSwap:
      return drop_and_swap(raw, skip);
    case ConversionKind::kSwap:
      return swap_samples(raw);
    case ConversionKind::kPairAverage:
      return pair_average(raw, skip);
    case ConversionKind::kPairSum:
      return pair_sum(raw, skip);
    case ConversionKind::kQuadSum:
      return quad_sum(raw, skip);
    case ConversionKind::kTwoFields:
      return two_fields(raw, skip);
    case ConversionKind::kLinePairSplit:
      return line_pair_split(raw, skip);
    case ConversionKind::kLineSplit:
      return line_split(raw, skip, conversion.order);
    case ConversionKind::kFourOutput:
      return four_output_recombination(raw, skip, *conversion.four_output);
    case ConversionKind::kHalves:
      return halves(raw, skip, *conversion.halves);
  }
  return false;
}

}  // namespace zv::ccd
