#include "x2_test_camera.h"

#include "camera/camera_registry.h"
#include "support/test_cam_type.h"

namespace zv::test {

int32_t KITECOOLX2TEST::SetChipOffset(uint64_t, double offset) {
  camoffset = offset;
  return 0;
}

int32_t KITECOOLX2TEST::SetChipBitsMode(uint64_t, uint32_t bits) {
  if (bits != 16) return -1;
  cambits = bits;
  return 0;
}

int32_t KITECOOLX2TEST::SetChipResolution(uint64_t handle, uint32_t x, uint32_t y, uint32_t xsize,
                                          uint32_t ysize) {
  return KITECOOLTEST::SetChipResolution(handle, x, y, round_up_4(xsize), round_up_4(ysize));
}

namespace {

// At load, before the host's first driver starts the library: devices of the product are cameras
// of the type, made by this class.
const ScopedTestCamType kServed(kX2TestType, &ConstructCamera<KITECOOLX2TEST>, kX2TestProduct);

}  // namespace

}  // namespace zv::test
