/*
 * Keeps offset and bit depth in members alone, and rounds a window's size, but not its origin,
 * before the base class applies it.
 */
#include "x2_test_camera.h"


namespace zv::test {

int32_t KITECOOLX2TEST::SetChipOffset(uint64_t, double offset) {
  camoffset = offset;
  return 0;
}

int32_t KITECOOLX2TEST::SetChipBitsMode(uint64_t, uint32_t bits) {
  // A refused depth leaves the earlier one in place.
  if (bits != 16) return -1;
  cambits = bits;
  return 0;
}

int32_t KITECOOLX2TEST::SetChipResolution(uint64_t handle, uint32_t x, uint32_t y, uint32_t xsize,
                                          uint32_t ysize) {
  return KITECOOLTEST::SetChipResolution(handle, x, y, round_up_4(xsize), round_up_4(ysize));
}

}  // namespace zv::test
