// Hot plug through a started library with simulated devices on both transports: cameras are
// added and removed with their events, a busy device ends the vendor-kit pass, a full table
// skips further cameras, same-model cameras are told apart, every WinUSB code stays known, and a
// camera unplugged under a live callback stream is removed without use after free.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/usb/host_controls.h"
#include "sdk/callbacks.h"
#include "sdk/device_table.h"
#include "sdk/discovery.h"
#include "sdk/hotplug.h"
#include "support/library_run.h"
#include "support/log_capture.h"
#include "support/scan_rig.h"
#include "support/test_cam_type.h"
#include "support/test_camera.h"
#include "support/test_discovery.h"
#include "support/wait_until.h"
#include "zorvex.h"

namespace {

using zv::EventAddress;
using zv::test::CyUsbSpec;
using zv::test::Event;
using zv::test::Events;
using zv::test::ProbedCamera;
using zv::test::wait_until;
using zv::test::WinUsbSpec;

// The id check below expects these four hex digits, C179, inside the camera id of a vendor-kit
// device.
constexpr uint16_t kProduct = 0xC179;

size_t RemovedEvents() { return Events::Count(ZORVEX_CAMERA_REMOVED); }

// Matches a removal by the handle the camera had and by the address of the record's id field, not
// by the id's text. The handle must be saved before the unplug, because the removal sets the
// record's handle to 0.
size_t RemovedEventsFor(uint64_t handle, uint32_t record) {
  return Events::Count([=](const Event& e) {
    return e.event == ZORVEX_CAMERA_REMOVED && e.handle == handle && e.param == EventAddress(cydev[record].camid) &&
           e.data == 0;
  });
}

class HotPlug : public zv::test::LibraryRun {};

enum class Transport { CyUsb, WinUsb };
// GoogleTest finds this function through the argument's namespace and uses it to print the
// parameter, so a failure shows the transport's name instead of raw bytes.
void PrintTo(Transport t, std::ostream* os) { *os << (t == Transport::CyUsb ? "CyUsb" : "WinUsb"); }

class HotPlugBothTransports : public HotPlug, public ::testing::WithParamInterface<Transport> {};

// Follows one camera through its whole life: the addition with its event and record, then the
// removal with its event, the emptied record and the host resources given back.
TEST_P(HotPlugBothTransports, PluggedCameraIsAddedAndUnpluggedCameraRemoved) {
  // Taken before the library starts, so that the comparison at the end measures what this run left
  // open and does not depend on absolute counts.
  const auto baseline = zv::usb::host_counters();
  Start();
  auto device = Plug(GetParam() == Transport::CyUsb ? CyUsbSpec(kProduct, 0x42) : WinUsbSpec(6));
  // A negative result means that no camera was added in time, so it is checked before it serves as
  // an index into the table.
  const int32_t r = WaitAdded();
  ASSERT_GE(r, 0);
  CyDev& d = cydev[r];
  // Reads the first event of the run, so an event posted ahead of the addition would fail the two
  // checks that follow.
  const Event added = Events::All().front();
  EXPECT_EQ(added.handle, 0u);
  EXPECT_EQ(added.data, 1u);
  EXPECT_EQ(numdev, 1u);
  EXPECT_EQ(d.status, static_cast<uint32_t>(ZORVEX_CAMERA_ADDED));
  EXPECT_NE(d.handle, 0u);
  // The vendor-kit id carries the product and then the serial, here the byte 0x42 sixteen times,
  // which makes 32 digits. The WinUSB id ends in the index given to the spec, 6.
  EXPECT_EQ(std::string(d.camid),
            GetParam() == Transport::CyUsb ? "TESTCAM-C179-42424242424242424242424242424242" : "TESTW-6");
  EXPECT_EQ(ProbedCamera::alive(), 1);

  const uint64_t handle = d.handle;
  device->unplug();
  ASSERT_TRUE(wait_until([&] { return RemovedEvents() == 1; }));
  EXPECT_EQ(RemovedEventsFor(handle, static_cast<uint32_t>(r)), 1u);
  // numdev falls last in the release.
  ASSERT_TRUE(wait_until([] { return numdev == 0; }));
  // These fields are read only after numdev has fallen. The event alone comes too early for that,
  // since the release is still going on when it is posted.
  EXPECT_EQ(d.handle, 0u);
  EXPECT_EQ(d.camera, nullptr);
  EXPECT_EQ(ZORVEX_handle2index(handle), -1);
  EXPECT_TRUE(wait_until([] { return ProbedCamera::alive() == 0; }));
  const auto after = zv::usb::host_counters();
  EXPECT_EQ(after.device_objects, baseline.device_objects);
  EXPECT_EQ(after.interface_handles, baseline.interface_handles);
  EXPECT_EQ(after.device_files, baseline.device_files);
}

INSTANTIATE_TEST_SUITE_P(Transports, HotPlugBothTransports, ::testing::Values(Transport::CyUsb, Transport::WinUsb),
                         [](const auto& info) { return info.param == Transport::CyUsb ? "CyUsb" : "WinUsb"; });

// A pass that meets a busy device stops there, so it cannot tell which cameras are missing. The
// unplugged camera a must therefore keep its record until b opens and a pass runs to its end.
TEST_F(HotPlug, BusyDeviceEndsTheVendorKitPassAndRemovesNothing) {
  zv::test::LogCapture log;
  Start();
  auto a = Plug(CyUsbSpec(kProduct, 0x0A));
  const int32_t r = WaitAdded();
  ASSERT_GE(r, 0);
  auto b = Plug(CyUsbSpec(0xC184, 0x0B));
  b->set_busy(true);
  a->unplug();  // b is now the first device of the pass
  // Waits for proof that a pass really stopped at b. Without it the rounds that follow could pass
  // quietly without having tested anything.
  ASSERT_TRUE(wait_until([&] { return log.contains("found Camera->Open return false,camera may be busy. "
                                                   "Terminal this checkCYUSB()"); }));
  ASSERT_TRUE(WaitRounds(3));
  EXPECT_EQ(RemovedEvents(), 0u);
  EXPECT_NE(cydev[r].handle, 0u);
  EXPECT_EQ(numdev, 1u);

  b->set_busy(false);
  // Once b opens, it becomes the second camera added, and a's overdue removal follows. The count
  // goes from 2 back to 1, and it is waited for because it falls after the event.
  ASSERT_GE(WaitAdded(2), 0);
  ASSERT_TRUE(wait_until([] { return RemovedEvents() == 1; }));
  EXPECT_TRUE(wait_until([] { return numdev == 1; }));
}

TEST_F(HotPlug, NinthCameraIsSkippedAndTheTableStaysWhole) {
  zv::test::LogCapture log;
  Start();
  for (uint8_t n = 0; n < 9; ++n) Plug(CyUsbSpec(kProduct, static_cast<uint8_t>(0x10 + n)));
  ASSERT_TRUE(wait_until([] { return numdev == kDeviceRecords; }));
  // A full table alone does not show that the ninth device was examined; this message does.
  ASSERT_TRUE(wait_until([&] { return log.contains("ZORVEX|ZORVEX|CheckCYUSB|all 8 records taken, device"); }));
  // The ids are copied as text, so that the later comparison would notice a record rewritten in
  // place.
  std::string ids[kDeviceRecords];
  uint64_t handles[kDeviceRecords];
  for (uint32_t i = 0; i < kDeviceRecords; ++i) {
    ids[i] = cydev[i].camid;
    handles[i] = cydev[i].handle;
  }
  ASSERT_TRUE(WaitRounds(2));
  for (uint32_t i = 0; i < kDeviceRecords; ++i) {
    EXPECT_EQ(cydev[i].camid, ids[i]);
    EXPECT_EQ(cydev[i].handle, handles[i]);
  }
  EXPECT_EQ(Events::Count(ZORVEX_CAMERA_ADDED), kDeviceRecords);
  EXPECT_EQ(RemovedEvents(), 0u);
  // Eight live cameras for nine devices: none stays behind for the device that was skipped.
  EXPECT_EQ(ProbedCamera::alive(), static_cast<int>(kDeviceRecords));
}

TEST_F(HotPlug, DevicesThatMakeNoNewCameraLeaveNothingBehind) {
  zv::test::LogCapture log;
  const auto baseline = zv::usb::host_counters();
  Start();
  Plug(CyUsbSpec(kProduct, 0x21));
  ASSERT_EQ(WaitAdded(), 0);
  Plug(CyUsbSpec(kProduct, 0x21));  // the same id again
  zv::sim::DeviceSpec foreign = CyUsbSpec(0x00F1, 0x22);
  foreign.vendor_id = 0x04B4;  // refused by the probe
  Plug(foreign);
  // Shows that the duplicate reached the check against the other records before the counts below
  // are judged.
  ASSERT_TRUE(wait_until([&] { return log.contains("TESTCAM-C179-21212121212121212121212121212121 found in another record"); }));
  ASSERT_TRUE(WaitRounds(2));
  EXPECT_EQ(numdev, 1u);
  EXPECT_EQ(Events::Count(ZORVEX_CAMERA_ADDED), 1u);
  EXPECT_EQ(RemovedEvents(), 0u);
  EXPECT_TRUE(wait_until([] { return ProbedCamera::alive() == 1; }));
  // Three devices are plugged in, but only one device object more than the baseline may remain,
  // the one of the camera that was added. The count is waited for because passes go on meanwhile.
  EXPECT_TRUE(wait_until([&] { return zv::usb::host_counters().device_objects == baseline.device_objects + 1; }));
}

// Two cameras of one model: unplugging either removes its own record.
class SameModel : public HotPlug, public ::testing::WithParamInterface<int> {};

TEST_P(SameModel, UnpluggedCameraIsTheOneRemoved) {
  Start();
  auto first = Plug(CyUsbSpec(kProduct, 0x01));
  // The first camera must hold record 0 before the second is plugged in. This fixes which device
  // belongs to which record, and the parameter relies on it.
  ASSERT_EQ(WaitAdded(1), 0);
  auto second = Plug(CyUsbSpec(kProduct, 0x02));
  ASSERT_EQ(WaitAdded(2), 1);
  const int gone = GetParam();
  // The parameter is the record to be emptied: with gone = 1 the second device is unplugged and
  // record 0 must stay as it was.
  const int stays = 1 - gone;
  const uint64_t goneHandle = cydev[gone].handle;
  const uint64_t staysHandle = cydev[stays].handle;
  const std::string staysId = cydev[stays].camid;
  (gone == 0 ? first : second)->unplug();
  ASSERT_TRUE(wait_until([] { return RemovedEvents() == 1; }));
  EXPECT_EQ(Events::All().back().handle, goneHandle);
  // Further passes would reveal a late removal of the remaining camera, or its removal and
  // addition under a new handle.
  ASSERT_TRUE(WaitRounds(2));
  EXPECT_EQ(RemovedEvents(), 1u);
  EXPECT_EQ(cydev[gone].handle, 0u);
  EXPECT_EQ(cydev[stays].handle, staysHandle);
  EXPECT_EQ(cydev[stays].camid, staysId);
  EXPECT_EQ(numdev, 1u);
  EXPECT_EQ(Events::Count(ZORVEX_CAMERA_ADDED), 2u);
}

INSTANTIATE_TEST_SUITE_P(Unplugged, SameModel, ::testing::Values(0, 1),
                         [](const auto& info) { return info.param == 0 ? "First" : "Second"; });

// Every WinUSB product code is known again on each pass, whatever its camera's id.
class WinUsbCode : public HotPlug, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(WinUsbCode, CameraStaysPresentAcrossPasses) {
  Start();
  Plug(WinUsbSpec(GetParam()));
  const int32_t r = WaitAdded();
  ASSERT_GE(r, 0);
  EXPECT_STREQ(cydev[r].winusbCode, winusbCameraNames[GetParam()]);
  const uint64_t handle = cydev[r].handle;
  // A pass that failed to recognise the code would remove the camera and might add it again. The
  // event counts and the unchanged handle rule out both.
  ASSERT_TRUE(WaitRounds(3));
  EXPECT_EQ(RemovedEvents(), 0u);
  EXPECT_EQ(Events::Count(ZORVEX_CAMERA_ADDED), 1u);
  EXPECT_EQ(cydev[r].handle, handle);
  EXPECT_EQ(numdev, 1u);
}

// The range excludes its end, so there is one test for each index of the name table. The code
// becomes part of the test's name, which GoogleTest accepts only if it is made of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(AllCodes, WinUsbCode, ::testing::Range(0u, kWinUsbCameraNames),
                         [](const auto& info) { return std::string(winusbCameraNames[info.param]); });

