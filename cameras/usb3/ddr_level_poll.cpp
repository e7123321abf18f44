/*
 * Samples the FPGA's DDR fill level on a camera thread and publishes it to the camera and its
 * stream port. start_ddr_level_poll gives the thread its own copies of the handle and the row but
 * only references to the camera and its registers, so those two must outlive the thread. The loop
 * then runs there until the quit flag, the stop token or a read failure ends it.
 */
#include "cameras/usb3/ddr_level_poll.h"

#include <optional>

#include "camera/camera_thread.h"
#include "camera/kit_access.h"
#include "camera/zorbase.h"
#include "platform/log_level.h"
#include "platform/win32/win32.h"
#include "transport/stream_port.h"

namespace zv {
namespace {

void poll_ddr_level(ZORBASE& cam, FpgaRegisters& fpga, uint64_t handle, const DdrLevelPoll& row, const StopToken& stop) {
  const char* tag = KitAccess::tag(cam);
  OutputDebugPrintf(kLogLevel, "ZORVEX|%s|ThreadCountExposureTime|%s poll begins", tag, row.tag);
  StreamPort* port = cam.stream_port();
  if (port != nullptr) port->ddrStallCount = 0;
  int32_t last = 0;
  // The quit flag is tested again after the wait because it may be set meanwhile; without that,
  // one more read would go to a camera being shut down.
  while (cam.flagquit.load() == 0 && stop.sleep_ms(row.period_ms) && cam.flagquit.load() == 0) {
    const std::optional<int32_t> level = fpga.read_ddr_level_checked(handle);
    if (!level) {
      OutputDebugPrintf(kLogLevel, "ZORVEX|%s|ThreadCountExposureTime|%s vendRXD_Ex ERROR", tag, row.tag);
      if (row.end_on_read_error) break;
      // An unplugged camera answers no more readings: polling it would go on until the close.
      if (!cam.deviceOpen(handle)) {
        OutputDebugPrintf(kLogLevel, "ZORVEX|%s|ThreadCountExposureTime|%s the device is gone", tag, row.tag);
        break;
      }
      continue;  // ddrbuffercap keeps the last level
    }
    cam.ddrbuffercap = static_cast<uint32_t>(*level);
    if (port != nullptr) {
      // Readings of 0, 0, 5, 5, 5, 3 give counts of 0, 0, 0, 1, 2, 0. An empty buffer is no stall,
      // and a failed read leaves both count and last as they were.
      if (*level == last && last != 0)
        port->ddrStallCount.fetch_add(1);
      else
        port->ddrStallCount = 0;
    }
    last = *level;
  }
  OutputDebugPrintf(kLogLevel, "ZORVEX|%s|ThreadCountExposureTime|%s poll stops", tag, row.tag);
}

}  // namespace

bool start_ddr_level_poll(ZORBASE& camera, FpgaRegisters& fpga, uint64_t handle, size_t slot, const DdrLevelPoll& row) {
  CameraThread& thread = KitAccess::threads(camera)[slot];
  // The row is copied: the thread may outlive the caller's.
  const bool started = thread.start(
      "ThreadCountExposureTime", [&camera, &fpga, handle, row](const StopToken& stop) { poll_ddr_level(camera, fpga, handle, row, stop); });
  OutputDebugPrintf(kLogLevel, "ZORVEX|%s|ThreadCountExposureTimeStart|%s", KitAccess::tag(camera),
                    started ? "poll thread started" : "poll thread not started");
  return started || thread.running();
}

}  // namespace zv
