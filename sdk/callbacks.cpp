/*
 * Keeps the application's function and its mode in two atomics that registration writes and the
 * senders read without a lock. Each sender loads the function once, so the pointer it tests is the
 * one it calls.
 */
#include "sdk/callbacks.h"

std::atomic<ZORVEXCallBackFunc> callbackFunc{nullptr};
std::atomic<uint32_t> callbackMode{0};

namespace zv {

void SendCallbackEvent(uint64_t handle, uint32_t event, uint64_t param, uint64_t data) {
  if (ZORVEXCallBackFunc fn = callbackFunc.load(std::memory_order_acquire)) fn(handle, event, param, data);
}

bool CallbackModeOn() {
  const uint32_t mode = callbackMode.load(std::memory_order_acquire);
  return callbackFunc.load(std::memory_order_acquire) != nullptr && mode != 0 && mode != 2;
}

}  // namespace zv

// A registered callback cannot be removed: a null function is refused.
uint32_t SetZORVEXCallBack(ZORVEXCallBackFunc fn, uint32_t mode) {
  if (fn == nullptr) return ZORVEX_ERROR;
  // Stored before the function, so a callback becomes visible with its mode already set.
  callbackMode.store(mode == 0 ? 2 : mode, std::memory_order_release);
  callbackFunc.store(fn, std::memory_order_release);
  return ZORVEX_SUCCESS;
}

uint32_t SendZORVEXMessage(uint64_t a, uint32_t b, uint64_t c, uint64_t d) {
  ZORVEXCallBackFunc fn = callbackFunc.load(std::memory_order_acquire);
  return fn != nullptr ? fn(a, b, c, d) : ZORVEX_ERROR;
}
