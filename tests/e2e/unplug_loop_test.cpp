// The unplug loop: a camera of each family is plugged and pulled again and again while other
// threads are inside its exports: opening and initialising, single exposures and live reads
// (direct and through the callback workers), parameter setters and the exposure countdown. On
// the scaled clock, under the sanitizers: no use after free, no race, no hang past the bounds,
// nothing left behind.
// ZORVEX_UNPLUG_ROUNDS sets the rounds per family (a few dozen by default, to keep CI short).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "platform/usb/host_controls.h"
#include "sdk/device_table.h"
#include "sdk/teardown.h"
#include "sim/ccd_cameras.h"
#include "sim/lowlevel_camera.h"
#include "sim/sensor_identities.h"
#include "sim/usb2_cmos_model.h"
#include "support/frame_buffer.h"
#include "support/library_run.h"
#include "support/log_capture.h"
#include "support/wait_until.h"
#include "zorvex.h"

namespace {

using zv::test::Events;
using zv::test::wait_until;
using namespace std::chrono_literals;

// One cycle of the four read modes under the sanitizers, each meeting a pull once per family (at
// a step of its own: each family draws its own pulls): ThreadSanitizer reports a race the first
// time its two accesses meet, and a round's openings and frames cost several times their plain
// time there and under AddressSanitizer (whose shadow of each camera's frame buffers is written
// at every opening), a CPU-second or more a round for nineteen families. Six cycles in a plain
// build.
#if defined(ZORVEX_SANITIZED_BUILD)
constexpr uint32_t kDefaultRounds = 4;
#else
constexpr uint32_t kDefaultRounds = 24;
#endif
// Far beyond what a round takes on a loaded sanitizer build: a bound on hangs, not on speed.
constexpr auto kRoundBound = 60s;
constexpr double kShortExposureUs = 1000.0;
constexpr double kLongExposureUs = 4000000.0;  // past the long-exposure timers' thresholds

uint32_t Rounds() {
  const char* text = std::getenv("ZORVEX_UNPLUG_ROUNDS");
  const long n = text != nullptr ? std::strtol(text, nullptr, 10) : 0;
  return n > 0 ? static_cast<uint32_t>(n) : kDefaultRounds;
}

struct Family {
  const char* name;
  std::function<std::shared_ptr<zv::sim::SimDevice>()> make;  // not plugged
};

void PrintTo(const Family& f, std::ostream* os) { *os << f.name; }

// What the other threads do in a round.
enum class Reads { DirectSingle, DirectLive, CallbackSingle, CallbackLive };

class UnplugLoop : public zv::test::LibraryRun, public ::testing::WithParamInterface<Family> {
 protected:
  void TearDown() override {
    StopUsers();
    LibraryRun::TearDown();
  }

  // The threads that use the camera whatever state it is in.
  void StartUsers() {
    users_.emplace_back([this] { Opener(); });
    users_.emplace_back([this] { Setter(); });
    users_.emplace_back([this] { Reader(); });
    users_.emplace_back([this] { Watcher(); });
  }
  void StopUsers() {
    stop_ = true;
    for (std::thread& t : users_) t.join();
    users_.clear();
  }

  // Opens and initialises the camera of each round once, at a moment the pull may meet.
  void Opener() {
    uint32_t opened_round = 0;
    while (!stop_) {
      const uint32_t round = round_;
      if (round == opened_round || !plugged_) {
        std::this_thread::sleep_for(100us);
        continue;
      }
      opened_round = round;
      const uint64_t h = OpenZORVEX(id_);
      if (h == 0) continue;
      InitZORVEX(h);
      if (buffer_bytes_ == 0) buffer_bytes_ = GetZORVEXMemLength(h);
      handle_ = h;
      ++opened_;
    }
  }

  void Setter() {
    uint32_t n = 0;
    while (!stop_) {
      const uint64_t h = handle_;
      if (h == 0) {
        std::this_thread::sleep_for(100us);
        continue;
      }
      ++n;
      SetZORVEXParam(h, CONTROL_EXPOSETIME, n % 8 == 0 ? kLongExposureUs : kShortExposureUs);
      SetZORVEXParam(h, CONTROL_GAIN, static_cast<double>(n % 50));
      std::this_thread::sleep_for(200us);
    }
  }

  // Polls the exposure countdown and the reading progress, as an application's progress bar does.
  void Watcher() {
    while (!stop_) {
      const uint64_t h = handle_;
      if (h != 0) {
        GetZORVEXExposureRemaining(h);
        GetZORVEXReadingProgress(h);
      }
      std::this_thread::sleep_for(300us);
    }
  }

  void Reader() {
    while (!stop_) {
      const uint64_t h = handle_;
      const uint32_t bytes = buffer_bytes_;
      if (h == 0 || bytes == 0) {
        std::this_thread::sleep_for(100us);
        continue;
      }
      uint8_t* buffer = BufferFor(bytes);
      uint32_t w = 0, hh = 0, bpp = 0, channels = 0;
      switch (reads_.load()) {
        case Reads::DirectSingle:
        case Reads::CallbackSingle:
          if (ExpZORVEXSingleFrame(h) == ZORVEX_SUCCESS) GetZORVEXSingleFrame(h, &w, &hh, &bpp, &channels, buffer);
          break;
        case Reads::DirectLive:
        case Reads::CallbackLive:
          BeginZORVEXLive(h);
          for (int i = 0; i < 4 && !stop_ && handle_ == h; ++i) GetZORVEXLiveFrame(h, &w, &hh, &bpp, &channels, buffer);
          StopZORVEXLive(h);
          break;
      }
    }
  }

