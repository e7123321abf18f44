// The caller's frame buffer of GetZORVEXMemLength bytes, taken from the system's pages as the
// library takes its own: zeroing or poisoning the whole length through the heap (hundreds of
// megabytes for the generic USB3 camera) costs seconds under the sanitizers, and a write past
// the end meets a guard page at once.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <utility>

#include "platform/page_memory.h"

namespace zv::test {

class FrameBuffer {
 public:
  FrameBuffer() = default;
  explicit FrameBuffer(size_t size) : bytes_(zv::platform::allocate_pages(size)), size_(size) {
    if (bytes_ == nullptr) throw std::bad_alloc();
  }
  FrameBuffer(FrameBuffer&& other) noexcept
      : bytes_(std::exchange(other.bytes_, nullptr)), size_(std::exchange(other.size_, 0)) {}
  FrameBuffer& operator=(FrameBuffer&& other) noexcept {
    std::swap(bytes_, other.bytes_);
    std::swap(size_, other.size_);
    return *this;
  }
  ~FrameBuffer() { zv::platform::free_pages(bytes_, size_); }

  uint8_t* data() { return bytes_; }
  const uint8_t* data() const { return bytes_; }
  size_t size() const { return size_; }
  uint8_t* begin() { return data(); }
  uint8_t* end() { return data() + size_; }
  const uint8_t* begin() const { return data(); }
  const uint8_t* end() const { return data() + size_; }
  uint8_t& operator[](size_t i) { return bytes_[i]; }
  uint8_t operator[](size_t i) const { return bytes_[i]; }

  // A guard: `count` bytes from `offset` set to `byte`, for a test to find unchanged afterwards.
  void mark(size_t offset, size_t count, uint8_t byte) { std::memset(bytes_ + offset, byte, count); }
  bool marked(size_t offset, size_t count, uint8_t byte) const {
    return std::all_of(bytes_ + offset, bytes_ + offset + count, [byte](uint8_t b) { return b == byte; });
  }

 private:
  uint8_t* bytes_ = nullptr;
  size_t size_ = 0;
};

}  // namespace zv::test
