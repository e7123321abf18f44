/*
 * Supplies the probes through which the scan and hot plug turn simulated devices into ProbedCamera
 * objects. The vendor-kit probe does its work in one call, while WinUSB takes two hooks: one opens
 * the device file of a product code, the other makes the camera in its record. Atomics shared by
 * all these cameras count the living ones, switch the gain hold and name the refused code, so they
 * carry over from one test to the next unless reset.
 */
#include "support/test_discovery.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "sdk/device_table.h"
#include "sdk/discovery_hooks.h"
#include "sdk/hotplug.h"
#include "support/usb_host.h"

namespace zv::test {
namespace {

constexpr uint16_t kVendor = 0x1618;
std::atomic<int> g_alive{0};
std::atomic<bool> g_hold_gain{false};
std::atomic<int> g_holding{0};
constexpr auto kHoldBound = std::chrono::milliseconds(500);
constexpr DWORD kLingerMs = 100;  // library ms, after the record is marked gone

bool RecordGone(uint64_t handle) {
  const int32_t index = ZORVEX_handle2index(handle);
  return index < 0 || cydev[index].gone != 0;
}
std::atomic<const char*> g_refused{nullptr};

// Gives each code an interface class of its own: index 3 gets 0x7E570003 as first field.
// OpenWinUsb and WinUsbSpec both build the GUID here, which is how a simulated device is found
// again by its code.
GUID CodeGuid(uint32_t codeIndex) {
  return GUID{0x7E570000u + codeIndex, 0x2B1C, 0x4D7A, {0x9E, 0x11, 0x5C, 0x3A, 0x70, 0x42, 0x81, 0xD6}};
}

int32_t CodeIndex(const char* code) {
  for (uint32_t i = 0; i < kWinUsbCameraNames; ++i)
    if (std::strcmp(winusbCameraNames[i], code) == 0) return static_cast<int32_t>(i);
  return -1;
}

// As the factory makes a camera: given the record's port, then put in the record (which owns
// it) under the table lock, as exports read it.
ProbedCamera* MakeCamera(uint32_t record) {
  CyDev& d = cydev[record];
  auto camera = std::make_unique<ProbedCamera>();
  camera->attach({&d.port, d.vid, d.pid});
  // Taken before the move, which leaves the unique_ptr empty; the pointer is good only while the
  // record keeps the camera.
  ProbedCamera* made = camera.get();
  SetRecordCamera(record, std::move(camera));
  return made;
}

bool ProbeCyUsb(CCyUSBDevice* device, uint32_t record, char* id) {
  // Another vendor's device is turned down before anything is written to the record.
  if (device->VendorID != kVendor) return false;
  CyDev& d = cydev[record];
  d.vid = device->VendorID;
  d.pid = device->ProductID;
  // What exports read is written as the factory writes it, under the table lock.
  ProbedCamera* camera = MakeCamera(record);
  camera->usbtype = ZORVEX_USBTYPE_CYUSB;
  camera->is_superspeed = device->bSuperSpeed ? 1 : 0;
  {
    std::lock_guard lock(DeviceTableLock());
    // The serial read below passes this handle, so it has to be stored first.
    d.handle = HandleOfCyDevice(device);
  }
  d.port.set_usb_driver(ZORVEX_USBTYPE_CYUSB);
  d.usbType = ZORVEX_USBTYPE_CYUSB;
  char prefix[sizeof d.camid];
  std::snprintf(prefix, sizeof prefix, "TESTCAM-%04X-", device->ProductID);
  SetCamId(record, prefix);
  uint8_t serial[16] = {};
  camera->vendRXD_Ex(d.handle, 0xCA, 0x10, 0x10, serial, sizeof serial);
  int n = std::snprintf(id, sizeof d.camid, "%s", d.camid);
  // Appends two hex digits a byte: product 0xC179 with a serial of all 0x05 gives "TESTCAM-C179-"
  // followed by "05" sixteen times.
  for (uint8_t b : serial) n += std::snprintf(id + n, sizeof d.camid - static_cast<size_t>(n), "%02x", b);
  return true;
}

bool OpenWinUsb(const char* code, HANDLE* file) {
  const int32_t index = CodeIndex(code);
  if (index < 0) return false;
  *file = open_device_file(CodeGuid(static_cast<uint32_t>(index)));
  return *file != INVALID_HANDLE_VALUE;
}

bool MakeWinUsbCamera(const char* code, uint32_t record) {
  const char* refused = g_refused;
  // Checked before a camera is made, so a refused code leaves the record without one.
  if (refused != nullptr && std::strcmp(refused, code) == 0) return false;
  MakeCamera(record);
  SetCamId(record, ("TESTW-" + std::to_string(CodeIndex(code))).c_str());
  return true;
}

// A small sensor: its image buffers cost little, so hot-plug loops can open and initialise it often.
TestCameraProfile ProbedProfile() {
  TestCameraProfile p = full_profile();
  p.width = 64;
  p.height = 48;
  return p;
}

}  // namespace

ProbedCamera::ProbedCamera() : TestCamera(ProbedProfile()) { ++g_alive; }
ProbedCamera::~ProbedCamera() { --g_alive; }
int ProbedCamera::alive() { return g_alive; }

int32_t ProbedCamera::SetChipGain(uint64_t handle, double gain) {
  if (g_hold_gain) {
    ++g_holding;
    const auto deadline = std::chrono::steady_clock::now() + kHoldBound;
    while (!RecordGone(handle) && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    // Keeps the call inside the camera after its record is marked gone. A removal that did not
    // wait for running calls would delete the object before the base call below uses it.
    Sleep(kLingerMs);
    --g_holding;
  }
  return TestCamera::SetChipGain(handle, gain);
}

void ProbedCamera::hold_gain_until_gone(bool on) { g_hold_gain = on; }

int ProbedCamera::holding() { return g_holding; }

int32_t ProbedCamera::deliver(uint32_t* w, uint32_t* h, uint32_t* bpp, uint32_t* channels, uint8_t* buffer) {
  *w = camx;
  *h = camy;
  *bpp = 8;
  *channels = 1;
  // The first byte is the count of frames read before this one, modulo 256. A null buffer skips
  // the write, but the frame still counts.
  if (buffer != nullptr) buffer[0] = static_cast<uint8_t>(framesRead.load());
  ++framesRead;
  Sleep(1);
  return 0;
}

int32_t ProbedCamera::GetLiveFrame(uint64_t, uint32_t* w, uint32_t* h, uint32_t* bpp, uint32_t* channels,
                                   uint8_t* buffer) {
  return deliver(w, h, bpp, channels, buffer);
}

int32_t ProbedCamera::GetSingleFrame(uint64_t, uint32_t* w, uint32_t* h, uint32_t* bpp, uint32_t* channels,
                                     uint8_t* buffer) {
  // Read once, so the value tested is the value returned even if a test changes singleResult
  // meanwhile.
  const int32_t result = singleResult;
  return result == 0 ? deliver(w, h, bpp, channels, buffer) : result;
}

void InstallTestDiscovery() {
  // Starts from the hooks now installed and replaces three of them, so the others keep their
  // current values.
  DiscoveryHooks hooks = discovery_hooks();
  hooks.probeCyUsb = ProbeCyUsb;
  hooks.openWinUsb = OpenWinUsb;
  hooks.makeWinUsbCamera = MakeWinUsbCamera;
  install_discovery_hooks(hooks);
}

// Keeps the pointer, not a copy: the string must live as long as the refusal is in force.
void RefuseWinUsbCode(const char* code) { g_refused = code; }

sim::DeviceSpec CyUsbSpec(uint16_t productId, uint8_t serialSeed) {
  std::array<uint8_t, 16> serial;
  serial.fill(serialSeed);
  return sim::DeviceSpec::vendor_kit(productId, serial);
}

// codeIndex must be below kWinUsbCameraNames, as it indexes the name table directly.
sim::DeviceSpec WinUsbSpec(uint32_t codeIndex) {
  return sim::DeviceSpec::winusb(winusbCameraNames[codeIndex], CodeGuid(codeIndex));
}

}  // namespace zv::test
