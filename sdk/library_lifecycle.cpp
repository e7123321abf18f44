// InitZORVEXResource, the detection mode, the application's scan and release, and ZORVEXQuit.
#include "sdk/library_lifecycle.h"

#include <pthread.h>

#include <mutex>

#include "platform/log_level.h"
#include "sdk/callback_workers.h"
#include "sdk/camera_hooks.h"
#include "sdk/device_table.h"
#include "sdk/discovery_hooks.h"
#include "sdk/hotplug.h"
#include "zorvex.h"

std::atomic<uint8_t> autoDetect{1};
std::atomic<uint8_t> quitFlag{1};
std::atomic<uint8_t> resourceStarted{0};

namespace {

// One library thread: what it runs, and whether it runs. The flag is raised before the thread
// is created and lowered by the thread as it ends, so a later start never makes a second one.
struct ThreadSlot {
  void* (*routine)(void*) = nullptr;
  void* arg = nullptr;
  std::atomic<bool> running{false};
};

ThreadSlot g_live[kDeviceRecords];
ThreadSlot g_single[kDeviceRecords];
ThreadSlot g_manager;

void* RunSlot(void* slot) {
  auto* s = static_cast<ThreadSlot*>(slot);
  s->routine(s->arg);
  s->running = false;
  return nullptr;
}

// True when the slot's thread runs (already, or now).
bool StartThread(ThreadSlot& slot, void* (*routine)(void*), void* arg) {
  if (slot.running.exchange(true)) return true;
  slot.routine = routine;
  slot.arg = arg;
  pthread_t thread;
  if (pthread_create(&thread, nullptr, RunSlot, &slot) == 0) return true;
  slot.running = false;
  OutputDebugPrintf(zv::kLogLevel, "ZORVEX|ZORVEX|InitZORVEXResource|thread creation failed");
  return false;
}

bool StartCallbackWorkers() {
  for (uint32_t i = 0; i < kDeviceRecords; ++i) {
    if (!StartThread(g_live[i], LiveCallBackThread, &cydev[i])) return false;
    if (!StartThread(g_single[i], SingleCallBackThread, &cydev[i])) return false;
  }
  return true;
}

void ForgetAllRecords() {
  numdev = 0;
  for (uint32_t i = 0; i < kDeviceRecords; ++i) ResetCyDev(i);
}

// Release and the removal end an open camera's work through the internal stop and close,
// which a camera marked removed does not refuse.
void InstallStopAndClose() {
  static std::once_flag once;
  std::call_once(once, [] {
    zv::CameraHooks hooks = zv::camera_hooks();
    hooks.stopAndClose = zv::StopAndCloseRecord;
    zv::install_camera_hooks(hooks);
  });
}

}  // namespace

uint32_t ScanZORVEXInside() {
  if (auto scan = zv::discovery_hooks().scan) return scan();
  numdev = 0;
  return 0;
}

namespace zv {

uint32_t RunningCallbackWorkers() {
  uint32_t n = 0;
  for (uint32_t i = 0; i < kDeviceRecords; ++i) n += (g_live[i].running ? 1 : 0) + (g_single[i].running ? 1 : 0);
  return n;
}

bool HotPlugThreadRunning() { return g_manager.running; }

}  // namespace zv

uint32_t InitZORVEXResource() {
  InstallStopAndClose();
  if (resourceStarted == 0) {
    quitFlag = 0;
    if (!StartCallbackWorkers()) return ZORVEX_ERROR;
  }
  if (autoDetect == 0) {
    // Forgets the records without releasing them: the application releases before it starts
    // again.
    OutputDebugPrintf(zv::kLogLevel, "ZORVEX|ZORVEX|InitZORVEXResource|manual detection");
    ForgetAllRecords();
    OutputDebugPrintf(zv::kLogLevel, "ZORVEX|ZORVEX|InitZORVEXResource|records reset");
    resourceStarted = 1;
    return ZORVEX_SUCCESS;
  }
  if (resourceStarted == 1) {
    OutputDebugPrintf(zv::kLogLevel, "ZORVEX|ZORVEX|InitZORVEXResource|Already started");
    return ZORVEX_SUCCESS;
  }
  OutputDebugPrintf(zv::kLogLevel, "ZORVEX|ZORVEX|InitZORVEXResource|automatic detection");
  ForgetAllRecords();
  numdev = ScanZORVEXInside();
  if (!StartThread(g_manager, CamManagerThread, nullptr)) return ZORVEX_ERROR;
  OutputDebugPrintf(zv::kLogLevel, "ZORVEX|ZORVEX|InitZORVEXResource|started, numdev=%d",
                    static_cast<int>(numdev.load()));
  resourceStarted = 1;
  return ZORVEX_SUCCESS;
}

void SetZORVEXAutoDetectCamera(uint8_t on) { autoDetect = on; }

uint32_t ScanZORVEX() {
  if (autoDetect == 0) ScanZORVEXInside();
  return numdev;
}

uint32_t ReleaseZORVEXResource() {
  if (autoDetect != 0) return 0;
  return static_cast<uint32_t>(ReleaseZORVEXResourceInside());
}

void ZORVEXQuit() { quitFlag = 1; }
