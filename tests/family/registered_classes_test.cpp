// Every class in the class registry, end to end: found by a scan of its simulated camera,
// opened and initialised through the exported API, and delivering a frame of the size it
// reports. The classes come from the registry as it stands when the tests are listed, so a
// family's models join by registering; a class without a simulated model is skipped.
#include <gtest/gtest.h>

#include <chrono>

#include <string>
#include <vector>

#include "camera/camera_registry.h"
#include "camera/zorbase.h"
#include "family/simulated_models.h"
#include "sdk/camera_factory.h"
#include "sdk/device_table.h"
#include "sdk/library_lifecycle.h"
#include "support/clock_fixture.h"
#include "support/scan_rig.h"
#include "support/test_discovery.h"
#include "support/wait_until.h"
#include "zorvex.h"

namespace {

using zv::test::ScanRig;
using zv::test::SimulatedModel;

// Until the frame exports exist this takes the frame the way they will: BeginSingleExposure,
// then GetSingleFrame until it delivers.
void ExpectFoundOpenedAndFramed(const std::string& class_name, const SimulatedModel& model) {
  for (uint32_t i = 0; i < kDeviceRecords; ++i) ResetCyDev(i);
  ScanRig rig;
  model.plug(rig);
  ASSERT_EQ(ScanZORVEXInside(), 1u) << class_name << " not found by the scan";
  ASSERT_NE(cydev[0].camera, nullptr);
  const zv::CamTypeInfo* type = zv::FindCamType(static_cast<int32_t>(cydev[0].camera->camtype));
  ASSERT_NE(type, nullptr);
  EXPECT_STREQ(type->className, class_name.c_str());

  char id[64] = {};
  ASSERT_EQ(GetZORVEXId(0, id), 0u);
  const uint64_t handle = OpenZORVEX(id);
  ASSERT_NE(handle, 0u) << id;
  // Single frames: a model that starts in stream mode is set up for them before it initialises.
  ASSERT_EQ(SetZORVEXStreamMode(handle, 0), 0u);
  ASSERT_EQ(InitZORVEX(handle), 0u);
  double chipw = 0, chiph = 0, pixelw = 0, pixelh = 0;
  uint32_t imagew = 0, imageh = 0, bpp = 0;
  ASSERT_EQ(GetZORVEXChipInfo(handle, &chipw, &chiph, &imagew, &imageh, &pixelw, &pixelh, &bpp), 0u);
  std::vector<uint8_t> frame(GetZORVEXMemLength(handle));

  ZORBASE& camera = *cydev[0].camera;
  const int32_t begun = camera.BeginSingleExposure(handle);
  ASSERT_TRUE(begun == 0 || begun == static_cast<int32_t>(ZORVEX_READ_DIRECTLY)) << begun;
  uint32_t w = 0, h = 0, depth = 0, channels = 0;
  // A full frame of the largest sensors under the sanitizers takes a while; an exposure that
  // gave no frame for seconds is started again, as an application would.
  auto begun_at = std::chrono::steady_clock::now();
  EXPECT_TRUE(zv::test::wait_until(
      [&] {
        if (camera.GetSingleFrame(handle, &w, &h, &depth, &channels, frame.data()) == 0 && w != 0) return true;
        if (std::chrono::steady_clock::now() - begun_at > std::chrono::seconds(5)) {
          camera.BeginSingleExposure(handle);
          begun_at = std::chrono::steady_clock::now();
        }
        return false;
      },
      std::chrono::seconds(30)));
  EXPECT_EQ(w, imagew / camera.camxbin);
  EXPECT_EQ(h, imageh / camera.camybin);
  EXPECT_LE(uint64_t{w} * h * depth / 8 * channels, frame.size());
  CloseZORVEX(handle);
}

class RegisteredClass : public zv::test::ClockTest, public ::testing::WithParamInterface<std::string> {};

TEST_P(RegisteredClass, IsFoundOpensInitialisesAndDeliversAFrameOfItsSize) {
  const SimulatedModel* model = zv::test::simulated_model(GetParam());
  if (model == nullptr) GTEST_SKIP() << GetParam() << " has no simulated model yet";
  set_scale(50);
  ExpectFoundOpenedAndFramed(GetParam(), *model);
}

INSTANTIATE_TEST_SUITE_P(Registry, RegisteredClass, ::testing::ValuesIn(zv::RegisteredCameraClasses()),
                         [](const auto& info) { return info.param; });
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(RegisteredClass);

// The same path for a stand-in registered under a class of the type table whose cameras need no
// series request (product id 0x1651, PLUM): it shows the check works before a family does.
TEST(RegisteredClassStandIn, IsFoundOpensInitialisesAndDeliversAFrameOfItsSize) {
  zv::test::ScopedTimeScale fast(50);
  ASSERT_TRUE(zv::RegisterCameraClass("PLUM", &zv::ConstructCamera<zv::test::ProbedCamera>));
  const SimulatedModel stand_in{"PLUM", [](ScanRig& rig) { return rig.vendor_kit(0x1651); }};
  ExpectFoundOpenedAndFramed("PLUM", stand_in);
  zv::UnregisterCameraClass("PLUM");
}

}  // namespace
