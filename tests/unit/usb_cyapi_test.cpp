// Vendor-kit device objects: count and open by index under the driver class, identity,
// endpoints, stale objects, port reset, the FX3 boot loader, and the counters tests read.
#include <gtest/gtest.h>

#include "platform/usb/cyapi.h"
#include "platform/usb/host_controls.h"
#include "sim/sim_device.h"

namespace {

using zv::sim::DeviceSpec;
using zv::sim::SimDevice;

// The bus is one instance shared by the whole process, so a device left plugged in would shift the
// indices and counts of the next test.
class UsbVendorKit : public ::testing::Test {
 protected:
  void TearDown() override { zv::usb::UsbBus::instance().detach_all(); }
  // The caller keeps the returned pointer to unplug the device later and to read what the device
  // recorded.
  static std::shared_ptr<SimDevice> plugged(DeviceSpec spec) {
    auto device = SimDevice::create(std::move(spec));
    device->plug();
    return device;
  }
};

TEST_F(UsbVendorKit, DeviceCountAndOpenByIndexFollowPlugAndUnplug) {
  // Making the object already tries to open device 0; with an empty bus it simply stays closed.
  CCyUSBDevice object;
  EXPECT_EQ(object.DeviceCount(), 0);
  EXPECT_FALSE(object.IsOpen());
  EXPECT_FALSE(object.Open(0));

  DeviceSpec usb3 = DeviceSpec::vendor_kit(0xC179);
  usb3.super_speed = true;
  auto first = plugged(usb3);
  auto second = plugged(DeviceSpec::vendor_kit(0x0921));
  auto winusb = plugged(DeviceSpec::winusb("HOLLYS", GUID{1, 2, 3, {4}}));  // another driver: not counted
  EXPECT_EQ(object.DeviceCount(), 2);
  // Index 1 is opened before index 0, so the second call shows that opening again replaces the
  // product id and the speed flag of the earlier device.
  ASSERT_TRUE(object.Open(1));
  EXPECT_EQ(object.VendorID, 0x1618);
  EXPECT_EQ(object.ProductID, 0x0921);
  EXPECT_FALSE(object.bSuperSpeed);
  ASSERT_TRUE(object.Open(0));
  EXPECT_EQ(object.ProductID, 0xC179);
  EXPECT_TRUE(object.bSuperSpeed);
  // Two devices are counted, so index 2 is the first one out of range.
  EXPECT_FALSE(object.Open(2));

  first->unplug();
  EXPECT_EQ(object.DeviceCount(), 1);
  EXPECT_FALSE(object.IsOpen());
  CCyUSBDevice made_later;  // opens device 0 when it is made
  EXPECT_TRUE(made_later.IsOpen());
  // With the first device gone, the remaining one moves down from index 1 to index 0.
  EXPECT_EQ(made_later.ProductID, 0x0921);
}

TEST_F(UsbVendorKit, EndpointsComeFromTheDeviceAndVanishWhenClosed) {
  DeviceSpec spec = DeviceSpec::vendor_kit(0x1611);
  // This list differs from the endpoints the other tests rely on, so the null results for 0x81 and
  // 0x82 below show that nothing is assumed beyond what the device reports. Bit 7 of an address
  // marks the IN direction.
  spec.endpoints = {{0x01, zv::usb::EndpointType::Interrupt}, {0x86, zv::usb::EndpointType::Bulk}};
  auto device = plugged(spec);
  CCyUSBDevice object;
  ASSERT_TRUE(object.IsOpen());
  ASSERT_NE(object.ControlEndPt, nullptr);
  EXPECT_EQ(object.EndPointOf(0), object.ControlEndPt);
  EXPECT_EQ(object.EndPointOf(0x86), object.BulkInEndPt);
  EXPECT_NE(dynamic_cast<CCyInterruptEndPoint*>(object.EndPointOf(0x01)), nullptr);
  EXPECT_EQ(object.EndPointOf(0x81), nullptr);
  EXPECT_EQ(object.EndPointOf(0x82), nullptr);

  object.Close();
  EXPECT_FALSE(object.IsOpen());
  EXPECT_EQ(object.ControlEndPt, nullptr);
  EXPECT_EQ(object.EndPointOf(0x86), nullptr);
  // Closing clears the identity as well as the endpoint pointers, so no value of the old device
  // can be read by mistake.
  EXPECT_EQ(object.ProductID, 0);
  EXPECT_EQ(device->open_count(), 0);
}

TEST_F(UsbVendorKit, AStaleObjectHandleResolvesToNothing) {
  auto device = plugged(DeviceSpec::vendor_kit(0xC179));
  // The counter is compared with its value from before, so objects that exist already don't
  // matter.
  const int64_t before = zv::usb::host_counters().device_objects;
  // The object is on the heap so that it can be destroyed while its handle is kept; the lookup
  // must then give null, not the address of freed memory.
  auto* object = new CCyUSBDevice;
  const HANDLE handle = object->RegistryHandle();
  EXPECT_EQ(CCyUSBDevice::FromHandle(handle), object);
  EXPECT_EQ(zv::usb::host_counters().device_objects, before + 1);
  delete object;
  EXPECT_EQ(CCyUSBDevice::FromHandle(handle), nullptr);
  EXPECT_EQ(CCyUSBDevice::FromHandle(nullptr), nullptr);
  EXPECT_EQ(zv::usb::host_counters().device_objects, before);
  EXPECT_EQ(device->open_count(), 0);
}

TEST_F(UsbVendorKit, ControlTransfersOfAClosedOrUnpluggedObjectFail) {
  auto device = plugged(DeviceSpec::vendor_kit(0xC179));
  CCyUSBDevice object;
  CCyControlEndPoint* ep = object.ControlEndPt;
  ASSERT_NE(ep, nullptr);
  ep->ReqCode = 0xCA;
  ep->Index = 0x10;
  UCHAR serial[16];
  LONG length = 16;
  EXPECT_TRUE(ep->Read(serial, length));
  device->unplug();
  // The length is both input and output: it asks for 16 bytes, and a failed read sets it to 0. The
  // endpoint pointer was taken before the unplug and is still used after it.
  length = 16;
  EXPECT_FALSE(ep->Read(serial, length));
  EXPECT_EQ(length, 0);
  EXPECT_FALSE(object.Reset());
  EXPECT_EQ(device->port_resets(), 0u);
}

TEST_F(UsbVendorKit, PortAndEndpointResetsAreCounted) {
  // The host counters are shared by the process and are compared with exact values below, so they
  // start from zero here.
  zv::usb::clear_host_event_counts();
  auto device = plugged(DeviceSpec::vendor_kit(0x0921));
  CCyUSBDevice object;
  EXPECT_TRUE(object.Reset());
  EXPECT_TRUE(object.BulkInEndPt->Reset());
  EXPECT_EQ(device->port_resets(), 1u);
  EXPECT_EQ(device->pipe_resets(0x82), 1u);
  EXPECT_EQ(zv::usb::host_counters().device_resets, 1u);
  EXPECT_EQ(zv::usb::host_counters().endpoint_resets, 1u);

  // A device that re-enumerates on a port reset leaves the object on the old connection.
  device->set_reenumerate_on_port_reset(true);
  // The reset itself succeeds. Only the object's connection is lost, so the device is attached
  // again while the object needs a new Open.
  EXPECT_TRUE(object.Reset());
  EXPECT_FALSE(object.IsOpen());
  EXPECT_TRUE(device->attached());
  EXPECT_TRUE(object.Open(0));
}

TEST_F(UsbVendorKit, Fx3BootLoaderAndFirmwareDownloadAreRecorded) {
  DeviceSpec spec = DeviceSpec::vendor_kit(0x00F1);
  spec.vendor_id = 0x04B4;
  spec.boot_loader = true;
  auto device = plugged(spec);
  CCyFX3Device fx3;
  ASSERT_TRUE(fx3.IsOpen());
  EXPECT_TRUE(fx3.IsBootLoaderRunning());
  // Neither the refused target nor the null path may count as a download: the boot loader must
  // still be running for the third call, and the final list holds a single name.
  EXPECT_EQ(fx3.DownloadFw("camera.img", I2CE2PROM), FAILED);
  EXPECT_EQ(fx3.DownloadFw(nullptr, RAM), INVALID_FILE);
  EXPECT_EQ(fx3.DownloadFw("camera.img", RAM), SUCCESS);
  EXPECT_FALSE(fx3.IsBootLoaderRunning());
  EXPECT_EQ(device->firmware_downloads(), std::vector<std::string>{"camera.img"});
}

}  // namespace
