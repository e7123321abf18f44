// A recording camera whose frame reads and exposure countdown follow a script: the results of
// GetSingleFrame and GetLiveFrame in turn (then one result for ever), the frame shape it reports,
// and the countdown values ExposureRemaining answers. Row r of the n-th delivered frame holds the
// byte n + r, so a test sees which frame it got and which way up. Reads of a kind can be held
// inside the camera (bounded) to show what waits for a read in progress.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

#include "support/recording_camera.h"

namespace zv::test {

class ScriptedCamera : public RecordingCamera {
 public:
  explicit ScriptedCamera(TestCameraProfile profile = full_profile()) : RecordingCamera(std::move(profile)) {}

  // Results of the coming reads of a kind, then `then` for every read after them.
  void script_single(std::vector<int32_t> results, int32_t then = 0);
  void script_live(std::vector<int32_t> results, int32_t then = 0);
  // ExposureRemaining answers these in turn, then `then`.
  void script_remaining(std::vector<uint32_t> values, uint32_t then = 0);
  // While on, each read of the kind waits inside the camera (up to two seconds) until it is
  // turned off or the camera's record is marked gone.
  void hold_single(bool on) { hold_single_ = on; }
  void hold_live(bool on) { hold_live_ = on; }

  int32_t GetSingleFrame(uint64_t handle, uint32_t* w, uint32_t* h, uint32_t* bpp, uint32_t* channels,
                         uint8_t* buffer) override;
  int32_t GetLiveFrame(uint64_t handle, uint32_t* w, uint32_t* h, uint32_t* bpp, uint32_t* channels,
                       uint8_t* buffer) override;
  uint32_t ExposureRemaining(uint64_t handle) override;
  // Answers the result set for it (0 by default), as a camera that starts or reads at once.
  int32_t BeginSingleExposure(uint64_t handle) override;

  // The shape every read reports.
  uint32_t frame_w = 8, frame_h = 4, frame_bpp = 8, frame_channels = 1;
  std::atomic<uint32_t> single_reads{0}, live_reads{0};
  std::atomic<uint32_t> reads_held{0};  // reads waiting inside the camera now
  uint32_t frames_delivered() const { return delivered_; }
  size_t frame_bytes() const { return size_t{frame_w} * frame_h * frame_bpp / 8 * frame_channels; }

 private:
  struct Script {
    std::deque<int32_t> results;
    int32_t then = 0;
  };
  int32_t read(Script& script, uint32_t* w, uint32_t* h, uint32_t* bpp, uint32_t* channels, uint8_t* buffer);
  void wait_while_held(const std::atomic<bool>& hold, uint64_t handle);

  std::mutex script_mutex_;
  Script single_, live_;
  std::deque<uint32_t> remaining_;
  uint32_t remaining_then_ = 0;
  std::atomic<bool> hold_single_{false}, hold_live_{false};
  std::atomic<uint32_t> delivered_{0};
};

}  // namespace zv::test
