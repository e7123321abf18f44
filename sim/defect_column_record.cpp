/*
 * Builds the defect record as bytes and writes it at an offset into the EEPROM's defect area.
 */
#include "sim/defect_column_record.h"

#include "sim/sim_device.h"

namespace zv::sim {
namespace {

void put16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v >> 8));
  out.push_back(static_cast<uint8_t>(v & 0xFF));
}

}  // namespace

std::vector<uint8_t> defect_column_record(std::span<const DefectColumn> entries, std::optional<uint8_t> count) {
  std::vector<uint8_t> out = {'#', 'D', 'F', 'C'};
  // The entry count is cut to one byte, so 300 entries without an override store 44.
  out.push_back(count.value_or(static_cast<uint8_t>(entries.size())));
  for (const DefectColumn& e : entries) {
    put16(out, e.column);
    put16(out, e.start_row);
    out.push_back(e.kind);
    put16(out, e.end_row);
  }
  return out;
}

void write_defect_column_record(SimDevice& device, size_t position, std::span<const DefectColumn> entries,
                                std::optional<uint8_t> count) {
  // Position 10 lands at address 64 + 10 = 74.
  device.write_eeprom(static_cast<uint16_t>(kDefectAreaAddress + position), defect_column_record(entries, count));
}

}  // namespace zv::sim
