// What the discovery tests share: the test double's own camera type, simulated cameras on the bus,
// and a device table put back to free records afterwards.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sdk/camera_factory.h"
#include "sim/sim_device.h"

namespace zv::test {

// The test double's type for tests of the scan's and hot plug's own mechanics (records, ids,
// counts), and the vendor-kit product the probe makes cameras of that type from (add it with
// ScopedTestCamType). A real class is tested against its simulated camera instead.
inline constexpr uint16_t kScanDoubleProduct = 0x7E52;
inline constexpr CamTypeInfo kScanDoubleType{99021, "SCANTESTDOUBLE", "SCANTEST-", FirmwareCheck::None, {}};

using Serial = std::array<uint8_t, 16>;

// Simulated cameras plugged for the life of the rig; the table is released and the bus emptied
// at its end.
class ScanRig {
 public:
  ScanRig();
  ~ScanRig();
  ScanRig(const ScanRig&) = delete;
  ScanRig& operator=(const ScanRig&) = delete;

  // A vendor-kit camera; the series block goes to EEPROM address 8 (USB3) or 16 (USB2).
  std::shared_ptr<sim::SimDevice> vendor_kit(uint16_t pid, const Serial& serial = {}, uint16_t seriesAddress = 8,
                                             uint8_t series = 0, uint8_t colour = 0);
  // A WinUSB camera of the product code, registered under the code's interface class.
  std::shared_ptr<sim::SimDevice> winusb(const std::string& code);
  // A camera made by the caller (its model set), plugged now.
  std::shared_ptr<sim::SimDevice> plug(std::shared_ptr<sim::SimDevice> device);

 private:
  std::vector<std::shared_ptr<sim::SimDevice>> devices_;
};

// Scans with `scan` (expecting exactly one camera), opens it by its id, sets `stream_mode` where
// one is given and initialises it through the exports; its handle, or 0 (a test failure) when a
// step failed.
uint64_t open_only_camera(uint32_t (*scan)(), std::optional<uint8_t> stream_mode = std::nullopt);

}  // namespace zv::test
