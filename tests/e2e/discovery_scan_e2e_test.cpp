#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>

#include "camera/zorbase.h"
#include "family/simulated_models.h"
#include "platform/usb/host_controls.h"
#include "platform/win32/hooks.h"
#include "sdk/device_table.h"
#include "sdk/discovery.h"
#include "sdk/library_lifecycle.h"
#include "support/log_capture.h"
#include "support/scan_rig.h"
#include "support/test_cam_type.h"
#include "support/test_camera.h"

// What the scan makes of real product ids, series and colour bytes and WinUSB codes is checked
// against the real classes and their simulated cameras; the scan's own mechanics (records, ids,
// counts, the firmware-date check) against a test double with test types of its own.
namespace {

using zv::CamIdForm;
using zv::FirmwareCheck;
using zv::test::kScanDoubleProduct;
using zv::test::plug_simulated_model;
using zv::test::plug_simulated_winusb_model;
using zv::test::ScanRig;
using zv::test::ScopedTestCamType;
using zv::test::Serial;

const Serial kSerialA = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0, 0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
const Serial kSerialB = {0x00, 0x05, 0x10, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x0C};

// The double's other types: one listed under its prefix alone, one dated as the USB2 cameras are.
constexpr uint16_t kPrefixOnlyProduct = 0x7E53;
constexpr zv::CamTypeInfo kPrefixOnlyType{99022, "SCANTESTDOUBLE", "SCANPREFIX-M-", FirmwareCheck::None, {},
                                          CamIdForm::PrefixOnly};
constexpr uint16_t kUsb2DatedProduct = 0x7E54;
constexpr zv::CamTypeInfo kUsb2DatedType{99023, "SCANTESTDOUBLE", "SCANUSB2-", FirmwareCheck::Usb2, {16, 7, 5}};
// A type whose class was never built into the library.
constexpr uint16_t kUnbuiltProduct = 0x7E55;
constexpr zv::CamTypeInfo kUnbuiltType{99024, "SCANUNBUILT", "SCANUNBUILT-", FirmwareCheck::None, {}};

// The double's type for the life of the object.
struct DoubleType : ScopedTestCamType {
  DoubleType(const zv::CamTypeInfo& row, uint16_t product)
      : ScopedTestCamType(row, &zv::ConstructCamera<zv::test::TestCamera>, product) {
    EXPECT_TRUE(added()) << row.camType;
  }
};

class Scan : public ::testing::Test {
 protected:
  void SetUp() override {
    for (uint32_t i = 0; i < kDeviceRecords; ++i) ResetCyDev(i);
    zv::platform::clear_recorded_cues();
  }
  const DoubleType scanDouble{zv::test::kScanDoubleType, kScanDoubleProduct};
  ScanRig rig;
  zv::test::LogCapture log;
};

TEST_F(Scan, NothingAttachedFindsNothing) {
  std::memset(scanIdList, 0x55, sizeof scanIdList);
  EXPECT_EQ(ScanZORVEXInside(), 0u);
  EXPECT_EQ(numdev.load(), 0u);
  EXPECT_EQ(scanIdList[0][0], 0x55);  // no scan event, so the list is left as it was
}

TEST_F(Scan, VendorKitCameraGetsPrefixAndSerial) {
  ASSERT_NE(plug_simulated_model(rig, "CATALPAC", kSerialA), nullptr);  // 0xC179, series 0, colour 1
  ASSERT_EQ(ScanZORVEXInside(), 1u);
  EXPECT_EQ(numdev.load(), 1u);
  const CyDev& d = cydev[0];
  EXPECT_STREQ(d.camid, "CATALPAC-13579bdf12468acef");
  EXPECT_EQ(d.vid, 0x1618);
  EXPECT_EQ(d.pid, 0xC179);
  EXPECT_EQ(d.usbType, ZORVEX_USBTYPE_CYUSB);
  EXPECT_EQ(d.port.usb_driver(), ZORVEX_USBTYPE_CYUSB);
  ASSERT_NE(d.camera, nullptr);
  EXPECT_EQ(d.camera->usbtype, ZORVEX_USBTYPE_CYUSB);
  EXPECT_EQ(d.camera->camtype, 4011u);
  EXPECT_EQ(CyDeviceOfHandle(d.handle)->ProductID, 0xC179);
  EXPECT_STREQ(scanIdList[0], d.camid);
  for (uint32_t i = 1; i < 8; ++i) EXPECT_EQ(scanIdList[i][0], 0) << i;
  EXPECT_EQ(d.status.load(), static_cast<uint32_t>(ZORVEX_CAMERA_REMOVED));  // found, not opened yet
}

// Which real types are listed under their prefix alone is the type table's (its table test).
TEST_F(Scan, PrefixOnlyTypesReadNoSerial) {
  const DoubleType prefixOnly(kPrefixOnlyType, kPrefixOnlyProduct);
  auto prefixCam = rig.vendor_kit(kPrefixOnlyProduct, kSerialA);
  auto serialCam = rig.vendor_kit(kScanDoubleProduct, kSerialB);
  ASSERT_EQ(ScanZORVEXInside(), 2u);
  EXPECT_STREQ(cydev[0].camid, "SCANPREFIX-M-");
  EXPECT_STREQ(cydev[1].camid, "SCANTEST-051f00000000000c");
  EXPECT_TRUE(prefixCam->trace().controls(0xCA).empty());
  EXPECT_FALSE(serialCam->trace().controls(0xCA).empty());
}

TEST_F(Scan, TwoCamerasOfOneModelAndSerialGiveOneRecord) {
  rig.vendor_kit(kScanDoubleProduct, kSerialA);
  rig.vendor_kit(kScanDoubleProduct, kSerialA);
  rig.vendor_kit(kScanDoubleProduct, kSerialB);
  ASSERT_EQ(ScanZORVEXInside(), 2u);
  EXPECT_STREQ(cydev[0].camid, "SCANTEST-13579bdf12468acef");
  EXPECT_STREQ(cydev[1].camid, "SCANTEST-051f00000000000c");
  EXPECT_EQ(cydev[2].handle, 0u);
  EXPECT_TRUE(log.contains("SCANTEST-13579bdf12468acef found already"));
  EXPECT_EQ(zv::usb::host_counters().device_objects, 2);  // the duplicate's object is deleted
}

TEST_F(Scan, RefusedDevicesLeaveNoRecordAndNoObject) {
  const ScopedTestCamType unbuilt(kUnbuiltType, nullptr, kUnbuiltProduct);
  ASSERT_TRUE(unbuilt.added());
  rig.vendor_kit(0x4242);                             // not in the id tables
  rig.vendor_kit(kUnbuiltProduct, kSerialA, 8, 0, 1);  // its class is not built
  rig.vendor_kit(0x0921, {}, 16, 3, 0);       // a guide camera of an unknown series
  EXPECT_EQ(ScanZORVEXInside(), 0u);
  for (const CyDev& d : cydev) {
    EXPECT_EQ(d.handle, 0u);
    EXPECT_EQ(d.camera, nullptr);
  }
  EXPECT_EQ(zv::usb::host_counters().device_objects, 0);
  EXPECT_TRUE(log.contains("DeviceIsCYUSBZORVEX ERROR"));
  EXPECT_TRUE(log.contains("class SCANUNBUILT is not built"));
  EXPECT_TRUE(log.contains("ZORVEXSeriesMatch ERROR"));
}

TEST_F(Scan, BusyDeviceIsSkipped) {
  rig.vendor_kit(kScanDoubleProduct, kSerialA)->set_busy(true);
  rig.vendor_kit(kScanDoubleProduct, kSerialB);
  ASSERT_EQ(ScanZORVEXInside(), 1u);
  EXPECT_STREQ(cydev[0].camid, "SCANTEST-051f00000000000c");
  EXPECT_TRUE(log.contains("device 0 cannot be opened"));
}

TEST_F(Scan, NinthCameraIsSkippedWhenTheTableIsFull) {
  for (uint8_t i = 0; i < 9; ++i) {
    Serial serial{};
    serial[15] = i;
    rig.vendor_kit(kScanDoubleProduct, serial);
  }
  ASSERT_NE(plug_simulated_winusb_model(rig, "OSIER"), nullptr);  // would be found with a record free
  ASSERT_EQ(ScanZORVEXInside(), kDeviceRecords);
  for (uint32_t i = 0; i < kDeviceRecords; ++i)
    EXPECT_EQ(std::string(cydev[i].camid), "SCANTEST-000000000000000" + std::to_string(i));
  EXPECT_TRUE(log.contains("all 8 records taken, device 8 skipped"));
  EXPECT_EQ(zv::usb::host_counters().device_objects, 8);
  EXPECT_EQ(zv::usb::host_counters().device_files, 0);
}

TEST_F(Scan, WinUsbCameraIsFoundByItsProductClass) {
  ASSERT_NE(plug_simulated_winusb_model(rig, "OSIER"), nullptr);
  ASSERT_NE(plug_simulated_winusb_model(rig, "HAZELPRO"), nullptr);  // code HAZELP
  rig.winusb("DAMSONT");  // the factory refuses type -1
  ASSERT_EQ(ScanZORVEXInside(), 2u);
  // In the order of the product codes.
  EXPECT_STREQ(cydev[0].camid, "HAZELPRO-C-");
  EXPECT_STREQ(cydev[1].camid, "OSIER-M-");
  for (uint32_t i = 0; i < 2; ++i) {
    const CyDev& d = cydev[i];
    EXPECT_EQ(d.usbType, ZORVEX_USBTYPE_WINUSB);
    EXPECT_EQ(d.port.usb_driver(), ZORVEX_USBTYPE_WINUSB);
    EXPECT_EQ(d.camera->usbtype, ZORVEX_USBTYPE_WINUSB);
    EXPECT_NE(d.handle, 0u);
    EXPECT_NE(d.winusbFile, nullptr);
  }
  EXPECT_EQ(cydev[0].camera->camtype, 453u);
  EXPECT_EQ(cydev[1].camera->camtype, 895u);
  EXPECT_EQ(cydev[2].handle, 0u);
  // The refused camera's file is closed again.
  EXPECT_EQ(zv::usb::host_counters().device_files, 2);
  EXPECT_EQ(zv::usb::host_counters().interface_handles, 2);
  EXPECT_STREQ(scanIdList[1], "OSIER-M-");
}

TEST_F(Scan, FailedWinUsbInitializeLeavesNothingAndTheNextScanFindsTheCamera) {
  ASSERT_NE(plug_simulated_winusb_model(rig, "OSIER"), nullptr);
  zv::usb::fail_next_winusb_initialize(31);
  EXPECT_EQ(ScanZORVEXInside(), 0u);
  EXPECT_TRUE(log.contains("WinUSB:WinUsb_Initialize error=31"));
  EXPECT_EQ(cydev[0].camera, nullptr);
  EXPECT_EQ(cydev[0].camid[0], 0);
  EXPECT_EQ(zv::usb::host_counters().device_files, 0);
  EXPECT_EQ(ScanZORVEXInside(), 1u);
  EXPECT_STREQ(cydev[0].camid, "OSIER-M-");
}

TEST_F(Scan, SecondScanKeepsTheCamerasItHas) {
  rig.vendor_kit(kScanDoubleProduct, kSerialA);
  ASSERT_NE(plug_simulated_winusb_model(rig, "OSIER"), nullptr);
  ASSERT_EQ(ScanZORVEXInside(), 2u);
  const uint64_t first = cydev[0].handle;
  ZORBASE* const camera = cydev[0].camera.get();
  EXPECT_EQ(ScanZORVEXInside(), 2u);
  EXPECT_EQ(cydev[0].handle, first);
  EXPECT_EQ(cydev[0].camera.get(), camera);
  EXPECT_EQ(cydev[2].handle, 0u);
  EXPECT_EQ(zv::usb::host_counters().device_objects, 1);
}

TEST_F(Scan, GetIdFromUSBCamKeepsSixteenPrefixCharacters) {
  rig.vendor_kit(kScanDoubleProduct, kSerialB);
  ASSERT_EQ(ScanZORVEXInside(), 1u);
  CCyUSBDevice* device = CyDeviceOfHandle(cydev[0].handle);
  char id[kCamIdBytes] = "ABCDEFGHIJKLMNOPQRST";
  EXPECT_EQ(GetIdFromUSBCam(device, id), 16);
  EXPECT_STREQ(id, "ABCDEFGHIJKLMNOP051f00000000000c");

  char untouched[kCamIdBytes] = "PREFIX-";
  EXPECT_EQ(GetIdFromUSBCam(nullptr, untouched), 0);
  CCyUSBDevice stranger;  // open, but in no record
  EXPECT_EQ(GetIdFromUSBCam(&stranger, untouched), 0);
  cydev[0].camera->usbtype = ZORVEX_USBTYPE_WINUSB;
  EXPECT_EQ(GetIdFromUSBCam(device, untouched), -1);
  cydev[0].camera->usbtype = ZORVEX_USBTYPE_CYUSB;
  EXPECT_STREQ(untouched, "PREFIX-");
}

TEST_F(Scan, FailedSerialReadLeavesThePrefix) {
  auto device = rig.vendor_kit(kScanDoubleProduct, kSerialA);
  // The double's type reads no series bytes: the serial read is the first EEPROM read.
  device->add_fault(zv::sim::RequestFault{zv::sim::FaultKind::Fail, 0xCA, 0, 1});
  ASSERT_EQ(ScanZORVEXInside(), 1u);
  EXPECT_STREQ(cydev[0].camid, "SCANTEST-");
}

// The firmware-date warning of the factory: the USB3 dates of a real camera, the USB2 dates of
// the double (no USB2 class with a date check is built).
struct DateCase {
  bool usb3;  // CAROBM (needs 18-3-30), or the USB2-dated double (needs 16-7-5)
  std::array<uint8_t, 10> date;
  const char* warning;  // null: none
};

TEST_F(Scan, OldFirmwareDateWarnsOnce) {
  const DoubleType usb2(kUsb2DatedType, kUsb2DatedProduct);
  const DateCase cases[] = {
      // FX3 dates are year, month, day.
      {true, {18, 3, 29}, "is 18-3-29 but the software need verison 18-3-30 or later"},
      {true, {18, 3, 30}, nullptr},
      {true, {19, 12, 30}, nullptr},
      {true, {26, 1, 2}, nullptr},  // 2026 firmware is newer, not 2010
      // The USB2 year nibble below 4 counts from 16.
      {false, {0x3C, 30}, nullptr},                        // 19-12-30
      {false, {0x5C, 30}, "is 5-12-30 but the software"},  // 5-12-30
      {false, {0x07, 4}, "is 16-7-4 but"},
  };
  for (const DateCase& c : cases) {
    SCOPED_TRACE(std::string(c.usb3 ? "CAROBM" : "USB2 double") + " date " + std::to_string(c.date[0]));
    ScanRig local;
    auto device =
        c.usb3 ? plug_simulated_model(local, "CAROBM", kSerialA) : local.vendor_kit(kUsb2DatedProduct, kSerialA);
    ASSERT_NE(device, nullptr);
    device->set_firmware_date(c.date);
    zv::platform::clear_recorded_cues();
    ASSERT_EQ(ScanZORVEXInside(), 1u);
    const auto boxes = zv::platform::message_boxes();
    if (c.warning == nullptr) {
      EXPECT_TRUE(boxes.empty());
      continue;
    }
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "Warning");
    EXPECT_EQ(boxes[0].text.rfind("Your currnet system driver verion is ", 0), 0u) << boxes[0].text;
    EXPECT_NE(boxes[0].text.find(c.warning), std::string::npos) << boxes[0].text;
    // No web address that could go stale or point elsewhere: the manufacturer's site in words.
    EXPECT_TRUE(boxes[0].text.ends_with("or later,maybe you need get the latest system driver from the "
                                        "manufacturer's web site"))
        << boxes[0].text;
  }
}

