// The AR-type window changed on one thread while another reads the stream: every frame is whole,
// cut with one window from its first byte to its last, and the sequencer and speed records keep
// every write.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <thread>
#include <utility>
#include <vector>

#include "sim_usb2_rig.h"

namespace {

using zv::sim::Usb2Window;
using zv::test::image_of;
using zv::test::SimUsb2;
using zv::test::usb2_image;

TEST_F(SimUsb2, AnArWindowChangedBesideTheReaderNeverMixesTwoWindowsInOneFrame) {
  auto& cam = attach("EGRET");
  cam.set_frame_interval_ms(0);
  // The full window and 320 x 200 at (960, 50), written one register at a time (0x3002, 0x3004,
  // 0x3006, 0x3008): a frame may begin between two writes, so each width and height of both
  // windows can meet. The sizes tell the windows apart.
  std::map<uint64_t, Usb2Window> by_size;
  for (const auto& [column, width] : {std::pair<uint32_t, uint32_t>{0, 1280}, {960, 320}})
    for (const auto& [row, height] :
         {std::pair<uint32_t, uint32_t>{0, 960}, {50, 910}, {0, 250}, {50, 200}})
      by_size[uint64_t{width} * height] = {column, row, width, height};
  ASSERT_EQ(by_size.size(), 8u);

  start_stream();
  std::atomic<bool> done{false};
  std::thread changer([&] {
    const uint16_t windows[2][4] = {{4, 4, 963, 1283}, {54, 964, 253, 1283}};
    for (unsigned i = 0; !done.load(); ++i) {
      for (int k = 0; k < 4; ++k) {
        const uint16_t value = windows[i % 2][k];
        out(0xBB, 0, static_cast<uint16_t>(0x3002 + 2 * k),
            {static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value & 0xFF)});
      }
      out(0xBB, 0, 0x3088, {0x80, 0x00});
      out(0xBB, 0, 0x3086, {0x00, static_cast<uint8_t>(i)});
      out(0xC9, 0, 0, {static_cast<uint8_t>(i % 3)});
      (void)cam.window();
      (void)cam.sequencer_program();
    }
  });
  for (uint64_t n = 0; n < 12; ++n) {
    const auto frame = image_of(read_frame());
    const auto window = by_size.find(frame.size());
    ASSERT_NE(window, by_size.end()) << "frame " << n << " of " << frame.size() << " bytes";
    EXPECT_EQ(frame, usb2_image(cam, window->second, 8, n)) << "frame " << n;
  }
  done = true;
  changer.join();
  EXPECT_EQ(cam.sequencer_loads(), cam.register_writes_of(0x3088).size());
  EXPECT_EQ(cam.speed_bytes().size(), cam.sequencer_loads());
}

}  // namespace
