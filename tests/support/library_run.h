// A started library for end-to-end tests of start, hot plug and the callback workers: a fast
// library clock, the test discovery, a callback that records every event, and a teardown that
// quits, waits for the library's threads and releases what the records still hold.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <optional>
#include <vector>

#include "sdk/discovery_hooks.h"
#include "sim/sim_device.h"
#include "zorvex.h"

namespace zv::test {

struct Event {
  uint64_t handle;
  uint32_t event;
  uint64_t param;
  uint64_t data;
  CallbackFrame frame;  // for frame results: the frame as the callback saw it
};

// Every event the library sent through the callback (registered with mode `mode`).
class Events {
 public:
  static void Register(uint32_t mode);
  static std::vector<Event> All();
  static size_t Count(const std::function<bool(const Event&)>& match);
  static size_t Count(uint32_t event);
  // Live frames delivered so far.
  static size_t LiveFrames();
  // Waits (bounded) for a live frame after the ones delivered now, of that size and, when given,
  // that depth.
  static bool NextLiveFrameOf(uint32_t w, uint32_t h, std::optional<uint32_t> bpp = std::nullopt,
                              std::chrono::milliseconds bound = std::chrono::milliseconds(3000));
};

class LibraryRun : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // InitZORVEXResource with automatic detection on or off; the callback in mode 1.
  void Start(bool automatic = true);
  // A simulated device, plugged in now; unplugged at teardown.
  std::shared_ptr<sim::SimDevice> Plug(sim::DeviceSpec spec);
  std::shared_ptr<sim::SimDevice> Plug(std::shared_ptr<sim::SimDevice> device);
  // Waits (bounded) for `rounds` more completed hot-plug rounds.
  bool WaitRounds(uint64_t rounds);
  // Waits for the n-th ZORVEX_CAMERA_ADDED event and returns the record it names, or -1.
  int32_t WaitAdded(size_t n = 1);
  // Marks the record opened, as OpenZORVEX leaves it, in the given stream mode.
  void MarkOpen(uint32_t index, uint8_t streamMode);
  // Puts the library's own discovery back in place of the test probes.
  void UseLibraryDiscovery();

 private:
  DiscoveryHooks library_discovery_;
  std::vector<std::shared_ptr<sim::SimDevice>> devices_;
};

}  // namespace zv::test
