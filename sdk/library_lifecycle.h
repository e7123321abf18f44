// Start and stop of the library's machinery: the 16 callback workers, the hot-plug thread, the
// first scan. The library runs once per process: after ZORVEXQuit nothing starts again.
#pragma once

#include <atomic>
#include <cstdint>

// 1 (at load): InitZORVEXResource scans and starts the hot-plug thread, and ScanZORVEX and
// ReleaseZORVEXResource do nothing; 0: the application scans and releases. Any non-zero is on.
extern std::atomic<uint8_t> autoDetect;
// Every thread of the library loops while this is 0. 1 at load; cleared by the first
// InitZORVEXResource, set again by ZORVEXQuit.
extern std::atomic<uint8_t> quitFlag;
// 1 once InitZORVEXResource has completed.
extern std::atomic<uint8_t> resourceStarted;

// The scan (camera discovery fills it through DiscoveryHooks::scan): sets numdev and returns the
// number of cameras found; without discovery it finds none.
uint32_t ScanZORVEXInside();

namespace zv {

// Threads of the library now running: callback workers, and whether the hot-plug thread runs.
uint32_t RunningCallbackWorkers();
bool HotPlugThreadRunning();

}  // namespace zv
