// The long-exposure timers of the SASSAFRAS-pattern models through the exports, on the scaled
// clock: the short branch of a 10 s exposure, each model's register and branches, one timer
// however many exposures start, a cancel 20 s into a 60 s exposure, and a close or an unplug that
// ends the timer (and a frame read waiting beside it, with ZORVEX_ERROR) before the camera goes;
// an unplug in the middle of a frame's transfer ends the read at that transfer.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "e2e/sassafras_rig.h"
#include "platform/clock.h"
#include "sdk/device_table.h"
#include "sim/faults.h"
#include "support/library_run.h"
#include "support/log_capture.h"
#include "support/wait_until.h"
#include "zorvex.h"

namespace {

using zv::test::Command;
using zv::test::fpga_write;
using zv::test::sensor_write;
using Commands = std::vector<Command>;

const Commands kEnter = {sensor_write(414, 4), fpga_write(49, 0)};
const Commands kLeave = {fpga_write(49, 1), sensor_write(414, 0)};
const Commands kEnterLeave = {sensor_write(414, 4), fpga_write(49, 0), fpga_write(49, 1), sensor_write(414, 0)};

Commands enter_leave(uint16_t reg) {
  return {sensor_write(reg, 4), fpga_write(49, 0), fpga_write(49, 1), sensor_write(reg, 0)};
}

class SassafrasTimer : public zv::test::SassafrasCamera {
 protected:
  static constexpr double kScale = 10;
  // What a timer may overrun its end by: 350 ms of real time for a loaded machine's wake-ups, still
  // under the 4 s or more that a wrong branch (the whole exposure, or none) would add.
  static constexpr double kSlackMs = 3500;

  // Opens the model and starts an exposure of `seconds` through the exports; the library time
  // before the start.
  int64_t Expose(const char* model, double seconds) {
    Open(model, kScale);
    EXPECT_EQ(SetZORVEXParam(handle_, CONTROL_EXPOSETIME, seconds * 1e6), ZORVEX_SUCCESS);
    since_ = zv::platform::now_us();
    EXPECT_EQ(ExpZORVEXSingleFrame(handle_), ZORVEX_SUCCESS);
    return since_;
  }
  Commands writes() const {
    Commands out;
    for (const auto& [c, ms] : dark_writes_since(since_)) out.push_back(c);
    return out;
  }
  bool TimerEnds() {
    return zv::test::wait_until([&] { return !camera().exposure_thread_running(); });
  }
  bool Entered() {
    return zv::test::wait_until([&] { return writes().size() >= 2; });
  }

