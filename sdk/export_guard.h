// How a per-camera export finds its record and refuses: a handle that matches no record is
// "not found" (the export does nothing), a record whose camera was unplugged or is not open is
// "refused". Each export answers these two cases with the values of its kind.
//
// The lookup holds the record (its use count) until the export returns, so that the release and
// the hot-plug removal, which wait for the count to fall to zero, never delete the camera under
// a running export.
#pragma once

#include <cstdint>
#include <mutex>
#include <utility>

#include "camera/zorbase.h"
#include "sdk/device_table.h"
#include "sdk/teardown.h"
#include "zorvex.h"

namespace zv::api {

// What an export's own check of a caller's pointer or size answers in place of the operation.
constexpr int32_t kRefused = -1;

enum class Found { None, Removed, Closed, Open };

// A record found by handle, held for the life of this object, with the generation it had then.
// The last holder of a record a teardown left frees what was left.
class Record {
 public:
  Record() = default;
  Record(Found f, uint32_t i, CyDev* d, ZORBASE* c)
      : found(f), index(i), dev(d), camera(c), generation(d->generation.load()) {
    dev->users.fetch_add(1);
  }
  ~Record() {
    if (dev == nullptr) return;
    dev->users.fetch_sub(1);
    if (dev->abandoned.load() != 0) ReapLeftover(index);
  }
  Record(Record&& other) noexcept
      : found(other.found),
        index(other.index),
        dev(std::exchange(other.dev, nullptr)),
        camera(other.camera),
        generation(other.generation) {}
  Record(const Record&) = delete;
  Record& operator=(const Record&) = delete;
  Record& operator=(Record&&) = delete;

  Found found = Found::None;
  uint32_t index = 0;
  CyDev* dev = nullptr;
  ZORBASE* camera = nullptr;  // the record's camera, open or not; null without one
  uint32_t generation = 0;

  // Still the camera that was found: no teardown has begun since.
  bool same_generation() const { return dev != nullptr && dev->generation.load() == generation; }
};

// The status is looked at before the open flag. A record without a camera object counts as
// closed: there is nothing to forward to. Under the table lock, so that the handle, the camera
// and the hold are taken together: a release that clears the handle either comes first (the
// handle is not found) or sees the hold and waits for it.
inline Record FindRecord(uint64_t handle) {
  std::lock_guard lock(DeviceTableLock());
  const int32_t index = ZORVEX_handle2index(handle);
  if (index < 0 || cydev[index].filling != 0) return {};
  CyDev& d = cydev[index];
  Found found = Found::Open;
  if (d.status == ZORVEX_CAMERA_REMOVED)
    found = Found::Removed;
  else if (d.isopen.load(std::memory_order_acquire) == 0 || d.camera == nullptr)
    found = Found::Closed;
  return Record(found, static_cast<uint32_t>(index), &d, d.camera.get());
}

// The forwarding rule: `call` (camera, handle) runs only on an open camera.
template <typename Result, typename Call>
Result Forward(uint64_t handle, Result not_found, Result refused, Call&& call) {
  const Record r = FindRecord(handle);
  if (r.found == Found::None) return not_found;
  if (r.found != Found::Open) return refused;
  return std::forward<Call>(call)(*r.camera, handle);
}

// Kinds of result: a 32-bit status (-1 reads as ZORVEX_ERROR), the low 16 bits of one, a double.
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
// of the caller is never written. The caller's value is read, and the local written back, only
// when the pointer was handed to the camera: a refused export neither reads nor fills it.
template <typename T>
class Out {
 public:
  explicit Out(T* caller) : caller_(caller) {}
  ~Out() {
    if (handed_ && caller_ != nullptr) *caller_ = value_;
  }
  Out(const Out&) = delete;
  Out& operator=(const Out&) = delete;
  T* get() {
    if (!handed_ && caller_ != nullptr) value_ = *caller_;
    handed_ = true;
    return &value_;
  }
  // What the camera gave; T{} when the pointer was never handed over.
  T value() const { return value_; }
  bool handed() const { return handed_; }

 private:
  T* caller_;
  T value_{};
  bool handed_ = false;
};

}  // namespace zv::api
