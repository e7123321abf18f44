// Camera discovery for tests of the scan and hot plug, before the real discovery and factory
// exist: every vendor-kit device of vendor 0x1618 and every WinUSB product code becomes a
// ProbedCamera. Ids: "TESTCAM-<pid>-<serial in hex>" on the vendor kit, "TESTW-<n>" on WinUSB
// (deliberately without the product code, which a camera's id need not contain).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "sim/sim_device.h"
#include "support/test_camera.h"

namespace zv::test {

// A test camera whose frame reads touch the camera and the caller's buffer, so that a read of
// a camera already deleted shows under the address sanitizer.
class ProbedCamera : public TestCamera {
 public:
  ProbedCamera();
  ~ProbedCamera() override;
  int32_t GetLiveFrame(uint64_t handle, uint32_t* w, uint32_t* h, uint32_t* bpp, uint32_t* channels,
                       uint8_t* buffer) override;
  int32_t GetSingleFrame(uint64_t handle, uint32_t* w, uint32_t* h, uint32_t* bpp, uint32_t* channels,
                         uint8_t* buffer) override;

  // While holding is on, SetChipGain keeps its caller until the camera's record is marked gone
  // (bounded), lingers a moment and then records the call: an export still running on the
  // camera while hot plug removes it.
  int32_t SetChipGain(uint64_t handle, double gain) override;
  static void hold_gain_until_gone(bool on);
  // Calls of SetChipGain now holding.
  static int holding();

  std::atomic<int32_t> singleResult{0};
  std::atomic<uint32_t> framesRead{0};

  // ProbedCamera objects alive now.
  static int alive();

 private:
  int32_t deliver(uint32_t* w, uint32_t* h, uint32_t* bpp, uint32_t* channels, uint8_t* buffer);
};

// Installs the test probes (and no scan).
void InstallTestDiscovery();
// The factory refuses the WinUSB product `code` from now on (null: refuses none).
void RefuseWinUsbCode(const char* code);

// A vendor-kit device of vendor 0x1618 whose 16-byte serial is `serialSeed` repeated.
sim::DeviceSpec CyUsbSpec(uint16_t productId, uint8_t serialSeed);
// A WinUSB device of winusbCameraNames[codeIndex], in the test's interface class of that code.
sim::DeviceSpec WinUsbSpec(uint32_t codeIndex);

}  // namespace zv::test