  int64_t since_ = 0;
};

TEST_F(SassafrasTimer, TenSecondsLeavesAtOnce) {
  const int64_t start = Expose("SASSAFRASC", 10.0);
  ASSERT_TRUE(TimerEnds());
  const auto w = dark_writes_since(start);
  ASSERT_EQ(writes(), kLeave);
  EXPECT_LE(w[0].second - start / 1000.0, kSlackMs);
}

TEST_F(SassafrasTimer, OneTimerPerExposureAndACancelEndsItWithinItsPoll) {
  const int64_t start = Expose("SASSAFRASM", 60.0);
  EXPECT_TRUE(camera().exposure_thread_running());
  EXPECT_EQ(ExpZORVEXSingleFrame(handle_), ZORVEX_SUCCESS) << "a second start while the timer runs";
  ASSERT_TRUE(Entered());
  ASSERT_TRUE(zv::test::wait_until([&] { return zv::platform::now_us() - start >= 20000000; }));
  const double cancel_ms = zv::platform::now_us() / 1000.0;
  ASSERT_EQ(CancelZORVEXExposing(handle_), ZORVEX_SUCCESS);
  EXPECT_FALSE(camera().exposure_thread_running()) << "the cancel returns once the timer has ended";
  const auto w = dark_writes_since(start);
  ASSERT_EQ(writes(), kEnterLeave) << "one timer: one pair of enter writes";
  EXPECT_GE(w[0].second - start / 1000.0, 1000.0);
  EXPECT_LE(w[2].second - cancel_ms, 5.0 + kSlackMs);
}

TEST_F(SassafrasTimer, TwoStartersAtOnceStartOneTimer) {
  Open("SASSAFRASC", kScale);
  ASSERT_EQ(SetZORVEXParam(handle_, CONTROL_EXPOSETIME, 60e6), ZORVEX_SUCCESS);
  since_ = zv::platform::now_us();
  std::thread a([&] { camera().BeginSingleExposure(handle_); });
  std::thread b([&] { camera().BeginSingleExposure(handle_); });
  a.join();
  b.join();
  ASSERT_TRUE(Entered());
  ASSERT_EQ(CancelZORVEXExposing(handle_), ZORVEX_SUCCESS);
  EXPECT_EQ(writes(), kEnterLeave);
}

TEST_F(SassafrasTimer, CloseDuringALongExposureEndsTheTimerBeforeTheCameraGoes) {
  Expose("SASSAFRASC", 60.0);
  ASSERT_TRUE(Entered());
  CloseZORVEX(handle_);
  handle_ = 0;
  EXPECT_FALSE(camera().exposure_thread_running());
  EXPECT_EQ(writes(), kEnterLeave);
  rig_.reset();  // releases the record: the camera is deleted
  EXPECT_EQ(writes(), kEnterLeave);
}

TEST_F(SassafrasTimer, UnplugDuringALongExposureEndsTheTimerAtTheClose) {
  Expose("SASSAFRASM", 60.0);
  ASSERT_TRUE(Entered());
  device_->unplug();
  CloseZORVEX(handle_);
  handle_ = 0;
  EXPECT_FALSE(camera().exposure_thread_running());
  rig_.reset();
  EXPECT_EQ(writes(), kEnter) << "the leave writes met an unplugged camera";
}

TEST_F(SassafrasTimer, ReleasingTheCameraWithTheTimerRunningWaitsForIt) {
  Expose("SASSAFRASC", 60.0);
  ASSERT_TRUE(Entered());
  // No close: the record's release deletes the camera under its timer.
  handle_ = 0;
  rig_.reset();
  EXPECT_EQ(writes(), kEnterLeave);
}


TEST_F(SassafrasTimer, EachModelsRegisterAndBranches) {
  struct Case {
    const char* model;
    double seconds;
    Commands writes;
    double ends_after_ms;  // about, in library time
  };
  const std::vector<Case> cases = {
      {"OSAGEVALE", 10, {}, 0},                   // the short branch writes nothing
      {"OSAGEVALE", 12, enter_leave(414), 8000},  // 1 s, then 12 - 5 s
      {"IRONWOODC", 12, enter_leave(494), 8000},
      {"NEEMC", 10, {fpga_write(49, 1), sensor_write(494, 0)}, 0},
      {"NEEMC", 12, enter_leave(494), 8000},
      {"PAPAYA", 30, {}, 26000},  // the timing without a register
      {"MAGNOLIA", 10, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.model << " " << c.seconds << " s");
    const int64_t start = Expose(c.model, c.seconds);
    ASSERT_TRUE(TimerEnds());
    const double ran = (zv::platform::now_us() - start) / 1000.0;
    EXPECT_EQ(writes(), c.writes);
    EXPECT_GE(ran, c.ends_after_ms);
    EXPECT_LE(ran, c.ends_after_ms + kSlackMs);
    TearDown();
  }
}

TEST_F(SassafrasTimer, OsageValeSixtySecondsEntersAndLeavesOn414) {
  Expose("OSAGEVALE", 60.0);
  ASSERT_TRUE(zv::test::wait_until([&] { return writes().size() >= 2; }));
  const auto entered = dark_writes_since(since_);
  EXPECT_GE(entered[0].second - since_ / 1000.0, 1000.0);
  ASSERT_EQ(CancelZORVEXExposing(handle_), ZORVEX_SUCCESS);
  EXPECT_FALSE(camera().exposure_thread_running());
  EXPECT_EQ(writes(), enter_leave(414));
}

// A reader waits for the frame of a 60 s exposure (or for a DDR memory that never fills) while
// the camera is closed: the read ends with ZORVEX_ERROR and the timer is joined.
class SassafrasModelEnds : public SassafrasTimer {
 protected:
  void StartReader() {
    reader_ = std::thread([this] {
      uint32_t w = 0, h = 0, bpp = 0, channels = 0;
      result_ = GetZORVEXSingleFrame(handle_, &w, &h, &bpp, &channels, image_.data());
      returned_ = true;
    });
    ASSERT_TRUE(zv::test::wait_until([&] { return camera().singleframestatus == 2; })) << "waiting for the fill";
  }
  void ExpectReadEnded() {
    EXPECT_TRUE(zv::test::wait_until([&] { return returned_.load(); }));
    if (reader_.joinable()) reader_.join();
    EXPECT_EQ(result_, ZORVEX_ERROR);
  }
  void TearDown() override {
    if (reader_.joinable()) reader_.join();
    SassafrasTimer::TearDown();
  }

