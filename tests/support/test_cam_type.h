// A test double's own camera type: a row of the factory's test types with the double's class
// registered for it, and optionally the vendor-kit product whose devices the scan and hot plug make
// cameras of that type. Test doubles take these, never a type or class of the factory's table, so
// the real classes can land beside them.
#pragma once

#include <cstdint>

#include "camera/camera_registry.h"
#include "sdk/camera_factory.h"

namespace zv::test {

// For the life of the object. Several types may share one class; the class is registered by the
// first of them and removed with it. added(): the factory took the row.
class ScopedTestCamType {
 public:
  ScopedTestCamType(const CamTypeInfo& row, CameraConstructor make, uint16_t product = 0);
  ~ScopedTestCamType();
  ScopedTestCamType(const ScopedTestCamType&) = delete;
  ScopedTestCamType& operator=(const ScopedTestCamType&) = delete;

  bool added() const { return added_; }

 private:
  int32_t type_;
  const char* class_name_;
  bool added_ = false;
  bool registered_ = false;
};

}  // namespace zv::test
