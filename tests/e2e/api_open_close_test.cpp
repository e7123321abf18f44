// Opening, initialising and closing cameras through the exported API, and the identity exports,
// with test cameras on simulated devices standing in the device records.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "sdk/callback_workers.h"
#include "sdk/device_table.h"
#include "sdk/zorvex_3a.h"
#include "support/api_rig.h"
#include "support/log_capture.h"
#include "support/wait_until.h"
#include "zorvex.h"

namespace {

using zv::test::ApiRig;
using zv::test::TestCameraProfile;
using zv::test::wait_until;

TestCameraProfile ColourProfile() {
  TestCameraProfile p = zv::test::full_profile();
  p.bayer = 2;
  p.controls.push_back({CAM_BAYERPATTERN, 0, 0, 0});
  p.controls.push_back({CAM_COLORBUFFER, 0, 0, 0});
  p.controls.push_back({CONTROL_WBRED, 1, 99, 1});
  return p;
}

TEST(ApiOpen, OpenByIdFillsTheControlTablesAndAwaitsTheReports) {
  for (const bool colour : {false, true}) {
    SCOPED_TRACE(colour ? "colour" : "mono");
    ApiRig rig;
    const TestCameraProfile profile = colour ? ColourProfile() : zv::test::full_profile();
    rig.add(1, "TESTCAM-C-0001", profile);
    CyDev& d = cydev[1];
    d.port.bind(0x1618, 0x0205);  // a reader prepared by an earlier opening
    ASSERT_EQ(d.port.init(640, 480, 16, 0, 1u << 22), 0);

    const uint64_t handle = OpenZORVEX("TESTCAM-C-0001");
    ASSERT_EQ(handle, rig.handle(1));
    EXPECT_EQ(d.state.load(), kStateJustOpened);
    EXPECT_EQ(d.isopen.load(), 1);
    EXPECT_EQ(d.status.load(), static_cast<uint32_t>(ZORVEX_CAMERA_ADDED));
    EXPECT_EQ(d.port.raw_data_len(), -1);
    EXPECT_EQ(d.port.depth(), 8u);
    EXPECT_EQ(d.port.chip_temp(), 24);
    EXPECT_EQ(d.port.frame_len(), 0u);
    EXPECT_EQ(d.port.reader(), &d.port.ring());
    EXPECT_EQ(d.autoExposure.AGC_POS, 100.0);
    EXPECT_EQ(d.autoExposure.AEC_POS, 10000.0);
    EXPECT_FALSE(d.autoExposure.running);

    for (int32_t n = 0; n < static_cast<int32_t>(kControlCount); ++n) {
      const bool offered = IsZORVEXControlAvailable(handle, static_cast<CONTROL_ID>(n)) != ZORVEX_ERROR;
      EXPECT_EQ(d.controlAvailable[n], offered ? 1 : 0) << "control " << n;
      EXPECT_EQ(d.controlRange[n].camid, d.camid) << "control " << n;
    }
    EXPECT_EQ(d.controlRange[CONTROL_GAIN].max, 400.0);
    EXPECT_EQ(d.controlRange[CONTROL_BITSMODE].step, 8.0);
    // A colour camera answers its pattern code, which still counts as offered.
    EXPECT_EQ(IsZORVEXControlAvailable(handle, CAM_BAYERPATTERN), colour ? 2u : ZORVEX_ERROR);
    EXPECT_EQ(d.controlAvailable[CAM_BAYERPATTERN], colour ? 1 : 0);
    const uint32_t bytes_per_pixel = colour ? 6 : 2;  // room for a demosaiced 16-bit frame
    EXPECT_EQ(GetZORVEXMemLength(handle), (1280u + 100) * (960u + 100) * bytes_per_pixel);
  }
}

TEST(ApiOpen, UnknownIdOrRefusingCameraOpensNothing) {
  ApiRig rig;
  rig.add(0, "TESTCAM-A").set_result("ConnectCamera", -1);
  rig.add(3, "TESTCAM-A");
  rig.add(4, "TESTCAM-B").set_result("ConnectCamera", -1);

  EXPECT_EQ(OpenZORVEX("TESTCAM-Z"), 0u);
  EXPECT_EQ(OpenZORVEX("TESTCAM"), 0u);  // a prefix is not the id
  EXPECT_EQ(OpenZORVEX(nullptr), 0u);
  EXPECT_EQ(OpenZORVEX("TESTCAM-B"), 0u);
  EXPECT_EQ(cydev[4].isopen.load(), 0);
  EXPECT_EQ(cydev[4].state.load(), kStateIdle);
  // A record whose camera refuses lets the search go on to the next one with that id.
  EXPECT_EQ(OpenZORVEX("TESTCAM-A"), rig.handle(3));
  EXPECT_EQ(cydev[0].isopen.load(), 0);
  EXPECT_EQ(cydev[3].isopen.load(), 1);
}

TEST(ApiOpen, OpeningAnOpenCameraConnectsAgainAndResetsTheReaderFields) {
  ApiRig rig;
  const uint64_t handle = rig.open(2, "TESTCAM-R");
  ASSERT_EQ(cydev[2].port.init(640, 480, 16, 0, 1u << 22), 0);
  cydev[2].state = kStateIdle;
  EXPECT_EQ(OpenZORVEX("TESTCAM-R"), handle);
  EXPECT_EQ(cydev[2].port.raw_data_len(), -1);
  EXPECT_EQ(cydev[2].port.depth(), 8u);
  EXPECT_EQ(cydev[2].state.load(), kStateJustOpened);
  const auto calls = rig.camera(2).calls();
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "ConnectCamera"), 2);
}