TEST_F(HotPlug, FailedWinUsbInitializeLeavesNothingAndIsRetried) {
  zv::test::LogCapture log;
  const auto baseline = zv::usb::host_counters();
  // Armed before the start, so that the first attempt to initialise the plugged device meets the
  // error and a later pass has to succeed.
  zv::usb::fail_next_winusb_initialize(31);
  Start();
  Plug(WinUsbSpec(0));
  const int32_t r = WaitAdded();
  ASSERT_GE(r, 0);
  EXPECT_TRUE(log.contains("WinUSB:WinUsb_Initialize error=31"));
  EXPECT_EQ(Events::Count(ZORVEX_CAMERA_ADDED), 1u);
  EXPECT_EQ(RemovedEvents(), 0u);
  EXPECT_EQ(numdev, 1u);
  EXPECT_EQ(ProbedCamera::alive(), 1);
  const auto after = zv::usb::host_counters();
  // Exactly one file and one interface handle more than before, those of the added camera. A file
  // left over from the failed attempt would make it two.
  EXPECT_EQ(after.device_files, baseline.device_files + 1);
  EXPECT_EQ(after.interface_handles, baseline.interface_handles + 1);
}

TEST_F(HotPlug, RefusedWinUsbCameraLeavesNoFileOpen) {
  const auto baseline = zv::usb::host_counters();
  zv::test::RefuseWinUsbCode(winusbCameraNames[1]);
  Start();
  Plug(WinUsbSpec(1));
  // A refused camera posts no event to wait for, so the test lets several passes go by before it
  // checks that nothing was added.
  ASSERT_TRUE(WaitRounds(3));
  EXPECT_EQ(Events::Count(ZORVEX_CAMERA_ADDED), 0u);
  EXPECT_EQ(numdev, 0u);
  EXPECT_EQ(ProbedCamera::alive(), 0);
  // Between passes no file is open: the refused camera's file was closed.
  EXPECT_TRUE(wait_until([&] { return zv::usb::host_counters().device_files == baseline.device_files; }));
  // The device is examined again on every pass.
  zv::test::RefuseWinUsbCode(nullptr);
  EXPECT_EQ(WaitAdded(), 0);
}

