// A table of entry points that one part installs and others call from any thread: read whole,
// replaced whole.
#pragma once

#include <mutex>

namespace zv {

template <typename Entries>
class HookTable {
 public:
  explicit HookTable(Entries initial = {}) : entries_(initial) {}
  Entries get() const {
    std::lock_guard lock(mutex_);
    return entries_;
  }
  // Applies `change` to the entries under the lock, so that two installers never lose each
  // other's entries.
  template <typename Change>
  void update(Change change) {
    std::lock_guard lock(mutex_);
    change(entries_);
  }

 private:
  mutable std::mutex mutex_;
  Entries entries_;
};

}  // namespace zv
