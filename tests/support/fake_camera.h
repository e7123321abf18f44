// A stand-in for the camera object behind a device record, for tests of the table and the
// reader. The record owns a small ZORBASE that reports into this object, so a test can still
// read what happened after the library deleted the camera.
#pragma once

#include <atomic>
#include <cstdint>

#include "sdk/device_table.h"
#include "support/recording_camera.h"

namespace zv::test {

struct FakeCamera {
  FakeCamera() = default;
  ~FakeCamera();  // empties the record still holding its camera
  FakeCamera(const FakeCamera&) = delete;
  FakeCamera& operator=(const FakeCamera&) = delete;

  uint32_t chipMemory = 0;
  uint8_t usbType = 0;
  std::atomic<int> stopAndCloseCalls{0};  // DisConnectCamera calls: the close of an open camera
  std::atomic<bool> flagquit{false};      // the camera's flagquit when it was deleted
  std::atomic<bool>* destroyed = nullptr;  // set when the library deletes the camera
  ZORBASE* object = nullptr;               // the camera the record owns, while it lives

  ZORBASE* camera() const { return object; }
  // Starts a thread of the camera that keeps reading the camera and ignores stop requests until
  // `release` is set, as a thread that overruns its bound does.
  bool start_overrunning_thread(const std::atomic<bool>& release);
};

// Fills record `index` as the scan would for a vendor-0x1618 product, opened, with a camera
// reporting into `camera`.
uint64_t AttachRecord(uint32_t index, uint16_t pid, FakeCamera& camera, uint32_t usbDriver, uint64_t handle = 0);

}  // namespace zv::test
