// VIEWWILLOWE's setters on several threads at once: a window change and an exposure never
// interleave on the wire, and every exposure is counted in the window the camera had when it
// went out; live starts and stops beside them.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "sdk/library_lifecycle.h"
#include "sim/viewwillowe_model.h"
#include "support/clock_fixture.h"
#include "support/scan_rig.h"
#include "zorvex.h"

namespace {

TEST(ViewWillowEThreads, WindowsAndExposuresFromTwoThreadsStayWhole) {
  zv::test::ScopedTimeScale fast(50);
  auto rig = std::make_unique<zv::test::ScanRig>();
  auto device = rig->plug(zv::sim::make_viewwillowe_camera("VIEWWILLOWE"));
  ASSERT_EQ(ScanZORVEXInside(), 1u);
  char id[64] = {};
  ASSERT_EQ(GetZORVEXId(0, id), ZORVEX_SUCCESS);
  const uint64_t handle = OpenZORVEX(id);
  ASSERT_NE(handle, 0u);
  ASSERT_EQ(InitZORVEX(handle), ZORVEX_SUCCESS);
  auto& model = static_cast<zv::sim::ViewWillowEModel&>(*device->model());
  const size_t from = model.writes().size();

  constexpr int kRounds = 40;
  std::thread windows([&] {
    for (int i = 0; i < kRounds; ++i)
      EXPECT_EQ(i % 2 == 0 ? SetZORVEXResolution(handle, 1, 1, 100, 100) : SetZORVEXResolution(handle, 0, 0, 1280, 1024),
                ZORVEX_SUCCESS);
  });
  std::thread exposures([&] {
    for (int i = 0; i < kRounds; ++i) {
      EXPECT_EQ(SetZORVEXParam(handle, CONTROL_EXPOSETIME, 100000), ZORVEX_SUCCESS);
      EXPECT_EQ(SetZORVEXParam(handle, CONTROL_WBRED, i % 100), ZORVEX_SUCCESS);
    }
  });
  std::thread live([&] {
    for (int i = 0; i < kRounds; ++i) {
      EXPECT_EQ(BeginZORVEXLive(handle), ZORVEX_SUCCESS);
      EXPECT_EQ(StopZORVEXLive(handle), ZORVEX_SUCCESS);
    }
  });
  windows.join();
  exposures.join();
  live.join();

  // Replays the writes: an exposure's six registers come together, and its lines are those of
  // the window last written whole (100 ms: 531 lines in the full window, 464 in the small one).
  const auto all = model.writes();
  const std::vector<std::pair<uint8_t, uint8_t>> writes(all.begin() + static_cast<ptrdiff_t>(from), all.end());
  bool small = false;
  int exposures_seen = 0;
  for (size_t i = 0; i < writes.size(); ++i) {
    if (writes[i].first == 0x01) small = writes[i].second == 0x02;
    if (writes[i].first != 0x06) continue;
    ASSERT_LE(i + 3, writes.size());
    EXPECT_EQ(writes[i + 1].first, 0x07);
    const uint16_t lines = small ? 464 : 531;
    EXPECT_EQ(writes[i + 2], (std::pair<uint8_t, uint8_t>{0x08, static_cast<uint8_t>(lines & 0xFF)})) << i;
    EXPECT_EQ(writes[i + 3], (std::pair<uint8_t, uint8_t>{0x09, static_cast<uint8_t>(lines >> 8)})) << i;
    ++exposures_seen;
  }
  EXPECT_EQ(exposures_seen, kRounds);
  EXPECT_EQ(model.refused(), 0u);
  CloseZORVEX(handle);
}

}  // namespace
