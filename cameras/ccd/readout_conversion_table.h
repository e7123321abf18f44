// Which readout conversion each old CCD model applies in each bin mode: the bodies of its
// ConvertDataBIN11, ConvertDataBIN22 and ConvertDataBIN44, and of the focus strip, which JUNIPER and
// LARCH read with bins 1 and 99 and convert by a line split of their own. Every other model's strip
// entry is the conversion of the bins the strip sets.
#pragma once

#include <cstdint>
#include <string_view>

#include "cameras/ccd/readout_conversions.h"
#include "image/frame_view.h"

namespace zv::ccd {

enum class ConversionKind : uint8_t {
  kNone,  // the readout is passed on as read (no such mode)
  kDropAndSwap,
  kSwap,
  kPairAverage,
  kPairSum,
  kQuadSum,
  kTwoFields,
  kLinePairSplit,
  kLineSplit,
  kFourOutput,
  kHalves,
};

struct Conversion {
  ConversionKind kind = ConversionKind::kNone;
  LineSplit order = LineSplit::kLarch;            // kLineSplit
  const FourOutputLayout* four_output = nullptr;  // kFourOutput
  const HalvesLayout* halves = nullptr;           // kHalves
};

constexpr Conversion simple(ConversionKind kind) { return {.kind = kind}; }
constexpr Conversion split_by(LineSplit order) { return {.kind = ConversionKind::kLineSplit, .order = order}; }
constexpr Conversion recombined(const FourOutputLayout& layout) {
  return {.kind = ConversionKind::kFourOutput, .four_output = &layout};
}
constexpr Conversion combined(const HalvesLayout& layout) { return {.kind = ConversionKind::kHalves, .halves = &layout}; }

struct ModelConversions {
  std::string_view model;  // the class name
  Conversion bin11, bin22, bin44, strip;
};

// The row of a model by its class name; null for a model outside the family.
const ModelConversions* model_conversions(std::string_view model);

// Runs the conversion over the raw readout with `skip` samples ahead of the image; false when the
// conversion refused the frame (see readout_conversions.h). kNone leaves the buffer as it is.
bool convert_readout(const Conversion& conversion, image::FrameView raw, uint32_t skip);

}  // namespace zv::ccd
