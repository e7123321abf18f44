// Parses fuzzed GPS rows as the live reader does: header, raw block and its log line, and the
// copy of the rows into the camera's fixed array for a fuzzed frame width. The text handed out
// always lies inside the rows and before the text limit.
#include <fuzzer/FuzzedDataProvider.h>

#include <array>
#include <cstdint>
#include <vector>

#include "fuzz_check.h"
#include "camera/gps_header.h"

namespace {

using zv::fuzz::check;

std::array<uint8_t, 110000> g_gpsarray;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  const uint32_t width = in.ConsumeIntegral<uint32_t>();
  const std::vector<uint8_t> rows = in.ConsumeRemainingBytes<uint8_t>();
  const zv::GpsRawBlock block = zv::find_gps_raw_block(rows);
  if (!block.text.empty()) {
    check(block.text.data() >= rows.data() && block.text.data() + block.text.size() <= rows.data() + rows.size());
    check(static_cast<size_t>(block.text.data() - rows.data()) + block.text.size() <= zv::kGpsTextLimit);
  }
  zv::parse_gps_header(rows);
  zv::log_gps_header(rows, "FUZZ");
  const size_t copied = zv::copy_gps_rows(g_gpsarray, rows, width);
  check(copied <= rows.size() && copied <= g_gpsarray.size());
  zv::log_gps_header(g_gpsarray, "FUZZ");
  return 0;
}
