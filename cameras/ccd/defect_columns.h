// The defect-column record an A-series camera keeps in its EEPROM, and its repair in a frame.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "image/frame_view.h"

class ZORBASE;

namespace zv::ccd {

struct DefectColumn { uint32_t x = 0, y_start = 0, y_end = 0; };   // sensor coordinates
struct DefectColumnTable { std::array<DefectColumn, 32> columns{}; uint32_t count = 0; };
// The 192 bytes of the three 0xCA reads (index 64, 128, 192) as the camera keeps them.
DefectColumnTable parse_defect_columns(std::span<const uint8_t> record);
// Reads the record from the camera (three 0xCA reads); a failed read gives no entries.
DefectColumnTable read_defect_columns(ZORBASE& camera, uint64_t handle);
// Where the delivered region lies on the sensor.
struct DefectRegionMap { uint32_t origin_x = 0, origin_y = 0, xbin = 1, ybin = 1; };
// Repairs, with ZORBadLineProc, the table's columns that fall in the frame (16-bit, one channel).
void repair_defect_columns(const image::FrameView& frame, const DefectColumnTable& table, const DefectRegionMap& map);

}  // namespace zv::ccd
