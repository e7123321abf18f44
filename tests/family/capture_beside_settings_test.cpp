// One camera of each family with two threads at it through the exports (run under the thread
// sanitizer): a capture thread takes single frames while a parameter thread changes the exposure,
// the gain, the region, the bins and the depth. Every frame delivered has a size one of the
// windows gives and lies inside the caller's buffer.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "family/simulated_models.h"
#include "sdk/device_table.h"
#include "sdk/library_lifecycle.h"
#include "support/clock_fixture.h"
#include "support/frame_buffer.h"
#include "support/scan_rig.h"
#include "support/wait_until.h"
#include "zorvex.h"

namespace {

using zv::test::ScanRig;
using zv::test::SimulatedModel;

// The requests the parameter thread applies, in output pixels.
constexpr uint32_t kWidths[] = {128, 256};
constexpr uint32_t kHeights[] = {64, 128};
constexpr size_t kCanary = 64;
// Frames read while the settings change: three under ThreadSanitizer, whose frames of the larger
// sensors cost seconds each, six elsewhere.
#if defined(__SANITIZE_THREAD__)
constexpr int kFrames = 3;
#else
constexpr int kFrames = 6;
#endif

class CaptureBesideSettings : public zv::test::ClockTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(CaptureBesideSettings, FramesKeepTheirReportedSize) {
  const SimulatedModel* model = zv::test::simulated_model(GetParam());
  ASSERT_NE(model, nullptr) << GetParam();
  set_scale(50);
  for (uint32_t i = 0; i < kDeviceRecords; ++i) ResetCyDev(i);
  ScanRig rig;
  model->plug(rig);
  ASSERT_EQ(ScanZORVEXInside(), 1u);
  char id[64] = {};
  ASSERT_EQ(GetZORVEXId(0, id), 0u);
  const uint64_t handle = OpenZORVEX(id);
  ASSERT_NE(handle, 0u);
  ASSERT_EQ(SetZORVEXStreamMode(handle, 0), 0u);
  ASSERT_EQ(InitZORVEX(handle), 0u);
  ASSERT_EQ(SetZORVEXResolution(handle, 0, 0, kWidths[0], kHeights[0]), ZORVEX_SUCCESS);
  const size_t length = GetZORVEXMemLength(handle);
  zv::test::FrameBuffer frame(length + kCanary);
  frame.mark(length, kCanary, 0xCC);

  // The parameter thread changes everything at once, then lets a frame come before the next round:
  // a stream camera drops the frames of a changed window, so changes without a pause starve it.
  std::atomic<bool> done{false};
  std::atomic<int> delivered{0};
  std::thread settings([&] {
    for (uint32_t i = 0; !done; ++i) {
      SetZORVEXParam(handle, CONTROL_EXPOSETIME, 1000 + i % 7);
      SetZORVEXParam(handle, CONTROL_GAIN, i % 10);
      SetZORVEXBinMode(handle, 1 + i % 2, 1 + i % 2);
      SetZORVEXBitsMode(handle, i % 3 == 0 ? 8 : 16);
      SetZORVEXResolution(handle, 0, 0, kWidths[i % 2], kHeights[i % 2]);
      zv::test::wait_until([&, seen = delivered.load()] { return done || delivered > seen; }, std::chrono::seconds(10));
    }
  });

  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (delivered < kFrames && std::chrono::steady_clock::now() < until) {
    // A stream camera answers that its frame is read directly from the running stream.
    const uint32_t begun = ExpZORVEXSingleFrame(handle);
    if (begun != ZORVEX_SUCCESS && begun != ZORVEX_READ_DIRECTLY) continue;
    uint32_t w = 0, h = 0, bpp = 0, channels = 0;
    const bool read = zv::test::wait_until(
        [&] { return GetZORVEXSingleFrame(handle, &w, &h, &bpp, &channels, frame.data()) == ZORVEX_SUCCESS; },
        std::chrono::seconds(5));
    if (!read) continue;
    // The request of one round or the other, never a mixture of two. A frame taken between the bin
    // setter and the region setter has the earlier region at the new bins: halved, or doubled where
    // the camera keeps the region's sensor pixels, whole all the same.
    bool known = false;
    for (size_t k = 0; k < 2; ++k)
      for (uint32_t set_at = 1; set_at <= 2; ++set_at)
        for (uint32_t bin = 1; bin <= 2; ++bin)
          known = known || (w == kWidths[k] * set_at / bin && h == kHeights[k] * set_at / bin);
    EXPECT_TRUE(known) << w << " x " << h;
    EXPECT_LE(uint64_t{w} * h * channels * (bpp > 8 ? 2 : 1), length);
    ++delivered;
  }
  done = true;
  settings.join();
  EXPECT_GT(delivered, 0) << "no frame in 60 s";
  for (size_t i = 0; i < kCanary; ++i) ASSERT_EQ(frame[length + i], 0xCC) << "written past the buffer";
  CloseZORVEX(handle);
}

INSTANTIATE_TEST_SUITE_P(Families, CaptureBesideSettings,
                         ::testing::Values("KITECAROBM", "KITEKAURIC", "DOGWOOD", "EPIDOTE", "SASSAFRASC", "WREN",
                                           "PEAR", "ELDER"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
