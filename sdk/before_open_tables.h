// Gain and offset ranges and read-mode names of the camera models, keyed by id prefix, for the
// queries an application makes before it opens a camera. The first row whose key occurs in the
// id wins, so the row order is part of the data (a shorter key ahead of a longer one shadows it).
#pragma once

#include <cstdint>
#include <span>

namespace zv {

struct BeforeOpenRange {
  const char* key;
  double min;
  double max;
  double step;
};

struct BeforeOpenReadModes {
  const char* key;
  int32_t count;
  const char* names[8];
};

// Each ends with a row whose key is null.
extern const BeforeOpenRange beforeOpenGainTable[97];
extern const BeforeOpenRange beforeOpenOffsetTable[97];
extern const BeforeOpenReadModes beforeOpenReadModeTable[7];

// The mode list of an id that no row names.
extern const BeforeOpenReadModes kStandardReadModes;

// The first row of `table` whose key occurs in camid, or null (also for a null camid).
const BeforeOpenRange* FindBeforeOpenRange(std::span<const BeforeOpenRange> table, const char* camid);
// The read modes of camid: its row, or the single standard mode.
const BeforeOpenReadModes& FindBeforeOpenReadModes(const char* camid);

}  // namespace zv
