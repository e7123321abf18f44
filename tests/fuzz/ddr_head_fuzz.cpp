// Feeds fuzzed packets of a DDR frame read into the head alignment over a buffer of fuzzed
// size: whatever the packets hold, nothing is written past the buffer and the data kept never
// passes its end.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <vector>

#include "fuzz_check.h"
#include "camera/ddr_assembly.h"

namespace {

using zv::fuzz::check;

constexpr size_t kMaxBuffer = 1 << 16;
constexpr size_t kMaxPacket = 1 << 14;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  std::vector<uint8_t> buffer(in.ConsumeIntegralInRange<size_t>(0, kMaxBuffer));
  const uint64_t frame_bytes = in.ConsumeIntegral<uint32_t>();
  const bool frame_end = in.ConsumeBool();
  const int first_cycle_packets = in.ConsumeIntegralInRange<int>(0, 64);
  zv::DdrAssembly assembly(buffer, frame_bytes, frame_end ? zv::kFrameEndStart : zv::kHeadAlwaysClears, "TEST");
  for (int i = 0; in.remaining_bytes() > 0; ++i) {
    const std::vector<uint8_t> packet = in.ConsumeBytes<uint8_t>(in.ConsumeIntegralInRange<size_t>(0, kMaxPacket));
    if (i < first_cycle_packets) {
      assembly.add_packet(packet);
    } else {
      assembly.append(packet);
    }
  }
  if (!assembly.head_found()) assembly.search_heads();
  check(assembly.filled() <= buffer.size());
  return 0;
}