  std::thread reader_;
  std::atomic<bool> returned_{false};
  uint32_t result_ = 0;
  std::vector<uint8_t> image_ = std::vector<uint8_t>(1000 * 100 * 6);
};

TEST_F(SassafrasModelEnds, CloseDuringASixtySecondNeemExposureWithAReader) {
  Open("NEEMC", kScale);
  ASSERT_EQ(SetZORVEXResolution(handle_, 0, 0, 1000, 100), ZORVEX_SUCCESS);
  ASSERT_EQ(SetZORVEXParam(handle_, CONTROL_EXPOSETIME, 60e6), ZORVEX_SUCCESS);
  since_ = zv::platform::now_us();
  ASSERT_EQ(ExpZORVEXSingleFrame(handle_), ZORVEX_SUCCESS);
  StartReader();
  ASSERT_TRUE(zv::test::wait_until([&] { return writes().size() >= 2; }));
  CloseZORVEX(handle_);
  ExpectReadEnded();
  handle_ = 0;
  EXPECT_FALSE(camera().exposure_thread_running());
  EXPECT_EQ(writes(), enter_leave(494));
}

TEST_F(SassafrasModelEnds, ACancelInOsageValesFillWaitReadsNothing) {
  Open("OSAGEVALE", kScale);
  ASSERT_EQ(SetZORVEXResolution(handle_, 0, 0, 1000, 100), ZORVEX_SUCCESS);
  ASSERT_EQ(SetZORVEXParam(handle_, CONTROL_EXPOSETIME, 1000), ZORVEX_SUCCESS);
  model().set_knobs({.fill_bytes_per_ms = 1});
  ASSERT_EQ(ExpZORVEXSingleFrame(handle_), ZORVEX_SUCCESS);
  const size_t m = mark();
  StartReader();
  ASSERT_EQ(CancelZORVEXExposing(handle_), ZORVEX_SUCCESS);
  ExpectReadEnded();
  const std::vector<zv::sim::TraceEntry> entries = device_->trace().entries();
  for (size_t i = m; i < entries.size(); ++i)
    EXPECT_NE(entries[i].kind, zv::sim::TraceEntry::Kind::PipeIn) << "no bulk read after a cancel in the wait";
}

TEST_F(SassafrasModelEnds, CloseDuringAnOsageValeDdrRead) {
  Open("OSAGEVALE", kScale);
  ASSERT_EQ(SetZORVEXResolution(handle_, 0, 0, 1000, 100), ZORVEX_SUCCESS);
  ASSERT_EQ(SetZORVEXParam(handle_, CONTROL_EXPOSETIME, 1000), ZORVEX_SUCCESS);
  model().set_knobs({.fill_bytes_per_ms = 1});  // a memory that fills for hours
  ASSERT_EQ(ExpZORVEXSingleFrame(handle_), ZORVEX_SUCCESS);
  StartReader();
  CloseZORVEX(handle_);
  ExpectReadEnded();
  handle_ = 0;
}

}  // namespace

