// The frame pipeline's options for the USB2 family, on a raw frame handed in through the read option: packed
// 12-bit samples made left-aligned, 8-to-16 widening of every delivered channel (also after binning),
// row-noise removal only when the camera asks, the hook before the read and a drop count left alone;
// 8-bit output of a 14-bit transfer processed at 16 bits with only the 8-bit image written.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "camera/frame_pipeline.h"
#include "image/byte_order.h"
#include "image/image_ops.h"
#include "support/test_camera.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The raw frame the read option hands the pipeline (static: the option is a plain function).
Bytes g_raw;
int g_hook_calls = 0;

int32_t read_raw(ZORBASE&, uint64_t, const zv::FrameSettings&, std::span<uint8_t> raw) {
  if (g_raw.size() > raw.size()) return -1;
  std::memcpy(raw.data(), g_raw.data(), g_raw.size());
  return static_cast<int32_t>(g_raw.size());
}
void count_hook(ZORBASE&, uint64_t) { ++g_hook_calls; }

constexpr zv::FramePipelineOptions kUsb2Single{.drop_after_change = false,
                                               .reduce_to_8 = false,
                                               .gps = false,
                                               .gps_decode = false,
                                               .focus = false,
                                               .auto_white_balance = false,
                                               .byte_order = zv::StreamByteOrder::Packed,
                                               .row_noise = true,
                                               .read = read_raw};

// The delivered shapes of a 16 x 8 mosaic: plain, binned, demosaiced (which does not bin).
struct DeliveryCase {
  const char* name;
  bool debayer;
  uint32_t bin;
  uint32_t width, height, channels;
};
const std::vector<DeliveryCase> kDeliveryCases = {{"mono", false, 1, 16, 8, 1},
                                                  {"binned 2x2", false, 2, 8, 4, 1},
                                                  {"demosaiced, whole", true, 1, 16, 8, 3},
                                                  {"demosaiced with bins: full size", true, 2, 16, 8, 3}};

struct Camera {
  Camera(uint32_t width, uint32_t height, uint32_t bits, uint32_t bayer = 0)
      : cam({.width = width, .height = height, .bayer = bayer, .controls = {}}) {
    EXPECT_EQ(cam.AllocImageBuffers(0), 0);
    cam.chipoutputsizex = cam.roixsize = width;
    cam.chipoutputsizey = cam.roiysize = height;
    cam.cambits = bits == 12 ? 16 : bits;
    cam.chipoutputbits = bits;
    out.resize(cam.imagebufferbytes);
  }
  // The mosaic delivered in the case's shape.
  void shape(const DeliveryCase& k) {
    cam.debayeronoff = k.debayer ? 1 : 0;
    cam.camxbin = cam.camybin = k.bin;
  }
  testing::AssertionResult delivered(const DeliveryCase& k, uint32_t depth) const {
    if (w == k.width && h == k.height && bpp == depth && channels == k.channels) return testing::AssertionSuccess();
    return testing::AssertionFailure() << w << " x " << h << " x " << channels << " at " << bpp;
  }
  int32_t run(const zv::FramePipelineOptions& options) {
    return zv::run_frame_pipeline(cam, 0, drop, options, {&w, &h, &bpp, &channels, out.data()});
  }
  zv::test::TestCamera cam;
  zv::FrameDropCounter drop;
  Bytes out;
  uint32_t w = 0, h = 0, bpp = 0, channels = 0;
};

Bytes ramp(size_t n) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i * 7 + 3);
  return b;
}

TEST(FramePipelineOptions, PackedTwelveBitSamplesBecomeLeftAlignedLittleEndian) {
  Camera c(8, 4, 12);
  g_raw.clear();
  std::vector<uint16_t> values;
  for (uint16_t i = 0; i < 32; ++i) {
    const uint16_t v = static_cast<uint16_t>((i * 131 + 7) & 0x0FFF);
    values.push_back(v);
    g_raw.push_back(static_cast<uint8_t>(v >> 4));
    g_raw.push_back(static_cast<uint8_t>(v & 0x0F));
  }
  ASSERT_EQ(c.run(kUsb2Single), 0);
  EXPECT_EQ(c.bpp, 16u);
  for (size_t i = 0; i < values.size(); ++i) ASSERT_EQ(c.out[2 * i] | c.out[2 * i + 1] << 8, values[i] << 4) << i;
}

