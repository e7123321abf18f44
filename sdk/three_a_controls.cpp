// The way from the 3A steps to the camera's control parameters.
#include <mutex>

#include "sdk/zorvex_3a.h"

namespace zv::three_a {
namespace {

std::mutex g_mutex;
ControlAccess g_access;

}  // namespace

void install_control_access(const ControlAccess& access) {
  std::lock_guard lock(g_mutex);
  g_access = access;
}

ControlAccess control_access() {
  std::lock_guard lock(g_mutex);
  return g_access;
}

}  // namespace zv::three_a
