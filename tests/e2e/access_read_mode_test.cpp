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

// Refused, the exports neither write the caller's outputs nor read them for their log lines.
TEST(ReadModeExports, ClosedCameraLeavesTheOutputsAlone) {
  AccessRig rig;
  zv::test::LogCapture log;
  uint32_t num = 424242;
  uint32_t mode = 434343;
  uint32_t w = 454545;
  uint32_t h_out = 464646;
  char name[8] = "keep";
  const uint64_t h = rig.handle_for(RecordState::Closed);
  EXPECT_EQ(GetZORVEXNumberOfReadModes(h, &num), 0);
  EXPECT_EQ(num, 424242u);
  EXPECT_EQ(GetZORVEXReadModeName(h, 0, name), 0);
  EXPECT_STREQ(name, "keep");
  EXPECT_EQ(GetZORVEXReadMode(h, &mode), 0);
  EXPECT_EQ(mode, 434343u);
  EXPECT_EQ(GetZORVEXReadModeResolution(h, 0, &w, &h_out), 0);
  EXPECT_EQ(w, 454545u);
  for (const char* value : {"424242", "434343", "454545", "464646"}) EXPECT_FALSE(log.contains(value)) << value;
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
  zv::SetRecordCamera(0, std::make_unique<LongNameCamera>());
  char name[80];
  std::memset(name, 'z', sizeof name);
  EXPECT_EQ(GetZORVEXReadModeName(rig.attached.handle, 3, name), 0);
  EXPECT_EQ(std::strlen(name), 63u);
  EXPECT_EQ(name[64], 'z');
}

}  // namespace
