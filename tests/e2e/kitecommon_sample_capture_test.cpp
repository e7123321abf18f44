// The sample program of `make demo`, run as a user runs it: against the simulated camera it
// plugs itself, it writes the single frame as a PNG whose pixels are the sensor's pattern.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <opencv2/imgcodecs.hpp>
#include <string>

#include "sim/pattern.h"

// OpenCV's image codecs start GDAL, whose own two mutexes are taken in both orders while it
// registers its drivers; ThreadSanitizer's report of that is about GDAL, not about this library.
extern "C" const char* __tsan_default_suppressions() { return "deadlock:libgdal.so\n"; }

namespace {

TEST(SampleCapture, WritesTheSingleFrameAsAPngOfTheSensorsPattern) {
  const std::filesystem::path dir = std::filesystem::path(::testing::TempDir()) / "kitecommon_sample_capture";
  std::filesystem::remove_all(dir);
  ASSERT_TRUE(std::filesystem::create_directories(dir));
  const std::filesystem::path png = dir / "frame.png";
  const std::string command =
      std::string(ZORVEX_SAMPLE_CAPTURE) + " " + png.string() + " > " + (dir / "output.txt").string() + " 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;

  const cv::Mat image = cv::imread(png.string(), cv::IMREAD_UNCHANGED);
  ASSERT_FALSE(image.empty());
  ASSERT_EQ(image.type(), CV_16UC1);
  ASSERT_EQ(image.cols, 640);
  ASSERT_EQ(image.rows, 480);
  // The frame's number, from its first pixel (the pattern's multiplier is odd, so it is unique).
  uint64_t n = 0;
  while (n < 0x10000 && zv::sim::pattern16(0, 0, n) != image.at<uint16_t>(0, 0)) ++n;
  ASSERT_LT(n, 0x10000u);
  int wrong = 0;
  for (int y = 0; y < image.rows; ++y)
    for (int x = 0; x < image.cols; ++x)
      wrong += image.at<uint16_t>(y, x) != zv::sim::pattern16(static_cast<uint32_t>(x), static_cast<uint32_t>(y), n);
  EXPECT_EQ(wrong, 0) << "pixels that are not the pattern of frame " << n;
  std::filesystem::remove_all(dir);
}

}  // namespace
