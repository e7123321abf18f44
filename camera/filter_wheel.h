// A filter wheel driven through the camera: vendor request 0xC1 carries an order, one slot
// character (move there) or a three-letter question, and 0xC3 reads the answer to the last
// question asked, a moment later:
//
//   "NOW"  1 byte   the current slot character
//   "VRS"  8 bytes  the first '2' when a wheel is connected
//   "MXP"  1 byte   the slot count as a digit character
//
// The orders stay in the camera's cfworder and cfwlastorder, where the status falls back to
// them. A question and its answer are one exchange: two threads asking at once would otherwise
// read each other's answers.
#pragma once

#include <cstdint>
#include <mutex>

class ZORBASE;

namespace zv {

struct CfwQuestion {
  const char* text;       // three characters, sent without a terminator
  uint16_t answer_bytes;  // of the 0xC3 read that follows
};

inline constexpr CfwQuestion kCfwAskSlot{"NOW", 1};
inline constexpr CfwQuestion kCfwAskVersion{"VRS", 8};
inline constexpr CfwQuestion kCfwAskSlots{"MXP", 1};

inline constexpr uint32_t kCfwMoveSettleMs = 20;  // after a move order
inline constexpr uint32_t kCfwAnswerDelayMs = 100;  // between a question and its answer

// The slot count of an "MXP" answer, a digit '1'..'9'; any other answer (no wheel answers a zero
// byte) is no slots.
constexpr uint32_t cfw_slot_count(uint8_t answer) {
  return answer >= '1' && answer <= '9' ? static_cast<uint32_t>(answer - '0') : 0;
}
// The first byte of a "VRS" answer: a wheel is connected.
constexpr bool cfw_connected(uint8_t answer) { return answer == '2'; }

class FilterWheel {
 public:
  // log_tag: the class field of the camera's log lines; outlives the engine.
  FilterWheel(ZORBASE& camera, const char* log_tag) : cam_(camera), tag_(log_tag) {}

  // SendOrder2CFW: a move to order[0]. Null or empty refused before anything is read; a length
  // other than 1 is refused after the order is recorded. 0, or the failed request's result.
  int32_t send_order(uint64_t handle, const char* order, uint32_t length);
  // GetCFWStatus: the current slot character into *status; when only the answer could not be
  // read, the order before the last instead (and still 0). -1 when the question failed.
  int32_t status(uint64_t handle, char* status);
  // IsCFWPlugged: 0 when a wheel answers that it is connected, -1 otherwise.
  int32_t plugged(uint64_t handle);
  // GetCFWSlotsNum: the slot count; ZORVEX_ERROR when the exchange failed.
  uint32_t slots(uint64_t handle);

 private:
  // Asks, waits and reads the answer into `answer` (question.answer_bytes long); which step
  // failed, if one did.
  enum class Step { Done, Asking, Answering };
  Step ask(uint64_t handle, const CfwQuestion& question, uint8_t* answer);

  ZORBASE& cam_;
  const char* tag_;
  std::mutex mutex_;
};

}  // namespace zv
