/*
 * Sends slot orders to the filter wheel through the camera's vendor requests and reads the wheel's
 * position back. Each sender first rejects a null order; they differ in when the order is
 * recorded, which bytes go out and how long they pause. Recording shifts the previous order from
 * cfworder into cfwlastorder, and the status read falls back on that older one when its transfer
 * fails. Orders and status reads share those camera members under one process-wide lock, which is
 * not held across a transfer or a sleep.
 */
#include "camera/ccd_filter_wheel.h"

#include <array>
#include <mutex>

#include "camera/zorbase.h"
#include "platform/log_level.h"
#include "platform/win32/win32.h"
#include "transport/requests.h"
#include "zorvex.h"

namespace zv {
namespace {

constexpr int32_t kError = static_cast<int32_t>(ZORVEX_ERROR);
constexpr DWORD kNumberSettleMs = 20;     // after a number order
constexpr DWORD kCharacterSettleMs = 100;  // after a character order, sent or not
constexpr DWORD kStatusPauseMs = 100;      // after each status read
constexpr size_t kStatusBytes = 64;
constexpr size_t kPositionByte = 9;
constexpr uint8_t kStatusEndpoint = 0x81;
constexpr uint8_t kZOrder = 'Z';

// The order pair is written by the ordering thread and read by a status poll on another; the
// critical parts are short, so one lock serves every camera.
std::mutex& order_lock() {
  // Built on first use, which C++ makes thread-safe, so no order can arrive before the lock
  // exists.
  static std::mutex lock;
  return lock;
}

void record_order(ZORBASE& camera, char order) {
  std::lock_guard lock(order_lock());
  // The shift must come before the overwrite: after '1' and then '3', cfwlastorder is '1' and
  // cfworder is '3'.
  camera.cfwlastorder = camera.cfworder;
  camera.cfworder = order;
  camera.cfwordertime = static_cast<int32_t>(timeGetTime());  // sign-extended, as kept
}

bool refused_without_order(const char* order, const char* log_tag) {
  if (order != nullptr) return false;
  OutputDebugPrintf(kLogLevel, "ZORVEX|%s|SendOrder2CFW|no order", log_tag);
  return true;
}

}  // namespace

// Stops at the first character that is not a digit, and the cast keeps the value modulo 256: "300"
// gives 44 and "-1" gives 255. A lone sign gives 0.
uint8_t cfw_order_number(const char* order, uint32_t length) {
  uint32_t i = 0;
  while (i < length && (order[i] == ' ' || (order[i] >= '\t' && order[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < length && (order[i] == '+' || order[i] == '-')) negative = order[i++] == '-';
  uint32_t value = 0;  // only the low byte is sent, so wrapping is harmless
  for (; i < length && order[i] >= '0' && order[i] <= '9'; ++i) value = value * 10 + static_cast<uint32_t>(order[i] - '0');
  return static_cast<uint8_t>(negative ? 0u - value : value);
}

int32_t send_cfw_number_order(ZORBASE& camera, uint64_t handle, const char* order, uint32_t length,
                              const char* log_tag) {
  if (refused_without_order(order, log_tag)) return kError;
  record_order(camera, order[0]);
  if (length != 1) return kError;
  uint8_t number = cfw_order_number(order, length);
  // Only length 1 gets here, so the log level passed is 4.
  OutputDebugPrintf(length + 3, "ZORVEX|%s|Send VendRequest 0XC1|buf[0] %d", log_tag, number);
  const int32_t ret = camera.vendTXD(handle, kRequestFilterWheelOrder, &number, 1);
  if (ret != 0) return ret;
  Sleep(kNumberSettleMs);
  return 0;
}

int32_t send_cfw_character_order(ZORBASE& camera, uint64_t handle, const char* order, uint32_t length,
                                 const CfwCharacterOrderForm& form, const char* log_tag) {
  if (refused_without_order(order, log_tag)) return kError;
  if (form.one_character_only && length != 1) {
    Sleep(kCharacterSettleMs);
    return kError;
  }
  record_order(camera, order[0]);
  // Stays the answer when the character is out of range: '9' is recorded above, sends nothing, is
  // logged and returns the error after the pause.
  int32_t ret = kError;
  if (order[0] >= '0' && order[0] <= '8') {
    uint8_t character = static_cast<uint8_t>(order[0]);
    ret = camera.vendTXD(handle, kRequestFilterWheelCharacter, &character, 1);
  }
  if (ret != 0) OutputDebugPrintf(kLogLevel, "ZORVEX|%s|SendOrder2CFW|%s", log_tag, form.failure_text);
  Sleep(kCharacterSettleMs);
  return ret;
}

int32_t send_cfw_z_order(ZORBASE& camera, uint64_t handle, const char* order, uint32_t length, const char* log_tag) {
  if (refused_without_order(order, log_tag) || length != 1) return kError;
  // Order "3" goes out as the bytes 'Z', 3: the digit's value, not its character as in the 0xD0
  // order.
  std::array<uint8_t, 2> data{kZOrder, cfw_order_number(order, length)};
  const int32_t ret = camera.vendTXD(handle, kRequestFilterWheelOrder, data.data(), data.size());
  if (ret == kError) return ret;
  // Recorded after the transfer, so a status poll that runs during it still sees the earlier pair
  // of orders.
  record_order(camera, order[0]);
  return ret;
}

int32_t read_cfw_status_block(ZORBASE& camera, uint64_t handle, char* status, const char* log_tag) {
  if (status == nullptr) return kError;
  std::array<uint8_t, kStatusBytes> block{};
  const int32_t ret = camera.iRXD_Ex(handle, block.data(), block.size(), kStatusEndpoint);
  if (ret == 0) {
    *status = cfw_status_character(block[kPositionByte]);
    OutputDebugPrintf(kLogLevel, "ZORVEX|%s|GetCFWStatus|cfw status(range 0-n) %c number:%d", log_tag, *status,
                      block[kPositionByte]);
  } else {
    OutputDebugPrintf(kLogLevel, "ZORVEX|%s|GetCFWStatus|Error cfw status(range 0-n) %c", log_tag, *status);
    // After '1' and then '3', a failed read answers '1', so a caller waiting for '3' does not take
    // the wheel as arrived. The lock ends with this branch, before the pause.
    std::lock_guard lock(order_lock());
    *status = camera.cfwlastorder;
  }
  Sleep(kStatusPauseMs);
  return ret;
}

}  // namespace zv
