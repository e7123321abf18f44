/*
 * Moves a filter wheel and questions it over two vendor requests of the camera. status(),
 * plugged() and slots() lock mutex_ and go through ask(), which sends the question, waits and
 * reads the answer into the caller's buffer. send_order() takes the same mutex, so a move cannot
 * slip in between a question and its answer. It also shifts the order history in the camera, from
 * which status() takes its fallback.
 */
#include "camera/filter_wheel.h"

#include <array>

#include "camera/zorbase.h"
#include "platform/log_level.h"
#include "platform/win32/win32.h"
#include "transport/requests.h"
#include "zorvex.h"

namespace zv {
namespace {

constexpr int32_t kError = static_cast<int32_t>(ZORVEX_ERROR);
constexpr uint16_t kQuestionBytes = 3;
// The largest answer_bytes of the questions, that of "VRS". ask() does not check the buffer size,
// so a question with a longer answer needs this raised too.
constexpr size_t kLongestAnswer = 8;

}  // namespace

// The caller must already hold mutex_; ask() does not take it, and locking this non-recursive
// mutex again here would deadlock.
FilterWheel::Step FilterWheel::ask(uint64_t handle, const CfwQuestion& question, uint8_t* answer) {
  std::array<uint8_t, kQuestionBytes> text{};
  for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<uint8_t>(question.text[i]);
  if (cam_.vendTXD(handle, kRequestFilterWheelOrder, text.data(), kQuestionBytes) != 0) return Step::Asking;
  Sleep(kCfwAnswerDelayMs);
  if (cam_.vendRXD(handle, kRequestFilterWheelAnswer, answer, question.answer_bytes) != 0) return Step::Answering;
  return Step::Done;
}

int32_t FilterWheel::send_order(uint64_t handle, const char* order, uint32_t length) {
  // An order the caller did not give cannot be recorded or sent.
  if (order == nullptr || length == 0) {
    OutputDebugPrintf(kLogLevel, "ZORVEX|%s|SendOrder2CFW|no order", tag_);
    return kError;
  }
  std::lock_guard lock(mutex_);
  // Order matters: the old order must be saved before it is overwritten. After '2' and then '5',
  // cfwlastorder is '2' and cfworder '5', and this stands even if the request below fails.
  cam_.cfwlastorder = cam_.cfworder;
  cam_.cfworder = order[0];
  OutputDebugPrintf(kLogLevel, "ZORVEX|%s|SendOrder2CFW|order %c length %u", tag_, order[0], length);
  if (length != 1) return kError;
  uint8_t slot = static_cast<uint8_t>(order[0]);
  const int32_t ret = cam_.vendTXD(handle, kRequestFilterWheelOrder, &slot, 1);
  if (ret != 0) return ret;
  // Slept with the mutex held, so a question from another thread also waits out the settling time.
  Sleep(kCfwMoveSettleMs);
  return 0;
}

// status must not be null. It is left untouched when the question itself could not be sent.
int32_t FilterWheel::status(uint64_t handle, char* status) {
  std::lock_guard lock(mutex_);
  uint8_t answer[kLongestAnswer] = {};
  switch (ask(handle, kCfwAskSlot, answer)) {
    case Step::Asking:
      OutputDebugPrintf(kLogLevel, "ZORVEX|%s|GetCFWStatus|GetCFWStatus - vendTXD error", tag_);
      return kError;
    case Step::Answering:
      // No answer came: the order before the last stands in for it, as it always has.
      OutputDebugPrintf(kLogLevel, "ZORVEX|%s|GetCFWStatus|GetCFWStatus - vendRXD error", tag_);
      *status = cam_.cfwlastorder;
      return 0;
    case Step::Done:
      break;
  }
  *status = static_cast<char>(answer[0]);
  OutputDebugPrintf(kLogLevel, "ZORVEX|%s|GetCFWStatus|slot %c", tag_, *status);
  return 0;
}

int32_t FilterWheel::plugged(uint64_t handle) {
  std::lock_guard lock(mutex_);
  uint8_t answer[kLongestAnswer] = {};
  // A failed exchange gives the same result as an answer that reports no wheel; only the log line
  // below tells them apart.
  if (ask(handle, kCfwAskVersion, answer) != Step::Done) return kError;
  OutputDebugPrintf(kLogLevel, "ZORVEX|%s|IsCFWPlugged|answer %u", tag_, answer[0]);
  return cfw_connected(answer[0]) ? 0 : kError;
}

uint32_t FilterWheel::slots(uint64_t handle) {
  std::lock_guard lock(mutex_);
  uint8_t answer[kLongestAnswer] = {};
  if (ask(handle, kCfwAskSlots, answer) != Step::Done) return ZORVEX_ERROR;
  OutputDebugPrintf(kLogLevel, "ZORVEX|%s|GetCFWSlotsNum|answer %u", tag_, answer[0]);
  // '7' (0x37) gives 7, while an unusable answer gives 0 rather than the error value above.
  return cfw_slot_count(answer[0]);
}

}  // namespace zv
