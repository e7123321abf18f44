// Registry of kernel objects behind HANDLE values. A handle is an id that is never reused,
// so a closed or unknown handle resolves to nothing instead of to freed memory.
#pragma once

#include <memory>

#include "platform/win32/win32.h"

namespace zv::platform {

class KernelObject {
 public:
  virtual ~KernelObject() = default;
};

HANDLE register_kernel_object(std::shared_ptr<KernelObject> object);
std::shared_ptr<KernelObject> resolve_kernel_object(HANDLE handle);
// Removes the handle; false when it names nothing.
bool unregister_kernel_object(HANDLE handle);
size_t kernel_object_count();

template <typename T>
std::shared_ptr<T> resolve_as(HANDLE handle) {
  return std::dynamic_pointer_cast<T>(resolve_kernel_object(handle));
}

}  // namespace zv::platform
