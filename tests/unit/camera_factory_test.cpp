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
#include "support/test_cam_type.h"
#include "support/test_camera.h"

// A test double registered the way a family registers its classes, under a name of its own.
class FACTORYTESTCAM : public zv::test::TestCamera {};
ZORVEX_REGISTER_CAMERA(FACTORYTESTCAM)

namespace {

using zv::CamTypeInfo;
using zv::FirmwareCheck;
using zv::test::ScopedTestCamType;

// Types of the test doubles here: outside the factory's table.
constexpr int32_t kMacroTestType = 99001, kTestTypeA = 99002, kTestTypeB = 99003;
constexpr CamTypeInfo kMacroTestRow{kMacroTestType, "FACTORYTESTCAM", "FACTORYTEST-", FirmwareCheck::None, {}};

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
  EXPECT_FALSE(zv::RegisterCameraClass("REGISTRYTESTCAM", nullptr));
  EXPECT_TRUE(zv::RegisterCameraClass("REGISTRYTESTCAM", &zv::ConstructCamera<zv::test::TestCamera>));
  EXPECT_FALSE(zv::RegisterCameraClass("REGISTRYTESTCAM", &zv::ConstructCamera<zv::test::TestCamera>));
  EXPECT_TRUE(log.contains("REGISTRYTESTCAM registered twice"));
  EXPECT_NE(zv::RegisteredCameraClass("REGISTRYTESTCAM"), nullptr);
  const auto names = zv::RegisteredCameraClasses();
  EXPECT_NE(std::find(names.begin(), names.end(), "REGISTRYTESTCAM"), names.end());
  zv::UnregisterCameraClass("REGISTRYTESTCAM");
  EXPECT_EQ(zv::RegisteredCameraClass("REGISTRYTESTCAM"), nullptr);
}

// The registry lives below the type table and cannot refuse a name no type makes; such a class
// would never be made, so every registration is held to a type here: the table's, or for a test
// double a test type.
TEST(CameraRegistry, EveryRegisteredClassIsMadeByAType) {
  const ScopedTestCamType macro_type(kMacroTestRow, &zv::ConstructCamera<FACTORYTESTCAM>);
  ASSERT_TRUE(macro_type.added());
  const auto names = zv::RegisteredCameraClasses();
  EXPECT_NE(std::find(names.begin(), names.end(), "FACTORYTESTCAM"), names.end());
  for (const std::string& name : names) EXPECT_NE(zv::FindCamTypeOfClass(name.c_str()), nullptr) << name;
  EXPECT_EQ(zv::FindCamTypeOfClass("NOSUCHCLASS"), nullptr);
  EXPECT_EQ(zv::FindCamTypeOfClass("MIMOSAC")->camType, 4043);  // the first of its types
}

// Test types stand beside the table and never take a real camera's type or class.
TEST(TestCamTypes, StandBesideTheTableAndTakeNothingOfIt) {
  const CamTypeInfo refused[] = {
      {4043, "OWNTESTCAM", "OWNTEST-", FirmwareCheck::None, {}},           // a type of the table
      {kTestTypeA, "MIMOSAC", "OWNTEST-", FirmwareCheck::None, {}},        // a class of the table
      {kTestTypeA, nullptr, "OWNTEST-", FirmwareCheck::None, {}},
      {kTestTypeA, "OWNTESTCAM", nullptr, FirmwareCheck::None, {}},
  };
  for (const CamTypeInfo& row : refused) EXPECT_FALSE(zv::AddTestCamType(row)) << row.camType;
  ASSERT_TRUE(zv::AddTestCamType({kTestTypeA, "OWNTESTCAM", "OWNTEST-", FirmwareCheck::None, {}}));
  EXPECT_FALSE(zv::AddTestCamType({kTestTypeA, "OTHERTESTCAM", "OTHER-", FirmwareCheck::None, {}}));
  EXPECT_STREQ(zv::FindCamType(kTestTypeA)->className, "OWNTESTCAM");
  EXPECT_STREQ(zv::FindCamType(4043)->className, "MIMOSAC");
  EXPECT_EQ(zv::CamTypeTable().size(), 95u);  // the table lists its own types only
  zv::RemoveTestCamType(kTestTypeA);
  EXPECT_EQ(zv::FindCamType(kTestTypeA), nullptr);
  zv::RemoveTestCamType(kTestTypeB);  // never added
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
  const ScopedTestCamType type({kTestTypeA, "OWNTESTCAM", "OWNTEST-", FirmwareCheck::None, {}},
                               &zv::ConstructCamera<zv::test::TestCamera>);
  ASSERT_EQ(InitZORVEXClass(kTestTypeA, 3), 0);
  ZORBASE* const camera = cydev[3].camera.get();
  const std::string id = cydev[3].camid;
  EXPECT_EQ(InitZORVEXClass(kTestTypeA, 3), -1);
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
  // A type whose class nothing registers, as a family not built yet.
  ASSERT_TRUE(zv::AddTestCamType({kTestTypeA, "UNBUILTTESTCAM", "UNBUILTTEST-", FirmwareCheck::None, {}}));
  struct Removed {
    ~Removed() { zv::RemoveTestCamType(kTestTypeA); }
  } removed;
  zv::test::LogCapture log;
  EXPECT_EQ(InitZORVEXClass(kTestTypeA, 1), -1);
  EXPECT_TRUE(log.contains("camType 99002: class UNBUILTTESTCAM is not built"));
  EXPECT_EQ(cydev[1].camera, nullptr);
  EXPECT_EQ(cydev[1].camid[0], 0);
  EXPECT_EQ(InitZORVEXClass(kTestTypeA, kDeviceRecords), -1);  // no record past the table
}

