// 8-bit single frames of the cameras that always transfer 14 bits (MIMOSA, WALNUT): reported at
// 8 bits, exactly width x height x channels bytes written and the rest of the caller's buffer
// untouched, each byte the high byte of the 16-bit sample the region, demosaic or binning gives.
// And a binned window beyond the sensor refused on ACACIA, HEMLOCK and BAOBAB with nothing changed.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

#include "e2e/sequenced_api_rig.h"

namespace {

constexpr uint8_t kNarrowGuard = 0xA5;
constexpr uint8_t kBayerPattern = 4;  // every sequenced model's mosaic

struct NarrowCase {
  const char* name;
  bool demosaic;
  uint32_t bin;
};
constexpr NarrowCase kNarrowCases[] = {{"Plain", false, 1}, {"Demosaiced", true, 1}, {"Binned", false, 2}};

class SequencedEightBit : public zv::test::SequencedApiRig,
                          public ::testing::WithParamInterface<std::tuple<const char*, NarrowCase>> {
 protected:
  // The high byte of each 16-bit little-endian sample.
  static std::vector<uint8_t> HighBytes(const std::vector<uint8_t>& samples) {
    std::vector<uint8_t> out(samples.size() / 2);
    for (size_t i = 0; i < out.size(); ++i) out[i] = samples[2 * i + 1];
    return out;
  }
};

TEST_P(SequencedEightBit, TheHighBytesOfTheSixteenBitImageFillExactlyTheImage) {
  const auto& [model, p] = GetParam();
  ASSERT_NO_FATAL_FAILURE(Open(model));
  constexpr uint32_t kX = 40, kY = 20, kW = 96, kH = 64;  // output pixels
  ASSERT_EQ(SetZORVEXBitsMode(handle_, 8), ZORVEX_SUCCESS);
  ASSERT_EQ(SetZORVEXDebayerOnOff(handle_, p.demosaic ? 1 : 0), ZORVEX_SUCCESS);
  ASSERT_EQ(SetZORVEXBinMode(handle_, p.bin, p.bin), ZORVEX_SUCCESS);
  ASSERT_EQ(SetZORVEXResolution(handle_, kX, kY, kW, kH), ZORVEX_SUCCESS);
  std::fill(frame_.begin(), frame_.end(), kNarrowGuard);
  ASSERT_EQ(Single(), ZORVEX_SUCCESS);

  const uint32_t channels = p.demosaic ? 3 : 1;
  EXPECT_EQ(bpp_, 8u);
  EXPECT_EQ(channels_, channels);
  ASSERT_EQ(w_, kW);
  ASSERT_EQ(h_, kH);
  const size_t image = size_t{kW} * kH * channels;
  // The region of the unbinned sensor the window covers, at 16 bits.
  const std::vector<uint8_t> region = DdrRegion(kX * p.bin, kY * p.bin, kW * p.bin, kH * p.bin);
  const zv::sim::FrameFormat f = camera().usb3().format();
  const std::vector<uint8_t> deep =
      p.demosaic ? Demosaiced(region, kW, kH, f, kBayerPattern) : Binned(region, kW * p.bin, kH * p.bin, f, p.bin);
  ASSERT_EQ(deep.size(), 2 * image);
  EXPECT_TRUE(zv::test::SameBytes(HighBytes(deep), frame_.data()));
  EXPECT_TRUE(std::all_of(frame_.begin() + static_cast<std::ptrdiff_t>(image), frame_.end(),
                          [](uint8_t b) { return b == kNarrowGuard; }))
      << "a byte past the 8-bit image was written";
}

INSTANTIATE_TEST_SUITE_P(FourteenBitTransfers, SequencedEightBit,
                         ::testing::Combine(::testing::Values("MIMOSAC", "WALNUTC"), ::testing::ValuesIn(kNarrowCases)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param)) + "_" + std::get<1>(info.param).name;
                         });

class SequencedRefusal : public zv::test::SequencedApiRig, public ::testing::WithParamInterface<const char*> {};

TEST_P(SequencedRefusal, ABinnedWindowBeyondTheSensorIsRefusedWithNothingChanged) {
  ASSERT_NO_FATAL_FAILURE(Open(GetParam()));
  const zv::test::SequencedModel& m = zv::test::sequenced_model(GetParam());
  ASSERT_EQ(SetZORVEXBinMode(handle_, 2, 2), ZORVEX_SUCCESS);
  ASSERT_EQ(SetZORVEXResolution(handle_, 0, 0, 200, 100), ZORVEX_SUCCESS);
  const uint32_t length = GetZORVEXMemLength(handle_);
  const size_t requests = requests_sent();
  const uint32_t half_w = m.single_width / 2, half_h = m.single_height / 2;
  EXPECT_EQ(SetZORVEXResolution(handle_, 0, 0, half_w + 1, 100), ZORVEX_ERROR);
  EXPECT_EQ(SetZORVEXResolution(handle_, 2, 0, half_w, 100), ZORVEX_ERROR);
  EXPECT_EQ(SetZORVEXResolution(handle_, 0, 0, 200, half_h + 1), ZORVEX_ERROR);
  EXPECT_EQ(requests_sent(), requests) << "a refused window sends nothing";
  EXPECT_EQ(GetZORVEXMemLength(handle_), length);
  ASSERT_EQ(Single(), ZORVEX_SUCCESS);
  EXPECT_EQ(w_, 200u);
  EXPECT_EQ(h_, 100u);
}

INSTANTIATE_TEST_SUITE_P(CheckedBins, SequencedRefusal, ::testing::Values("ACACIAC", "HEMLOCKC", "BAOBABC"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
