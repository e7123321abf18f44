#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "camera/zorbase.h"
#include "platform/usb/host_controls.h"
#include "platform/win32/hooks.h"
#include "sdk/device_table.h"
#include "sdk/discovery.h"
#include "sdk/library_lifecycle.h"
#include "support/log_capture.h"
#include "support/scan_rig.h"

namespace {

using zv::test::ScanRig;
using zv::test::ScopedCameraClass;
using zv::test::Serial;

const Serial kSerialA = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0, 0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
const Serial kSerialB = {0x00, 0x05, 0x10, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x0C};

class Scan : public ::testing::Test {
 protected:
  void SetUp() override {
    for (uint32_t i = 0; i < kDeviceRecords; ++i) ResetCyDev(i);
    zv::platform::clear_recorded_cues();
  }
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
  ScopedCameraClass model("CATALPAC");
  rig.vendor_kit(0xC179, kSerialA, 8, 0, 1);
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

TEST_F(Scan, PrefixOnlyTypesReadNoSerial) {
  ScopedCameraClass hollys("HOLLYS");
  ScopedCameraClass alder("VIEWALDERH");
  auto hollysCam = rig.vendor_kit(0x8301, kSerialA);
  auto alderCam = rig.vendor_kit(0xA618, kSerialB);
  ASSERT_EQ(ScanZORVEXInside(), 2u);
  EXPECT_STREQ(cydev[0].camid, "HOLLYS-M-");
  EXPECT_STREQ(cydev[1].camid, "VIEWALDERH-M-");
  EXPECT_TRUE(hollysCam->trace().controls(0xCA).empty());
  EXPECT_TRUE(alderCam->trace().controls(0xCA).empty());
}

TEST_F(Scan, TwoCamerasOfOneModelAndSerialGiveOneRecord) {
  ScopedCameraClass model("CATALPAC");
  rig.vendor_kit(0xC179, kSerialA, 8, 0, 1);
  rig.vendor_kit(0xC179, kSerialA, 8, 0, 1);
  rig.vendor_kit(0xC179, kSerialB, 8, 0, 1);
  ASSERT_EQ(ScanZORVEXInside(), 2u);
  EXPECT_STREQ(cydev[0].camid, "CATALPAC-13579bdf12468acef");
  EXPECT_STREQ(cydev[1].camid, "CATALPAC-051f00000000000c");
  EXPECT_EQ(cydev[2].handle, 0u);
  EXPECT_TRUE(log.contains("CATALPAC-13579bdf12468acef found already"));
  EXPECT_EQ(zv::usb::host_counters().device_objects, 2);  // the duplicate's object is deleted
}

TEST_F(Scan, RefusedDevicesLeaveNoRecordAndNoObject) {
  ScopedCameraClass model("CATALPAC");
  rig.vendor_kit(0x4242);                    // not in the id tables
  rig.vendor_kit(0x1601, kSerialA, 8, 0, 1);  // MYRTLE, not built
  rig.vendor_kit(0x0921, {}, 16, 3, 0);       // a guide camera of an unknown series
  EXPECT_EQ(ScanZORVEXInside(), 0u);
  for (const CyDev& d : cydev) {
    EXPECT_EQ(d.handle, 0u);
    EXPECT_EQ(d.camera, nullptr);
  }
  EXPECT_EQ(zv::usb::host_counters().device_objects, 0);
  EXPECT_TRUE(log.contains("DeviceIsCYUSBZORVEX ERROR"));
  EXPECT_TRUE(log.contains("class MYRTLE is not built"));
  EXPECT_TRUE(log.contains("ZORVEXSeriesMatch ERROR"));
}

TEST_F(Scan, BusyDeviceIsSkipped) {
  ScopedCameraClass model("CATALPAC");
  rig.vendor_kit(0xC179, kSerialA, 8, 0, 1)->set_busy(true);
  rig.vendor_kit(0xC179, kSerialB, 8, 0, 1);
  ASSERT_EQ(ScanZORVEXInside(), 1u);
  EXPECT_STREQ(cydev[0].camid, "CATALPAC-051f00000000000c");
  EXPECT_TRUE(log.contains("device 0 cannot be opened"));
}

TEST_F(Scan, NinthCameraIsSkippedWhenTheTableIsFull) {
  ScopedCameraClass model("CATALPAC");
  for (uint8_t i = 0; i < 9; ++i) {
    Serial serial{};
    serial[15] = i;
    rig.vendor_kit(0xC179, serial, 8, 0, 1);
  }
  rig.winusb("HOLLYS");
  ASSERT_EQ(ScanZORVEXInside(), kDeviceRecords);
  for (uint32_t i = 0; i < kDeviceRecords; ++i)
    EXPECT_EQ(std::string(cydev[i].camid), "CATALPAC-000000000000000" + std::to_string(i));
  EXPECT_TRUE(log.contains("all 8 records taken, device 8 skipped"));
  EXPECT_EQ(zv::usb::host_counters().device_objects, 8);
  EXPECT_EQ(zv::usb::host_counters().device_files, 0);
}

TEST_F(Scan, WinUsbCameraIsFoundByItsProductClass) {
  ScopedCameraClass hollys("HOLLYS");
  ScopedCameraClass willow("VIEWWILLOWE");
  rig.winusb("VIEWASPENE");
  rig.winusb("HOLLYS");
  rig.winusb("DAMSONT");  // the factory refuses type -1
  ASSERT_EQ(ScanZORVEXInside(), 2u);
  EXPECT_STREQ(cydev[0].camid, "VIEWWILLOWE-C-");
  EXPECT_STREQ(cydev[1].camid, "HOLLYS-M-");
  for (uint32_t i = 0; i < 2; ++i) {
    const CyDev& d = cydev[i];
    EXPECT_EQ(d.usbType, ZORVEX_USBTYPE_WINUSB);
    EXPECT_EQ(d.port.usb_driver(), ZORVEX_USBTYPE_WINUSB);
    EXPECT_EQ(d.camera->usbtype, ZORVEX_USBTYPE_WINUSB);
    EXPECT_NE(d.handle, 0u);
    EXPECT_NE(d.winusbFile, nullptr);
  }
  EXPECT_EQ(cydev[2].handle, 0u);
  // The refused camera's file is closed again.
  EXPECT_EQ(zv::usb::host_counters().device_files, 2);
  EXPECT_EQ(zv::usb::host_counters().interface_handles, 2);
  EXPECT_STREQ(scanIdList[1], "HOLLYS-M-");
}

TEST_F(Scan, FailedWinUsbInitializeLeavesNothingAndTheNextScanFindsTheCamera) {
  ScopedCameraClass hollys("HOLLYS");
  rig.winusb("HOLLYS");
  zv::usb::fail_next_winusb_initialize(31);
  EXPECT_EQ(ScanZORVEXInside(), 0u);
  EXPECT_TRUE(log.contains("WinUSB:WinUsb_Initialize error=31"));
  EXPECT_EQ(cydev[0].camera, nullptr);
  EXPECT_EQ(cydev[0].camid[0], 0);
  EXPECT_EQ(zv::usb::host_counters().device_files, 0);
  EXPECT_EQ(ScanZORVEXInside(), 1u);
  EXPECT_STREQ(cydev[0].camid, "HOLLYS-M-");
}

TEST_F(Scan, SecondScanKeepsTheCamerasItHas) {
  ScopedCameraClass model("CATALPAC");
  ScopedCameraClass hollys("HOLLYS");
  rig.vendor_kit(0xC179, kSerialA, 8, 0, 1);
  rig.winusb("HOLLYS");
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
  ScopedCameraClass model("CATALPAC");
  rig.vendor_kit(0xC179, kSerialB, 8, 0, 1);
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
  ScopedCameraClass model("CATALPAC");
  auto device = rig.vendor_kit(0xC179, kSerialA, 8, 0, 1);
  // The series read passes, the serial read after it fails.
  device->add_fault(zv::sim::RequestFault{zv::sim::FaultKind::Fail, 0xCA, 1, 1});
  ASSERT_EQ(ScanZORVEXInside(), 1u);
  EXPECT_STREQ(cydev[0].camid, "CATALPAC-");
}

// The firmware-date warning of the factory.
struct DateCase {
  uint16_t pid;
  uint8_t series, colour;
  const char* className;
  std::array<uint8_t, 10> date;
  const char* warning;  // null: none
};

TEST_F(Scan, OldFirmwareDateWarnsOnce) {
  const DateCase cases[] = {
      // USB3 (CAROBM, needs 18-3-30): FX3 dates are year, month, day.
      {0xC175, 0, 0, "CAROBM", {18, 3, 29}, "is 18-3-29 but the software need verison 18-3-30 or later"},
      {0xC175, 0, 0, "CAROBM", {18, 3, 30}, nullptr},
      {0xC175, 0, 0, "CAROBM", {19, 12, 30}, nullptr},
      {0xC175, 0, 0, "CAROBM", {26, 1, 2}, nullptr},  // 2026 firmware is newer, not 2010
      // USB2 (COREGYPSUM, needs 16-7-5): the year nibble below 4 counts from 16.
      {0x8311, 0, 0, "COREGYPSUM", {0x3C, 30}, nullptr},                        // 19-12-30
      {0x8311, 0, 0, "COREGYPSUM", {0x5C, 30}, "is 5-12-30 but the software"},  // 5-12-30
      {0x8311, 0, 0, "COREGYPSUM", {0x07, 4}, "is 16-7-4 but"},
  };
  for (const DateCase& c : cases) {
    SCOPED_TRACE(std::string(c.className) + " date " + std::to_string(c.date[0]));
    ScanRig local;
    ScopedCameraClass model(c.className);
    local.vendor_kit(c.pid, kSerialA, 8, c.series, c.colour)->set_firmware_date(c.date);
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
  ScopedCameraClass model("CAROBM");
  auto device = rig.vendor_kit(0xC175, kSerialA);
  device->set_firmware_date({18, 3, 29});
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
  ScopedCameraClass model("CAROBM");
  auto device = rig.vendor_kit(0xC175, kSerialA);
  device->set_firmware_date({10, 1, 1});
  device->add_fault(zv::sim::RequestFault{zv::sim::FaultKind::Stall, 0xC2, 0, zv::sim::kEveryTime});
  ASSERT_EQ(ScanZORVEXInside(), 1u);
  EXPECT_TRUE(zv::platform::message_boxes().empty());
}

TEST_F(Scan, TypeOfAnOpenCamera) {
  ScopedCameraClass model("CATALPAC");
  ScopedCameraClass hollys("HOLLYS");
  rig.vendor_kit(0xC179, kSerialA, 8, 0, 1);
  rig.winusb("HOLLYS");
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
