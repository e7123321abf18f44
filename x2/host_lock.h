// Holds the host's mutex for a scope; a driver given no mutex does not lock.
#pragma once

#include "platform/x2/host_services.h"

namespace zv::x2 {

class HostLock {
 public:
  explicit HostLock(MutexInterface* mutex) : mutex_(mutex) {
    if (mutex_ != nullptr) mutex_->lock();
  }
  ~HostLock() {
    if (mutex_ != nullptr) mutex_->unlock();
  }
  HostLock(const HostLock&) = delete;
  HostLock& operator=(const HostLock&) = delete;

 private:
  MutexInterface* mutex_;
};

}  // namespace zv::x2
