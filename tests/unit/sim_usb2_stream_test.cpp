// The simulated USB2 CMOS camera's stream: started by 0xB3 [100], each frame the sensor window
// at the depth 0xCD chose, closed by AA 11 CC EE and the temperature byte at the tail of a
// transfer; changes apply from the next frame.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <set>
#include <thread>

#include "sim_usb2_rig.h"

namespace {

using zv::sim::Usb2Window;
using zv::test::image_of;
using zv::test::SimUsb2;
using zv::test::usb2_image;
using zv::usb::Status;

TEST_F(SimUsb2, OnlyB3With100StartsTheStreamAndEachFrameEndsInAShortTransferWithTheEndBlock) {
  auto& cam = attach("WREN");
  cam.set_frame_interval_ms(0);
  EXPECT_TRUE(read(512, 50, Status::Timeout).empty()) << "no frames before the start";
  ASSERT_EQ(out(0xB3, 0, 0, {99}), Status::Ok);
  EXPECT_FALSE(cam.streaming());
  EXPECT_TRUE(read(512, 50, Status::Timeout).empty());

  start_stream();
  EXPECT_TRUE(cam.streaming());
  const Usb2Window full{16, 8, 1280, 1024};
  EXPECT_EQ(cam.window(), full);
  for (uint64_t n = 0; n < 2; ++n) {
    std::vector<size_t> transfers;
    const auto frame = read_frame(&transfers);
    EXPECT_EQ(frame.size(), 1280u * 1024 + 5);
    // 1310725 bytes: two whole 512 KiB transfers and a short one that ends in the block.
    EXPECT_EQ(transfers, (std::vector<size_t>{0x80000, 0x80000, 1280u * 1024 + 5 - 2 * 0x80000}));
    EXPECT_EQ(image_of(frame, 25), usb2_image(cam, full, 8, n)) << "frame " << n;
  }
  EXPECT_EQ(cam.frames_sent(), 2u);

  cam.set_temperature(-7);
  const auto frame = read_frame();
  EXPECT_EQ(image_of(frame, -7).size(), 1280u * 1024);
}

TEST_F(SimUsb2, AWindowOrDepthChangeTakesEffectFromTheNextFrame) {
  auto& cam = attach("SISKIN_M");
  cam.set_frame_interval_ms(0);
  window(40, 60, 300, 20);
  start_stream();
  const auto first = read(4096);
  ASSERT_EQ(first.size(), 4096u);

  // Mid-frame: a 12-bit window elsewhere on the sensor.
  window(200, 100, 64, 50);
  ASSERT_EQ(out(0xCD, 0, 0, {1}), Status::Ok);
  auto rest = read_frame();
  rest.insert(rest.begin(), first.begin(), first.end());
  const auto eight = image_of(rest, 25);
  EXPECT_EQ(eight, usb2_image(cam, {40, 60, 300, 20}, 8, 0)) << "the frame under way is kept";
  // The 8-bit sample itself, (c + 3r + c*r + 29n) & 0xFF: its product term moves a frame's
  // differences with the place, here of pixel (1, 1) from pixel (0, 0) by 40 + 60.
  ASSERT_EQ(eight.size(), 300u * 20);
  EXPECT_EQ(eight[0], (40 + 3 * 60 + 40 * 60) & 0xFF);
  EXPECT_EQ(static_cast<uint8_t>(eight[301] - eight[0]), 1 + 3 + 1 + 40 + 60);

  const Usb2Window small{200, 100, 64, 50};
  EXPECT_EQ(cam.window(), small);
  const auto twelve = image_of(read_frame(), 25);
  ASSERT_EQ(twelve.size(), 64u * 50 * 2);
  EXPECT_EQ(twelve, usb2_image(cam, small, 12, 1));
  // The layout itself, from the 16-bit pattern: v = P >> 4 as [v >> 4, v & 0x0F].
  const uint16_t v = zv::sim::pattern16(200, 100, 1) >> 4;
  EXPECT_EQ(twelve[0], v >> 4);
  EXPECT_EQ(twelve[1], v & 0x0F);
  for (size_t i = 1; i < twelve.size(); i += 2) ASSERT_LE(twelve[i], 0x0F) << i;

  ASSERT_EQ(out(0xCD, 0, 0, {0}), Status::Ok);
  EXPECT_EQ(image_of(read_frame(), 25), usb2_image(cam, small, 8, 2));
}

TEST_F(SimUsb2, WrensDarkColumnsReadTheDarkLevelInTheRowNoiseWindow) {
  auto& cam = attach("WREN");
  cam.set_frame_interval_ms(0);
  window(0, 8, 1312, 4);  // the whole array, dark columns included
  start_stream();
  const auto image = image_of(read_frame(), 25);
  ASSERT_EQ(image.size(), 1312u * 4);
  const uint8_t dark = image[0];
  for (uint32_t y = 0; y < 4; ++y)
    for (uint32_t x = 0; x < 1312; ++x) {
      const uint8_t got = image[y * 1312 + x];
      if (x <= 14 || x >= 1304)
        ASSERT_EQ(got, dark) << x << "," << y;
      else
        ASSERT_EQ(got, cam.sample8(x, 8 + y, 0)) << x << "," << y;
    }
  EXPECT_EQ(cam.sample8(3, 9, 5), dark);
  EXPECT_TRUE(cam.dark(1304));
  EXPECT_FALSE(cam.dark(15));

  // At 12 bits a dark sample is the same level, and a window beside them has none.
  window(1290, 8, 20, 2);
  ASSERT_EQ(out(0xCD, 0, 0, {1}), Status::Ok);
  const auto twelve = image_of(read_frame(), 25);
  EXPECT_EQ(twelve, usb2_image(cam, {1290, 8, 20, 2}, 12, 1));
  EXPECT_EQ(twelve[2 * 14], dark) << "column 1304";
  EXPECT_EQ(twelve[2 * 14 + 1], 0);
}

TEST_F(SimUsb2, FramesReadWhileAnotherThreadChangesSizeAndDepthAreEachWholeInOneFormat) {
  auto& cam = attach("FINCH_C");
  cam.set_frame_interval_ms(0);
  window(28, 20, 64, 16);
  start_stream();
  std::atomic<bool> done{false};
  std::thread changer([&] {
    // Widths 64 and 48, heights 16 and 25, 8 or 12 bits: every mix has a size of its own.
    for (int i = 0; !done; ++i) {
      const uint8_t rows = i % 2 ? 15 : 24, columns = i % 3 ? 63 : 47;
      out(0xBB, 0, 0x03, {0, rows});
      out(0xBB, 0, 0x04, {0, columns});
      out(0xCD, 0, 0, {static_cast<uint8_t>(i / 5 % 2)});
    }
  });
  std::set<size_t> sizes;
  // Until every size came, or a bound.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  for (uint64_t n = 0; sizes.size() < 8 && std::chrono::steady_clock::now() < deadline; ++n) {
    const auto image = image_of(read_frame(), 25);
    bool matched = false;
    for (uint32_t w : {64u, 48u})
      for (uint32_t h : {16u, 25u})
        for (unsigned bits : {8u, 12u})
          if (image.size() == size_t{w} * h * (bits == 8 ? 1 : 2)) {
            EXPECT_EQ(image, usb2_image(cam, {28, 20, w, h}, bits, n)) << "frame " << n;
            matched = true;
          }
    ASSERT_TRUE(matched) << image.size();
    sizes.insert(image.size());
  }
  EXPECT_GE(sizes.size(), 2u) << "the changes reached the stream";
  done = true;
  changer.join();
}

}  // namespace
