// Repairs a frame of fuzzed geometry by a fuzzed defect-column table, entry by entry, as the
// frame getter applies the table the camera keeps in its EEPROM. The frame buffer is exactly as
// large as the caller says, so the address sanitizer sees any sample touched outside it.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <vector>

#include "fuzz_check.h"
#include "image/image_ops.h"

namespace {

using zv::fuzz::check;

constexpr size_t kEntryBytes = 7;  // column, start row, kind, end row; big-endian
constexpr size_t kMostEntries = 32;

uint32_t be16(const uint8_t* p) { return static_cast<uint32_t>(p[0] << 8 | p[1]); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  const uint32_t width = in.ConsumeIntegralInRange<uint32_t>(0, 300);
  const uint32_t height = in.ConsumeIntegralInRange<uint32_t>(0, 300);
  const uint32_t bits = in.PickValueInArray({8u, 12u, 16u});
  const uint8_t simple = in.ConsumeIntegralInRange<uint8_t>(0, 1);
  const size_t needed = size_t{width} * height * (bits == 16 ? 2 : 1);
  // Sometimes one byte short: the repair must refuse the frame, not read past it.
  const size_t have = needed > 0 && in.ConsumeBool() ? needed - 1 : needed;
  std::vector<uint8_t> frame = in.ConsumeBytes<uint8_t>(have);
  frame.resize(have);
  const std::vector<uint8_t> table = in.ConsumeBytes<uint8_t>(kEntryBytes * kMostEntries);
  for (size_t at = 0; at + kEntryBytes <= table.size(); at += kEntryBytes) {
    const uint8_t* e = &table[at];
    const zv::BadLine line{.column = be16(e), .start_row = be16(e + 2), .end_row = be16(e + 5), .kind = e[4]};
    const int32_t r = zv::ZORBadLineProc(
        {.data = frame.data(), .bytes = frame.size(), .width = width, .height = height, .bits = bits}, line, simple);
    const bool repairs = e[4] == zv::kBadLineOneColumn || e[4] == zv::kBadLineTwoColumns;
    check(!(have < needed && repairs && r == 0));
  }
  return 0;
}