// One class serving two types, as MIMOSAC serves 4043 and 4066: each camera gets its type's prefix.
TEST_F(Factory, RegisteredClassServesEachOfItsTypesWithItsPrefix) {
  const ScopedTestCamType a({kTestTypeA, "OWNTESTCAM", "OWNTEST-", FirmwareCheck::None, {}},
                            &zv::ConstructCamera<zv::test::TestCamera>);
  const ScopedTestCamType b({kTestTypeB, "OWNTESTCAM", "OWNTESTPRO-", FirmwareCheck::None, {}},
                            &zv::ConstructCamera<zv::test::TestCamera>);
  struct Case {
    int32_t type;
    const char* prefix;
  };
  const Case cases[] = {{kTestTypeA, "OWNTEST-"}, {kTestTypeB, "OWNTESTPRO-"}};
  uint32_t index = 0;
  for (const Case& c : cases) {
    ASSERT_EQ(InitZORVEXClass(c.type, index), 0) << c.type;
    ASSERT_NE(cydev[index].camera, nullptr);
    EXPECT_NE(dynamic_cast<zv::test::TestCamera*>(cydev[index].camera.get()), nullptr);
    EXPECT_STREQ(cydev[index].camid, c.prefix);
    EXPECT_EQ(cydev[index].camera->camtype, static_cast<uint32_t>(c.type));
    EXPECT_EQ(cydev[index].camera->isfx3, 0) << "outside the USB3 types";
    ++index;
  }
}

// The USB3 types read the firmware date in the USB3 layout, whatever the class sets itself.
TEST_F(Factory, UsbThreeTypesAreMarkedForTheirFirmwareDateLayout) {
  ASSERT_NE(zv::RegisteredCameraClass("KITECOMMON"), nullptr);
  ASSERT_EQ(InitZORVEXClass(4046, 0), 0);
  EXPECT_EQ(cydev[0].camera->isfx3, 1);
  EXPECT_STREQ(cydev[0].camid, "ZORDevelopDev-");
}

TEST_F(Factory, ClassRegisteredByTheMacroIsMadeAtStart) {
  const ScopedTestCamType type(kMacroTestRow, &zv::ConstructCamera<FACTORYTESTCAM>);
  ASSERT_EQ(InitZORVEXClass(kMacroTestType, 4), 0);
  EXPECT_NE(dynamic_cast<FACTORYTESTCAM*>(cydev[4].camera.get()), nullptr);
  EXPECT_STREQ(cydev[4].camid, "FACTORYTEST-");
}

TEST_F(Factory, OutOfMemoryLeavesNoCamera) {
  const ScopedTestCamType type({kTestTypeA, "OWNTESTCAM", "OWNTEST-", FirmwareCheck::None, {}},
                               [] () -> ZORBASE* { throw std::bad_alloc(); });
  ASSERT_TRUE(type.added());
  EXPECT_EQ(InitZORVEXClass(kTestTypeA, 0), -1);
  EXPECT_EQ(cydev[0].camera, nullptr);
}

}  // namespace
