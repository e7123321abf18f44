/*
 * Copies camera ids into fixed buffers and classifies them by their text.
 */
#include "x2/options.h"

#include <algorithm>
#include <cstring>

namespace zv::x2 {

void copy_id(char (&out)[kIdBytes], std::string_view id) {
  std::memset(out, 0, kIdBytes);
  // At most 255 bytes are copied, so the last, zeroed byte ends the string.
  std::memcpy(out, id.data(), std::min(id.size(), static_cast<size_t>(kIdBytes - 1)));
}

bool names_no_camera(const char* id) { return id == nullptr || id[0] == '\0' || std::strcmp(id, kNoCamera) == 0; }

bool may_rotate(const char* id) {
  return id != nullptr && (std::strstr(id, "JUNIPER") != nullptr || std::strstr(id, "LARCH") != nullptr);
}

}  // namespace zv::x2
