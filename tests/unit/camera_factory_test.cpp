#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>

#include "camera/zorbase.h"
#include "sdk/camera_factory.h"
#include "sdk/device_table.h"
#include "support/log_capture.h"
#include "support/scan_rig.h"
#include "support/test_camera.h"

// A model registered the way a family registers its classes.
class SUMACGX : public zv::test::TestCamera {};
ZORVEX_REGISTER_CAMERA(SUMACGX)

namespace {

using zv::CamTypeInfo;
using zv::FirmwareCheck;

TEST(CamTypeTable, NinetyFiveTypesOverNinetyFourClasses) {
  const auto table = zv::CamTypeTable();
  EXPECT_EQ(table.size(), 95u);
  std::set<std::string> classes;
  for (const CamTypeInfo& row : table) {
    classes.insert(row.className);
    EXPECT_LT(std::strlen(row.idPrefix), 17u) << row.camType;  // a prefix keeps at most 16 before the serial
  }
  EXPECT_EQ(classes.size(), 94u);

  const CamTypeInfo* mimosa = zv::FindCamType(4043);
  const CamTypeInfo* mimosaPro = zv::FindCamType(4066);
  ASSERT_NE(mimosa, nullptr);
  ASSERT_NE(mimosaPro, nullptr);
  EXPECT_STREQ(mimosa->className, "MIMOSAC");
  EXPECT_STREQ(mimosaPro->className, "MIMOSAC");
  EXPECT_STREQ(mimosa->idPrefix, "MIMOSAC-");
  EXPECT_STREQ(mimosaPro->idPrefix, "MIMOSAPROC-");
  EXPECT_EQ(mimosa->check, FirmwareCheck::Usb3);
  EXPECT_EQ((std::array{mimosa->required.year, mimosa->required.month, mimosa->required.day}),
            (std::array<uint8_t, 3>{18, 3, 30}));
  EXPECT_EQ((std::array{mimosaPro->required.year, mimosaPro->required.month, mimosaPro->required.day}),
            (std::array<uint8_t, 3>{19, 10, 21}));

  EXPECT_STREQ(zv::FindCamType(4036)->idPrefix, "SALLOW-");  // KITEMOORM
  EXPECT_EQ(zv::FindCamType(907)->check, FirmwareCheck::Usb2);
  EXPECT_EQ(zv::FindCamType(4031)->check, FirmwareCheck::None);
  EXPECT_EQ(zv::FindCamType(12), nullptr);
  EXPECT_EQ(zv::FindCamType(-1), nullptr);
}

TEST(CameraRegistry, AcceptsEachClassOnce) {
  zv::test::LogCapture log;
  EXPECT_FALSE(zv::RegisterCameraClass(nullptr, &zv::ConstructCamera<zv::test::TestCamera>));
  EXPECT_FALSE(zv::RegisterCameraClass("KAPOK", nullptr));
  EXPECT_TRUE(zv::RegisterCameraClass("KAPOK", &zv::ConstructCamera<zv::test::TestCamera>));
  EXPECT_FALSE(zv::RegisterCameraClass("KAPOK", &zv::ConstructCamera<zv::test::TestCamera>));
  EXPECT_TRUE(log.contains("KAPOK registered twice"));
  EXPECT_NE(zv::RegisteredCameraClass("KAPOK"), nullptr);
  const auto names = zv::RegisteredCameraClasses();
  EXPECT_NE(std::find(names.begin(), names.end(), "KAPOK"), names.end());
  zv::UnregisterCameraClass("KAPOK");
  EXPECT_EQ(zv::RegisteredCameraClass("KAPOK"), nullptr);
}

// The registry lives below the type table and cannot refuse a name the table lacks; such a class
// would never be made, so every registration is held to the table here.
TEST(CameraRegistry, EveryRegisteredClassIsAClassOfTheTypeTable) {
  std::set<std::string> table;
  for (const CamTypeInfo& row : zv::CamTypeTable()) table.insert(row.className);
  const auto names = zv::RegisteredCameraClasses();
  EXPECT_FALSE(names.empty());  // at least SUMACGX below
  for (const std::string& name : names) EXPECT_TRUE(table.count(name)) << name;
}

class Factory : public ::testing::Test {
 protected:
  void TearDown() override {
    for (uint32_t i = 0; i < kDeviceRecords; ++i) {
      cydev[i].camera.reset();
      ResetCyDev(i);
    }
  }
};

TEST_F(Factory, ARecordHoldingACameraIsRefused) {
  zv::test::ScopedCameraClass model("CATALPAC");
  ASSERT_EQ(InitZORVEXClass(4011, 3), 0);
  ZORBASE* const camera = cydev[3].camera.get();
  const std::string id = cydev[3].camid;
  EXPECT_EQ(InitZORVEXClass(4011, 3), -1);
  EXPECT_EQ(cydev[3].camera.get(), camera);
  EXPECT_EQ(cydev[3].camid, id);
}

TEST_F(Factory, UnknownTypeFailsWithTheMessageAndLeavesTheIdEmpty) {
  std::strcpy(cydev[2].camid, "OLD-ID");
  testing::internal::CaptureStderr();
  EXPECT_EQ(InitZORVEXClass(12, 2), -1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "The camType 12 is not correct\n");
  EXPECT_EQ(cydev[2].camid[0], 0);
  EXPECT_EQ(cydev[2].camera, nullptr);
}

TEST_F(Factory, TypeOfAFamilyNotBuiltIsRefusedWithALogLine) {
  zv::UnregisterCameraClass("KITECOMMON");  // as before its family was built
  zv::test::LogCapture log;
  EXPECT_EQ(InitZORVEXClass(4046, 1), -1);
  EXPECT_TRUE(log.contains("camType 4046: class KITECOMMON is not built"));
  EXPECT_EQ(cydev[1].camera, nullptr);
  EXPECT_EQ(cydev[1].camid[0], 0);
  EXPECT_EQ(InitZORVEXClass(4046, kDeviceRecords), -1);  // no record past the table
}

TEST_F(Factory, RegisteredClassServesEachOfItsTypesWithItsPrefix) {
  zv::test::ScopedCameraClass mimosa("MIMOSAC");
  zv::test::ScopedCameraClass kapok("KAPOK");
  struct Case {
    int32_t type;
    const char* prefix;
    uint8_t isfx3;
  };
  const Case cases[] = {{4043, "MIMOSAC-", 1}, {4066, "MIMOSAPROC-", 1}, {894, "KAPOK-M-", 0}};
  uint32_t index = 0;
  for (const Case& c : cases) {
    ASSERT_EQ(InitZORVEXClass(c.type, index), 0) << c.type;
    ASSERT_NE(cydev[index].camera, nullptr);
    EXPECT_NE(dynamic_cast<zv::test::TestCamera*>(cydev[index].camera.get()), nullptr);
    EXPECT_STREQ(cydev[index].camid, c.prefix);
    EXPECT_EQ(cydev[index].camera->camtype, static_cast<uint32_t>(c.type));
    EXPECT_EQ(cydev[index].camera->isfx3, c.isfx3) << c.type;
    ++index;
  }
}

TEST_F(Factory, ClassRegisteredByTheMacroIsMadeAtStart) {
  ASSERT_EQ(InitZORVEXClass(9013, 4), 0);
  EXPECT_NE(dynamic_cast<SUMACGX*>(cydev[4].camera.get()), nullptr);
  EXPECT_STREQ(cydev[4].camid, "SUMACGX-");
}

TEST_F(Factory, OutOfMemoryLeavesNoCamera) {
  ASSERT_TRUE(zv::RegisterCameraClass("PLUM", [] () -> ZORBASE* { throw std::bad_alloc(); }));
  EXPECT_EQ(InitZORVEXClass(899, 0), -1);
  EXPECT_EQ(cydev[0].camera, nullptr);
  zv::UnregisterCameraClass("PLUM");
}

}  // namespace
