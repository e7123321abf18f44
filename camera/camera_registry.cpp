/*
 * Maps class names to constructor functions in one table, and each operation on it works under the
 * table's mutex. Registration adds a pair, and lookup hands back a copy of the function pointer,
 * which stays usable after the lock is gone. No camera is constructed here.
 */
#include "camera/camera_registry.h"

#include <map>
#include <mutex>

#include "platform/log_level.h"
#include "zorvex.h"

namespace zv {
namespace {

// Families register from static initialisers, so the registry is made on first use.
struct Registry {
  std::mutex mutex;
  std::map<std::string, CameraConstructor> classes;
};
Registry& registry() {
  static Registry r;
  return r;
}

}  // namespace

bool RegisterCameraClass(const char* className, CameraConstructor make) {
  if (className == nullptr || make == nullptr) return false;
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  // emplace leaves an existing entry alone, so the first constructor registered under a name stays
  // in force.
  if (!r.classes.emplace(className, make).second) {
    OutputDebugPrintf(zv::kLogLevel, "ZORVEX|CameraRegistry|RegisterCameraClass|%.64s registered twice", className);
    return false;
  }
  return true;
}

void UnregisterCameraClass(const char* className) {
  if (className == nullptr) return;
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  r.classes.erase(className);
}

CameraConstructor RegisteredCameraClass(const char* className) {
  if (className == nullptr) return nullptr;
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  const auto it = r.classes.find(className);
  return it == r.classes.end() ? nullptr : it->second;
}

std::vector<std::string> RegisteredCameraClasses() {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  // The names are copied under the lock, so the caller can walk them while other threads register.
  std::vector<std::string> names;
  for (const auto& [name, make] : r.classes) names.push_back(name);
  return names;
}

}  // namespace zv
