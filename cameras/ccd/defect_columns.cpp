// The EEPROM defect-column record and its repair in the delivered region.
#include "cameras/ccd/defect_columns.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "camera/zorbase.h"
#include "image/image_ops.h"
#include "platform/log_level.h"
#include "transport/requests.h"

namespace zv::ccd {
namespace {

constexpr uint8_t kDefectMarker[] = {'#', 'D', 'F', 'C'};
constexpr size_t kDefectCountOffset = 4;
constexpr size_t kDefectEntriesOffset = 5;
constexpr size_t kDefectEntryBytes = 7;
// The three reads of the area: 64 bytes each, at these EEPROM indices.
constexpr uint16_t kDefectReadIndices[] = {64, 128, 192};
constexpr uint16_t kDefectReadBytes = 64;
static_assert(std::size(kDefectReadIndices) * kDefectReadBytes == kDefectRecordBytes);

uint32_t defect_be16(const uint8_t* p) { return static_cast<uint32_t>(p[0]) << 8 | p[1]; }

// The record that starts with the marker at `at`; a marker without its count byte lists nothing.
DefectColumnTable defect_record_at(std::span<const uint8_t> area, size_t at) {
  DefectColumnTable table;
  const size_t first = at + kDefectEntriesOffset;
  if (first > area.size()) return table;
  const size_t fitting = (area.size() - first) / kDefectEntryBytes;
  const size_t count = std::min({size_t{area[at + kDefectCountOffset]}, table.columns.size(), fitting});
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* e = &area[first + i * kDefectEntryBytes];
    table.columns[i] = {.x = defect_be16(e), .y_start = defect_be16(e + 2), .y_end = defect_be16(e + 5), .kind = e[4]};
  }
  table.count = static_cast<uint32_t>(count);
  return table;
}

// The segment in region coordinates, or nothing when no part of it lies in the region's rows and
// columns. A kind-2 pair inside one binned column is one bad binned column.
std::optional<BadLine> defect_in_region(const DefectColumn& c, const DefectRegionMap& map, uint32_t height) {
  if (c.kind != kBadLineOneColumn && c.kind != kBadLineTwoColumns) return std::nullopt;
  if (map.xbin == 0 || map.ybin == 0 || c.y_end <= c.y_start) return std::nullopt;
  if (c.x < map.origin_x || c.y_end <= map.origin_y) return std::nullopt;
  const uint64_t column = (uint64_t{c.x} - map.origin_x) / map.xbin;
  const uint64_t right = (uint64_t{c.x} + 1 - map.origin_x) / map.xbin;
  const uint64_t first_row = c.y_start < map.origin_y ? 0 : (uint64_t{c.y_start} - map.origin_y) / map.ybin;
  const uint64_t end_row =
      std::min<uint64_t>(height, (uint64_t{c.y_end} - map.origin_y + map.ybin - 1) / map.ybin);
  if (first_row >= end_row || column > UINT32_MAX) return std::nullopt;
  const uint32_t kind = c.kind == kBadLineTwoColumns && right == column ? kBadLineOneColumn : c.kind;
  return BadLine{.column = static_cast<uint32_t>(column),
                 .start_row = static_cast<uint32_t>(first_row),
                 .end_row = static_cast<uint32_t>(end_row),
                 .kind = kind};
}

}  // namespace

DefectColumnTable parse_defect_columns(std::span<const uint8_t> record) {
  DefectColumnTable table;
  for (size_t at = 0; at + sizeof kDefectMarker <= record.size(); ++at) {
    if (std::memcmp(&record[at], kDefectMarker, sizeof kDefectMarker) == 0) table = defect_record_at(record, at);
  }
  return table;
}

DefectColumnTable read_defect_columns(ZORBASE& camera, uint64_t handle) {
  std::array<uint8_t, kDefectRecordBytes> area{};
  for (size_t i = 0; i < std::size(kDefectReadIndices); ++i) {
    if (camera.vendRXD_Ex(handle, kRequestEepromRead, 0, kDefectReadIndices[i], &area[i * kDefectReadBytes],
                          kDefectReadBytes) != 0) {
      OutputDebugPrintf(kLogLevel, "ZORVEX|ZORABASE|ReadDefectColumnTable|EEPROM read at %u failed, no defect columns",
                        static_cast<unsigned>(kDefectReadIndices[i]));
      return {};
    }
  }
  const DefectColumnTable table = parse_defect_columns(area);
  OutputDebugPrintf(kLogLevel, "ZORVEX|ZORABASE|ReadDefectColumnTable|defectcount %u",
                    static_cast<unsigned>(table.count));
  return table;
}

void repair_defect_columns(const image::FrameView& frame, const DefectColumnTable& table,
                           const DefectRegionMap& map) {
  const size_t count = std::min<size_t>(table.count, table.columns.size());
  for (size_t i = 0; i < count; ++i) {
    // ZORBadLineProc itself refuses a column without both neighbours in the line.
    if (const std::optional<BadLine> line = defect_in_region(table.columns[i], map, frame.height))
      ZORBadLineProc(frame, *line, 1);
  }
}

}  // namespace zv::ccd
