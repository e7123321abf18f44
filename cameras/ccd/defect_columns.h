// The defect-column table an A-series camera keeps in its EEPROM: the record's parser, its reader
// and the repair of the listed column segments in a delivered region. The record comes from the
// camera, so the parser keeps within the bytes read and the repair within the region image.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "image/frame_view.h"

class ZORBASE;

namespace zv::ccd {

// One defective column segment in sensor coordinates: rows y_start .. y_end - 1 of column x, and
// of x + 1 as well for kind 2. Any kind other than 1 or 2 repairs nothing.
struct DefectColumn {
  uint32_t x = 0, y_start = 0, y_end = 0;
  uint32_t kind = 1;
  bool operator==(const DefectColumn&) const = default;
};
struct DefectColumnTable {
  std::array<DefectColumn, 32> columns{};
  uint32_t count = 0;
};

// The EEPROM area the three 0xCA reads return.
constexpr size_t kDefectRecordBytes = 192;

// The 192 bytes of the three 0xCA reads (index 64, 128, 192) as the camera keeps them. The record
// is "#DFC", a count byte and 7-byte big-endian entries (column, start row, kind, end row) anywhere
// in the area; the last marker wins, and only the entries that are counted, fit behind the marker
// and fit in the table are taken.
DefectColumnTable parse_defect_columns(std::span<const uint8_t> record);
// Reads the record from the camera (three 0xCA reads); a failed read gives no entries.
DefectColumnTable read_defect_columns(ZORBASE& camera, uint64_t handle);

// Where the delivered region lies on the sensor: the sensor pixel of its first column and row
// (window origin and overscan shift, in sensor pixels) and the sensor pixels each region pixel
// covers. The full 1x1 frame is {0, 0, 1, 1}: table positions are region positions.
struct DefectRegionMap {
  uint32_t origin_x = 0, origin_y = 0, xbin = 1, ybin = 1;
};
// Repairs, with ZORBadLineProc, the table's columns that fall in the frame (16-bit, one channel).
// Rows are clipped to the region; a segment with no row in it, an end before its start, a column
// outside the region or one without both neighbours in the line is skipped.
void repair_defect_columns(const image::FrameView& frame, const DefectColumnTable& table,
                           const DefectRegionMap& map);

}  // namespace zv::ccd
