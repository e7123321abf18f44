#include "x2_test_camera.h"

#include "camera/camera_registry.h"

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

namespace {

// At load, before the host's first driver starts the library: the type's class is this one.
[[maybe_unused]] const bool kStandInRegistered = [] {
  UnregisterCameraClass(kStandInClass);
  return RegisterCameraClass(kStandInClass, &ConstructCamera<KITECOOLX2TEST>);
}();

}  // namespace

}  // namespace zv::test
