// The caller's frame buffer of GetZORVEXMemLength bytes, left as the allocator gives it: the
// library writes only the frame, and zeroing the whole length (hundreds of megabytes for the
// generic USB3 camera) costs seconds of memset and page faults under the sanitizers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace zv::test {

class FrameBuffer {
 public:
  FrameBuffer() = default;
  explicit FrameBuffer(size_t size) : bytes_(std::make_unique_for_overwrite<uint8_t[]>(size)), size_(size) {}

  uint8_t* data() { return bytes_.get(); }
  const uint8_t* data() const { return bytes_.get(); }
  size_t size() const { return size_; }
  uint8_t* begin() { return data(); }
  uint8_t* end() { return data() + size_; }
  const uint8_t* begin() const { return data(); }
  const uint8_t* end() const { return data() + size_; }
  uint8_t& operator[](size_t i) { return bytes_[i]; }
  uint8_t operator[](size_t i) const { return bytes_[i]; }

 private:
  std::unique_ptr<uint8_t[]> bytes_;
  size_t size_ = 0;
};

}  // namespace zv::test
