// ZORBASE's shared image operations: the frame readers of every family call them as members; the
// pixel work is the free functions of image/image_ops.h.
#include "camera/zorbase.h"

using zv::image::Bytes;
using zv::image::ConstFrameView;
using zv::image::FrameView;
using zv::image::Region;

// The zv:: qualifier must stay: inside a member the bare name finds the member itself, so the call
// would recurse without end.
int32_t ZORBASE::ZORVEXImageROI(ConstFrameView src, Region region, Bytes dst) {
  return zv::ZORVEXImageROI(src, region, dst);
}

int32_t ZORBASE::SoftwareBinning(ConstFrameView src, zv::image::Bins bins, Bytes dst) {
  return zv::SoftwareBinning(src, bins, dst);
}

// Debayering, stretching and the histogram picture return nothing, so a caller gets no failure
// code from these three.
void ZORBASE::DebayerImage(ConstFrameView mosaic, uint8_t pattern, Bytes dst) {
  zv::DebayerImage(mosaic, pattern, dst);
}

int32_t ZORBASE::ZORVEXFlip(ConstFrameView src, Bytes dst, int32_t mode) { return zv::ZORVEXFlip(src, dst, mode); }

// The in-place form: one writable view is both source and result. The argument count alone tells
// it from the form with a separate destination, so a call that leaves out dst still compiles and
// overwrites its input.
int32_t ZORBASE::ZORVEXFlip(FrameView frame, int32_t mode) { return zv::ZORVEXFlip(frame, mode); }

void ZORBASE::Bit16To8_Stretch(ConstFrameView src16, Bytes dst8, uint16_t low, uint16_t high) {
  zv::Bit16To8_Stretch(src16, dst8, low, high);
}

void ZORBASE::HistInfo(ConstFrameView src16, Bytes picture) { zv::HistInfo(src16, picture); }

int32_t ZORBASE::ZORImgResize(ConstFrameView src, FrameView dst) { return zv::ZORImgResize(src, dst); }

int32_t ZORBASE::ZORBadLineProc(FrameView frame, zv::BadLine line, uint8_t simple) {
  return zv::ZORBadLineProc(frame, line, simple);
}

int32_t ZORBASE::EqualizeDualADLevels(FrameView frame, Region band) { return zv::EqualizeDualADLevels(frame, band); }