  // One buffer of the camera's memory length, for the whole test: the callback workers may
  // still write a posted request into it until the library quits.
  uint8_t* BufferFor(uint32_t bytes) {
    if (buffer_.size() < bytes) retired_.push_back(std::exchange(buffer_, zv::test::FrameBuffer(bytes)));
    return buffer_.data();
  }

  std::atomic<bool> stop_{false};
  std::atomic<uint32_t> round_{0};
  std::atomic<bool> plugged_{false};
  std::atomic<uint64_t> handle_{0};
  std::atomic<uint32_t> buffer_bytes_{0};
  std::atomic<uint32_t> opened_{0};  // rounds whose camera opened before the pull
  std::atomic<Reads> reads_{Reads::DirectSingle};
  char id_[33] = {};
  zv::test::FrameBuffer buffer_;
  std::vector<zv::test::FrameBuffer> retired_;
  std::vector<std::thread> users_;
};

TEST_P(UnplugLoop, PullsMeetTheExportsWithoutUseAfterFreeRaceHangOrLeftovers) {
  // Each pull is seen once by the reader that ran, never as a line every few milliseconds.
  zv::test::LogCapture log(60, "hunting for the next frame");
  const auto baseline = zv::usb::host_counters();
  UseLibraryDiscovery();
  Start();
  const uint32_t rounds = Rounds();
  const std::string_view name = GetParam().name;
  std::seed_seq seed(name.begin(), name.end());
  std::mt19937 random(seed);
  StartUsers();
  for (uint32_t round = 1; round <= rounds; ++round) {
    const auto reads = static_cast<Reads>(round % 4);
    reads_ = reads;
    Events::Register(reads == Reads::CallbackSingle || reads == Reads::CallbackLive ? 1 : 0);
    auto device = Plug(GetParam().make());
    ASSERT_TRUE(wait_until([&] { return Events::Count(ZORVEX_CAMERA_ADDED) >= round; }, kRoundBound))
        << "round " << round << ": not added; records left by give-ups: " << zv::LeftoverRecords()
        << "; the last log lines:\n"
        << log.text();
    const int32_t r = WaitAdded(round);
    ASSERT_GE(r, 0) << "round " << round;
    if (round == 1) {
      ASSERT_EQ(GetZORVEXId(static_cast<uint32_t>(r), id_), ZORVEX_SUCCESS);
    }
    handle_ = 0;
    plugged_ = true;
    round_ = round;
    // The pull meets the threads at a different step every round: before the opening, inside
    // it, or inside the reads.
    if (random() % 4 != 0) wait_until([&] { return handle_ != 0; }, 2s);
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 20000));
    plugged_ = false;
    device->unplug();
    ASSERT_TRUE(wait_until([&] { return Events::Count(ZORVEX_CAMERA_REMOVED) >= round && numdev == 0; }, kRoundBound))
        << "round " << round << ": the removal hangs; the last log lines:\n"
        << log.text();
    ASSERT_TRUE(wait_until([&] { return cydev[r].camera == nullptr && cydev[r].handle == 0; }, kRoundBound));
  }
  StopUsers();
  EXPECT_GT(opened_, 0u) << "the pulls met opened cameras";
  // What a removal had to leave goes once its last user has gone.
  EXPECT_TRUE(wait_until(
      [] {
        zv::ReapLeftovers();
        return zv::LeftoverRecords() == 0;
      },
      kRoundBound));
  const auto after = zv::usb::host_counters();
  EXPECT_EQ(after.device_objects, baseline.device_objects);
  EXPECT_EQ(after.interface_handles, baseline.interface_handles);
  EXPECT_EQ(after.device_files, baseline.device_files);
  EXPECT_FALSE(log.seen());
}

std::shared_ptr<zv::sim::SimDevice> Ccd(const char* model, bool winusb) {
  return zv::sim::make_ccd_camera(model, zv::sim::CcdCameraKnobs{.winusb = winusb});
}

INSTANTIATE_TEST_SUITE_P(
    Families, UnplugLoop,
    ::testing::Values(Family{"KITECAROBM", [] { return zv::sim::make_sensor_camera("KITECAROBM"); }},
                      Family{"DOGWOOD", [] { return zv::sim::make_sensor_camera("DOGWOOD"); }},
                      Family{"SASSAFRASC", [] { return zv::sim::make_lowlevel_camera("SASSAFRASC"); }},
                      Family{"GARNET", [] { return zv::sim::make_lowlevel_camera("GARNET"); }},
                      Family{"WREN", [] { return zv::sim::make_usb2_camera("WREN"); }},
                      Family{"PEAR_CyUsb", [] { return Ccd("PEAR", false); }},
                      Family{"PEAR_WinUsb", [] { return Ccd("PEAR", true); }},
                      Family{"ELDER", [] { return Ccd("ELDER", false); }},
                      Family{"MIMOSAC", [] { return zv::sim::make_sensor_camera("MIMOSAC"); }},
                      Family{"CATALPAC", [] { return zv::sim::make_sensor_camera("CATALPAC"); }},
                      Family{"YARROWC", [] { return zv::sim::make_sensor_camera("YARROWC"); }},
                      Family{"OSAGE", [] { return zv::sim::make_lowlevel_camera("OSAGE"); }},
                      Family{"PINE", [] { return zv::sim::make_lowlevel_camera("PINE"); }},
                      Family{"LAUREL", [] { return zv::sim::make_lowlevel_camera("LAUREL"); }},
                      Family{"LARK_C", [] { return zv::sim::make_usb2_camera("LARK_C"); }},
                      Family{"TERNDAMSONS_M", [] { return zv::sim::make_usb2_camera("TERNDAMSONS_M"); }},
                      Family{"TEAKA", [] { return Ccd("TEAKA", false); }},
                      Family{"DAMSON", [] { return Ccd("DAMSON", false); }},
                      Family{"MICAAD", [] { return Ccd("MICAAD", false); }}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
