// The old CCD cameras send their readout in the order their outputs clock it: 16-bit samples most
// significant byte first, `skip` samples ahead of the image, and per model and bin mode rows in two
// fields, two rows per readout line, four output quarters or neighbours still to be binned. Each
// function here turns such a readout into the image of the view's width x height, host-order 16-bit
// samples at the start of the same buffer.
//
// The view's `bytes` is what the buffer holds. A function refuses (logged, false, buffer untouched)
// a frame that is not 16-bit, a buffer too small for the samples it would read or write, and a
// geometry its layout cannot produce. An image pixel the readout gives no sample is 0.
#pragma once

#include <cstdint>

#include "image/frame_view.h"

namespace zv::ccd {

// Image pixel i = sample skip + i, byte order restored.
bool drop_and_swap(image::FrameView raw, uint32_t skip);
// Image pixel i = sample i, byte order restored (the readout has nothing ahead of the image).
bool swap_samples(image::FrameView raw);
// Horizontal binning the camera left to the host: pixel i combines samples 2i, 2i + 1 (or 4i .. 4i + 3)
// after the skip. The average rounds down; the sums saturate at 65535.
bool pair_average(image::FrameView raw, uint32_t skip);
bool pair_sum(image::FrameView raw, uint32_t skip);
bool quad_sum(image::FrameView raw, uint32_t skip);
// The even rows first, then the odd ones; with an odd height the even field has the extra row.
bool two_fields(image::FrameView raw, uint32_t skip);
// A readout line of 2w samples holds rows 2k and 2k + 1 in groups (a, b, c, d): c, d are pixels
// 2j, 2j + 1 of row 2k, and a, b land one pixel earlier in row 2k + 1, so group 0's a is the last
// pixel of row 2k and the last pixel of row 2k + 1 has no sample. The height must be even.
bool line_pair_split(image::FrameView raw, uint32_t skip);

// How a four-output sensor's line pair (W groups of two samples p, q) gives rows 2k and 2k + 1.
enum class LineSplit : uint8_t {
  kLarch,    // row 2k pixel c = p of group c; row 2k + 1 pixel c = q of group c
  kJuniper,  // row 2k + 1 pixel c = p; row 2k pixel c + 1 = q, so the last q replaces row 2k + 1's
             // pixel 0 and row 2k's pixel 0 has no sample
};

// The line split alone (the focus strip): image W = width, height / 2 line pairs; even height.
bool line_split(image::FrameView raw, uint32_t skip, LineSplit order);

// Top-left corner of a sub-image within the split readout.
struct Corner {
  uint32_t x = 0;
  uint32_t y = 0;
};

// The readout after the line split: `line_pairs` pairs fill the first 2 * line_pairs of `rows` rows
// of W pixels; the rest are 0.
struct SplitReadout {
  LineSplit order = LineSplit::kLarch;
  uint32_t line_pairs = 0;
  uint32_t rows = 0;
};

// The four outputs, each (W / 2) x H of the split readout. A and C come upside down.
struct FourOutputLayout {
  SplitReadout split;
  Corner a, b, c, e;
};

// The image (W = width, 2H = height) in 2 x 2 cells: (2r, 2j) = B[r][j], (2r, 2j + 1) = C[H-1-r][j],
// (2r + 1, 2j) = A[H-1-r][j], (2r + 1, 2j + 1) = E[r][j]. Width and height must be even.
bool four_output_recombination(image::FrameView raw, uint32_t skip, const FourOutputLayout& layout);

// The two amplifiers' halves, each (W / 2) x H of the split readout; the left one comes upside down.
struct HalvesLayout {
  SplitReadout split;
  Corner left, right;
  bool pair_sum = false;  // the camera binned 1 x 4: the combined halves are pair-summed to W / 4
};

// Pixel (r, c) = min(65535, left[H-1-r][c] + right[r][c]), the horizontal bin the two amplifiers
// split; then, with pair_sum, the saturating sum of horizontal pairs. The view's width is W / 2
// (W / 4 with pair_sum) and its height H.
bool halves(image::FrameView raw, uint32_t skip, const HalvesLayout& layout);

}  // namespace zv::ccd
