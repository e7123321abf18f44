// The refusal rule of the per-camera exports, as one table: what each export answers for a handle
// that matches no record, for a known camera that is not open and for an open camera that was
// unplugged, and that none of them reaches the camera or writes the caller's outputs then.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "sdk/device_table.h"
#include "support/api_rig.h"
#include "support/log_capture.h"
#include "zorvex.h"

namespace {

constexpr double kError = ZORVEX_ERROR;
constexpr double kNoValue = 4294967295.0;

// Outputs an export may write; they must keep these values when it refuses.
struct Outputs {
  double d[4] = {-1, -1, -1, -1};
  uint32_t u[4] = {11, 11, 11, 11};
  uint8_t bytes[16] = {0xAB};
  char name[32] = "unchanged";
  bool untouched() const {
    for (int i = 0; i < 4; ++i)
      if (d[i] != -1 || u[i] != 11) return false;
    return bytes[0] == 0xAB && std::string(name) == "unchanged";
  }
};

struct Row {
  std::string name;
  std::function<double(uint64_t, Outputs&)> call;
  double unknown;  // handle matching no record
  double closed;   // known, not open
  double removed;  // open, unplugged
};

std::vector<Row> Rows() {
  return {
      {"InitZORVEX", [](uint64_t h, Outputs&) { return InitZORVEX(h); }, 0, 0, kError},
      {"GetZORVEXFWVersion", [](uint64_t h, Outputs& o) { return GetZORVEXFWVersion(h, o.bytes); }, 0, kError, kError},
      {"SetZORVEXParam", [](uint64_t h, Outputs&) { return SetZORVEXParam(h, CONTROL_GAIN, 1); }, 0, kError, kError},
      {"GetZORVEXParam", [](uint64_t h, Outputs&) { return GetZORVEXParam(h, CONTROL_GAIN); }, 0, kNoValue, 0},
      {"IsZORVEXControlAvailable", [](uint64_t h, Outputs&) { return IsZORVEXControlAvailable(h, CONTROL_GAIN); }, 0,
       kError, kError},
      {"GetZORVEXParamMinMaxStep",
       [](uint64_t h, Outputs& o) { return GetZORVEXParamMinMaxStep(h, CONTROL_GAIN, &o.d[0], &o.d[1], &o.d[2]); }, 0,
       kError, kError},
      {"SetZORVEXResolution", [](uint64_t h, Outputs&) { return SetZORVEXResolution(h, 0, 0, 64, 64); }, 0, kError,
       kError},
      {"GetZORVEXMemLength", [](uint64_t h, Outputs&) { return GetZORVEXMemLength(h); }, 0, kError, kError},
      {"SetZORVEXBinMode", [](uint64_t h, Outputs&) { return SetZORVEXBinMode(h, 2, 2); }, 0, kError, kError},
      {"SetZORVEXBitsMode", [](uint64_t h, Outputs&) { return SetZORVEXBitsMode(h, 8); }, 0, kError, kError},
      {"GetZORVEXChipInfo",
       [](uint64_t h, Outputs& o) {
         return GetZORVEXChipInfo(h, &o.d[0], &o.d[1], &o.u[0], &o.u[1], &o.d[2], &o.d[3], &o.u[2]);
       },
       0, kError, kError},
      {"GetZORVEXEffectiveArea",
       [](uint64_t h, Outputs& o) { return GetZORVEXEffectiveArea(h, &o.u[0], &o.u[1], &o.u[2], &o.u[3]); }, 0, kError,
       kError},
      {"GetZORVEXOverScanArea",
       [](uint64_t h, Outputs& o) { return GetZORVEXOverScanArea(h, &o.u[0], &o.u[1], &o.u[2], &o.u[3]); }, 0, kError,
       kError},
      {"GetZORVEXNumberOfReadModes", [](uint64_t h, Outputs& o) { return GetZORVEXNumberOfReadModes(h, &o.u[0]); }, 0,
       0, 0},
      {"GetZORVEXReadModeResolution",
       [](uint64_t h, Outputs& o) { return GetZORVEXReadModeResolution(h, 0, &o.u[0], &o.u[1]); }, 0, 0, 0},
      {"GetZORVEXReadModeName", [](uint64_t h, Outputs& o) { return GetZORVEXReadModeName(h, 0, o.name); }, 0, 0, 0},
      {"SetZORVEXReadMode", [](uint64_t h, Outputs&) { return SetZORVEXReadMode(h, 0); }, 0, 0, 0},
      {"GetZORVEXReadMode", [](uint64_t h, Outputs& o) { return GetZORVEXReadMode(h, &o.u[0]); }, 0, 0, 0},
      {"SetZORVEXDebayerOnOff", [](uint64_t h, Outputs&) { return SetZORVEXDebayerOnOff(h, 1); }, 0, 0, 0},
      {"SetZORVEXFineTone", [](uint64_t h, Outputs&) { return SetZORVEXFineTone(h, 1, 2, 3, 4); }, 0, 0, 0},
      {"TestZORVEXPIDParas", [](uint64_t h, Outputs&) { return TestZORVEXPIDParas(h, 1, 2, 3); }, 0, 0, 0},
      {"SetZORVEXTrigerFunction", [](uint64_t h, Outputs&) { return SetZORVEXTrigerFunction(h, 1); }, 0, 0, 0},
      {"GetZORVEXReadingProgress", [](uint64_t h, Outputs&) { return GetZORVEXReadingProgress(h); }, 0, 0, 0},
      {"SetZORVEXBurstModeStartEnd", [](uint64_t h, Outputs&) { return SetZORVEXBurstModeStartEnd(h, 1, 2); }, 0,
       kError, kError},
      {"EnableZORVEXBurstCountFun", [](uint64_t h, Outputs&) { return EnableZORVEXBurstCountFun(h, 1); }, 0, kError,
       kError},
      {"EnableZORVEXBurstMode", [](uint64_t h, Outputs&) { return EnableZORVEXBurstMode(h, 1); }, 0, kError, kError},
      {"ResetZORVEXFrameCounter", [](uint64_t h, Outputs&) { return ResetZORVEXFrameCounter(h); }, 0, kError, kError},
      {"SetZORVEXBurstIDLE", [](uint64_t h, Outputs&) { return SetZORVEXBurstIDLE(h); }, 0, kError, kError},
      {"ReleaseZORVEXBurstIDLE", [](uint64_t h, Outputs&) { return ReleaseZORVEXBurstIDLE(h); }, 0, kError, kError},
      {"SetZORVEXTrigerMode", [](uint64_t h, Outputs&) { return SetZORVEXTrigerMode(h, 1); }, kError, kError, kError},
  };
}

TEST(ApiRefusal, EveryPerCameraExportRefusesByItsKind) {
  zv::test::ApiRig rig;
  zv::test::RecordingCamera& closed = rig.add(0, "TESTCAM-CLOSED");
  zv::test::RecordingCamera& removed = rig.add(1, "TESTCAM-REMOVED");
  ASSERT_EQ(OpenZORVEX("TESTCAM-REMOVED"), rig.handle(1));
  cydev[1].status = ZORVEX_CAMERA_REMOVED;
  removed.clear_calls();
  const uint64_t unknown[] = {0, 0x1234};

  for (const Row& row : Rows()) {
    SCOPED_TRACE(row.name);
    for (const uint64_t handle : unknown) {
      Outputs out;
      EXPECT_EQ(row.call(handle, out), row.unknown);
      EXPECT_TRUE(out.untouched());
    }
    Outputs out;
    EXPECT_EQ(row.call(rig.handle(0), out), row.closed);
    EXPECT_TRUE(out.untouched());
    EXPECT_EQ(row.call(rig.handle(1), out), row.removed);
    EXPECT_TRUE(out.untouched());
  }
  EXPECT_TRUE(closed.calls().empty());
  EXPECT_TRUE(removed.calls().empty());
  EXPECT_EQ(closed.rawbuffer, nullptr);
  EXPECT_EQ(removed.rawbuffer, nullptr);
}

// A refused export writes nothing to the caller, and logs nothing it did not fill.
TEST(ApiRefusal, RefusedGeometryLogsNoCallerValue) {
  zv::test::ApiRig rig;
  rig.add(0, "TESTCAM-CLOSED");
  zv::test::LogCapture log;
  double d[4] = {-1, -1, -1, -1};
  uint32_t u[3] = {787878, 787878, 787878};
  EXPECT_EQ(GetZORVEXChipInfo(rig.handle(0), &d[0], &d[1], &u[0], &u[1], &d[2], &d[3], &u[2]), ZORVEX_ERROR);
  EXPECT_EQ(u[0], 787878u);
  EXPECT_FALSE(log.contains("787878"));
}

// The exceptions: closing does not look at the status, and a handle that matches nothing closes
// nothing.
TEST(ApiRefusal, CloseLooksOnlyAtTheOpenFlag) {
  zv::test::ApiRig rig;
  rig.add(0, "TESTCAM-CLOSED");
  EXPECT_EQ(CloseZORVEX(0), 0u);
  EXPECT_EQ(CloseZORVEX(0x1234), 0u);
  EXPECT_EQ(CloseZORVEX(rig.handle(0)), 0u);
  EXPECT_TRUE(rig.camera(0).calls().empty());
}

}  // namespace
