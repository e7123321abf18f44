// A camera behind a device record for tests of the table and the reader: a recording camera whose
// frame memory is set by the test and whose release and stop are counted instead of
// done, through the library's camera hooks.
#pragma once

#include <atomic>
#include <cstdint>

#include "sdk/device_table.h"
#include "support/recording_camera.h"

namespace zv::test {

class FakeCamera : public RecordingCamera {
 public:
  uint32_t chipMemory = 0;
  uint8_t usbType = 0;
  std::atomic<int> stopAndCloseCalls{0};
  std::atomic<bool>* destroyed = nullptr;  // set when the library releases the camera (it is not deleted)

  ZORBASE* camera() { return this; }
  uint32_t GetChipMemoryLength() override { return chipMemory; }
};

// Routes the library's camera hooks to FakeCamera objects: frame memory and USB type from the
// fields above, releases counted. stopAndClose marks the record closed, as
// CloseZORVEX would. Records that hold another camera get what the library would do.
void InstallFakeCameraHooks();

// Fills record `index` as the scan and the opening would for a vendor-0x1618 product: the
// record's port is bound to the product.
uint64_t AttachRecord(uint32_t index, uint16_t pid, FakeCamera& camera, uint32_t usbDriver, uint64_t handle = 0);

}  // namespace zv::test
