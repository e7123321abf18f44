/*
 * Maps integer ids to shared objects under one mutex, so a HANDLE is a lookup key and not an
 * address. Registering stores a reference, resolving hands out another, and unregistering drops
 * the stored one. The object itself lives until its last holder lets go.
 */
#include "platform/win32/kernel_objects.h"

#include <mutex>
#include <unordered_map>

namespace zv::platform {
namespace {

struct Registry {
  std::mutex mutex;
  std::unordered_map<uintptr_t, std::shared_ptr<KernelObject>> objects;
  // Ids run 0x1000, 0x1004, 0x1008, so a fresh registry does not hand out a null handle.
  uintptr_t next_id = 0x1000;
};

Registry& registry() {
  static Registry* instance = new Registry;  // outlives every static that closes handles at exit
  return *instance;
}

}  // namespace

HANDLE register_kernel_object(std::shared_ptr<KernelObject> object) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  const uintptr_t id = r.next_id;
  r.next_id += 4;
  r.objects.emplace(id, std::move(object));
  return reinterpret_cast<HANDLE>(id);
}

std::shared_ptr<KernelObject> resolve_kernel_object(HANDLE handle) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  auto it = r.objects.find(reinterpret_cast<uintptr_t>(handle));
  return it == r.objects.end() ? nullptr : it->second;
}

bool unregister_kernel_object(HANDLE handle) {
  // Declared before the lock guard, so it outlives the guard; an object whose destructor closes
  // another handle would otherwise deadlock.
  std::shared_ptr<KernelObject> released;  // destroyed outside the lock
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  auto it = r.objects.find(reinterpret_cast<uintptr_t>(handle));
  if (it == r.objects.end()) return false;
  released = std::move(it->second);
  r.objects.erase(it);
  return true;
}

size_t kernel_object_count() {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  return r.objects.size();
}

}  // namespace zv::platform
