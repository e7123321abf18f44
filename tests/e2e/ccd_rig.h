// An old CCD camera end to end: its simulated camera plugged, found by the library's scan,
// opened and initialised through the exports. The expected images come from the image the
// simulated camera's last readout carried, never from the library's pixel code.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <thread>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "sim/ccd_cameras.h"
#include "sim/ccd_protocol_model.h"
#include "sim/sim_device.h"
#include "support/clock_fixture.h"
#include "support/scan_rig.h"

namespace zv::test {

// A delivered frame: the caller's buffer, filled with kFill before the read, and the report.
struct CcdFrame {
  static constexpr uint8_t kFill = 0xA5;
  static constexpr uint32_t kUnset = 0xDEADBEEF;
  uint32_t result = kUnset;
  uint32_t w = 0, h = 0, bpp = 0, channels = 0;
  std::vector<uint8_t> bytes;
  bool untouched() const;
};

class CcdCamera : public ClockTest {
 protected:
  void TearDown() override;

  // Plugs the model's simulated camera, scans, opens and initialises it; the library clock (and
  // with it the simulated exposure) runs at `scale`.
  void Open(const std::string& model, sim::CcdCameraKnobs knobs = {}, double scale = 20);
  // Run by Open on the simulated camera before it is plugged (EEPROM contents read at init, say).
  std::function<void(sim::SimDevice&)> before_plug_;
  // Open puts the camera into single-frame mode (SetZORVEXStreamMode 0) between opening and
  // initialising it, as an imaging host does; otherwise it stays in the mode it opens in.
  bool single_frame_mode_ = false;
  sim::CcdProtocolModel& model() const;

  // SetZORVEXBinMode, then SetZORVEXResolution of the region; both must succeed.
  void Window(uint32_t bin, uint32_t x, uint32_t y, uint32_t w, uint32_t h);
  // ExpZORVEXSingleFrame (0 or ZORVEX_READ_DIRECTLY), then GetZORVEXSingleFrame into a buffer of
  // exactly `bytes` bytes.
  CcdFrame Single(size_t bytes);
  // GetZORVEXSingleFrame alone, on its own thread; the frame once it returned.
  std::future<CcdFrame> ReadInBackground(size_t bytes);
  // Waits (bounded) until a read is blocked inside the camera's pipe.
  bool ReadIsWaiting() const;

  std::unique_ptr<ScanRig> rig_;
  std::shared_ptr<sim::SimDevice> device_;
  uint64_t handle_ = 0;
  std::string id_;
};

// A thread reading frames (as a callback worker does) until stopped, counting the frames
// delivered and those that are empty or wrote past the size reported with them.
class FrameReaderThread {
 public:
  // Reads one frame into the buffer and the four outputs; ZORVEX_SUCCESS for a frame.
  using Read = std::function<uint32_t(uint8_t* buffer, uint32_t* w, uint32_t* h, uint32_t* bpp, uint32_t* channels)>;
  FrameReaderThread(size_t buffer_bytes, Read read);
  ~FrameReaderThread();
  FrameReaderThread(const FrameReaderThread&) = delete;
  FrameReaderThread& operator=(const FrameReaderThread&) = delete;

  // Waits (bounded) until two more reads ended, the second begun after this call.
  bool two_more_reads() const;
  void stop();
  int delivered() const { return delivered_; }
  int bad() const { return bad_; }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<int> attempts_{0}, delivered_{0}, bad_{0};
  std::thread thread_;
};

// The bytes a read delivers of the region (x, y, w x h) of the simulated camera's last readout
// image: samples little-endian at 16 bits, their high bytes at 8 bits.
std::vector<uint8_t> expected_region(const sim::CcdProtocolModel& model, uint32_t x, uint32_t y, uint32_t w,
                                     uint32_t h, uint32_t bits);

// The first differing byte, for a failure message; "equal" when there is none.
std::string first_difference(std::span<const uint8_t> expected, std::span<const uint8_t> got);

// Library milliseconds since `since` (timeGetTime).
uint32_t library_ms_since(uint32_t since);

// A future's value, waiting at most `bound` of real time, longer as a sanitizer slows the
// threads (a failure when it does not come).
template <typename T>
bool ready_within(std::future<T>& f, std::chrono::milliseconds bound = std::chrono::seconds(30)) {
  return f.wait_for(bound * static_cast<int>(platform::kSanitizerSlowdown)) == std::future_status::ready;
}

}  // namespace zv::test
