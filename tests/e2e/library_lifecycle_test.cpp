// Start and stop of the library through the exported API: the 16 callback workers and the
// hot-plug thread start once, ZORVEXQuit ends them for good, and in manual detection only the
// application's ScanZORVEX scans.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>

#include "sdk/device_table.h"
#include "sdk/discovery_hooks.h"
#include "sdk/library_lifecycle.h"
#include "support/library_run.h"
#include "support/log_capture.h"
#include "support/test_discovery.h"
#include "support/wait_until.h"
#include "zorvex.h"

namespace {

using zv::test::wait_until;

std::atomic<int> g_scans{0};

// A scan that finds one camera (without a device behind it) in record 0.
uint32_t ScanOneCamera() {
  ++g_scans;
  CyDev& d = cydev[0];
  auto* camera = new zv::test::ProbedCamera();
  camera->usbtype = 0;
  d.camera.reset(camera);
  d.handle = 0x5CA0;
  std::snprintf(d.camid, sizeof d.camid, "SCANNED");
  numdev = 1;
  return 1;
}

size_t ProcessThreads() {
  return static_cast<size_t>(std::distance(std::filesystem::directory_iterator("/proc/self/task"),
                                           std::filesystem::directory_iterator()));
}

class LibraryLifecycle : public zv::test::LibraryRun {
 protected:
  void SetUp() override {
    LibraryRun::SetUp();
    zv::DiscoveryHooks hooks = zv::discovery_hooks();
    hooks.scan = ScanOneCamera;
    zv::install_discovery_hooks(hooks);
  }
};

TEST_F(LibraryLifecycle, AutomaticStartRunsTheWorkersAndTheHotPlugThreadOnce) {
  zv::test::LogCapture log;
  const size_t before = ProcessThreads();
  Start(true);
  EXPECT_EQ(zv::RunningCallbackWorkers(), 16u);
  EXPECT_TRUE(zv::HotPlugThreadRunning());
  EXPECT_EQ(g_scans, 1);
  EXPECT_EQ(numdev, 1u);
  const size_t started = ProcessThreads();
  EXPECT_GE(started, before + 17);

  EXPECT_FALSE(log.contains("Already started"));
  EXPECT_EQ(InitZORVEXResource(), ZORVEX_SUCCESS);
  EXPECT_TRUE(log.contains("ZORVEX|ZORVEX|InitZORVEXResource|Already started"));
  EXPECT_EQ(zv::RunningCallbackWorkers(), 16u);
  EXPECT_EQ(ProcessThreads(), started);
  EXPECT_EQ(g_scans, 1);

  // With automatic detection the application neither scans nor releases.
  EXPECT_EQ(ScanZORVEX(), 1u);
  EXPECT_EQ(g_scans, 1);
  EXPECT_EQ(ReleaseZORVEXResource(), 0u);
  EXPECT_EQ(cydev[0].handle, 0x5CA0u);
  EXPECT_EQ(numdev, 1u);
}

// Switching to manual detection under a running hot-plug thread would let a manual start empty
// records that thread is using: once started, the mode stays.
TEST_F(LibraryLifecycle, DetectionModeIsFixedOnceStarted) {
  Start(true);
  zv::test::LogCapture log;
  SetZORVEXAutoDetectCamera(0);
  EXPECT_TRUE(log.contains("SetZORVEXAutoDetectCamera|library started, 0 ignored"));
  EXPECT_EQ(autoDetect.load(), 1);
  EXPECT_EQ(InitZORVEXResource(), ZORVEX_SUCCESS);
  EXPECT_EQ(numdev, 1u);
  EXPECT_EQ(cydev[0].handle, 0x5CA0u);
  EXPECT_NE(cydev[0].camera, nullptr);
}

TEST_F(LibraryLifecycle, QuitEndsEveryThreadAndNothingStartsAgain) {
  Start(true);
  ZORVEXQuit();
  ASSERT_TRUE(wait_until([] { return zv::RunningCallbackWorkers() == 0 && !zv::HotPlugThreadRunning(); }));
  zv::test::LogCapture log;
  EXPECT_EQ(InitZORVEXResource(), ZORVEX_SUCCESS);
  EXPECT_TRUE(log.contains("Already started"));
  EXPECT_EQ(zv::RunningCallbackWorkers(), 0u);
  EXPECT_FALSE(zv::HotPlugThreadRunning());
  EXPECT_EQ(quitFlag, 1);
  EXPECT_EQ(g_scans, 1);
}

TEST_F(LibraryLifecycle, ManualDetectionScansOnlyWhenTheApplicationAsks) {
  Start(false);
  EXPECT_EQ(zv::RunningCallbackWorkers(), 16u);
  EXPECT_FALSE(zv::HotPlugThreadRunning());
  EXPECT_EQ(g_scans, 0);
  EXPECT_EQ(numdev, 0u);

  EXPECT_EQ(ScanZORVEX(), 1u);
  EXPECT_EQ(g_scans, 1);
  ASSERT_NE(cydev[0].camera, nullptr);

  EXPECT_EQ(ReleaseZORVEXResource(), 0u);
  EXPECT_EQ(numdev, 0u);
  EXPECT_EQ(cydev[0].handle, 0u);
  EXPECT_EQ(cydev[0].camera, nullptr);
  EXPECT_EQ(zv::test::ProbedCamera::alive(), 0);
}

TEST_F(LibraryLifecycle, WithoutDiscoveryTheScanFindsNoCamera) {
  zv::install_discovery_hooks({});
  numdev = 3;
  EXPECT_EQ(ScanZORVEXInside(), 0u);
  EXPECT_EQ(numdev, 0u);
}

}  // namespace
