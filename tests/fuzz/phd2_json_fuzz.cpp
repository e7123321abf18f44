// Feeds arbitrary bytes to the PHD2 reply parser as one line.
#include <cstddef>
#include <cstdint>

#include "sdk/dither_control.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size >= zv::phd2::kLineBytes) return 0;  // the client never parses more than one line buffer
  zv::phd2::FirstMember member;
  char error_at[zv::phd2::kValueBytes];
  zv::phd2::parse_line(reinterpret_cast<const char*>(data), size, &member, error_at, sizeof(error_at));
  return 0;
}
