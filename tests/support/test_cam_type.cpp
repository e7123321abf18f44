/*
 * Adds a camera type row, and its class where that name is still free; the destructor then undoes
 * only what this object itself added.
 */
#include "support/test_cam_type.h"

namespace zv::test {

ScopedTestCamType::ScopedTestCamType(const CamTypeInfo& row, CameraConstructor make, uint16_t product)
    : type_(row.camType), class_name_(row.className) {
  added_ = AddTestCamType(row, product);
  if (added_ && RegisteredCameraClass(class_name_) == nullptr) registered_ = RegisterCameraClass(class_name_, make);
}

ScopedTestCamType::~ScopedTestCamType() {
  if (!added_) return;
  if (registered_) UnregisterCameraClass(class_name_);
  RemoveTestCamType(type_);
}

}  // namespace zv::test
