// A vendor-kit device scripted as a USB3 camera that buffers frames in its DDR memory: its
// bulk-in endpoint drains a byte FIFO the test fills, and request 0xBC answers the FIFO's fill
// level in the unit the test sets (3 bytes big-endian, or 4 bytes little-endian raw = level x 64;
// or, for the cameras that state the count itself, 3 or 4 bytes little-endian), or a level the
// test forces. Written from the byte layouts, not from the library's decoders.
// A camera attached to a stream port bound to the device reads through it.
#pragma once

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "platform/usb/cyapi.h"
#include "sim/pipe_source.h"
#include "sim/sim_device.h"
#include "support/test_camera.h"
#include "transport/stream_port.h"

namespace zv::test {

// The DDR memory as seen from the bulk-in endpoint: each read takes up to its length of what is
// there; an empty FIFO leaves the read waiting (for its timeout).
class DdrFifo : public sim::PipeSource {
 public:
  void push(std::span<const uint8_t> bytes);
  size_t size() const;
  // Called on the reading thread after the n-th read (from 1) took its bytes.
  void on_read(std::function<void(int)> hook);
  int reads() const { return reads_.load(); }
  Chunk fill(uint8_t* dst, size_t max) override;

 private:
  mutable std::mutex mutex_;
  std::deque<uint8_t> bytes_;
  std::function<void(int)> hook_;
  std::atomic<int> reads_{0};
};

struct DdrCameraRig {
  static constexpr uint16_t kPid = 0x4041;
  static constexpr uint8_t kBulkIn = 0x82;

  explicit DdrCameraRig(uint32_t unit = 2048);
  ~DdrCameraRig();
  DdrCameraRig(const DdrCameraRig&) = delete;
  DdrCameraRig& operator=(const DdrCameraRig&) = delete;

  // The level the camera reports, in units: the FIFO's when no level is forced.
  int32_t level() const;
  // FPGA writes as (register, value), in order.
  std::vector<std::pair<uint16_t, uint16_t>> fpga_writes() const;
  size_t level_reads() const;
  size_t bulk_reads() const;

  uint32_t unit;
  bool plain_count = false;  // the count itself, least significant byte first, in 3 or 4 bytes
  std::atomic<int32_t> forced_level{-1};
  std::function<void(size_t)> on_level_read;  // set before the read starts; the n-th read (from 1)
  std::shared_ptr<sim::SimDevice> device;
  std::shared_ptr<DdrFifo> fifo = std::make_shared<DdrFifo>();
  std::unique_ptr<CCyUSBDevice> object;
  StreamPort port;
  TestCamera cam;
  uint64_t handle = 0;

 private:
  std::atomic<size_t> level_reads_{0};
};

}  // namespace zv::test
