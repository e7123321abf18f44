/*
 * Copies the hook table in and out under one mutex, so a caller never gets half an update.
 */
#include "sdk/camera_hooks.h"

#include <mutex>

namespace zv {
namespace {

std::mutex g_mutex;
CameraHooks g_hooks;

}  // namespace

CameraHooks camera_hooks() {
  std::lock_guard lock(g_mutex);
  return g_hooks;
}

void install_camera_hooks(const CameraHooks& hooks) {
  std::lock_guard lock(g_mutex);
  g_hooks = hooks;
}

}  // namespace zv
