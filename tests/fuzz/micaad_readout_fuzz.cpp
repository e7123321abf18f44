// Runs MICAAD's readout rebuild over fuzzed readouts: any line width (odd ones too) and height, a
// seam band anywhere (inside the line, past it, empty), raw and scratch buffers exactly as long as
// given, shorter or longer than the readout. A refused readout is left as it was; an accepted one
// is each line rebuilt from its interleaved halves (odd bytes the left half from the first column,
// even bytes the right half from the last), with the band cut out of every line when it lies
// inside the line, and nothing of the scratch's earlier contents in it.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "cameras/ccd/jade_micaad.h"
#include "fuzz_check.h"

namespace {

using zv::fuzz::check;

constexpr uint32_t kMaxWidth = 96;
constexpr uint32_t kMaxHeight = 24;

// A buffer of the readout's length, or a little shorter or longer.
size_t TakeLength(FuzzedDataProvider& in, size_t readout) {
  switch (in.ConsumeIntegralInRange(0, 3)) {
    case 0: return readout > 0 ? readout - in.ConsumeIntegralInRange<size_t>(1, readout) : 0;
    case 1: return readout + in.ConsumeIntegralInRange<size_t>(1, 64);
    default: return readout;
  }
}

// The line as the two outputs put it together.
std::vector<uint8_t> Rebuilt(const uint8_t* line, uint32_t width) {
  std::vector<uint8_t> out(width);
  for (uint32_t i = 0; 2 * i + 1 < width; ++i) out[i] = line[2 * i + 1];
  for (uint32_t i = 0; 2 * i < width; ++i) out[width - 1 - i] = line[2 * i];
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  zv::ccd::RegisterCcdReadout r;
  r.width = in.ConsumeIntegralInRange<uint32_t>(0, kMaxWidth);
  r.height = in.ConsumeIntegralInRange<uint32_t>(0, kMaxHeight);
  r.seam = {in.ConsumeIntegralInRange<uint32_t>(0, kMaxWidth + 8), 0, in.ConsumeIntegralInRange<uint32_t>(0, kMaxWidth),
            r.height};
  const size_t readout = size_t{r.width} * r.height;
  std::vector<uint8_t> raw(TakeLength(in, readout));
  // What an earlier frame left in the scratch buffer: never part of this one.
  std::vector<uint8_t> scratch(TakeLength(in, readout), in.ConsumeIntegral<uint8_t>());
  const std::vector<uint8_t> bytes = in.ConsumeRemainingBytes<uint8_t>();
  for (size_t i = 0; i < raw.size() && !bytes.empty(); ++i)
    raw[i] = static_cast<uint8_t>(bytes[i % bytes.size()] + i / bytes.size());
  const std::vector<uint8_t> sent = raw;

  if (!zv::ccd::micaad_rebuild_readout(r, raw, scratch)) {
    check(raw.size() < readout || scratch.size() < readout);
    check(raw == sent);
    return 0;
  }
  check(raw.size() >= readout && scratch.size() >= readout);
  const bool cut = r.seam.width != 0 && r.width != 0 && r.height != 0 && r.seam.x <= r.width &&
                   r.seam.width <= r.width - r.seam.x;
  const uint32_t kept = cut ? r.width - r.seam.width : r.width;
  for (size_t k = 0; k < r.height; ++k) {
    std::vector<uint8_t> line = Rebuilt(sent.data() + k * r.width, r.width);
    if (cut) line.erase(line.begin() + r.seam.x, line.begin() + r.seam.x + r.seam.width);
    check(std::equal(line.begin(), line.end(), raw.begin() + static_cast<ptrdiff_t>(k * kept)));
  }
  // Past the readout the raw buffer is the camera's: untouched.
  check(std::equal(sent.begin() + static_cast<ptrdiff_t>(readout), sent.end(),
                   raw.begin() + static_cast<ptrdiff_t>(readout)));
  return 0;
}