// The library's own discovery and factory behind the scan at start and behind hot plug, making
// the test double's cameras of its own test type.
class LibraryDiscovery : public HotPlug {
 protected:
  std::shared_ptr<zv::sim::SimDevice> PlugScanDouble(const zv::test::Serial& serial) {
    return Plug(zv::sim::DeviceSpec::vendor_kit(zv::test::kScanDoubleProduct, serial));
  }
  // As a member of the fixture, the test type exists before the test body starts and goes only
  // after TearDown has run.
  const zv::test::ScopedTestCamType scanDouble_{zv::test::kScanDoubleType, &zv::ConstructCamera<zv::test::TestCamera>,
                                                zv::test::kScanDoubleProduct};
};

TEST_F(LibraryDiscovery, ScannedAndPluggedCamerasAreKeptApartAndRemovedOneByOne) {
  ASSERT_TRUE(scanDouble_.added());
  UseLibraryDiscovery();
  // Plugged in before the start, so the scan finds this camera and reports it with a scan event;
  // the second camera arrives by hot plug.
  auto first = PlugScanDouble({0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0, 0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF});
  Start();
  EXPECT_EQ(numdev, 1u);
  // Each serial byte gives the first digit of its lowercase hex form without a leading zero, and
  // the last byte gives all its digits: 0x12 gives 1, 0x01 gives 1 and 0xEF gives ef, 17 digits in
  // all. The second serial ends in 0x0C, which gives just c, so its id has 16.
  EXPECT_STREQ(cydev[0].camid, "SCANTEST-13579bdf12468acef");
  ASSERT_EQ(Events::Count(ZORVEX_EVENT_SCAN), 1u);
  const Event scan = Events::All().front();
  EXPECT_EQ(scan.param, EventAddress(scanIdList));
  EXPECT_EQ(scan.data, 1u);
  const uint64_t firstHandle = cydev[0].handle;

  auto second = PlugScanDouble({0x00, 0x05, 0x10, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x0C});
  ASSERT_EQ(WaitAdded(), 1);
  EXPECT_STREQ(cydev[1].camid, "SCANTEST-051f00000000000c");
  EXPECT_EQ(numdev, 2u);

  first->unplug();  // the second camera is the first device of the pass now
  ASSERT_TRUE(wait_until([] { return numdev == 1; }));
  // Needs no wait of its own: numdev falls after the event is posted, so the event is already
  // there.
  EXPECT_EQ(RemovedEventsFor(firstHandle, 0), 1u);
  ASSERT_TRUE(WaitRounds(2));
  EXPECT_EQ(RemovedEvents(), 1u);
  EXPECT_STREQ(cydev[1].camid, "SCANTEST-051f00000000000c");
}

