// Parses a fuzzed EEPROM area as the camera's defect-column record and repairs a frame of fuzzed
// geometry and region map with the table. The area and the frame are exactly as large as stated,
// so the address sanitizer sees any byte read or written outside them.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <vector>

#include "cameras/ccd/defect_columns.h"
#include "fuzz_check.h"

using zv::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  const uint32_t width = in.ConsumeIntegralInRange<uint32_t>(0, 300);
  const uint32_t height = in.ConsumeIntegralInRange<uint32_t>(0, 300);
  const zv::ccd::DefectRegionMap map{.origin_x = in.ConsumeIntegralInRange<uint32_t>(0, 70000),
                                     .origin_y = in.ConsumeIntegralInRange<uint32_t>(0, 70000),
                                     .xbin = in.ConsumeIntegralInRange<uint32_t>(0, 4),
                                     .ybin = in.ConsumeIntegralInRange<uint32_t>(0, 4)};
  std::vector<uint8_t> frame(size_t{width} * height * 2);
  const size_t area_bytes = in.ConsumeIntegralInRange<size_t>(0, zv::ccd::kDefectRecordBytes);
  std::vector<uint8_t> area = in.ConsumeBytes<uint8_t>(area_bytes);
  // Records of any content are often rooted at a marker the fuzzer has to find: plant one.
  if (area.size() >= 4 && in.ConsumeBool()) {
    const size_t at = in.ConsumeIntegralInRange<size_t>(0, area.size() - 4);
    area[at] = '#', area[at + 1] = 'D', area[at + 2] = 'F', area[at + 3] = 'C';
  }
  const zv::ccd::DefectColumnTable table = zv::ccd::parse_defect_columns(area);
  check(table.count <= table.columns.size());
  check(table.count == 0 || table.count * 7 + 5 <= area.size());
  zv::ccd::repair_defect_columns({.data = frame.data(), .bytes = frame.size(), .width = width, .height = height, .bits = 16},
                                 table, map);
  return 0;
}
