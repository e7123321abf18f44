// SetupAPI enumeration, device files and WinUSB interface handles over the simulator.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/usb/host_controls.h"
#include "platform/usb/winusb.h"
#include "sim/sim_device.h"
#include "support/wait_until.h"

namespace {

// {9B0F2D5A-7A29-4680-904E-68B6920040A7}
const GUID kGuid = {0x9B0F2D5A, 0x7A29, 0x4680, {0x90, 0x4E, 0x68, 0xB6, 0x92, 0x00, 0x40, 0xA7}};
// A second interface class, to check that listing one class leaves out devices of the other.
const GUID kOtherGuid = {0x01630357, 0x6BEA, 0x4E7E, {0x96, 0x00, 0x6D, 0xEA, 0xB4, 0xBC, 0xD5, 0x43}};

// Device files and interface handles are plain handles with no owner object, so each test must
// close what it opens.
class UsbWinUsb : public ::testing::Test {
 protected:
  void TearDown() override { zv::usb::UsbBus::instance().detach_all(); }

  static std::shared_ptr<zv::sim::SimDevice> plugged(const GUID& guid) {
    auto device = zv::sim::SimDevice::create(zv::sim::DeviceSpec::winusb("HAZEL", guid));
    device->plug();
    return device;
  }
  // The paths SetupAPI lists for a class, read the way the library reads them.
  static std::vector<std::string> paths(const GUID& guid) {
    std::vector<std::string> found;
    HDEVINFO set = SetupDiGetClassDevsA(&guid, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    EXPECT_NE(set, INVALID_HANDLE_VALUE);
    SP_DEVICE_INTERFACE_DATA data{};
    // SetupAPI requires the structure size to be filled in before the first enumeration call.
    data.cbSize = sizeof data;
    for (DWORD i = 0; SetupDiEnumDeviceInterfaces(set, nullptr, &guid, i, &data); ++i) {
      DWORD size = 0;
      // The first call passes no buffer on purpose: it fails with ERROR_INSUFFICIENT_BUFFER and
      // reports the size needed.
      EXPECT_FALSE(SetupDiGetDeviceInterfaceDetailA(set, &data, nullptr, 0, &size, nullptr));
      EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
      std::vector<char> storage(size);
      auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_A*>(storage.data());
      // This is the size of the fixed structure, not of the buffer; the path runs on past the
      // structure's end into the rest of the storage.
      detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
      // One byte less than reported must be refused, which shows that the reported size is exact.
      EXPECT_FALSE(SetupDiGetDeviceInterfaceDetailA(set, &data, detail, size - 1, nullptr, nullptr));
      EXPECT_TRUE(SetupDiGetDeviceInterfaceDetailA(set, &data, detail, size, nullptr, nullptr));
      found.emplace_back(detail->DevicePath);
    }
    // The last call before this is the enumeration that ended the loop, so its error tells a
    // normal end of the list from a real failure.
    EXPECT_EQ(GetLastError(), ERROR_NO_MORE_ITEMS);
    EXPECT_TRUE(SetupDiDestroyDeviceInfoList(set));
    // The set is gone after the first call, so destroying it again has to fail.
    EXPECT_FALSE(SetupDiDestroyDeviceInfoList(set));
    return found;
  }
  // Both share flags are passed, so a refused second open comes from the device's own exclusivity
  // and not from the sharing mode. WinUSB needs the file opened with FILE_FLAG_OVERLAPPED.
  static HANDLE open_file(const std::string& path) {
    return CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OVERLAPPED, nullptr);
  }
};

TEST_F(UsbWinUsb, EnumerationFollowsPlugAndUnplugPerInterfaceClass) {
  EXPECT_TRUE(paths(kGuid).empty());
  auto a = plugged(kGuid);
  auto b = plugged(kGuid);
  auto other = plugged(kOtherGuid);
  // The paths must come in the order the devices were plugged in, as the vectors are compared
  // element by element.
  EXPECT_EQ(paths(kGuid), (std::vector<std::string>{a->identity().path, b->identity().path}));
  EXPECT_EQ(paths(kOtherGuid).size(), 1u);
  a->unplug();
  EXPECT_EQ(paths(kGuid), std::vector<std::string>{b->identity().path});
  // Without a class the call is invalid unless all classes are asked for, and this flag alone
  // doesn't do that.
  EXPECT_EQ(SetupDiGetClassDevsA(nullptr, nullptr, nullptr, DIGCF_DEVICEINTERFACE), INVALID_HANDLE_VALUE);
}

TEST_F(UsbWinUsb, DeviceFilesAreExclusiveUnlessSetShared) {
  auto device = plugged(kGuid);
  const std::string path = device->identity().path;
  EXPECT_EQ(open_file("\\\\?\\usb#nothing"), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);

  HANDLE first = open_file(path);
  ASSERT_NE(first, INVALID_HANDLE_VALUE);
  EXPECT_EQ(open_file(path), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  // The refused second open must not be counted.
  EXPECT_EQ(zv::usb::host_counters().device_files, 1);
  EXPECT_TRUE(CloseHandle(first));
  EXPECT_EQ(zv::usb::host_counters().device_files, 0);
  EXPECT_EQ(device->open_count(), 0);

  zv::usb::set_device_files_exclusive(false);
  HANDLE one = open_file(path);
  HANDLE two = open_file(path);
  EXPECT_NE(two, INVALID_HANDLE_VALUE);
  // A busy device refuses a new file even in shared mode, with the same error as an exclusive one,
  // while the two open files remain to be closed.
  device->set_busy(true);
  EXPECT_EQ(open_file(path), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  CloseHandle(one);
  CloseHandle(two);
}

TEST_F(UsbWinUsb, InitializeFailsWithASystemErrorCode) {
  auto device = plugged(kGuid);
  HANDLE file = open_file(device->identity().path);
  WINUSB_INTERFACE_HANDLE handle = nullptr;
  // The forced failure applies to one call only. The null file then fails for its own reason, and
  // the third call succeeds on the same file.
  zv::usb::fail_next_winusb_initialize(ERROR_GEN_FAILURE);
  EXPECT_FALSE(WinUsb_Initialize(file, &handle));
  EXPECT_EQ(GetLastError(), ERROR_GEN_FAILURE);
  EXPECT_EQ(handle, nullptr);
  EXPECT_FALSE(WinUsb_Initialize(nullptr, &handle));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  ASSERT_TRUE(WinUsb_Initialize(file, &handle));
  EXPECT_EQ(zv::usb::host_counters().interface_handles, 1);

  // The device stays open until both the interface and the file are let go.
  CloseHandle(file);
  // The interface keeps its own hold on the device, so closing the file first leaves the count at
  // 1 until WinUsb_Free.
  EXPECT_EQ(device->open_count(), 1);
  WINUSB_INTERFACE_HANDLE another = nullptr;
  EXPECT_FALSE(WinUsb_Initialize(file, &another)) << "a closed file is a stale handle";
  EXPECT_TRUE(WinUsb_Free(handle));
  EXPECT_EQ(device->open_count(), 0);
  EXPECT_EQ(zv::usb::host_counters().interface_handles, 0);
}

TEST_F(UsbWinUsb, PipePoliciesAndTheirFailureAfterUnplug) {
  auto device = plugged(kGuid);
  HANDLE file = open_file(device->identity().path);
  WINUSB_INTERFACE_HANDLE handle = nullptr;
  ASSERT_TRUE(WinUsb_Initialize(file, &handle));

  UCHAR on = 1;
  EXPECT_TRUE(WinUsb_SetPipePolicy(handle, 0x01, AUTO_CLEAR_STALL, 1, &on));
  EXPECT_TRUE(WinUsb_SetPipePolicy(handle, 0x82, AUTO_CLEAR_STALL, 1, &on));
  EXPECT_FALSE(WinUsb_SetPipePolicy(handle, 0x02, AUTO_CLEAR_STALL, 1, &on)) << "no such pipe";
  // The policy value is a single byte, so a length of 4 is rejected.
  EXPECT_FALSE(WinUsb_SetPipePolicy(handle, 0x82, AUTO_CLEAR_STALL, 4, &on));
  UCHAR value = 0;
  ULONG length = 1;
  ASSERT_TRUE(WinUsb_GetPipePolicy(handle, 0x82, AUTO_CLEAR_STALL, &length, &value));
  EXPECT_EQ(value, 1);
  // Policies are kept for each pipe: 0x81 was never set and still reads 0, although 0x82 reads 1.
  ASSERT_TRUE(WinUsb_GetPipePolicy(handle, 0x81, AUTO_CLEAR_STALL, &length, &value));
  EXPECT_EQ(value, 0);

  device->unplug();
  EXPECT_FALSE(WinUsb_GetPipePolicy(handle, 0x82, AUTO_CLEAR_STALL, &length, &value));
  EXPECT_EQ(GetLastError(), ERROR_DEVICE_NOT_CONNECTED);
  // After an unplug the handle is still valid and must be freed; calls on it report a missing
  // device. Once freed, the same calls report an invalid handle instead.
  EXPECT_TRUE(WinUsb_Free(handle));
  EXPECT_FALSE(WinUsb_Free(handle));
  EXPECT_FALSE(WinUsb_GetPipePolicy(handle, 0x82, AUTO_CLEAR_STALL, &length, &value));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  CloseHandle(file);
}

TEST_F(UsbWinUsb, FreeWakesAReadBlockedOnTheHandle) {
  auto device = plugged(kGuid);
  HANDLE file = open_file(device->identity().path);
  WINUSB_INTERFACE_HANDLE handle = nullptr;
  ASSERT_TRUE(WinUsb_Initialize(file, &handle));
  std::thread reader([&] {
    UCHAR buffer[16];
    ULONG moved = 0;
    // With no OVERLAPPED block the read is synchronous and holds this thread until it ends.
    EXPECT_FALSE(WinUsb_ReadPipe(handle, 0x82, buffer, sizeof buffer, &moved, nullptr));
  });
  // The free must come while the read is blocked in the device; if it came earlier, the read would
  // fail on a stale handle without ever waiting.
  ASSERT_TRUE(zv::test::wait_until([&] { return device->waiting_transfers() == 1; }));
  EXPECT_TRUE(WinUsb_Free(handle));
  // The thread uses the handle and the test's locals by reference, so it has to end before they go
  // away.
  reader.join();
  CloseHandle(file);
}

}  // namespace
