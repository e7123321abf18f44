// The kit engines' way to what ZORBASE keeps protected from the families' callers: the camera's
// settings and frame-read locks, its log tag, its thread slots and its record of what it was told.
#pragma once

#include <mutex>

#include "camera/zorbase.h"

namespace zv {

struct KitAccess {
  static std::recursive_mutex& settings(const ZORBASE& c) { return c.settings_lock(); }
  static std::mutex& frame_reads(const ZORBASE& c) { return c.frame_read_lock(); }
  static const char* tag(const ZORBASE& c) { return c.log_tag(); }
  static CameraThreads& threads(ZORBASE& c) { return c.threads(); }
  static ToldRecord& told(ZORBASE& c) { return c.told(); }
};

}  // namespace zv
