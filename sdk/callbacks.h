// The application's callback: registration, and the one way the library sends an event through
// it. The callback runs in the thread that detects the event (a worker, the hot-plug thread or
// the application's own), without lock.
#pragma once

#include <atomic>
#include <cstdint>

#include "zorvex.h"

// The registered callback (null until SetZORVEXCallBack) and its mode (0 is stored as 2).
extern std::atomic<ZORVEXCallBackFunc> callbackFunc;
extern std::atomic<uint32_t> callbackMode;

namespace zv {

// Sends the event when a callback is registered; nothing otherwise.
void SendCallbackEvent(uint64_t handle, uint32_t event, uint64_t param, uint64_t data);

// Callback mode: a callback is registered and its mode is neither 0 nor 2, so the frame getters
// post requests to the record's workers instead of reading.
bool CallbackModeOn();

// An address handed to the callback as its param or data argument.
inline uint64_t EventAddress(const void* p) { return reinterpret_cast<uintptr_t>(p); }

}  // namespace zv
