// The FPGA-sequenced types end to end: a short single exposure of the whole sensor out of the
// camera's DDR memory, and, at both link speeds, the type found by a scan under its identity and
// live frames of a small window; each image byte for byte the simulator's pattern after the
// documented cut.
#include <cxxabi.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <typeinfo>
#include <tuple>

#include "e2e/sequenced_api_rig.h"
#include "sim/sensor_identities.h"

namespace {

using zv::test::SequencedModel;

// The class the factory made, by its name.
std::string ClassName(const ZORBASE& camera) {
  const std::unique_ptr<char, decltype(&std::free)> name(
      abi::__cxa_demangle(typeid(camera).name(), nullptr, nullptr, nullptr), &std::free);
  return name ? name.get() : "";
}

class SequencedFullFrames : public zv::test::SequencedApiRig, public ::testing::WithParamInterface<SequencedModel> {};

// Single mode reads the whole sensor out of the DDR whatever the window; its line length is the
// reference at either link speed, so the full frame is taken at one.
TEST_P(SequencedFullFrames, AShortSingleExposureOfTheWholeSensorOutOfTheDdr) {
  const SequencedModel& m = GetParam();
  ASSERT_NO_FATAL_FAILURE(Open(m.model));
  ASSERT_EQ(SetZORVEXBitsMode(handle_, 16), ZORVEX_SUCCESS);
  ASSERT_EQ(SetZORVEXParam(handle_, CONTROL_EXPOSETIME, 1000), ZORVEX_SUCCESS);
  ASSERT_EQ(Single(), ZORVEX_SUCCESS);
  EXPECT_EQ(w_, m.single_width);
  EXPECT_EQ(h_, m.single_height);
  EXPECT_EQ(bpp_, 16u);
  EXPECT_EQ(channels_, 1u);
  EXPECT_TRUE(IsRegionOfTheDdrFrame(0, m.single_top, m.single_width, m.single_height));
}

INSTANTIATE_TEST_SUITE_P(Types, SequencedFullFrames, ::testing::ValuesIn(zv::test::sequenced_models()),
                         [](const auto& info) { return std::string(info.param.model); });

class SequencedLiveWindows : public zv::test::SequencedApiRig,
                             public ::testing::WithParamInterface<std::tuple<SequencedModel, bool>> {};

TEST_P(SequencedLiveWindows, FoundByItsIdentityThenLiveFramesOfASmallWindow) {
  const auto& [m, super_speed] = GetParam();
  const zv::sim::SensorCameraIdentity* id = zv::sim::sensor_camera_identity(m.model);
  ASSERT_NE(id, nullptr);
  EXPECT_EQ(id->product_id, m.product_id);
  EXPECT_EQ(id->series, m.series);
  EXPECT_EQ(id->colour, m.colour);
  // The id begins with the model and '-'; live mode is chosen before the start-up.
  ASSERT_NO_FATAL_FAILURE(Open(m.model, super_speed, /*init=*/false));
  EXPECT_EQ(GetZORVEXType(handle_), m.camera_type);
  EXPECT_EQ(ClassName(library_camera()), m.class_name);
  ASSERT_EQ(SetZORVEXStreamMode(handle_, 1), ZORVEX_SUCCESS);
  ASSERT_EQ(InitZORVEX(handle_), ZORVEX_SUCCESS);

  constexpr uint32_t kX = 64, kY = 32, kW = 320, kH = 96;
  ASSERT_EQ(SetZORVEXBitsMode(handle_, 16), ZORVEX_SUCCESS);
  ASSERT_EQ(SetZORVEXResolution(handle_, kX, kY, kW, kH), ZORVEX_SUCCESS);
  ASSERT_EQ(BeginZORVEXLive(handle_), ZORVEX_SUCCESS);
  ASSERT_EQ(NextLive(), ZORVEX_SUCCESS);
  EXPECT_EQ(w_, kW);
  EXPECT_EQ(h_, kH);
  EXPECT_EQ(bpp_, 16u);
  // The sensor's crop starts at the window's line, so the streamed frame starts there too.
  EXPECT_TRUE(IsRegionOfALiveFrame(kX + m.stream_left, m.stream_top, kW, kH));
  EXPECT_EQ(StopZORVEXLive(handle_), ZORVEX_SUCCESS);
}

INSTANTIATE_TEST_SUITE_P(Types, SequencedLiveWindows,
                         ::testing::Combine(::testing::ValuesIn(zv::test::sequenced_models()), ::testing::Bool()),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).model) +
                                  (std::get<1>(info.param) ? "_SuperSpeed" : "_HighSpeed");
                         });

}  // namespace
