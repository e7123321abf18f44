#include "image/pixel_loop.h"

#include "platform/log_level.h"
#include "zorvex.h"

namespace zv::pixel {

bool buffer_fits(const char* file, const char* function, const char* what, const void* buffer, size_t have,
                 uint64_t need) {
  if (need == 0) return true;
  if (buffer == nullptr) {
    OutputDebugPrintf(kLogLevel, "ZORVEX|%s|%s|no %s buffer", file, function, what);
    return false;
  }
  if (have < need) {
    OutputDebugPrintf(kLogLevel, "ZORVEX|%s|%s|%s buffer of %zu bytes, %llu needed", file, function, what, have,
                      static_cast<unsigned long long>(need));
    return false;
  }
  return true;
}

}  // namespace zv::pixel