// A camera the table holds, open or not, is not probed again by a later scan: no second warning,
// no request to it outside its own transfers.
TEST_F(Scan, RescanLeavesHeldCamerasAlone) {
  const DoubleType usb2(kUsb2DatedType, kUsb2DatedProduct);
  auto device = rig.vendor_kit(kUsb2DatedProduct, kSerialA);
  device->set_firmware_date({0x07, 4});  // 16-7-4
  zv::platform::clear_recorded_cues();
  ASSERT_EQ(ScanZORVEXInside(), 1u);
  ASSERT_EQ(zv::platform::message_boxes().size(), 1u);
  for (const bool open : {false, true}) {
    SCOPED_TRACE(open ? "open" : "not open");
    cydev[0].isopen = open ? 1 : 0;
    device->trace().clear();
    EXPECT_EQ(ScanZORVEXInside(), 1u);
    EXPECT_EQ(zv::platform::message_boxes().size(), 1u);
    EXPECT_TRUE(device->trace().controls().empty());
  }
  cydev[0].isopen = 0;
}

TEST_F(Scan, FailedDateReadGivesNoWarning) {
  const DoubleType usb2(kUsb2DatedType, kUsb2DatedProduct);
  auto device = rig.vendor_kit(kUsb2DatedProduct, kSerialA);
  device->set_firmware_date({0x5C, 30});  // 5-12-30
  device->add_fault(zv::sim::RequestFault{zv::sim::FaultKind::Stall, 0xC2, 0, zv::sim::kEveryTime});
  ASSERT_EQ(ScanZORVEXInside(), 1u);
  EXPECT_TRUE(zv::platform::message_boxes().empty());
}

