// A camera of a registered class, made as the factory makes it and talking over the vendor kit.
// The targets that use it link the whole library, so every class has registered itself.
#pragma once

#include <memory>

#include "camera/camera_registry.h"
#include "camera/zorbase.h"
#include "fuzz_check.h"
#include "zorvex.h"

namespace zv::fuzz {

inline std::unique_ptr<ZORBASE> MakeRegisteredCamera(const char* class_name) {
  const CameraConstructor make = RegisteredCameraClass(class_name);
  check(make != nullptr);
  std::unique_ptr<ZORBASE> camera(make());
  check(camera != nullptr);
  camera->usbtype = ZORVEX_USBTYPE_CYUSB;
  return camera;
}

}  // namespace zv::fuzz
