// Geometry, burst and trigger exports: each finds the camera's record, refuses by the
// export's kind, and forwards to one operation of the camera object, whose ranges and errors
// are its own.
#include <cstdint>

#include "platform/log_level.h"
#include "sdk/export_guard.h"
#include "zorvex.h"

namespace {

using zv::kLogLevel;
// The limit is inclusive and held in 64 bits, so that the comparison in EndsInRange is not made in
// 32: start 4294967290 with size 5 ends at 4294967295 and passes, with size 6 it ends at
// 4294967296 and is refused.
constexpr uint64_t kLargestCoordinate = UINT32_MAX;

using zv::api::ForwardDouble;
using zv::api::ForwardHalf;
using zv::api::ForwardStatus;
using zv::api::Out;

// A region whose end does not fit 32 bits would wrap round to a small end in a camera's own
// bounds test and pass it.
bool EndsInRange(uint32_t start, uint32_t size) { return uint64_t{start} + size <= kLargestCoordinate; }

}  // namespace

// A handle that matches no record answers ZORVEX_SUCCESS with no region set, so success alone does
// not prove that a camera took the region.
uint32_t SetZORVEXResolution(uint64_t handle, uint32_t x, uint32_t y, uint32_t xsize, uint32_t ysize) {
  OutputDebugPrintf(kLogLevel, "ZORVEX|ZORVEX|SetZORVEXResolution|x %u y %u xsize %u ysize %u", x, y, xsize, ysize);
  const uint32_t ret = ForwardStatus(handle, [&](ZORBASE& camera, uint64_t h) {
    // Tested inside the call, so the handle is judged first: an unknown one still answers
    // ZORVEX_SUCCESS, whatever the region. The -1 leaves ForwardStatus as 4294967295, which reads
    // as ZORVEX_ERROR, and the camera keeps the region it had.
    if (!EndsInRange(x, xsize) || !EndsInRange(y, ysize)) return -1;
    return camera.SetChipResolution(h, x, y, xsize, ysize);
  });
  OutputDebugPrintf(kLogLevel, "ZORVEX|ZORVEX|SetZORVEXResolution|ret %u", ret);
  return ret;
}

// The length shares its 32 bits with the status: a closed or removed camera gives ZORVEX_ERROR,
// which as a size would be 4294967295 bytes, and an unknown handle gives ZORVEX_SUCCESS. A caller
// must rule out both before it allocates by this value.
uint32_t GetZORVEXMemLength(uint64_t handle) {
  const uint32_t bytes = ForwardStatus(handle, [](ZORBASE& camera, uint64_t) { return camera.GetChipMemoryLength(); });
  OutputDebugPrintf(kLogLevel, "ZORVEX|ZORVEX|GetZORVEXMemLength|%u", bytes);
  return bytes;
}

uint32_t SetZORVEXBinMode(uint64_t handle, uint32_t xbin, uint32_t ybin) {
  OutputDebugPrintf(kLogLevel, "ZORVEX|ZORVEX|SetZORVEXBinMode|start %u %u", xbin, ybin);
  const uint32_t ret =
      ForwardStatus(handle, [&](ZORBASE& camera, uint64_t h) { return camera.SetChipBinMode(h, xbin, ybin); });
  OutputDebugPrintf(kLogLevel, "ZORVEX|ZORVEX|SetZORVEXBinMode|ret %u", ret);
  return ret;
}

uint32_t SetZORVEXBitsMode(uint64_t handle, uint32_t bits) {
  const uint32_t ret =
      ForwardStatus(handle, [&](ZORBASE& camera, uint64_t h) { return camera.SetChipBitsMode(h, bits); });
  OutputDebugPrintf(kLogLevel, "ZORVEX|ZORVEX|SetZORVEXBitsMode|ret %u bits %u", ret, bits);
  return ret;
}

uint32_t GetZORVEXChipInfo(uint64_t handle, double* chipw, double* chiph, uint32_t* imagew, uint32_t* imageh,
                           double* pixelw, double* pixelh, uint32_t* bpp) {
  // Declared outside the call because the destructors do the writing back: the caller's variables
  // change only as this function returns, after the log line. They run in reverse order, so if
  // imagew and imageh were the same address, the width would be written last and stay.
  Out<double> cw(chipw), ch(chiph), pw(pixelw), ph(pixelh);
  Out<uint32_t> iw(imagew), ih(imageh), bits(bpp);
  const uint32_t ret = ForwardStatus(handle, [&](ZORBASE& camera, uint64_t) {
    // Each get() loads the caller's value first, so an output the camera leaves alone goes back
    // unchanged instead of as zero.
    camera.GetChipInfo(cw.get(), ch.get(), iw.get(), ih.get(), pw.get(), ph.get(), bits.get());
    return 0;
  });
  // The locals are logged, not the caller's pointers, which may be null; after a refusal they read
  // as zeros.
  OutputDebugPrintf(kLogLevel, "ZORVEX|ZORVEX|GetZORVEXChipInfo|%f %f %u %u %f %f %u", cw.value(), ch.value(),
                    iw.value(), ih.value(), pw.value(), ph.value(), bits.value());
  return ret;
}

