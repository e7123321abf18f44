// Every camera class in the class registry, end to end: found by a scan of its simulated camera,
// opened and initialised through the exported API, and delivering a frame of the size it
// reports (or of the region or the frame size its row sets). The classes come from the registry as it stands when the tests are listed, so a
// family's models join by registering; a class without a simulated model fails unless it is
// listed below as waiting for one.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <iostream>

#include <set>
#include <string>
#include <vector>

#include "camera/camera_registry.h"
#include "camera/zorbase.h"
#include "family/simulated_models.h"
#include "sdk/camera_factory.h"
#include "sdk/device_table.h"
#include "sdk/library_lifecycle.h"
#include "sdk/teardown.h"
#include "support/clock_fixture.h"
#include "support/frame_buffer.h"
#include "support/scan_rig.h"
#include "support/test_cam_type.h"
#include "support/test_discovery.h"
#include "support/wait_until.h"
#include "zorvex.h"

namespace {

using zv::test::ScanRig;
using zv::test::SimulatedModel;

// A class that reads no frame: both getters, after their begins, refuse and leave the buffer and
// the size outputs as they were.
void ExpectFramesRefused(ZORBASE& camera, uint64_t handle, zv::test::FrameBuffer& frame) {
  std::fill(frame.begin(), frame.end(), 0x5A);
  camera.BeginSingleExposure(handle);
  for (bool live : {false, true}) {
    if (live) camera.BeginLiveExposure(handle);
    uint32_t w = 7, h = 7, depth = 7, channels = 7;
    const int32_t r = live ? camera.GetLiveFrame(handle, &w, &h, &depth, &channels, frame.data())
                           : camera.GetSingleFrame(handle, &w, &h, &depth, &channels, frame.data());
    EXPECT_EQ(r, static_cast<int32_t>(ZORVEX_ERROR)) << (live ? "live" : "single");
    EXPECT_EQ((std::vector<uint32_t>{w, h, depth, channels}), (std::vector<uint32_t>{7, 7, 7, 7}));
    EXPECT_TRUE(std::all_of(frame.begin(), frame.end(), [](uint8_t b) { return b == 0x5A; }));
  }
  camera.StopLiveExposure(handle);
}

// The camera's times run ten times fast: enough for the long start-ups, while a frame's transfer
// waits keep a second of real time for a loaded machine (the rows run four processes a core).
constexpr double kScale = 10;
// Real time after which an exposure that gave no frame is begun again.
constexpr std::chrono::seconds kRestartAfter{10};

// Until the frame exports exist this takes the frame the way they will: BeginSingleExposure,
// then GetSingleFrame until it delivers.
void ExpectFoundOpenedAndFramed(const std::string& class_name, const SimulatedModel& model) {
  // A record the last class's release had to leave to a thread still inside it is taken again
  // only once that thread has gone: the camera must land in record 0.
  ASSERT_TRUE(zv::test::wait_until([] {
    zv::ReapLeftovers();
    return std::none_of(std::begin(cydev), std::end(cydev), [](const CyDev& d) { return d.abandoned.load() != 0; });
  }));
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
  // The buffer a frame of the region needs at most (three channels of 16 bits), not the chip's.
  size_t frame_bytes = GetZORVEXMemLength(handle);
  if (model.region) {
    const zv::test::SimulatedRegion& r = *model.region;
    ASSERT_EQ(SetZORVEXResolution(handle, r.x, r.y, r.width, r.height), 0u);
    imagew = r.width;
    imageh = r.height;
    frame_bytes = size_t{r.width} * r.height * 6;
  }
  if (model.frame_size) frame_bytes = std::max(frame_bytes, size_t{model.frame_size->first} * model.frame_size->second * 6);
  zv::test::FrameBuffer frame(frame_bytes);

  ZORBASE& camera = *cydev[0].camera;
  if (model.frames_refused) {
    ExpectFramesRefused(camera, handle, frame);
    CloseZORVEX(handle);
    return;
  }
  const int32_t begun = camera.BeginSingleExposure(handle);
  ASSERT_TRUE(begun == 0 || begun == static_cast<int32_t>(ZORVEX_READ_DIRECTLY)) << begun;
  uint32_t w = 0, h = 0, depth = 0, channels = 0;
  // A full frame of the largest sensors under the sanitizers takes a while; an exposure that
  // gave no frame for seconds is started again, as an application would. Under heavy load a DDR
  // model's single bulk transfer can outlast its 10 s wait on the scaled clock (1 s of real time
  // here): the read ends damaged with part of the frame taken out of the camera's memory, so no
  // later read of that exposure reaches its fill level and only a new exposure helps.
  auto begun_at = std::chrono::steady_clock::now();
  EXPECT_TRUE(zv::test::wait_until(
      [&] {
        if (camera.GetSingleFrame(handle, &w, &h, &depth, &channels, frame.data()) == 0 && w != 0) return true;
        if (std::chrono::steady_clock::now() - begun_at > kRestartAfter) {
          EXPECT_FALSE(model.never_restarted) << class_name << " gave no frame within 10 s of its begin";
          // Named, so that the model that needed it shows in the log.
          std::cerr << class_name << ": no single frame 10 s after the begin, exposure started again\n";
          ::testing::Test::RecordProperty("restarted", class_name);
          camera.BeginSingleExposure(handle);
          begun_at = std::chrono::steady_clock::now();
        }
        return false;
      },
      std::chrono::seconds(40)));
  if (model.frame_size) {
    EXPECT_EQ(w, model.frame_size->first);
    EXPECT_EQ(h, model.frame_size->second);
  } else {
    EXPECT_EQ(w, model.region ? model.region->width : imagew / camera.camxbin);
    EXPECT_EQ(h, model.region ? model.region->height : imageh / camera.camybin);
  }
  EXPECT_LE(uint64_t{w} * h * depth / 8 * channels, frame.size());
  if (model.depth) {
    EXPECT_EQ(depth, *model.depth);
  }
  CloseZORVEX(handle);
}

// Registered classes whose simulated model is still to come: each is skipped until its row in
// family/simulated_models.cpp lands, and then taken off this list.
const std::set<std::string> kWaitingForASimulatedModel = {};

// Classes that do no USB input or output: no scan ever makes them (tests/e2e/ccd_skeleton_test.cpp
// makes each through the factory).
const std::set<std::string> kNeverFoundByAScan = {"HELIOAGATEG", "HELIODOLOMITE", "HALITEG", "JADEG",
                                                  "BERYLG",      "SPRUCEGX",      "SUMACGX"};

// The registered classes that the factory's table names; test doubles have types of their own.
std::vector<std::string> CameraClasses() {
  std::set<std::string> table;
  for (const zv::CamTypeInfo& row : zv::CamTypeTable()) table.insert(row.className);
  std::vector<std::string> classes;
  for (const std::string& name : zv::RegisteredCameraClasses())
    if (table.count(name) != 0) classes.push_back(name);
  return classes;
}

class RegisteredClass : public zv::test::ClockTest, public ::testing::WithParamInterface<std::string> {};

TEST_P(RegisteredClass, IsFoundOpensInitialisesAndDeliversAFrameOfItsSize) {
  if (kNeverFoundByAScan.count(GetParam()) != 0) GTEST_SKIP() << GetParam() << " is never found by a scan";
  const SimulatedModel* model = zv::test::simulated_model(GetParam());
  if (model == nullptr) {
    if (kWaitingForASimulatedModel.count(GetParam()) != 0) GTEST_SKIP() << GetParam() << " waits for its model";
    FAIL() << GetParam() << " has no simulated model and is not listed as waiting for one";
  }
  set_scale(kScale);
  ExpectFoundOpenedAndFramed(GetParam(), *model);
}

INSTANTIATE_TEST_SUITE_P(Registry, RegisteredClass, ::testing::ValuesIn(CameraClasses()),
                         [](const auto& info) { return info.param; });
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(RegisteredClass);

// The same path for a test double with a test type of its own and a product id the scan makes
// cameras of that type: it shows the check works before a family does.
TEST(RegisteredClassStandIn, IsFoundOpensInitialisesAndDeliversAFrameOfItsSize) {
  zv::test::ScopedTimeScale fast(kScale);
  constexpr uint16_t kStandInProduct = 0x7E51;
  const zv::test::ScopedTestCamType type({99010, "SCANTESTCAM", "SCANTEST-", zv::FirmwareCheck::None, {}},
                                         &zv::ConstructCamera<zv::test::ProbedCamera>, kStandInProduct);
  ASSERT_TRUE(type.added());
  const SimulatedModel stand_in{"SCANTESTCAM", [](ScanRig& rig) { return rig.vendor_kit(kStandInProduct); }};
  ExpectFoundOpenedAndFramed("SCANTESTCAM", stand_in);
}

}  // namespace
