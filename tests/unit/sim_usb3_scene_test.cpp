// The simulated USB3 camera's scene: a colour seen through the mosaic and scaled by the
// white-balance bytes the host sends, and stripes with sharp or blurred edges.
#include <gtest/gtest.h>

#include <optional>

#include "sim_usb3_rig.h"

namespace {

using zv::sim::BayerScene;
using zv::sim::Filter;
using zv::test::SimUsb3;

constexpr uint32_t kWidth = 64, kHeight = 32;
constexpr uint8_t kRed = 0xF7, kBlue = 0xF6, kGreenByRed = 0xF5, kGreenByBlue = 0xF8;

class SimUsb3Scene : public SimUsb3 {
 protected:
  // The next streamed frame's image, without its end marker.
  std::vector<uint8_t> frame() {
    std::vector<uint8_t> f = read(8192);
    EXPECT_GE(f.size(), 4u);
    if (f.size() >= 4) f.resize(f.size() - 4);
    return f;
  }
  static uint16_t sample16(const std::vector<uint8_t>& f, uint32_t x, uint32_t y) {
    const size_t i = (size_t{y} * kWidth + x) * 2;
    return static_cast<uint16_t>(f.at(i) << 8 | f.at(i + 1));
  }
};

TEST_F(SimUsb3Scene, WhiteBalanceBytesScaleTheirPhotositesAndSaturate) {
  // A warm scene on an RGGB mosaic; unity is 100.
  const BayerScene warm{.red = 0.6, .green = 0.4, .blue = 0.2, .unity_gain = 100};
  struct Case {
    const char* name;
    std::vector<std::pair<uint8_t, uint8_t>> bytes;  // request, byte, in order
    uint16_t red, green_by_red, green_by_blue, blue;
  };
  const Case cases[] = {
      {"never sent: unity", {}, 39321, 26214, 26214, 13107},
      {"red halved, blue doubled", {{kRed, 50}, {kBlue, 200}}, 19661, 26214, 26214, 26214},
      {"each green by its own byte", {{kGreenByRed, 150}, {kGreenByBlue, 50}}, 39321, 39321, 13107, 13107},
      {"red saturates", {{kRed, 255}}, 65535, 26214, 26214, 13107},
      {"zero darkens", {{kBlue, 0}}, 39321, 26214, 26214, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    attach({.width = kWidth, .height = kHeight});
    model_->set_scene(warm);
    for (const auto& [request, byte] : c.bytes) ASSERT_EQ(out(request, 0, 0, {byte}), zv::usb::Status::Ok);
    ASSERT_EQ(out(0xD0, 0, 0, {1}), zv::usb::Status::Ok);
    const std::vector<uint8_t> f = frame();
    ASSERT_EQ(f.size(), size_t{kWidth} * kHeight * 2);
    for (uint32_t y : {0u, 2u, 31u - 1}) {  // the mosaic repeats down the frame
      EXPECT_EQ(sample16(f, 0, y), c.red);
      EXPECT_EQ(sample16(f, 1, y), c.green_by_red);
      EXPECT_EQ(sample16(f, 62, y + 1), c.green_by_blue);
      EXPECT_EQ(sample16(f, 63, y + 1), c.blue);
    }
    zv::usb::UsbBus::instance().detach_all();
  }
}

TEST_F(SimUsb3Scene, TheMosaicLayoutDecidesWhichPhotositeIsWhich) {
  attach({.width = kWidth, .height = kHeight});
  // GBRG: green beside blue on the top row, red and its green below.
  model_->set_scene(BayerScene{.filters = {Filter::Green, Filter::Blue, Filter::Red, Filter::Green},
                               .red = 0.6, .green = 0.4, .blue = 0.2, .unity_gain = 100});
  out(kGreenByBlue, 0, 0, {50});
  fpga(2, 0);  // 8-bit samples
  out(0xD0, 0, 0, {1});
  const std::vector<uint8_t> f = frame();
  ASSERT_EQ(f.size(), size_t{kWidth} * kHeight);
  EXPECT_EQ(f[0], 51) << "the green beside blue, halved";
  EXPECT_EQ(f[1], 51) << "blue";
  EXPECT_EQ(f[kWidth], 153) << "red";
  EXPECT_EQ(f[kWidth + 1], 102) << "the green beside red";
}

TEST_F(SimUsb3Scene, StripesHaveSharpOrRampedEdges) {
  attach({.width = kWidth, .height = kHeight});
  BayerScene grey{.red = 1.0, .green = 1.0, .blue = 1.0, .stripe_px = 8, .shadow = 0.2};
  fpga(2, 0);
  model_->set_scene(grey);
  out(0xD0, 0, 0, {1});
  std::vector<uint8_t> f = frame();
  ASSERT_EQ(f.size(), size_t{kWidth} * kHeight);
  // Lit columns 0..7, shadow 8..15, and so on; every row alike.
  for (uint32_t x = 0; x < kWidth; ++x) {
    EXPECT_EQ(f[x], (x / 8) % 2 == 0 ? 255 : 51) << x;
    EXPECT_EQ(f[5 * kWidth + x], f[x]) << x;
  }

  grey.blur_px = 4;  // from the next frame on
  grey.shadow = 0;
  model_->set_scene(grey);
  do {
    f = frame();
  } while (!f.empty() && f[7] == 255);
  ASSERT_EQ(f.size(), size_t{kWidth} * kHeight);
  // Around the edge at 8 the light falls in even steps over 4 photosites, from lit to dark.
  const std::vector<uint8_t> ramp(f.begin() + 4, f.begin() + 12);
  EXPECT_EQ(ramp, (std::vector<uint8_t>{255, 255, 223, 159, 96, 32, 0, 0}));
}

TEST_F(SimUsb3Scene, TheFrameCounterIsWrittenOverTheScene) {
  attach({.width = kWidth, .height = kHeight, .frame_counter = true});
  model_->set_scene(BayerScene{});
  out(0xD0, 0, 0, {1});
  const std::vector<uint8_t> first = frame(), second = frame();
  ASSERT_EQ(second.size(), size_t{kWidth} * kHeight * 2);
  EXPECT_EQ(std::vector<uint8_t>(second.begin(), second.begin() + 4), (std::vector<uint8_t>{0, 0, 0, 1}));
  EXPECT_EQ(sample16(second, 2, 0), 32768) << "the scene after the counter";
  model_->set_scene(std::nullopt);
  const std::vector<uint8_t> third = frame();
  EXPECT_EQ(sample16(third, 2, 0), zv::sim::pattern16(2, 0, 2)) << "no scene: the test pattern again";
}

}  // namespace