// An opening of an open camera closes it first, and waits (bounded) for what still runs in it:
// a frame read keeps its busy state, the camera's threads are told to end and waited for, and
// only then is the camera disconnected and connected again.
TEST(ApiOpen, ReopeningDuringAReadWaitsForItAndClosesFirst) {
  ApiRig rig;
  const uint64_t handle = rig.open(0, "TESTCAM-RD");
  CyDev& d = ApiRig::record(0);
  zv::test::RecordingCamera& camera = rig.camera(0);
  d.state = kStateIdle;
  auto read = std::make_unique<zv::RecordRead>(d, zv::ReadKind::Live);
  ASSERT_TRUE(read->ok());
  // An exposure thread that leaves only when the test lets it.
  std::atomic<bool> leave{false};
  ASSERT_TRUE(camera.threads()[0].start("exposure", [&leave](const zv::StopToken&) {
    while (!leave) std::this_thread::sleep_for(std::chrono::microseconds(200));
  }));
  camera.flagquit = 0;
  camera.clear_calls();

  constexpr uint64_t kNotYet = ~uint64_t{0};
  std::atomic<uint64_t> reopened{kNotYet};
  std::thread opener([&] { reopened = OpenZORVEX("TESTCAM-RD"); });
  ASSERT_TRUE(wait_until([&] { return d.isopen == 0; }));  // no new read gets in
  EXPECT_TRUE(d.liveReading.load());
  read.reset();  // the read ends; the exposure thread still runs
  ASSERT_TRUE(wait_until([&] { return camera.flagquit == 1; }));
  EXPECT_EQ(reopened.load(), kNotYet);
  EXPECT_TRUE(camera.calls().empty());
  leave = true;
  opener.join();

  EXPECT_EQ(reopened.load(), handle);
  const auto calls = camera.calls();
  ASSERT_GE(calls.size(), 2u);
  EXPECT_EQ(calls[0], "DisConnectCamera");
  EXPECT_EQ(calls[1], "ConnectCamera");
  EXPECT_EQ(d.isopen.load(), 1);
  EXPECT_EQ(d.state.load(), kStateJustOpened);
}

TEST(ApiOpen, ReopeningRefusesWhileAReadDoesNotEnd) {
  zv::platform::set_time_scale(1000);
  ApiRig rig;
  rig.open(0, "TESTCAM-RS");
  CyDev& d = ApiRig::record(0);
  d.state = kStateIdle;
  zv::RecordRead read(d, zv::ReadKind::Single);
  ASSERT_TRUE(read.ok());
  rig.camera(0).clear_calls();
  EXPECT_EQ(OpenZORVEX("TESTCAM-RS"), 0u);
  EXPECT_TRUE(d.singleReading.load());  // the read's, to the end
  EXPECT_TRUE(rig.camera(0).calls().empty());
}

// A callback request belongs to the opening it was made in.
TEST(ApiClose, APendingCallbackRequestGoesWithTheOpening) {
  ApiRig rig;
  const uint64_t handle = rig.open(0, "TESTCAM-CB");
  CyDev& d = ApiRig::record(0);
  d.asyncRequest = ZORVEX_EVENT_SINGLE;
  CloseZORVEX(handle);
  EXPECT_EQ(d.asyncRequest.load(), 0u);
  d.asyncRequest = ZORVEX_EVENT_LIVE;  // left from before, never served by the next opening
  ASSERT_EQ(OpenZORVEX("TESTCAM-CB"), handle);
  EXPECT_EQ(d.asyncRequest.load(), 0u);
}

