// The one teardown of a device record, shared by the application's release and the hot-plug
// removal, and the freeing of what a teardown that gave up had to leave.
#pragma once

#include <cstdint>

namespace zv {

// What differs between a release and a removal: the removal's pauses and its event.
struct TeardownSteps {
  uint32_t settleMs = 0;      // after the record is marked removed
  uint32_t afterCloseMs = 0;  // the transport's pause after the camera is closed
  // After the frame reads have left, before the camera is stopped (the removal's event).
  void (*readsEnded)(uint32_t index) = nullptr;
};

// Ends everything of record `index` in one order: refuse new exports, wait for the frame reads,
// stop and close the camera, shut the camera's threads, stop the port, clear the handle, wait
// for the users (all bounded). Then the device is closed and the record emptied; true. When a
// thread is still inside after the bound, its camera is kept, the record stays out of use until
// the thread has left (ReapLeftover), and the record is emptied otherwise; false.
bool TearDownRecord(uint32_t index, const TeardownSteps& steps);

// TearDownRecord and the camera count lowered; logged as ReleaseZORVEXResourceOne.
void ReleaseRecord(uint32_t index, const TeardownSteps& steps);

// Frees the camera and storage a teardown left in record `index`, once nothing uses the record
// any more; the record can be taken again afterwards. Nothing when none was left or a user is
// still inside.
void ReapLeftover(uint32_t index);
void ReapLeftovers();
// Records whose leftovers are not freed yet.
uint32_t LeftoverRecords();

}  // namespace zv
