// The read-mode exports on a camera that keeps the base read-mode behaviour, and on one that
// has its own modes.
#include <gtest/gtest.h>

#include <cstring>

#include "support/access_rig.h"
#include "support/log_capture.h"
#include "zorvex.h"

namespace {

using zv::test::AccessRig;
using zv::test::RecordState;

TEST(ReadModeExports, BaseCameraHasTheOneStandardMode) {
  AccessRig rig;
  const uint64_t h = rig.attached.handle;
  uint32_t num = 0, w = 0, ht = 0, mode = 9;
  zv::test::LogCapture log;
  EXPECT_EQ(GetZORVEXNumberOfReadModes(h, &num), 0);
  EXPECT_EQ(num, 1u);
  EXPECT_TRUE(log.contains("GetZORVEXNumberOfReadModes|num=1"));
  EXPECT_EQ(GetZORVEXReadModeResolution(h, 0, &w, &ht), 0);
  EXPECT_EQ(w, 1280u);
  EXPECT_EQ(ht, 960u);
  char name[64] = {};
  EXPECT_EQ(GetZORVEXReadModeName(h, 0, name), 0);
  EXPECT_STREQ(name, "STANDARD MODE");
  EXPECT_EQ(SetZORVEXReadMode(h, 0), 0);
  EXPECT_EQ(SetZORVEXReadMode(h, 1), 65535);  // the camera's refusal, cut to 16 bits
  EXPECT_EQ(GetZORVEXReadMode(h, &mode), 0);
  EXPECT_EQ(mode, 0u);
}

TEST(ReadModeExports, ClosedCameraLeavesTheOutputsAlone) {
  AccessRig rig;
  uint32_t num = 42;
  char name[8] = "keep";
  const uint64_t h = rig.handle_for(RecordState::Closed);
  EXPECT_EQ(GetZORVEXNumberOfReadModes(h, &num), 0);
  EXPECT_EQ(num, 42u);
  EXPECT_EQ(GetZORVEXReadModeName(h, 0, name), 0);
  EXPECT_STREQ(name, "keep");
}

// A camera whose mode names fill the whole buffer the export gives it.
class LongNameCamera : public zv::test::AccessoryCamera {
 public:
  int32_t GetZORVEXReadModeName(uint64_t, uint32_t, char* name) override {
    std::memset(name, 'n', 64);  // no terminator of its own
    return 0;
  }
};

TEST(ReadModeExports, NameReachesTheCallerTerminatedWithinSixtyFourBytes) {
  AccessRig rig;
  auto camera = std::make_unique<LongNameCamera>();
  rig.record().camera = camera.get();
  char name[80];
  std::memset(name, 'z', sizeof name);
  EXPECT_EQ(GetZORVEXReadModeName(rig.attached.handle, 3, name), 0);
  EXPECT_EQ(std::strlen(name), 63u);
  EXPECT_EQ(name[64], 'z');
  rig.record().camera = rig.attached.camera.get();
}

}  // namespace