namespace {

// The library's own hot plug removes a camera that is unplugged during a 60 s exposure: the
// timer ends before the camera is deleted (no use after free under the address sanitizer).
class SassafrasHotPlug : public zv::test::LibraryRun {};

TEST_F(SassafrasHotPlug, RemovalDuringALongExposureEndsTheTimer) {
  UseLibraryDiscovery();
  Start();
  auto device = Plug(zv::test::make_sassafras_device("SASSAFRASC"));
  const int32_t r = WaitAdded();
  ASSERT_GE(r, 0);
  const uint64_t handle = OpenZORVEX(cydev[r].camid);
  ASSERT_NE(handle, 0u);
  ASSERT_EQ(InitZORVEX(handle), ZORVEX_SUCCESS);
  ASSERT_EQ(SetZORVEXParam(handle, CONTROL_EXPOSETIME, 60e6), ZORVEX_SUCCESS);
  ASSERT_EQ(ExpZORVEXSingleFrame(handle), ZORVEX_SUCCESS);
  auto entered = [&] {
    for (const zv::sim::TraceEntry& e : device->trace().controls(0xB8))
      if (!e.data.empty() && e.data[0] == 4) return true;
    return false;
  };
  ASSERT_TRUE(zv::test::wait_until(entered));
  device->unplug();
  ASSERT_TRUE(zv::test::wait_until([] { return zv::test::Events::Count(ZORVEX_CAMERA_REMOVED) == 1; }));
  // numdev falls last in the release.
  ASSERT_TRUE(zv::test::wait_until([] { return numdev == 0; }));
  EXPECT_EQ(cydev[r].camera, nullptr);
}


// The library's own hot plug removes the camera under the read.
class SassafrasModelRemoval : public zv::test::LibraryRun {
 protected:
  void PlugOpenAndRead(const char* model, double exposure_us, zv::sim::LowLevelKnobs knobs,
                       std::optional<zv::sim::PipeFault> fault = std::nullopt) {
    UseLibraryDiscovery();
    Start();
    device_ = Plug(zv::sim::make_lowlevel_camera(model, knobs));
    if (fault) device_->add_fault(*fault);
    index_ = WaitAdded();
    ASSERT_GE(index_, 0);
    handle_ = OpenZORVEX(cydev[index_].camid);
    ASSERT_NE(handle_, 0u);
    ASSERT_EQ(InitZORVEX(handle_), ZORVEX_SUCCESS);
    ASSERT_EQ(SetZORVEXResolution(handle_, 0, 0, 1000, 100), ZORVEX_SUCCESS);
    ASSERT_EQ(SetZORVEXParam(handle_, CONTROL_EXPOSETIME, exposure_us), ZORVEX_SUCCESS);
    ASSERT_EQ(ExpZORVEXSingleFrame(handle_), ZORVEX_SUCCESS);
    reader_ = std::thread([this] {
      uint32_t w = 0, h = 0, bpp = 0, channels = 0;
      result_ = GetZORVEXSingleFrame(handle_, &w, &h, &bpp, &channels, image_.data());
      returned_ = true;
    });
    ASSERT_TRUE(zv::test::wait_until([&] { return cydev[index_].singleReading.load(); }));
  }
  void UnplugAndExpectTheReadEnded() {
    device_->unplug();
    ASSERT_TRUE(zv::test::wait_until([] { return numdev == 0; }));
    EXPECT_TRUE(zv::test::wait_until([&] { return returned_.load(); }));
    if (reader_.joinable()) reader_.join();
    EXPECT_EQ(result_, ZORVEX_ERROR);
    EXPECT_EQ(cydev[index_].camera, nullptr);
  }
  void TearDown() override {
    if (reader_.joinable()) reader_.join();
    zv::test::LibraryRun::TearDown();
  }

  std::shared_ptr<zv::sim::SimDevice> device_;
  int32_t index_ = -1;
  uint64_t handle_ = 0;
  std::thread reader_;
  std::atomic<bool> returned_{false};
  uint32_t result_ = 0;
  std::vector<uint8_t> image_ = std::vector<uint8_t>(1000 * 100 * 6);
};

TEST_F(SassafrasModelRemoval, DuringASixtySecondNeemExposure) {
  ASSERT_NO_FATAL_FAILURE(PlugOpenAndRead("NEEMC", 60e6, {}));
  auto entered = [&] {
    for (const zv::sim::TraceEntry& e : device_->trace().controls(0xB8))
      if (!e.data.empty() && e.data[0] == 4) return true;
    return false;
  };
  ASSERT_TRUE(zv::test::wait_until(entered));
  UnplugAndExpectTheReadEnded();
}

TEST_F(SassafrasModelRemoval, DuringAnOsageValeDdrRead) {
  ASSERT_NO_FATAL_FAILURE(PlugOpenAndRead("OSAGEVALE", 1000, {.fill_bytes_per_ms = 1}));
  UnplugAndExpectTheReadEnded();
}

// Pulled while a packet of the frame is on its way (the DDR reader's transfer loop): that transfer
// fails and the read ends there, waiting for no transfer after it.
TEST_F(SassafrasModelRemoval, DuringTheTransferOfAFrame) {
  zv::test::LogCapture log;
  const zv::sim::PipeFault held{.kind = zv::sim::FaultKind::Hold, .endpoint = 0x81, .skip = 3};
  ASSERT_NO_FATAL_FAILURE(PlugOpenAndRead("PAPAYA", 1000, {}, held));
  ASSERT_TRUE(zv::test::wait_until([&] { return device_->held_transfers() == 1; }));
  const size_t mark = log.lines().size();
  UnplugAndExpectTheReadEnded();
  const auto lines = log.lines();
  auto has = [](const char* text) { return [text](const std::string& l) { return l.find(text) != std::string::npos; }; };
  const auto from = lines.begin() + static_cast<std::ptrdiff_t>(mark);
  constexpr const char* kFailed = "ZUsbWaitForDataSingle|FinishDataXfer ERROR";
  EXPECT_EQ(std::count_if(from, lines.end(), has(kFailed)), 1) << "the held transfer only";
  // Counted from the failure: the held transfer's own wait may be logged after the hold is seen.
  const auto failed = std::find_if(from, lines.end(), has(kFailed));
  ASSERT_NE(failed, lines.end());
  EXPECT_EQ(std::count_if(failed, lines.end(), has("ZUsbWaitForDataSingle|expected")), 0) << "no wait after the pull";
}

}  // namespace