TEST(FramePipelineOptions, WideningCoversEveryDeliveredSample) {
  for (const DeliveryCase& k : kDeliveryCases) {
    SCOPED_TRACE(k.name);
    Camera c(16, 8, 8, 4);
    c.shape(k);
    g_raw = ramp(16 * 8);
    zv::FramePipelineOptions options = kUsb2Single;
    options.widen_to_16 = true;
    ASSERT_EQ(c.run(options), 0);
    EXPECT_TRUE(c.delivered(k, 16));
    // The 8-bit image the same steps give without widening.
    Camera plain(16, 8, 8, 4);
    plain.shape(k);
    ASSERT_EQ(plain.run(kUsb2Single), 0);
    const size_t samples = size_t{k.width} * k.height * k.channels;
    for (size_t i = 0; i < samples; ++i) {
      ASSERT_EQ(c.out[2 * i], 0) << i;
      ASSERT_EQ(c.out[2 * i + 1], plain.out[i]) << i;
    }
  }
}

TEST(FramePipelineOptions, RowNoiseOnlyWhenAskedAndTheHookBeforeTheRead) {
  // 1312-sample rows: dark columns of 20 take the row down by 10 (10 - 460 / 23).
  Camera c(1312, 2, 8);
  g_raw.assign(1312 * 2, 100);
  for (size_t r = 0; r < 2; ++r) {
    for (size_t x = 0; x < 15; ++x) g_raw[r * 1312 + x] = 20;
    for (size_t x = 1304; x < 1312; ++x) g_raw[r * 1312 + x] = 20;
  }
  zv::FramePipelineOptions options = kUsb2Single;
  options.before_read = count_hook;
  options.count_drops = false;
  c.cam.badframenum = 5;
  c.cam.isgainupdate = 1;
  g_hook_calls = 0;
  ASSERT_EQ(c.run(options), 0);
  EXPECT_EQ(c.out[100], 100) << "row noise off";
  EXPECT_EQ(g_hook_calls, 1);
  EXPECT_EQ(c.cam.badframenum.load(), 5) << "no drop count";
  c.cam.dechiprownoise = 1;
  ASSERT_EQ(c.run(options), 0);
  EXPECT_EQ(c.out[100], 90);
  EXPECT_EQ(c.out[1312 + 100], 90);
  options.row_noise = false;
  ASSERT_EQ(c.run(options), 0);
  EXPECT_EQ(c.out[100], 100) << "a path without the step";
}

// An 8-bit image of a 14-bit transfer: the same steps run at 16 bits and only the high bytes of
// their result reach the caller's buffer; not one byte past the 8-bit image is written.
TEST(FramePipelineOptions, NarrowingWritesOnlyTheHighBytesOfTheSixteenBitResult) {
  constexpr uint8_t kGuard = 0xEE;
  zv::FramePipelineOptions single = kUsb2Single;
  single.byte_order = zv::StreamByteOrder::Swapped;
  for (const DeliveryCase& k : kDeliveryCases) {
    SCOPED_TRACE(k.name);
    g_raw = ramp(16 * 8 * 2);
    // The 16-bit image the same steps give.
    Camera deep(16, 8, 16, 4);
    deep.shape(k);
    ASSERT_EQ(deep.run(single), 0);

    Camera c(16, 8, 16, 4);
    c.cam.cambits = 8;
    c.cam.chipoutputbits = 14;
    c.shape(k);
    std::fill(c.out.begin(), c.out.end(), kGuard);
    zv::FramePipelineOptions options = single;
    options.narrow_to_8 = true;
    ASSERT_EQ(c.run(options), 0);
    EXPECT_TRUE(c.delivered(k, 8));
    const size_t samples = size_t{k.width} * k.height * k.channels;
    for (size_t i = 0; i < samples; ++i) ASSERT_EQ(c.out[i], deep.out[2 * i + 1]) << i;
    EXPECT_TRUE(std::all_of(c.out.begin() + static_cast<std::ptrdiff_t>(samples), c.out.end(),
                            [](uint8_t b) { return b == kGuard; }));
  }
}

}  // namespace
