// The sample program of `make demo`, run as a user runs it: against the simulated camera it
// plugs itself, it writes the single frame as a PNG whose pixels are the sensor's pattern.
#include <gtest/gtest.h>

#include <png.h>

#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "sim/pattern.h"

namespace {

// A 16-bit grey PNG as native samples, decoded with libpng itself (as the program wrote it).
struct Grey16 {
  uint32_t width = 0, height = 0;
  std::vector<uint16_t> samples;
  uint16_t at(uint32_t x, uint32_t y) const { return samples[size_t{y} * width + x]; }
};

bool read_grey16(const std::filesystem::path& path, Grey16& image) {
  std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
  if (!file) return false;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  volatile bool ok = false;  // set after setjmp: a longjmp back must not find a stale register copy
  if (info != nullptr && setjmp(png_jmpbuf(png)) == 0) {
    png_init_io(png, file.get());
    png_read_png(png, info, PNG_TRANSFORM_SWAP_ENDIAN, nullptr);
    if (png_get_bit_depth(png, info) == 16 && png_get_color_type(png, info) == PNG_COLOR_TYPE_GRAY) {
      image.width = png_get_image_width(png, info);
      image.height = png_get_image_height(png, info);
      image.samples.resize(size_t{image.width} * image.height);
      png_bytepp rows = png_get_rows(png, info);
      for (uint32_t y = 0; y < image.height; ++y)
        std::memcpy(&image.samples[size_t{y} * image.width], rows[y], size_t{image.width} * 2);
      ok = true;
    }
  }
  png_destroy_read_struct(&png, &info, nullptr);
  return ok;
}

TEST(SampleCapture, WritesTheSingleFrameAsAPngOfTheSensorsPattern) {
  // A directory of this process's own: two test runs on one machine do not write each other's frame.
  const std::filesystem::path dir =
      std::filesystem::path(::testing::TempDir()) / ("kitecommon_sample_capture_" + std::to_string(getpid()));
  std::filesystem::remove_all(dir);
  ASSERT_TRUE(std::filesystem::create_directories(dir));
  const std::filesystem::path png = dir / "frame.png";
  const std::string command =
      std::string(ZORVEX_SAMPLE_CAPTURE) + " " + png.string() + " > " + (dir / "output.txt").string() + " 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;

  Grey16 image;
  ASSERT_TRUE(read_grey16(png, image)) << "not a 16-bit grey PNG";
  ASSERT_EQ(image.width, 640u);
  ASSERT_EQ(image.height, 480u);
  // The frame's number, from its first pixel (the pattern's multiplier is odd, so it is unique).
  uint64_t n = 0;
  while (n < 0x10000 && zv::sim::pattern16(0, 0, n) != image.at(0, 0)) ++n;
  ASSERT_LT(n, 0x10000u);
  int wrong = 0;
  for (uint32_t y = 0; y < image.height; ++y)
    for (uint32_t x = 0; x < image.width; ++x) wrong += image.at(x, y) != zv::sim::pattern16(x, y, n);
  EXPECT_EQ(wrong, 0) << "pixels that are not the pattern of frame " << n;
  std::filesystem::remove_all(dir);
}

}  // namespace