TEST(ApiClose, AutoExposureStopsWithTheOpening) {
  ApiRig rig;
  const uint64_t handle = rig.open(0, "TESTCAM-AE");
  CyDev& d = ApiRig::record(0);
  InitAECAGC(handle, 1000, 10);
  ASSERT_TRUE(d.autoExposure.running);
  CloseZORVEX(handle);
  EXPECT_FALSE(d.autoExposure.running);
}

// A camera hot plug found gone is never opened again, nor made "added" again.
TEST(ApiOpen, AGoneCameraIsRefused) {
  ApiRig rig;
  rig.add(1, "TESTCAM-GONE");
  zv::MarkGone(1);
  EXPECT_EQ(OpenZORVEX("TESTCAM-GONE"), 0u);
  EXPECT_EQ(ApiRig::record(1).status.load(), static_cast<uint32_t>(ZORVEX_CAMERA_REMOVED));
  EXPECT_EQ(ApiRig::record(1).isopen.load(), 0);
  EXPECT_TRUE(rig.camera(1).calls().empty());
}

TEST(ApiInit, AllocatesAndProgramsOnlyAnOpenCamera) {
  ApiRig rig;
  zv::test::RecordingCamera& camera = rig.add(0, "TESTCAM-I");
  const uint64_t handle = rig.handle(0);

  EXPECT_EQ(InitZORVEX(handle), ZORVEX_SUCCESS);  // known, not open: nothing done
  EXPECT_EQ(camera.rawbuffer, nullptr);
  EXPECT_TRUE(camera.calls().empty());

  ASSERT_EQ(OpenZORVEX("TESTCAM-I"), handle);
  camera.clear_calls();
  EXPECT_EQ(InitZORVEX(handle), ZORVEX_SUCCESS);
  EXPECT_NE(camera.rawbuffer, nullptr);
  EXPECT_GE(camera.imagebufferbytes, camera.GetChipMemoryLength());
  const auto calls = camera.calls();
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.front(), "InitChipRegs");
  EXPECT_NE(std::find(calls.begin(), calls.end(), "SetChipResolution 0 0 1280 960"), calls.end());
}

TEST(ApiInit, ProgrammingFailureIsOnlyLogged) {
  ApiRig rig;
  const uint64_t handle = rig.open(0, "TESTCAM-F");
  rig.camera(0).set_result("InitChipRegs", -1);
  zv::test::LogCapture log;
  EXPECT_EQ(InitZORVEX(handle), ZORVEX_SUCCESS);
  EXPECT_TRUE(log.contains("Camera Class: InitChipRegs ret=-1"));
}

TEST(ApiClose, CloseTwiceCallsTheCameraOnceAndReopenWorks) {
  ApiRig rig;
  const uint64_t handle = rig.open(0, "TESTCAM-X");
  zv::test::RecordingCamera& camera = rig.camera(0);
  camera.set_result("DisConnectCamera", 7);
  camera.clear_calls();

  EXPECT_EQ(CloseZORVEX(handle), 7u);
  EXPECT_EQ(cydev[0].isopen.load(), 0);
  EXPECT_EQ(CloseZORVEX(handle), 0u);
  EXPECT_EQ(camera.calls(), std::vector<std::string>{"DisConnectCamera"});
  // Closing keeps the record known: the same id opens the same camera again.
  EXPECT_EQ(cydev[0].camera.get(), &camera);
  EXPECT_EQ(OpenZORVEX("TESTCAM-X"), handle);
  EXPECT_EQ(cydev[0].isopen.load(), 1);
  EXPECT_EQ(cydev[0].state.load(), kStateJustOpened);
  EXPECT_EQ(SetZORVEXParam(handle, CONTROL_GAIN, 5.0), ZORVEX_SUCCESS);
}

TEST(ApiClose, ARemovedCameraIsStillClosed) {
  ApiRig rig;
  const uint64_t handle = rig.open(0, "TESTCAM-X");
  cydev[0].status = ZORVEX_CAMERA_REMOVED;
  rig.camera(0).clear_calls();
  EXPECT_EQ(CloseZORVEX(handle), 0u);
  EXPECT_EQ(rig.camera(0).calls(), std::vector<std::string>{"DisConnectCamera"});
  EXPECT_EQ(cydev[0].isopen.load(), 0);
}

