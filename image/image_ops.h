// Pixel operations the frame readers of every family share. They keep no camera state and work on
// caller buffers, so the camera classes forward to them.
//
// Rows are packed in and out: a frame of width x height samples of `bits` bits is
// width * height * bits / 8 bytes. Every buffer comes with its size in bytes, and a buffer too small
// for what the operation reads or writes makes it refuse (logged) before anything is copied.
#pragma once

#include <cstddef>
#include <cstdint>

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

// Copies the region (x, y, w, h) of a width x height frame into dst (w x h, packed).
// 0, or -1 for a null buffer, a region outside the frame or a buffer too small.
int32_t ZORVEXImageROI(const uint8_t* src, size_t src_bytes, uint32_t width, uint32_t height, uint32_t bits,
                       uint8_t* dst, size_t dst_bytes, uint32_t x, uint32_t y, uint32_t w, uint32_t h);

// Sums xbin x ybin blocks into a (width / xbin) x (height / ybin) frame, saturating at 255 or 65535.
// 0, or -1 for bits other than 8 and 16, a bin of 0 or a buffer too small (dst untouched).
int32_t SoftwareBinning(const uint8_t* src, size_t src_bytes, uint8_t* dst, size_t dst_bytes, uint32_t width,
                        uint32_t height, uint32_t bits, uint32_t xbin, uint32_t ybin);

// Bilinear demosaic of an 8- or 16-bit mosaic into blue, green, red samples of the same depth
// (3 * width * height samples); the outer frame of pixels is black. src may be dst.
// Another pattern code or depth, or a buffer too small, leaves dst unchanged.
void DebayerImage(const uint8_t* src, size_t src_bytes, uint32_t width, uint32_t height, uint32_t bits,
                  uint8_t* dst, size_t dst_bytes, uint8_t pattern);

// Vertical flip (mode 0, the only mode) into dst; a row is width * bits / 8 * channels bytes.
int32_t ZORVEXFlip(const uint8_t* src, size_t src_bytes, uint32_t width, uint32_t height, uint32_t bits,
                   uint32_t channels, uint8_t* dst, size_t dst_bytes, int32_t mode);
// Vertical flip in place.
int32_t ZORVEXFlip(uint8_t* buffer, size_t buffer_bytes, uint32_t width, uint32_t height, uint32_t bits,
                   uint32_t channels, int32_t mode);

// Maps 16-bit samples linearly from [low, high] onto 0..255 with clamping (body of Bits16ToBits8).
void Bit16To8_Stretch(const uint8_t* src16, size_t src_bytes, uint8_t* dst8, size_t dst_bytes, uint32_t width,
                      uint32_t height, uint16_t low, uint16_t high);

// Draws the 192 x 130 histogram picture of the high bytes of a 16-bit frame into dst
// (kHistPictureBytes; body of HistInfo192x130).
void HistInfo(uint32_t width, uint32_t height, const uint8_t* src16, size_t src_bytes, uint8_t* dst,
              size_t dst_bytes);

// Bilinear shrink of an 8- or 16-bit frame of interleaved channels, each channel on its own.
// 0, or -1 for a null buffer, a destination larger than the source or a buffer too small.
int32_t ZORImgResize(const uint8_t* src, size_t src_bytes, uint32_t bits, uint32_t channels, uint32_t srcwidth,
                     uint32_t srcheight, uint8_t* dst, size_t dst_bytes, uint32_t dstwidth, uint32_t dstheight);

// Defect-column kinds of ZORBadLineProc.
constexpr uint32_t kBadLineOneColumn = 1;
constexpr uint32_t kBadLineTwoColumns = 2;

// Repairs the column segment (column, rows startrow .. endrow - 1) of a 16-bit (bits 16) or 8-bit
// (any other bits) frame in place from its neighbours; `simple` picks the left/right mean over the
// neighbour-weighted form. 0; -1 (nothing written) when the segment or its neighbours leave the frame.
int32_t ZORBadLineProc(uint8_t* frame, size_t frame_bytes, uint32_t width, uint32_t height, uint32_t bits,
                       uint32_t column, uint32_t startrow, uint32_t kind, uint32_t endrow, uint8_t simple);

// Cuts the columns bandx .. bandx + bandwidth - 1 out of a one-channel 8- or 16-bit frame in place,
// leaving a packed (width - bandwidth) x height frame. bandy and bandheight are not used.
// 0; -1 when the left or right part has a mean of 1.0 or less (the band is still cut), or, with the
// frame untouched, for another depth, a band outside the frame or a buffer too small.
int32_t EqualizeDualADLevels(uint32_t width, uint32_t height, uint32_t depth, uint32_t bandx, uint32_t bandy,
                             uint32_t bandwidth, uint32_t bandheight, uint8_t* frame, size_t frame_bytes);

}  // namespace zv
