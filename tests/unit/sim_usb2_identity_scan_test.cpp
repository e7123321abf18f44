// Each simulated USB2 camera is what the library's factory takes it for: its product and series
// bytes give its camera type, and a scan through the exports makes it a camera of that type under
// the type's id prefix, without a firmware warning.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "camera/camera_registry.h"
#include "camera/zorbase.h"
#include "platform/usb/cyapi.h"
#include "platform/win32/hooks.h"
#include "sdk/camera_factory.h"
#include "sdk/device_table.h"
#include "sdk/library_lifecycle.h"
#include "sdk/series_match.h"
#include "sim/usb2_cmos_model.h"
#include "support/scan_rig.h"
#include "zorvex.h"

namespace {

class SimUsb2Identity : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    for (uint32_t i = 0; i < kDeviceRecords; ++i) ResetCyDev(i);
  }
  void TearDown() override {
    for (uint32_t i = 0; i < kDeviceRecords; ++i) ResetCyDev(i);
  }
};

TEST_P(SimUsb2Identity, IsFoundByTheScanAsItsType) {
  const auto* identity = zv::sim::usb2_camera_identity(GetParam());
  ASSERT_NE(identity, nullptr);
  const zv::CamTypeInfo* type = zv::FindCamType(identity->camera_type);
  ASSERT_NE(type, nullptr);
  EXPECT_EQ(std::string(type->className), std::string(GetParam()));

  zv::test::ScanRig rig;
  rig.plug(zv::sim::make_usb2_camera(GetParam()));
  {
    // The factory's identification from the product and the series block.
    CCyUSBDevice host;
    cydev[0].pid = identity->product;
    EXPECT_EQ(ZORVEXSeriesMatch(0, &host), identity->camera_type);
    ResetCyDev(0);
  }
  if (zv::RegisteredCameraClass(type->className) == nullptr)
    GTEST_SKIP() << type->className << " is not built yet: the scan cannot make it";

  zv::platform::clear_recorded_cues();
  ASSERT_EQ(ScanZORVEXInside(), 1u);
  ASSERT_NE(cydev[0].camera, nullptr);
  EXPECT_EQ(cydev[0].camera->camtype, static_cast<uint32_t>(identity->camera_type));
  char id[64] = {};
  ASSERT_EQ(GetZORVEXId(0, id), 0u);
  EXPECT_EQ(std::strncmp(id, type->idPrefix, std::strlen(type->idPrefix)), 0) << id;
  EXPECT_TRUE(zv::platform::message_boxes().empty()) << "the firmware date passes the factory's check";
}

INSTANTIATE_TEST_SUITE_P(Models, SimUsb2Identity,
                         ::testing::Values("WREN", "SISKIN_C", "SISKIN_M", "FINCH_C", "EGRET", "MARTIN_C", "LARK_M",
                                           "LARK_C", "POLARWISP", "TERNDAMSONS_M", "TERNDAMSONS_C", "TERNDAMSONF_M"));

}  // namespace
