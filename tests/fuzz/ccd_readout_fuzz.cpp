// Runs the old CCD cameras' readout conversions over fuzzed readouts: short and odd buffers, any
// geometry, skip, depth and layout (split, corners, halves). A conversion either refuses and
// leaves the buffer as it was, or converts within it; it never reads or writes past it.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <vector>

#include "cameras/ccd/readout_conversions.h"
#include "fuzz_check.h"

namespace {

using zv::fuzz::check;
namespace ccd = zv::ccd;

constexpr uint32_t kMaxSide = 96;
constexpr uint32_t kMaxSkip = 512;

ccd::SplitReadout TakeSplit(FuzzedDataProvider& in) {
  return {.order = in.ConsumeBool() ? ccd::LineSplit::kLarch : ccd::LineSplit::kJuniper,
          .line_pairs = in.ConsumeIntegralInRange<uint32_t>(0, kMaxSide),
          .rows = in.ConsumeIntegralInRange<uint32_t>(0, 2 * kMaxSide)};
}

ccd::Corner TakeCorner(FuzzedDataProvider& in) {
  return {in.ConsumeIntegralInRange<uint32_t>(0, 2 * kMaxSide), in.ConsumeIntegralInRange<uint32_t>(0, 2 * kMaxSide)};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  const int conversion = in.ConsumeIntegralInRange(0, 10);
  const uint32_t width = in.ConsumeIntegralInRange<uint32_t>(0, kMaxSide);
  const uint32_t height = in.ConsumeIntegralInRange<uint32_t>(0, kMaxSide);
  const uint32_t bits = in.ConsumeIntegralInRange(0, 7) == 0 ? in.ConsumeIntegralInRange<uint32_t>(0, 32) : 16;
  const uint32_t skip = in.ConsumeIntegralInRange<uint32_t>(0, kMaxSkip);
  const ccd::FourOutputLayout four{TakeSplit(in), TakeCorner(in), TakeCorner(in), TakeCorner(in), TakeCorner(in)};
  const ccd::HalvesLayout halves{TakeSplit(in), TakeCorner(in), TakeCorner(in), in.ConsumeBool()};
  // Exactly as long as the readout sent, so the sanitizer sees the first byte past it.
  std::vector<uint8_t> readout = in.ConsumeRemainingBytes<uint8_t>();
  const std::vector<uint8_t> sent = readout;
  const zv::image::FrameView raw{.data = readout.data(), .bytes = readout.size(), .width = width, .height = height,
                                 .bits = bits};
  bool converted = false;
  switch (conversion) {
    case 0: converted = ccd::drop_and_swap(raw, skip); break;
    case 1: converted = ccd::swap_samples(raw); break;
    case 2: converted = ccd::pair_average(raw, skip); break;
    case 3: converted = ccd::pair_sum(raw, skip); break;
    case 4: converted = ccd::quad_sum(raw, skip); break;
    case 5: converted = ccd::two_fields(raw, skip); break;
    case 6: converted = ccd::line_pair_split(raw, skip); break;
    case 7: converted = ccd::line_split(raw, skip, ccd::LineSplit::kLarch); break;
    case 8: converted = ccd::line_split(raw, skip, ccd::LineSplit::kJuniper); break;
    case 9: converted = ccd::four_output_recombination(raw, skip, four); break;
    default: converted = ccd::halves(raw, skip, halves); break;
  }
  if (!converted) check(readout == sent);
  return 0;
}
