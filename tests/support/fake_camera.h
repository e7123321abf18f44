// A stand-in for the camera object behind a device record, for tests of the table and its
// release. The library holds it as a ZORBASE* and may reach it only through the camera hooks:
// nothing that calls the camera itself (the stream entry points by handle, opening) may see it.
#pragma once

#include <atomic>
#include <cstdint>

#include "sdk/device_table.h"

namespace zv::test {

struct FakeCamera {
  uint8_t usbType = 0;
  std::atomic<int> stopAndCloseCalls{0};
  std::atomic<bool> flagquit{false};
  std::atomic<bool>* destroyed = nullptr;  // set when the library deletes the camera

  ZORBASE* camera() { return reinterpret_cast<ZORBASE*>(this); }
};

// Routes the library's camera hooks to FakeCamera objects. stopAndClose marks the record
// closed, as CloseZORVEX would.
void InstallFakeCameraHooks();

// Fills record `index` as the scan and the opening would for a vendor-0x1618 product: the
// record's port is bound to the product.
uint64_t AttachRecord(uint32_t index, uint16_t pid, FakeCamera& camera, uint32_t usbDriver, uint64_t handle = 0);

}  // namespace zv::test
