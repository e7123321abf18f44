// InitZORVEXResource, the detection mode, the application's scan and release, and ZORVEXQuit.
#include "sdk/library_lifecycle.h"

#include <pthread.h>

#include "platform/log_level.h"
#include "sdk/callback_workers.h"
#include "sdk/device_table.h"
#include "sdk/discovery_hooks.h"
#include "sdk/hotplug.h"
#include "sdk/teardown.h"
#include "zorvex.h"

std::atomic<uint8_t> autoDetect{1};
std::atomic<uint8_t> quitFlag{1};
std::atomic<uint8_t> resourceStarted{0};

namespace {

using zv::ThreadSlot;

// The callback workers' slots are their records'; the hot-plug thread's is the library's.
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
    if (!StartThread(cydev[i].liveWorker, LiveCallBackThread, &cydev[i])) return false;
    if (!StartThread(cydev[i].singleWorker, SingleCallBackThread, &cydev[i])) return false;
  }
  return true;
}

// A start empties the table. A record the application left behind is released with the care
// of any release (its threads stopped and waited for), not dropped under them.
void ForgetAllRecords() {
  zv::ReapLeftovers();
  for (uint32_t i = 0; i < kDeviceRecords; ++i)
    if (cydev[i].handle != 0 || cydev[i].camera != nullptr) ReleaseZORVEXResourceOne(static_cast<int32_t>(i));
  numdev = 0;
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
  for (const CyDev& d : cydev) n += (d.liveWorker.running ? 1 : 0) + (d.singleWorker.running ? 1 : 0);
  return n;
}

bool HotPlugThreadRunning() { return g_manager.running; }

}  // namespace zv

uint32_t InitZORVEXResource() {
  if (resourceStarted == 0) {
    quitFlag = 0;
    if (!StartCallbackWorkers()) return ZORVEX_ERROR;
  }
  if (autoDetect == 0) {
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

// The mode is chosen before the start: switched under a running hot-plug thread, the manual start
// would empty records that thread is using.
void SetZORVEXAutoDetectCamera(uint8_t on) {
  if (resourceStarted != 0) {
    OutputDebugPrintf(zv::kLogLevel, "ZORVEX|ZORVEX|SetZORVEXAutoDetectCamera|library started, %u ignored", on);
    return;
  }
  autoDetect = on;
}

uint32_t ScanZORVEX() {
  if (autoDetect == 0) ScanZORVEXInside();
  return numdev;
}

uint32_t ReleaseZORVEXResource() {
  if (autoDetect != 0) return 0;
  return static_cast<uint32_t>(ReleaseZORVEXResourceInside());
}

void ZORVEXQuit() { quitFlag = 1; }
