// A CCD focus strip set up from its row (ccd_modes): its registers, psize and the window it is
// read in. The old CCD bodies, ZORABASE and the classes without USB all place their strips here.
#pragma once

#include <cstdint>

#include "cameras/ccd/ccd_modes.h"

class ZORBASE;

namespace zv::ccd {

inline constexpr uint32_t kStripRows = 200;  // the lines a strip delivers

// The row the strips are placed around, as the skip arithmetic takes it (a huge row stays huge).
int32_t focus_row(uint32_t focusy);

// What the strip's window replaces beside its bins, image and areas; what it leaves stays.
struct StripExtent {
  bool region = false;  // the whole strip, (0, 0, image_width, 200)
  bool output = false;  // the strip's readout, line_size x vertical_size
};

// A focus strip's registers (the skips around row `focusy`, bins, line and frame size, ExtraPixels
// and the registers its row sets), psize, bins, image and areas. The strip is stored as a
// focus-strip window: read at its own bins, it leaves the bins last asked (lastcamxbin,
// lastcamybin) as they were.
void apply_strip(ZORBASE& camera, const StripRow& strip, uint32_t focusy, StripExtent extent = {});

}  // namespace zv::ccd
