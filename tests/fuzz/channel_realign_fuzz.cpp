// Runs the low-level cameras' channel de-interleave over fuzzed frames: every layout of every
// re-alignment and read mode, widths that match it or not, 1- and 2-byte pixels, frames shorter
// or longer than their lines. A refused frame is left as it was; an accepted one only moves the
// pixels of its whole runs (each run keeps its bytes, the frame number aside) and leaves the rest.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "cameras/lowlevel/channel_realign.h"
#include "fuzz_check.h"

namespace {

using zv::fuzz::check;

constexpr zv::Realign kRealigns[] = {zv::Realign::Epidote, zv::Realign::Fluorite, zv::Realign::Garnet,
                                     zv::Realign::Calcite, zv::Realign::SallowPro};
constexpr size_t kMaxFrame = 1 << 17;
constexpr size_t kFrameNumberBytes = 4;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  const zv::ChannelLayout* layout =
      zv::channel_layout(in.PickValueInArray(kRealigns), in.ConsumeIntegralInRange<uint32_t>(0, 3));
  if (layout == nullptr) return 0;
  const uint32_t width = in.ConsumeBool() ? zv::layout_width(*layout) : in.ConsumeIntegral<uint32_t>();
  const uint32_t height = in.ConsumeIntegralInRange<uint32_t>(0, 64);
  const uint32_t pixel_bytes = in.ConsumeIntegralInRange<uint32_t>(0, 3);
  // The frame as long as the camera sent it, its bytes repeating the input's rest.
  std::vector<uint8_t> frame(in.ConsumeIntegralInRange<size_t>(0, kMaxFrame));
  const std::vector<uint8_t> seed = in.ConsumeRemainingBytes<uint8_t>();
  for (size_t i = 0; i < frame.size() && !seed.empty(); ++i)
    frame[i] = static_cast<uint8_t>(seed[i % seed.size()] + i / seed.size());
  const std::vector<uint8_t> sent = frame;

  if (!zv::deinterleave(frame, *layout, width, height, pixel_bytes)) {
    check(frame == sent);
    return 0;
  }
  const size_t run_bytes = size_t{layout->run_pixels()} * pixel_bytes;
  const size_t runs = height / layout->rows_per_run;
  check(runs * run_bytes <= frame.size());
  for (size_t r = 0; r < runs; ++r) {
    if (r == 0 && layout->keep_frame_number) continue;  // its first bytes are the frame number again
    const auto at = static_cast<ptrdiff_t>(r * run_bytes), end = at + static_cast<ptrdiff_t>(run_bytes);
    std::vector<uint8_t> before(sent.begin() + at, sent.begin() + end);
    std::vector<uint8_t> after(frame.begin() + at, frame.begin() + end);
    std::sort(before.begin(), before.end());
    std::sort(after.begin(), after.end());
    check(before == after);
  }
  if (runs > 0 && layout->keep_frame_number)
    check(std::equal(sent.begin(), sent.begin() + kFrameNumberBytes, frame.begin()));
  check(std::equal(sent.begin() + static_cast<ptrdiff_t>(runs * run_bytes), sent.end(),
                   frame.begin() + static_cast<ptrdiff_t>(runs * run_bytes)));
  return 0;
}