namespace {

using AreaOp = void (ZORBASE::*)(uint32_t*, uint32_t*, uint32_t*, uint32_t*);

// Shared by the two area exports, which differ only in the member function passed as `op`; `name`
// serves the log alone. A null output is skipped on its own and the other three are still filled.
uint32_t GetArea(const char* name, AreaOp op, uint64_t handle, uint32_t* startx, uint32_t* starty, uint32_t* sizex,
                 uint32_t* sizey) {
  Out<uint32_t> sx(startx), sy(starty), wx(sizex), wy(sizey);
  const uint32_t ret = ForwardStatus(handle, [&](ZORBASE& camera, uint64_t) {
    (camera.*op)(sx.get(), sy.get(), wx.get(), wy.get());
    return 0;
  });
  OutputDebugPrintf(kLogLevel, "ZORVEX|ZORVEX|%s|%u %u %u %u", name, sx.value(), sy.value(), wx.value(), wy.value());
  return ret;
}

}  // namespace

uint32_t GetZORVEXEffectiveArea(uint64_t handle, uint32_t* startx, uint32_t* starty, uint32_t* sizex,
                                uint32_t* sizey) {
  return GetArea("GetZORVEXEffectiveArea", &ZORBASE::GetEffectiveArea, handle, startx, starty, sizex, sizey);
}

uint32_t GetZORVEXOverScanArea(uint64_t handle, uint32_t* startx, uint32_t* starty, uint32_t* sizex,
                               uint32_t* sizey) {
  return GetArea("GetZORVEXOverScanArea", &ZORBASE::GetOverScanArea, handle, startx, starty, sizex, sizey);
}

// Only the low 16 bits of the camera's result survive, so a -1 reads as 65535. Unknown, closed and
// removed cameras all answer 0, which a caller cannot tell from a camera's own 0.
uint16_t SetZORVEXDebayerOnOff(uint64_t handle, uint8_t on) {
  return ForwardHalf(handle, [&](ZORBASE& camera, uint64_t) { return camera.SetDebayerOnOff(on); });
}

uint16_t SetZORVEXFineTone(uint64_t handle, uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
  return ForwardHalf(handle, [&](ZORBASE& camera, uint64_t h) { return camera.SetFineTone(h, a, b, c, d); });
}

uint16_t TestZORVEXPIDParas(uint64_t handle, double p, double i, double d) {
  return ForwardHalf(handle, [&](ZORBASE& camera, uint64_t) { return camera.SetPIDParas(p, i, d); });
}

uint16_t SetZORVEXTrigerFunction(uint64_t handle, uint8_t on) {
  return ForwardHalf(handle, [&](ZORBASE& camera, uint64_t h) { return camera.SetTrigerFunction(h, on); });
}

// 0.0 also stands for an unknown, closed or removed camera, so a caller polling for progress needs
// another way to notice a lost one.
double GetZORVEXReadingProgress(uint64_t handle) {
  return ForwardDouble(handle, [](ZORBASE& camera, uint64_t h) { return camera.GetReadingProgress(h); });
}

// Both steps run under one hold of the record, so a release cannot delete the camera between them.
// The answer is that of the end step, and start is not compared with end here.
uint32_t SetZORVEXBurstModeStartEnd(uint64_t handle, uint16_t start, uint16_t end) {
  return ForwardStatus(handle, [&](ZORBASE& camera, uint64_t h) {
    camera.BurstModeStart(h, start);
    return camera.BurstModeEnd(h, end);
  });
}

uint32_t EnableZORVEXBurstCountFun(uint64_t handle, uint8_t on) {
  return ForwardStatus(handle, [&](ZORBASE& camera, uint64_t h) { return camera.EnableBurstCountFun(h, on); });
}

uint32_t EnableZORVEXBurstMode(uint64_t handle, uint8_t on) {
  return ForwardStatus(handle, [&](ZORBASE& camera, uint64_t h) { return camera.EnableBurstMode(h, on); });
}

uint32_t ResetZORVEXFrameCounter(uint64_t handle) {
  return ForwardStatus(handle, [](ZORBASE& camera, uint64_t h) { return camera.ResetFrameCounter(h); });
}

uint32_t SetZORVEXBurstIDLE(uint64_t handle) {
  return ForwardStatus(handle, [](ZORBASE& camera, uint64_t h) { return camera.SetBurstIDLE(h); });
}

uint32_t ReleaseZORVEXBurstIDLE(uint64_t handle) {
  return ForwardStatus(handle, [](ZORBASE& camera, uint64_t h) { return camera.ReleaseBurstIDLE(h); });
}

// The handle is not looked up, so even an unknown one answers ZORVEX_ERROR, unlike in the
// forwarding exports above.
uint32_t SetZORVEXTrigerMode(uint64_t /*handle*/, uint32_t /*mode*/) { return ZORVEX_ERROR; }

void SetZORVEXBufferNumber(uint32_t /*value*/) {}
