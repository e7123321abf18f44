// How a per-camera export finds its record and refuses: a handle that matches no record is
// "not found" (the export does nothing), a record whose camera was unplugged or is not open is
// "refused". Each export answers these two cases with the values of its kind.
#pragma once

#include <cstdint>
#include <utility>

#include "camera/zorbase.h"
#include "sdk/device_table.h"
#include "zorvex.h"

namespace zv::api {

enum class Found { None, Removed, Closed, Open };

struct Record {
  Found found = Found::None;
  uint32_t index = 0;
  CyDev* dev = nullptr;
  ZORBASE* camera = nullptr;
};

// The status is looked at before the open flag. A record without a camera object counts as
// closed: there is nothing to forward to.
inline Record FindRecord(uint64_t handle) {
  const int32_t index = ZORVEX_handle2index(handle);
  if (index < 0) return {};
  CyDev& d = cydev[index];
  Record r{Found::Open, static_cast<uint32_t>(index), &d, d.camera};
  if (d.status == ZORVEX_CAMERA_REMOVED)
    r.found = Found::Removed;
  else if (d.isopen.load(std::memory_order_acquire) == 0 || d.camera == nullptr)
    r.found = Found::Closed;
  return r;
}

// The forwarding rule: `call` (camera, handle) runs only on an open camera.
template <typename Result, typename Call>
Result Forward(uint64_t handle, Result not_found, Result refused, Call&& call) {
  const Record r = FindRecord(handle);
  if (r.found == Found::None) return not_found;
  if (r.found != Found::Open) return refused;
  return std::forward<Call>(call)(*r.camera, handle);
}

// Kinds of result: a 32-bit status, the low 16 bits of one, a double.
template <typename Call>
uint32_t ForwardStatus(uint64_t handle, Call&& call) {
  return Forward<uint32_t>(handle, ZORVEX_SUCCESS, ZORVEX_ERROR, [&](ZORBASE& camera, uint64_t h) {
    return static_cast<uint32_t>(std::forward<Call>(call)(camera, h));
  });
}

template <typename Call>
uint16_t ForwardHalf(uint64_t handle, Call&& call) {
  return Forward<uint16_t>(handle, 0, 0, [&](ZORBASE& camera, uint64_t h) {
    return static_cast<uint16_t>(std::forward<Call>(call)(camera, h));
  });
}

template <typename Call>
double ForwardDouble(uint64_t handle, Call&& call) {
  return Forward<double>(handle, 0.0, 0.0, std::forward<Call>(call));
}

// What a camera writes through an output pointer goes to a local first, so that a null pointer
// of the caller is never written and what is logged afterwards is always defined.
template <typename T>
class Out {
 public:
  explicit Out(T* caller) : caller_(caller), value_(caller != nullptr ? *caller : T{}) {}
  ~Out() {
    if (caller_ != nullptr) *caller_ = value_;
  }
  Out(const Out&) = delete;
  Out& operator=(const Out&) = delete;
  T* get() { return &value_; }
  T value() const { return value_; }

 private:
  T* caller_;
  T value_;
};

}  // namespace zv::api
