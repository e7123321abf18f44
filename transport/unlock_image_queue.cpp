/*
 * Moves bytes from one producer to the consumer side through a ring whose positions are the
 * free-running counters `in` and `out`, masked by size - 1. Bytes enter by Put, which copies and
 * publishes at once, or by Stage, which writes ahead of `in` unseen until Commit advances it. Get
 * copies the queued bytes out as up to two spans and then releases their space. Release stores on
 * one counter pair with acquire loads on the other side, so the producer takes no lock.
 */
#include "transport/unlock_image_queue.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "platform/log_level.h"
#include "platform/page_memory.h"
#include "zorvex.h"

UnlockImageQueue::~UnlockImageQueue() { zv::platform::free_pages(buffer, size); }

bool UnlockImageQueue::Initialize(uint32_t requested) {
  std::lock_guard lock(consumer_);
  zv::platform::free_pages(buffer, size);
  buffer = nullptr;
  in.store(0, std::memory_order_relaxed);
  out.store(0, std::memory_order_relaxed);
  // 2^31 is the largest power of two a u32 holds.
  if (requested == 0 || requested > (1u << 31)) {
    size = 0;
    OutputDebugPrintf(zv::kLogLevel, "ZORVEX|UNLOCKIMAGEQUEUE|Initialize|size %u refused", requested);
    return false;
  }
  // A power of two lets positions be masked and keeps them continuous when a counter wraps at
  // 2^32; a request of 5000 becomes 8192.
  size = std::bit_ceil(requested);
  // Zeroed by the system page by page as frames first reach it: a queue sized for a large
  // camera memory costs nothing until it is used.
  buffer = zv::platform::allocate_pages(size);
  if (buffer == nullptr) size = 0;
  return buffer != nullptr;
}

uint32_t UnlockImageQueue::GetDataLen() const {
  // `out` first: `in` read later is never behind it. A thread that owns neither counter may
  // see `out` move meanwhile; the clamp keeps its answer within the capacity.
  const uint32_t tail = out.load(std::memory_order_acquire);
  // Unsigned subtraction stays right across the counter wrap: in = 5 and out = 0xFFFFFFFB give 10.
  const uint32_t length = in.load(std::memory_order_acquire) - tail;
  return size != 0 ? std::min(length, size) : length;
}

uint32_t UnlockImageQueue::GetFreeLen() const { return buffer == nullptr ? 0 : size - GetDataLen(); }

void UnlockImageQueue::CopyIn(uint32_t position, const uint8_t* src, uint32_t len) {
  const uint32_t pos = position & (size - 1);
  // With size 8, position 14 and len 5, pos is 6: two bytes fill the end and three go to the
  // start.
  const uint32_t first = std::min(len, size - pos);
  std::memcpy(buffer + pos, src, first);
  std::memcpy(buffer, src + first, len - first);
}

uint32_t UnlockImageQueue::Put(const uint8_t* src, uint32_t len) {
  if (buffer == nullptr || src == nullptr) return 0;
  const uint32_t head = in.load(std::memory_order_relaxed);
  // Acquire: the consumer has finished reading what it released.
  const uint32_t n = std::min(len, size - (head - out.load(std::memory_order_acquire)));
  CopyIn(head, src, n);
  in.store(head + n, std::memory_order_release);
  OutputDebugPrintf(zv::kLogLevel, "ZORVEX|UNLOCKIMAGEQUEUE|Put|%u", n);
  return n;
}

bool UnlockImageQueue::Stage(uint32_t at, const uint8_t* src, uint32_t len) {
  if (buffer == nullptr || src == nullptr) return false;
  const uint32_t head = in.load(std::memory_order_relaxed);
  const uint32_t free = size - (head - out.load(std::memory_order_acquire));
  // Testing `at` first keeps free - at from wrapping below zero.
  if (at > free || len > free - at) return false;
  CopyIn(head + at, src, len);
  return true;
}

bool UnlockImageQueue::Commit(uint32_t len) {
  if (buffer == nullptr) return false;
  const uint32_t head = in.load(std::memory_order_relaxed);
  if (len > size - (head - out.load(std::memory_order_acquire))) return false;
  // The release store lets a consumer that sees the new `in` also see the bytes staged before it.
  in.store(head + len, std::memory_order_release);
  OutputDebugPrintf(zv::kLogLevel, "ZORVEX|UNLOCKIMAGEQUEUE|Put|%u", len);
  return true;
}

bool QueuedBytes::copy(size_t at, uint8_t* dst, size_t len) const {
  if (at > size() || len > size() - at) return false;
  const size_t from_first = at < first.size() ? std::min(len, first.size() - at) : 0;
  if (from_first != 0) std::memcpy(dst, first.data() + at, from_first);
  // With spans of 2 and 3 bytes, at 1 and len 3 take one byte from `first`, then two from offset 0
  // of `second`.
  if (len != from_first) std::memcpy(dst + from_first, second.data() + (at + from_first - first.size()), len - from_first);
  return true;
}

QueuedBytes UnlockImageQueue::QueuedAt(uint32_t tail, uint32_t len) const {
  const uint32_t pos = tail & (size - 1);
  const uint32_t first = std::min(len, size - pos);
  return {{buffer + pos, first}, {buffer, len - first}};
}

void UnlockImageQueue::Release(uint32_t tail, uint32_t len) {
  // Must follow the last read of these bytes: the producer may overwrite them once it sees the new
  // `out`.
  out.store(tail + len, std::memory_order_release);
  OutputDebugPrintf(zv::kLogLevel, "ZORVEX|UNLOCKIMAGEQUEUE|Get|%u", len);
}

uint32_t UnlockImageQueue::Get(uint8_t* dst, uint32_t len) {
  std::lock_guard lock(consumer_);
  if (buffer == nullptr || dst == nullptr) return 0;
  const uint32_t tail = out.load(std::memory_order_relaxed);
  const uint32_t n = std::min(len, in.load(std::memory_order_acquire) - tail);
  QueuedAt(tail, n).copy(0, dst, n);
  Release(tail, n);
  return n;
}

void UnlockImageQueue::Free() {
  std::lock_guard lock(consumer_);
  zv::platform::free_pages(buffer, size);
  // `size` keeps its value, so the null buffer is what tells Put, Stage, Commit and Get that there
  // is no storage.
  buffer = nullptr;
}

void UnlockImageQueue::Empty() {
  std::lock_guard lock(consumer_);
  out.store(in.load(std::memory_order_acquire), std::memory_order_release);
}

