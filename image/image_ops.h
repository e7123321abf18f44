// Pixel operations the frame readers of every family share. They keep no camera state and work on
// caller buffers, so the camera classes forward to them.
//
// Frames come as FrameViews (image/frame_view.h), rows packed in and out; an output whose shape
// the operation defines is a byte span. Every buffer comes with its size in bytes, and a buffer
// too small for what the operation reads or writes makes it refuse (logged) before anything is
// copied.
#pragma once

#include <cstddef>
#include <cstdint>

#include "image/frame_view.h"

namespace zv {

// Bayer pattern codes (the camera's `bayerpattern`): the colours of the top-left 2 x 2 cell.
enum BayerPatternCode : uint8_t {
  kBayerGB_RG = 1,
  kBayerGR_BG = 2,
  kBayerRG_GB = 3,
  kBayerBG_GR = 4,
};

// The histogram picture of HistInfo: 192 x 130 pixels, 3 bytes each (blue, green, red).
constexpr uint32_t kHistPictureWidth = 192;
constexpr uint32_t kHistPictureHeight = 130;
constexpr size_t kHistPictureBytes = size_t{kHistPictureWidth} * kHistPictureHeight * 3;  // 74880

// Copies the region of the frame into dst (region.width x region.height, packed).
// 0, or -1 for a null buffer, a region outside the frame or a buffer too small.
int32_t ZORVEXImageROI(image::ConstFrameView src, image::Region region, image::Bytes dst);

// Sums bins.x x bins.y blocks into a (width / bins.x) x (height / bins.y) frame, saturating at 255
// or 65535. 0, or -1 for bits other than 8 and 16, a bin of 0 or a buffer too small (dst untouched).
int32_t SoftwareBinning(image::ConstFrameView src, image::Bins bins, image::Bytes dst);

// Bilinear demosaic of an 8- or 16-bit mosaic into blue, green, red samples of the same depth
// (3 * width * height samples); the outer frame of pixels is black. dst may be the mosaic's buffer.
// Another pattern code or depth, or a buffer too small, leaves dst unchanged.
void DebayerImage(image::ConstFrameView mosaic, uint8_t pattern, image::Bytes dst);

// Vertical flip (mode 0, the only mode) into dst; a row is width * bits / 8 * channels bytes.
int32_t ZORVEXFlip(image::ConstFrameView src, image::Bytes dst, int32_t mode);
// Vertical flip in place.
int32_t ZORVEXFlip(image::FrameView frame, int32_t mode);

// Maps the 16-bit samples of a one-channel frame linearly from [low, high] onto 0..255 with
// clamping into dst8 (width * height bytes; body of Bits16ToBits8). A frame of another depth is
// refused (logged).
void Bit16To8_Stretch(image::ConstFrameView src16, image::Bytes dst8, uint16_t low, uint16_t high);

// Draws the 192 x 130 histogram picture of the high bytes of a 16-bit frame into picture
// (kHistPictureBytes; body of HistInfo192x130). A frame of another depth is refused (logged).
void HistInfo(image::ConstFrameView src16, image::Bytes picture);

// Bilinear shrink of an 8- or 16-bit frame of interleaved channels into dst's size, each channel on
// its own. 0, or -1 for a null buffer, a destination larger than the source, a destination of
// another depth or channel count, or a buffer too small.
int32_t ZORImgResize(image::ConstFrameView src, image::FrameView dst);

// Defect-column kinds of ZORBadLineProc.
constexpr uint32_t kBadLineOneColumn = 1;
constexpr uint32_t kBadLineTwoColumns = 2;

// A defect column segment: rows start_row .. end_row - 1 of `column` (and of the column to its
// right for kBadLineTwoColumns).
struct BadLine {
  uint32_t column = 0;
  uint32_t start_row = 0;
  uint32_t end_row = 0;
  uint32_t kind = kBadLineOneColumn;
};

// Repairs the segment of a 16-bit (bits 16) or 8-bit (any other bits) frame in place from its
// neighbours; `simple` picks the left/right mean over the neighbour-weighted form. 0; -1 (nothing
// written) when the segment or its neighbours leave the frame.
int32_t ZORBadLineProc(image::FrameView frame, BadLine line, uint8_t simple);

// Cuts the columns band.x .. band.x + band.width - 1 out of a one-channel 8- or 16-bit frame in
// place, leaving a packed (width - band.width) x height frame. band.y and band.height are not used.
// 0; -1 when the left or right part has a mean of 1.0 or less (the band is still cut), or, with the
// frame untouched, for another depth, a band outside the frame or a buffer too small.
int32_t EqualizeDualADLevels(image::FrameView frame, image::Region band);

}  // namespace zv
