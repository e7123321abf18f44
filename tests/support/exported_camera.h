// What the tables that run every simulated class share: the class's camera plugged alone and
// opened through the exports as an application finds it, and the checks every frame it delivers
// passes.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "sim/sim_device.h"
#include "support/frame_buffer.h"
#include "support/scan_rig.h"

namespace zv::test {

// Bytes after a frame that must stay as the test set them.
inline constexpr size_t kFrameGuard = 4096;
inline constexpr uint8_t kFrameGuardByte = 0xCC;
// A bulk transfer the camera may have sent before a step that reaches the library only after it:
// the host asks for transfers of 512 KiB.
inline constexpr uint64_t kTransferInFlight = 512 * 1024;

using PlugCamera = std::function<std::shared_ptr<sim::SimDevice>(ScanRig&)>;

// Waits until no record is left to a thread still inside it (the last case's release), so that
// the next camera lands in record 0. False when one stays.
bool wait_for_free_records();

// How the application finds its cameras: it scans itself (no hot-plug thread), or it starts the
// library with automatic detection, whose first scan finds the camera and whose hot-plug thread
// then keeps the table in step with the bus. The library starts once a process: after the
// camera with automatic detection closes, the process starts it no more.
enum class Detection { Manual, Automatic };

// One simulated camera on an otherwise empty bus, opened as an application opens it.
class ExportedCamera {
 public:
  ExportedCamera() = default;
  ~ExportedCamera() { close(); }
  ExportedCamera(const ExportedCamera&) = delete;
  ExportedCamera& operator=(const ExportedCamera&) = delete;

  // Plugs the camera `plug` makes into a fresh table, finds it as `detection` says (one camera)
  // and opens it by its id; it is not initialised. False when a step failed.
  bool open(const PlugCamera& plug, Detection detection = Detection::Manual);
  // Closes it and pulls it; with automatic detection the library's threads end first.
  void close();
  // Opens the camera again by the id it was found under, as an application does after a close;
  // its handle, or 0.
  uint64_t reopen();

  uint64_t handle() const { return handle_; }
  sim::SimDevice& device() { return *device_; }
  // Bytes the camera has sent the host since `since_us` (library time).
  uint64_t bytes_sent_since(int64_t since_us) const;

 private:
  std::unique_ptr<ScanRig> rig_;
  std::shared_ptr<sim::SimDevice> device_;
  uint64_t handle_ = 0;
  char id_[64] = {};
  bool library_started_ = false;
};

// The fastest the camera's times run for a class whose frames are `frame_bytes` long: the
// library's waits for a transfer are camera time, while a transfer takes real time. Never more
// than kFastestPace, the scale for a class not yet known. With an exposure given, also no faster
// than the frames of a camera that streams at that exposure can be read.
inline constexpr double kFastestPace = 100;
double frame_pace_scale(size_t frame_bytes, double exposure_us = 0);

// The real time a loaded machine takes to move a whole frame of `frame_bytes` through the library
// under the sanitizers, past the camera's own times (stretched as every bound of the tests is): a
// margin, and for the largest frames a time by their size (a 30 MB frame of a camera that sends a
// packet a transfer took 16 s with four test processes a core, each transfer waiting for a core).
std::chrono::milliseconds loaded_frame_move(size_t frame_bytes);

// The exposure the camera offers for `us` asked: the most it offers where that is less.
double offered_exposure(uint64_t handle, double us);

// A frame as a getter reported it.
struct FrameShape {
  uint32_t w = 0, h = 0, bpp = 0, channels = 0;
  size_t bytes() const { return size_t{w} * h * channels * (bpp > 8 ? 2 : 1); }
};

// The frame lies inside the buffer (one or three channels), nothing was written past the
// `marked` bytes the test expected and guarded (checked where a one-channel frame of that length
// came), and its middle rows hold pixels.
void expect_frame_inside(const FrameBuffer& buffer, size_t marked, const FrameShape& frame);

// The camera has sent the frame since `since_us`: every sample is a byte or more on the wire, and
// a camera's last packet may leave the frame's last row out, so a frame with less sent since was
// kept from before.
void expect_frame_sent_since(const ExportedCamera& camera, int64_t since_us, const FrameShape& frame);

}  // namespace zv::test
