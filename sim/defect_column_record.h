// The defect-column record an A-series camera keeps in its EEPROM, as the factory writes it. The
// camera answers the 192 bytes at addresses 64 .. 255 (three 0xCA reads of 64 bytes, wIndex 64,
// 128 and 192); the record may lie anywhere in them:
//
//   "#DFC", the entry count (one byte), then 7 bytes per entry, multi-byte fields high byte first:
//   column (2), first row repaired (2), kind (1: one column, 2: it and the next), end row (2)
//
//   write_defect_column_record(*device, 10, {{100, 0, 10}, {200, 5, 6, 2}});
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace zv::sim {

class SimDevice;

constexpr uint16_t kDefectAreaAddress = 64;
constexpr size_t kDefectAreaBytes = 192;

struct DefectColumn {
  uint16_t column = 0;
  uint16_t start_row = 0;
  uint16_t end_row = 0;  // not repaired itself
  uint8_t kind = 1;
};

// The record's bytes; `count` replaces the entry count byte (a count the entries do not back).
std::vector<uint8_t> defect_column_record(std::span<const DefectColumn> entries,
                                          std::optional<uint8_t> count = std::nullopt);

// Writes the record `position` bytes into the area (bytes past its end are written to the EEPROM
// but never read).
void write_defect_column_record(SimDevice& device, size_t position, std::span<const DefectColumn> entries,
                                std::optional<uint8_t> count = std::nullopt);

}  // namespace zv::sim
