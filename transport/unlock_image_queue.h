// The frame queue between a record's reader thread and its frame getter: a byte ring with
// free-running 32-bit counters. Frames are not delimited inside: writer and reader agree on
// the frame length and move whole frames.
//
// One writer per counter: the producer (the reader thread) writes only `in`; the consumer
// side (Get, Empty, and Initialize/Free while the producer is stopped) writes only `out`.
// Consumer-side calls are serialised among themselves, so a frame getter and a camera that
// empties the queue from another thread cannot tear `out` or free storage under a Get.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <span>
#include <utility>

// Queued bytes where they lie in the ring: `first`, then `second` when they wrap past its end.
struct QueuedBytes {
  std::span<const uint8_t> first, second;

  size_t size() const { return first.size() + second.size(); }
  // Copies `len` bytes from `at` bytes in; false (nothing copied) when they pass the end.
  bool copy(size_t at, uint8_t* dst, size_t len) const;
};

class UnlockImageQueue {
 public:
  UnlockImageQueue() = default;
  virtual ~UnlockImageQueue();
  UnlockImageQueue(const UnlockImageQueue&) = delete;
  UnlockImageQueue& operator=(const UnlockImageQueue&) = delete;

  // Frees the old storage and allocates `size` rounded up to a power of two; empties the
  // queue. False when the allocation fails (the queue then has no storage). Only while the
  // producer is stopped.
  bool Initialize(uint32_t size);
  // Producer: copies what fits of `len` bytes, at most two block copies; returns the count.
  // A queue without storage takes nothing.
  uint32_t Put(const uint8_t* src, uint32_t len);
  // Producer: copies `len` bytes into the free space, `at` bytes past the write position,
  // without making them readable; false (nothing copied) when they do not fit. The reader
  // assembles frames in place this way and publishes a whole one with Commit.
  bool Stage(uint32_t at, const uint8_t* src, uint32_t len);
  // Producer: makes `len` bytes at the write position readable; false when they pass the
  // free space.
  bool Commit(uint32_t len);
  // Consumer: copies up to `len` queued bytes out; returns the count.
  uint32_t Get(uint8_t* dst, uint32_t len);
  // Consumer: hands the first `len` queued bytes to `use` where they lie, then releases them;
  // false (`use` not called, nothing released) when fewer are queued. The producer writes only
  // the free space, so the bytes stay as they are while `use` reads them.
  template <class Use>
  bool Take(uint32_t len, Use&& use) {
    std::lock_guard lock(consumer_);
    if (buffer == nullptr) return false;
    const uint32_t tail = out.load(std::memory_order_relaxed);
    if (in.load(std::memory_order_acquire) - tail < len) return false;
    std::forward<Use>(use)(QueuedAt(tail, len));
    Release(tail, len);
    return true;
  }
  uint32_t GetDataLen() const;
  // Bytes that Put can take now.
  uint32_t GetFreeLen() const;
  // Only while the producer is stopped. The counters are left as they are.
  void Free();
  // Consumer side: drops every queued byte by moving `out` up to `in`.
  void Empty();

  uint8_t* buffer = nullptr;
  uint32_t size = 0;
  std::atomic<uint32_t> in{0};
  std::atomic<uint32_t> out{0};

 private:
  void CopyIn(uint32_t position, const uint8_t* src, uint32_t len);
  // Under the consumer lock, for queued bytes only.
  QueuedBytes QueuedAt(uint32_t tail, uint32_t len) const;
  void Release(uint32_t tail, uint32_t len);
  std::mutex consumer_;
};