// What GetZORVEXType answers is the series match of the real product: the real classes.
TEST_F(Scan, TypeOfAnOpenCamera) {
  ASSERT_NE(plug_simulated_model(rig, "CATALPAC", kSerialA), nullptr);
  ASSERT_NE(plug_simulated_winusb_model(rig, "OSIER"), nullptr);
  ASSERT_EQ(ScanZORVEXInside(), 2u);
  EXPECT_EQ(GetZORVEXType(0), 0u);
  EXPECT_EQ(GetZORVEXType(0x1234), 0u);
  EXPECT_EQ(GetZORVEXType(cydev[0].handle), 0u);  // found, not opened
  for (uint32_t i = 0; i < 2; ++i) {
    cydev[i].isopen = 1;
    cydev[i].status = ZORVEX_CAMERA_ADDED;
  }
  EXPECT_EQ(GetZORVEXType(cydev[0].handle), 4011u);
  EXPECT_EQ(GetZORVEXType(cydev[1].handle), 65535u);  // a WinUSB record has no product id
  for (uint32_t i = 0; i < 2; ++i) cydev[i].isopen = 0;
}

TEST_F(Scan, FirmwareGoesOnlyToMatchingBootLoaders) {
  auto spec = zv::sim::DeviceSpec::vendor_kit(0x00F3);
  spec.vendor_id = 0x04B4;
  spec.boot_loader = true;
  auto waiting = zv::sim::SimDevice::create(spec);
  spec.boot_loader = false;
  auto running = zv::sim::SimDevice::create(spec);
  auto other = zv::sim::SimDevice::create(zv::sim::DeviceSpec::vendor_kit(0xC179));
  for (auto* d : {&waiting, &running, &other}) (*d)->plug();
  EXPECT_EQ(DownloadFX3FirmWare(0x04B4, 0x00F3, "camera.img"), ZORVEX_SUCCESS);
  EXPECT_EQ(waiting->firmware_downloads(), std::vector<std::string>{"camera.img"});
  EXPECT_TRUE(running->firmware_downloads().empty());
  EXPECT_TRUE(other->firmware_downloads().empty());
  EXPECT_EQ(DownloadFX3FirmWare(0x04B4, 0x1234, "camera.img"), ZORVEX_SUCCESS);
  EXPECT_EQ(waiting->firmware_downloads().size(), 1u);
  for (auto* d : {&waiting, &running, &other}) (*d)->unplug();
  EXPECT_EQ(DownloadFX3FirmWare(0x04B4, 0x00F3, "camera.img"), ZORVEX_SUCCESS);  // nothing attached
  EXPECT_EQ(zv::usb::host_counters().device_objects, 0);
}

}  // namespace
