// The FPGA-sequenced types end to end at both link speeds: found by a scan under their identity,
// a short single exposure of the whole sensor out of the camera's DDR memory and live frames of a
// small window, each byte for byte the simulator's pattern after the documented cut.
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

class SequencedFrames : public zv::test::SequencedApiRig,
                        public ::testing::WithParamInterface<std::tuple<SequencedModel, bool>> {};

TEST_P(SequencedFrames, FoundByItsIdentityThenAFullSingleFrameAndALiveWindow) {
  const auto& [m, super_speed] = GetParam();
  const zv::sim::SensorCameraIdentity* id = zv::sim::sensor_camera_identity(m.model);
  ASSERT_NE(id, nullptr);
  EXPECT_EQ(id->product_id, m.product_id);
  EXPECT_EQ(id->series, m.series);
  EXPECT_EQ(id->colour, m.colour);
  ASSERT_NO_FATAL_FAILURE(Open(m.model, super_speed));  // the id begins with the model and '-'
  EXPECT_EQ(GetZORVEXType(handle_), m.camera_type);
  EXPECT_EQ(ClassName(library_camera()), m.class_name);

  ASSERT_EQ(SetZORVEXBitsMode(handle_, 16), ZORVEX_SUCCESS);
  ASSERT_EQ(SetZORVEXParam(handle_, CONTROL_EXPOSETIME, 1000), ZORVEX_SUCCESS);
  ASSERT_EQ(Single(), ZORVEX_SUCCESS);
  EXPECT_EQ(w_, m.single_width);
  EXPECT_EQ(h_, m.single_height);
  EXPECT_EQ(bpp_, 16u);
  EXPECT_EQ(channels_, 1u);
  EXPECT_TRUE(IsRegionOfTheDdrFrame(0, m.single_top, m.single_width, m.single_height));

  constexpr uint32_t kX = 64, kY = 32, kW = 320, kH = 96;
  // The mode is the start-up's: live frames need the camera initialised for the stream.
  ASSERT_EQ(SetZORVEXStreamMode(handle_, 1), ZORVEX_SUCCESS);
  ASSERT_EQ(InitZORVEX(handle_), ZORVEX_SUCCESS);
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

INSTANTIATE_TEST_SUITE_P(Types, SequencedFrames,
                         ::testing::Combine(::testing::ValuesIn(zv::test::sequenced_models()), ::testing::Bool()),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).model) +
                                  (std::get<1>(info.param) ? "_SuperSpeed" : "_HighSpeed");
                         });

}  // namespace
