// KITEKAURIBASE's staged settings through the exports of a started library: a setter thread
// changes the depth, the traffic and the window while the callback worker reads live frames,
// each read bringing the camera up to date and restarting the reader for the new format. Frames
// keep coming, and the last ones have the last format asked.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "sdk/device_table.h"
#include "sim/sensor_identities.h"
#include "support/frame_buffer.h"
#include "support/library_run.h"
#include "support/scan_rig.h"
#include "zorvex.h"

namespace {

using zv::test::Events;

class KauriStreaming : public zv::test::LibraryRun {
 protected:
  // A live frame after the ones counted now, of the size and depth given.
  bool FrameOf(uint32_t w, uint32_t h, uint32_t bpp) const { return Events::NextLiveFrameOf(w, h, bpp); }
};

TEST_F(KauriStreaming, DepthAndWindowChangeWhileACallbackReaderStreams) {
  Start(false);
  UseLibraryDiscovery();
  auto device = Plug(zv::sim::make_stream_sensor_camera("KITEKAURIM"));
  const uint64_t handle = zv::test::open_only_camera(ScanZORVEX);
  ASSERT_NE(handle, 0u);
  ASSERT_EQ(SetZORVEXStreamMode(handle, 1), ZORVEX_SUCCESS);
  ASSERT_EQ(SetZORVEXResolution(handle, 0, 0, 640, 480), ZORVEX_SUCCESS);
  zv::test::FrameBuffer buffer(GetZORVEXMemLength(handle));
  ASSERT_EQ(BeginZORVEXLive(handle), ZORVEX_SUCCESS);
  uint32_t w = 0, h = 0, bpp = 0, channels = 0;
  EXPECT_EQ(GetZORVEXLiveFrame(handle, &w, &h, &bpp, &channels, buffer.data()), ZORVEX_ERROR);  // to the worker
  ASSERT_TRUE(FrameOf(640, 480, 16));

  std::atomic<int> refused{0};
  std::thread setter([&] {
    for (uint32_t i = 0; i < 12; ++i) {
      if (SetZORVEXBitsMode(handle, i % 2 == 0 ? 8 : 16) != ZORVEX_SUCCESS) ++refused;
      if (SetZORVEXParam(handle, CONTROL_USBTRAFFIC, i % 2 == 0 ? 30 : 40) != ZORVEX_SUCCESS) ++refused;
      const uint32_t width = i % 3 == 0 ? 320 : 512, height = i % 3 == 0 ? 240 : 384;
      if (SetZORVEXResolution(handle, 8, 8, width, height) != ZORVEX_SUCCESS) ++refused;
    }
    // The last word: 16 bits, 256 x 200.
    if (SetZORVEXBitsMode(handle, 16) != ZORVEX_SUCCESS) ++refused;
    if (SetZORVEXResolution(handle, 0, 0, 256, 200) != ZORVEX_SUCCESS) ++refused;
  });
  setter.join();
  EXPECT_EQ(refused.load(), 0);
  EXPECT_TRUE(FrameOf(256, 200, 16)) << "no frame of the last format";

  EXPECT_EQ(StopZORVEXLive(handle), ZORVEX_SUCCESS);
  EXPECT_EQ(CloseZORVEX(handle), ZORVEX_SUCCESS);
}

}  // namespace