// Applications keep ids in 32-byte buffers: what GetZORVEXId gives opens the camera, whatever the
// id's length, and no more than the 32 bytes is read of it.
TEST(ApiIdentity, TheIdGetZORVEXIdGivesOpensTheCamera) {
  ApiRig rig;
  const size_t lengths[] = {31, 32, 33};
  for (uint32_t i = 0; i < 3; ++i) rig.add(i, "TESTCAM-" + std::to_string(lengths[i]) + std::string(lengths[i] - 10, 'k'));
  // Two ids with one 32-character prefix: the prefix names neither.
  const std::string shared = "TESTCAM-SHARED" + std::string(18, 's');
  rig.add(4, shared + "1");
  rig.add(5, shared + "2");
  for (uint32_t i : {0u, 1u, 2u, 4u}) {
    SCOPED_TRACE(i);
    const auto id = std::make_unique<char[]>(32);
    ASSERT_EQ(GetZORVEXId(i, id.get()), 0u);
    EXPECT_EQ(OpenZORVEX(id.get()), i == 4 ? 0u : rig.handle(i));
  }
}

TEST(ApiIdentity, IdsAreFoundFromTheIndexOnAndCopiedAs32Bytes) {
  char id[40];
  EXPECT_EQ(GetZORVEXId(0, id), ZORVEX_ERROR);  // no camera counted
  ApiRig rig;
  rig.add(0, "TESTCAM-FIRST");
  const std::string long_id = "TESTCAM-" + std::string(40, '7');
  rig.add(5, long_id);

  std::memset(id, 'x', sizeof id);
  ASSERT_EQ(GetZORVEXId(3, id), 0u);
  EXPECT_EQ(std::string(id, 32), long_id.substr(0, 32));
  EXPECT_EQ(id[32], 'x');  // exactly 32 bytes: a long id arrives without its zero
  ASSERT_EQ(GetZORVEXId(0, id), 0u);
  EXPECT_STREQ(id, "TESTCAM-FIRST");

  std::memset(id, 'x', sizeof id);
  EXPECT_EQ(GetZORVEXId(6, id), ZORVEX_ERROR);
  EXPECT_EQ(GetZORVEXId(8, id), ZORVEX_ERROR);
  EXPECT_EQ(GetZORVEXId(0xFFFFFFFFu, id), ZORVEX_ERROR);
  EXPECT_EQ(id[0], 'x');
  EXPECT_EQ(GetZORVEXId(0, nullptr), ZORVEX_ERROR);
}

TEST(ApiIdentity, ModelIsThePartBeforeTheFirstHyphen) {
  struct Case {
    std::string id;
    uint32_t result;
    std::string model;
  };
  const Case cases[] = {
      {"KITE-C-0123", 0, "KITE"},
      {"-C-0123", 0, ""},
      {"NOHYPHEN", ZORVEX_ERROR, "untouched"},
      // The id is what GetZORVEXId hands out: its first 32 bytes.
      {std::string(70, 'A') + "-C", ZORVEX_ERROR, "untouched"},
      {std::string(32, 'B') + "-C", ZORVEX_ERROR, "untouched"},
      {std::string(31, 'B') + "-C", 0, std::string(31, 'B')},
  };
  for (const Case& c : cases) {
    char model[80] = "untouched";
    EXPECT_EQ(GetZORVEXModel(c.id.c_str(), model), c.result) << c.id;
    EXPECT_EQ(std::string(model), c.model) << c.id;
  }
  // A cut id without its zero, in a buffer of exactly those 32 bytes (the address sanitizer sees
  // any byte read past it).
  std::vector<char> cut(32, 'C');
  char cut_model[80] = "untouched";
  EXPECT_EQ(GetZORVEXModel(cut.data(), cut_model), ZORVEX_ERROR);
  cut[31] = '-';
  EXPECT_EQ(GetZORVEXModel(cut.data(), cut_model), 0u);
  EXPECT_EQ(std::string(cut_model), std::string(31, 'C'));
  char model[8];
  EXPECT_EQ(GetZORVEXModel(nullptr, model), ZORVEX_ERROR);
  EXPECT_EQ(GetZORVEXModel("A-B", nullptr), ZORVEX_ERROR);
}

TEST(ApiIdentity, VersionsOfLibraryAndFirmware) {
  uint32_t v[4] = {};
  EXPECT_EQ(GetZORVEXSDKVersion(&v[0], &v[1], &v[2], &v[3]), 0u);
  EXPECT_EQ(v[0], 20u);
  EXPECT_EQ(v[1], 2u);
  EXPECT_EQ(v[2], 3u);
  EXPECT_EQ(v[3], 0u);

  ApiRig rig;
  const uint64_t handle = rig.open(0, "TESTCAM-V");
  EXPECT_EQ(GetZORVEXFWVersion(handle, nullptr), ZORVEX_ERROR);
  uint8_t date[10] = {};
  EXPECT_NE(GetZORVEXFWVersion(handle, date), ZORVEX_ERROR);
}

}  // namespace
