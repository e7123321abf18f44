// Cameras unplugged while another thread works on them through the exports, on both transports:
// a removal waits for the exports in flight before it frees the camera, and an export that comes
// later finds nothing. The sanitizer builds watch for use after free and races.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/clock.h"
#include "sdk/device_table.h"
#include "sdk/hotplug.h"
#include "support/library_run.h"
#include "support/test_discovery.h"
#include "support/wait_until.h"
#include "zorvex.h"

namespace {

using zv::test::CyUsbSpec;
using zv::test::ProbedCamera;
using zv::test::wait_until;
using zv::test::WinUsbSpec;

enum class Transport { CyUsb, WinUsb };
void PrintTo(Transport t, std::ostream* os) { *os << (t == Transport::CyUsb ? "CyUsb" : "WinUsb"); }

constexpr uint16_t kProduct = 0xC179;
constexpr int kUnplugRounds = 1000;
constexpr int kHotPlugRounds = 8;

zv::sim::DeviceSpec SpecOf(Transport t) { return t == Transport::CyUsb ? CyUsbSpec(kProduct, 0x42) : WinUsbSpec(6); }

// The hot-plug pass of the transport, made by the test in place of the hot-plug thread so that a
// round costs one pass rather than the thread's cadence.
void Pass(Transport t) {
  if (t == Transport::CyUsb)
    CheckCYUSB();
  else
    CheckWINUSB();
}

// Runs `use` over and over on a thread of its own until the object goes; counts the passes.
class User {
 public:
  template <typename Use>
  explicit User(Use use)
      : thread_([this, use] {
          while (!stop_) {
            use();
            ++passes_;
          }
        }) {}
  ~User() {
    stop_ = true;
    thread_.join();
  }
  User(const User&) = delete;
  User& operator=(const User&) = delete;
  // Waits until the thread has made a whole pass more.
  bool Advance() {
    const uint64_t seen = passes_;
    return wait_until([&] { return passes_ > seen + 1; });
  }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<uint64_t> passes_{0};
  std::thread thread_;
};

// What an application does with a camera it finds: its id (32 bytes, as applications hold ids),
// opening, a raw read, initialising and a parameter.
void OpenAndUse(uint32_t index) {
  char id[32];
  if (GetZORVEXId(index, id) != 0) return;
  const uint64_t handle = OpenZORVEX(id);
  uint8_t data[64];
  ZORVEXReadUSB_SYNC(handle, 0x81, sizeof data, data, 5);
  InitZORVEX(handle);
  SetZORVEXParam(handle, CONTROL_GAIN, 10);
}

// Parameters and geometry of every camera found.
void SetAndGet() {
  for (uint32_t i = 0; i < kDeviceRecords; ++i) {
    char id[32];
    if (GetZORVEXId(i, id) != 0) return;
    const uint64_t handle = OpenZORVEX(id);
    SetZORVEXParam(handle, CONTROL_EXPOSETIME, 2000);
    GetZORVEXParam(handle, CONTROL_GAIN);
    double size[4] = {};
    uint32_t image[3] = {};
    GetZORVEXChipInfo(handle, &size[0], &size[1], &image[0], &image[1], &size[2], &size[3], &image[2]);
    SetZORVEXResolution(handle, 0, 0, 640, 480);
  }
}

class UnplugUnderExports : public zv::test::LibraryRun, public ::testing::WithParamInterface<Transport> {};

TEST_P(UnplugUnderExports, CameraIsFreedOnlyAfterTheExportsUsingItReturn) {
  // The removal's own pauses take little, and each round unplugs the camera while the other
  // thread is inside SetZORVEXParam on it; the rest of its calls fall where they fall. The
  // removal's bound for the exports in flight stays a quarter second of real time, so that a
  // loaded machine does not make it give up on a call that is merely slow.
  zv::platform::set_time_scale(20);
  ProbedCamera::hold_gain_until_gone(true);
  const Transport t = GetParam();
  auto device = Plug(SpecOf(t));
  User user([] { OpenAndUse(0); });
  for (int round = 0; round < kUnplugRounds; ++round) {
    Pass(t);
    ASSERT_EQ(numdev.load(), 1u) << round;
    ASSERT_TRUE(wait_until([] { return ProbedCamera::holding() > 0; })) << round;
    device->unplug();
    Pass(t);
    ASSERT_EQ(numdev.load(), 0u) << round;
    device->plug();
  }
  ProbedCamera::hold_gain_until_gone(false);
  EXPECT_EQ(ProbedCamera::alive(), 0);
}

// The hot-plug thread itself adds and removes cameras while parameters and geometry are set and
// read on them.
TEST_P(UnplugUnderExports, ParametersAndGeometryWhileHotPlugAddsAndRemoves) {
  const Transport t = GetParam();
  Start();
  auto device = Plug(SpecOf(t));
  auto other = Plug(t == Transport::CyUsb ? CyUsbSpec(kProduct, 0x17) : WinUsbSpec(2));
  User user(SetAndGet);
  for (int round = 0; round < kHotPlugRounds; ++round) {
    ASSERT_TRUE(wait_until([] { return numdev == 2; })) << round << " numdev " << numdev.load();
    ASSERT_TRUE(user.Advance()) << round;
    device->unplug();
    ASSERT_TRUE(wait_until([] { return numdev == 1; })) << round;
    ASSERT_TRUE(user.Advance()) << round;
    device->plug();
  }
}

INSTANTIATE_TEST_SUITE_P(BothTransports, UnplugUnderExports, ::testing::Values(Transport::CyUsb, Transport::WinUsb),
                         [](const auto& info) { return info.param == Transport::CyUsb ? "CyUsb" : "WinUsb"; });

}  // namespace
