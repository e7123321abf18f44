// The FPGA-sequenced types end to end, at both link speeds: a short single exposure of the whole
// sensor out of the camera's DDR memory, the type found by a scan under its identity and live
// frames of a small window; each image byte for byte the simulator's pattern after the documented
// cut. After a window change the flush frames HEMLOCK and BAOBAB take never reach the caller.
#include <cxxabi.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <typeinfo>
#include <tuple>
#include <vector>

#include "e2e/sequenced_api_rig.h"
#include "sim/sensor_identities.h"
#include "support/log_capture.h"

namespace {

using zv::test::SequencedModel;

// The class the factory made, by its name.
std::string ClassName(const ZORBASE& camera) {
  const std::unique_ptr<char, decltype(&std::free)> name(
      abi::__cxa_demangle(typeid(camera).name(), nullptr, nullptr, nullptr), &std::free);
  return name ? name.get() : "";
}

// The name of a (type, link speed) case.
template <typename Info>
std::string TypeAndSpeed(const Info& info) {
  return std::string(std::get<0>(info.param).model) + (std::get<1>(info.param) ? "_SuperSpeed" : "_HighSpeed");
}

class SequencedFullFrames : public zv::test::SequencedApiRig,
                            public ::testing::WithParamInterface<std::tuple<SequencedModel, bool>> {};

// Single mode reads the whole sensor out of the DDR whatever the window, at either link speed.
TEST_P(SequencedFullFrames, AShortSingleExposureOfTheWholeSensorOutOfTheDdr) {
  const auto& [m, super_speed] = GetParam();
  ASSERT_NO_FATAL_FAILURE(Open(m.model, super_speed));
  ASSERT_EQ(SetZORVEXBitsMode(handle_, 16), ZORVEX_SUCCESS);
  ASSERT_EQ(SetZORVEXParam(handle_, CONTROL_EXPOSETIME, 1000), ZORVEX_SUCCESS);
  ASSERT_EQ(Single(), ZORVEX_SUCCESS);
  EXPECT_EQ(w_, m.single_width);
  EXPECT_EQ(h_, m.single_height);
  EXPECT_EQ(bpp_, 16u);
  EXPECT_EQ(channels_, 1u);
  EXPECT_TRUE(IsRegionOfTheDdrFrame(0, m.single_top, m.single_width, m.single_height));
}

INSTANTIATE_TEST_SUITE_P(Types, SequencedFullFrames,
                         ::testing::Combine(::testing::ValuesIn(zv::test::sequenced_models()), ::testing::Bool()),
                         [](const auto& info) { return TypeAndSpeed(info); });

class SequencedFlushedFrames : public zv::test::SequencedApiRig,
                               public ::testing::WithParamInterface<std::tuple<const char*, uint64_t>> {};

// Each flush fills the DDR memory with a frame of its own, which the reset empties unread: the
// simulated camera numbers a frame when the host starts reading it, so the frame delivered is the
// only one read since, and it is the exposure's.
TEST_P(SequencedFlushedFrames, TheFrameAfterAWindowChangeIsTheLastCapturesNotAFlushs) {
  const auto& [model, flushes] = GetParam();
  const SequencedModel& m = zv::test::sequenced_model(model);
  ASSERT_NO_FATAL_FAILURE(Open(m.model));
  ASSERT_EQ(SetZORVEXParam(handle_, CONTROL_EXPOSETIME, 1000), ZORVEX_SUCCESS);
  ASSERT_EQ(Single(), ZORVEX_SUCCESS);
  ASSERT_EQ(SetZORVEXResolution(handle_, 0, 0, m.single_width, m.single_height), ZORVEX_SUCCESS);
  const uint64_t before = ddr().next_frame_number();
  zv::test::LogCapture log;
  ASSERT_EQ(Single(), ZORVEX_SUCCESS);
  // A flush's wait ends on the first level above 0: one such line a flush.
  const std::vector<std::string> lines = log.lines();
  const std::string filled = "After ROI 1st BeginSingleExposure ";
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [&](const std::string& l) {
                            const size_t at = l.find(filled);
                            return at != std::string::npos && l.compare(at + filled.size(), 2, "0") != 0;
                          }),
            static_cast<std::ptrdiff_t>(flushes))
      << "each flush found its frame in the DDR";
  EXPECT_EQ(ddr().next_frame_number(), before + 1) << "no flush frame was read";
  ASSERT_EQ(w_, m.single_width);
  ASSERT_EQ(h_, m.single_height);
  EXPECT_TRUE(IsRegionOfTheDdrFrame(0, m.single_top, m.single_width, m.single_height));
}

INSTANTIATE_TEST_SUITE_P(Flushing, SequencedFlushedFrames,
                         ::testing::Values(std::tuple<const char*, uint64_t>{"HEMLOCKC", 2},
                                           std::tuple<const char*, uint64_t>{"BAOBABC", 1}),
                         [](const auto& info) { return std::string(std::get<0>(info.param)); });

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
  // The sensor's crop starts at the window's line, so the streamed frame starts there too: its
  // first line shows sensor line kY, its columns the whole sensor's.
  EXPECT_TRUE(IsRegionOfALiveFrame(kX + m.stream_left, m.stream_top, kW, kH, 1, {.x0 = 0, .y0 = kY}));
  EXPECT_EQ(StopZORVEXLive(handle_), ZORVEX_SUCCESS);
}

INSTANTIATE_TEST_SUITE_P(Types, SequencedLiveWindows,
                         ::testing::Combine(::testing::ValuesIn(zv::test::sequenced_models()), ::testing::Bool()),
                         [](const auto& info) { return TypeAndSpeed(info); });

}  // namespace
