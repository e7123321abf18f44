// Placeholder bodies until the record parser and the repair land.
#include "cameras/ccd/defect_columns.h"

namespace zv::ccd {

DefectColumnTable parse_defect_columns(std::span<const uint8_t> /*record*/) { return {}; }
DefectColumnTable read_defect_columns(ZORBASE& /*camera*/, uint64_t /*handle*/) { return {}; }
void repair_defect_columns(const image::FrameView& /*frame*/, const DefectColumnTable& /*table*/,
                           const DefectRegionMap& /*map*/) {}

}  // namespace zv::ccd