class UnplugUnderLiveStream : public HotPlug, public ::testing::WithParamInterface<Transport> {};

TEST_P(UnplugUnderLiveStream, CameraIsRemovedWithoutUseAfterFree) {
  Start();
  auto device = Plug(GetParam() == Transport::CyUsb ? CyUsbSpec(kProduct, 0x33) : WinUsbSpec(9));
  const int32_t r = WaitAdded();
  ASSERT_GE(r, 0);
  CyDev& d = cydev[r];
  const uint64_t handle = d.handle;
  MarkOpen(static_cast<uint32_t>(r), 2);
  std::vector<uint8_t> buffer(64);
  // The request is written into the record directly instead of through the frame getter. The
  // handle and buffer come first and asyncRequest last, because a worker may take up the request
  // as soon as it is set.
  d.callbackFrame.handle = handle;
  d.callbackFrame.buffer = buffer.data();
  d.asyncRequest = ZORVEX_EVENT_LIVE;
  // Captures the saved handle by value, because the record's own handle is 0 after the removal and
  // would no longer match the stream's events.
  auto frames = [handle] {
    return Events::Count([handle](const Event& e) { return e.handle == handle && e.event == ZORVEX_EVENT_LIVE; });
  };
  // Several frames show that the stream is running when the camera is unplugged.
  ASSERT_TRUE(wait_until([&] { return frames() >= 5; }));

  device->unplug();
  ASSERT_TRUE(wait_until([] { return numdev == 0; }));
  EXPECT_EQ(d.handle, 0u);
  EXPECT_EQ(RemovedEvents(), 1u);
  EXPECT_EQ(d.asyncRequest, 0u);
  EXPECT_EQ(d.camera, nullptr);
  EXPECT_EQ(d.isopen, 0u);
  EXPECT_TRUE(wait_until([] { return ProbedCamera::alive() == 0; }));
  // Counted after the removal. A stream that survived it would raise this number during the next
  // round, and would still be writing into the test's local buffer.
  const size_t delivered = frames();
  ASSERT_TRUE(WaitRounds(1));
  EXPECT_EQ(frames(), delivered);
  // The removal dropped the request before the camera went: no worker found it camera-less.
  EXPECT_EQ(Events::Count(ZORVEX_EVENT_NOCAMERA), 0u);
}

INSTANTIATE_TEST_SUITE_P(Transports, UnplugUnderLiveStream, ::testing::Values(Transport::CyUsb, Transport::WinUsb),
                         [](const auto& info) { return info.param == Transport::CyUsb ? "CyUsb" : "WinUsb"; });

}  // namespace
