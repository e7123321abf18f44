// The queries an application makes before it opens a camera: gain and offset ranges and the
// read-mode names, from the library's tables by camera id. No camera and no record is touched.
#include <span>

#include "sdk/before_open_tables.h"
#include "zorvex.h"

uint32_t GetZORVEXBeforeOpenParam(ParamRange* range, CONTROL_ID id) {
  if (range == nullptr) return ZORVEX_ERROR;
  std::span<const zv::BeforeOpenRange> table;
  if (id == CONTROL_GAIN) table = zv::beforeOpenGainTable;
  if (id == CONTROL_OFFSET) table = zv::beforeOpenOffsetTable;
  range->min = range->max = range->step = 0;
  const zv::BeforeOpenRange* row = zv::FindBeforeOpenRange(table, range->camid);
  if (row == nullptr) return ZORVEX_ERROR;
  range->min = row->min;
  range->max = row->max;
  range->step = row->step;
  return ZORVEX_SUCCESS;
}

uint32_t GetZORVEXBeforeOpenReadMode(ReadModeList* list) {
  if (list == nullptr) return ZORVEX_ERROR;
  const zv::BeforeOpenReadModes& modes = zv::FindBeforeOpenReadModes(list->camid);
  for (int32_t i = 0; i < 8; ++i)
    // The public record hands out the library's constant names through non-const pointers.
    list->names[i] = i < modes.count ? const_cast<char*>(modes.names[i]) : nullptr;
  list->count = modes.count;
  return ZORVEX_SUCCESS;
}
