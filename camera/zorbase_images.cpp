// ZORBASE's shared image operations: the frame readers of every family call them as members; the
// pixel work is the free functions of image/image_ops.h.
#include "image/image_ops.h"
#include "camera/zorbase.h"

int32_t ZORBASE::ZORVEXImageROI(const uint8_t* src, size_t src_bytes, uint32_t width, uint32_t height, uint32_t bits,
                                uint8_t* dst, size_t dst_bytes, uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
  return zv::ZORVEXImageROI(src, src_bytes, width, height, bits, dst, dst_bytes, x, y, w, h);
}

int32_t ZORBASE::SoftwareBinning(const uint8_t* src, size_t src_bytes, uint8_t* dst, size_t dst_bytes, uint32_t width,
                                 uint32_t height, uint32_t bits, uint32_t xbin, uint32_t ybin) {
  return zv::SoftwareBinning(src, src_bytes, dst, dst_bytes, width, height, bits, xbin, ybin);
}

void ZORBASE::DebayerImage(const uint8_t* src, size_t src_bytes, uint32_t width, uint32_t height, uint32_t bits,
                           uint8_t* dst, size_t dst_bytes, uint8_t pattern) {
  zv::DebayerImage(src, src_bytes, width, height, bits, dst, dst_bytes, pattern);
}

int32_t ZORBASE::ZORVEXFlip(const uint8_t* src, size_t src_bytes, uint32_t width, uint32_t height, uint32_t bits,
                            uint32_t channels, uint8_t* dst, size_t dst_bytes, int32_t mode) {
  return zv::ZORVEXFlip(src, src_bytes, width, height, bits, channels, dst, dst_bytes, mode);
}

int32_t ZORBASE::ZORVEXFlip(uint8_t* buffer, size_t buffer_bytes, uint32_t width, uint32_t height, uint32_t bits,
                            uint32_t channels, int32_t mode) {
  return zv::ZORVEXFlip(buffer, buffer_bytes, width, height, bits, channels, mode);
}

void ZORBASE::Bit16To8_Stretch(const uint8_t* src16, size_t src_bytes, uint8_t* dst8, size_t dst_bytes,
                               uint32_t width, uint32_t height, uint16_t low, uint16_t high) {
  zv::Bit16To8_Stretch(src16, src_bytes, dst8, dst_bytes, width, height, low, high);
}

void ZORBASE::HistInfo(uint32_t width, uint32_t height, const uint8_t* src16, size_t src_bytes, uint8_t* dst,
                       size_t dst_bytes) {
  zv::HistInfo(width, height, src16, src_bytes, dst, dst_bytes);
}

int32_t ZORBASE::ZORImgResize(const uint8_t* src, size_t src_bytes, uint32_t bits, uint32_t channels,
                              uint32_t srcwidth, uint32_t srcheight, uint8_t* dst, size_t dst_bytes,
                              uint32_t dstwidth, uint32_t dstheight) {
  return zv::ZORImgResize(src, src_bytes, bits, channels, srcwidth, srcheight, dst, dst_bytes, dstwidth, dstheight);
}

int32_t ZORBASE::ZORBadLineProc(uint8_t* frame, size_t frame_bytes, uint32_t width, uint32_t height, uint32_t bits,
                                uint32_t column, uint32_t startrow, uint32_t kind, uint32_t endrow, uint8_t simple) {
  return zv::ZORBadLineProc(frame, frame_bytes, width, height, bits, column, startrow, kind, endrow, simple);
}

int32_t ZORBASE::EqualizeDualADLevels(uint32_t width, uint32_t height, uint32_t depth, uint32_t bandx,
                                      uint32_t bandy, uint32_t bandwidth, uint32_t bandheight, uint8_t* frame,
                                      size_t frame_bytes) {
  return zv::EqualizeDualADLevels(width, height, depth, bandx, bandy, bandwidth, bandheight, frame, frame_bytes);
}
