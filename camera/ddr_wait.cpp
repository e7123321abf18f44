/*
 * Polls the camera's DDR fill level until it reaches a target and then, when asked, until two
 * successive readings match. wait_for_ddr_level puts a LevelWait on the stack and calls run(),
 * which alternates must_end(), read() and a sleep. Fill and settle share one clock, started at
 * construction, so the time bound covers both together. ddr_wait_bound_ms turns an exposure time
 * into such a bound.
 */
#include "camera/ddr_wait.h"

#include <algorithm>
#include <optional>

#include "camera/kit_access.h"
#include "camera/read_bound.h"
#include "camera/zorbase.h"
#include "platform/clock.h"
#include "platform/log_level.h"
#include "platform/win32/win32.h"

namespace zv {
namespace {

class LevelWait {
 public:
  LevelWait(ZORBASE& camera, uint64_t handle, FpgaRegisters& fpga, const DdrWait& wait)
      : cam_(camera), tag_(KitAccess::tag(camera)), handle_(handle), fpga_(fpga), wait_(wait), start_(timeGetTime()) {}

  DdrWaitResult run();
  int32_t level() const { return level_; }

 private:
  int32_t read(const char* text);
  // Why the wait must end now, if it must.
  std::optional<DdrWaitResult> must_end();
  DdrWaitResult ended(DdrWaitResult result) const;

  ZORBASE& cam_;
  const char* tag_;
  uint64_t handle_;
  FpgaRegisters& fpga_;
  // Held by reference, so the caller's DdrWait must outlive this object.
  const DdrWait& wait_;
  const DWORD start_;
  int32_t level_ = 0;
  FrameArrival arrival_;
};

int32_t LevelWait::read(const char* text) {
  // The checked read tells a failure apart; the other layouts report a failed read as 0 themselves.
  level_ = wait_.format == DdrLevelFormat::Bytes3 ? fpga_.read_ddr_level_checked(handle_).value_or(0)
                                                  : fpga_.read_ddr_level(handle_, wait_.format);
  cam_.ddrbuffercap = static_cast<uint32_t>(level_);
  if (text != nullptr) OutputDebugPrintf(kLogLevel, "ZORVEX|%s|%s|%s %d", tag_, wait_.function, text, level_);
  return level_;
}

// The order decides what is reported when several reasons hold at once: a quit hides a lost
// device, and either hides a timeout.
std::optional<DdrWaitResult> LevelWait::must_end() {
  if (cam_.flagquit.load() != 0) return DdrWaitResult::Quit;
  if (!cam_.deviceOpen(handle_)) return DdrWaitResult::Gone;
  // The unsigned difference stays right when the tick count wraps: start 0xFFFFFF00 and now 0x100
  // give 0x200, 512 ms. This bound holds even while the frame is still arriving.
  if (static_cast<uint32_t>(timeGetTime() - start_) >= wait_.bound_ms) return DdrWaitResult::TimedOut;
  // The read's bound ends the wait unless the camera is filling its memory with the frame.
  const auto now = platform::RealClock::now();
  if (!cam_.read_bound().passed()) arrival_.note(now, level_);
  else if (!arrival_.on_its_way(now, level_)) return DdrWaitResult::TimedOut;
  return std::nullopt;
}

// A quit passes through without a log line. The logged time is capped at bound_ms, since a sleep
// or a slow read can overshoot it.
DdrWaitResult LevelWait::ended(DdrWaitResult result) const {
  if (result == DdrWaitResult::Gone)
    OutputDebugPrintf(kLogLevel, "ZORVEX|%s|%s|the device is gone, the DDR wait ends", tag_, wait_.function);
  if (result == DdrWaitResult::TimedOut)
    OutputDebugPrintf(kLogLevel, "ZORVEX|%s|%s|DDR level %d, target %d: gave up after %u ms", tag_, wait_.function,
                      level_, wait_.target, std::min<uint32_t>(timeGetTime() - start_, wait_.bound_ms));
  return result;
}

DdrWaitResult LevelWait::run() {
  read(nullptr);
  int32_t last = 0;
  // A first reading already at the target skips this loop, and without settle the result is
  // Reached with must_end() not consulted.
  while (level_ < wait_.target) {
    if (const auto end = must_end()) return ended(*end);
    last = level_;
    read(wait_.fill_text);
    Sleep(wait_.period_ms);
  }
  // After the fill loop, last is below the target and level_ is not, so at least one more reading
  // is taken. With target 100, readings 80, 120, 130, 130 end here on the second 130.
  while (wait_.settle && level_ != last) {
    if (const auto end = must_end()) return ended(*end);
    last = level_;
    read(wait_.settle_text);
    Sleep(wait_.period_ms);
  }
  return DdrWaitResult::Reached;
}

}  // namespace

DdrWaitResult wait_for_ddr_level(ZORBASE& camera, uint64_t handle, FpgaRegisters& fpga, const DdrWait& wait,
                                 int32_t* last_level) {
  LevelWait level_wait(camera, handle, fpga, wait);
  const DdrWaitResult result = level_wait.run();
  // Written for every outcome, so a caller can see how far a timed-out fill got.
  if (last_level != nullptr) *last_level = level_wait.level();
  return result;
}

uint32_t ddr_wait_bound_ms(double exposure_us, uint32_t margin_ms) {
  // Capping the exposure part keeps the sum within 32 bits: a margin of 60000 leaves 4294907295 ms
  // at most. An exposure of 2000000 us with that margin gives 2000 + 60000 = 62000 ms.
  const double longest = static_cast<double>(0xFFFFFFFFu - margin_ms);
  const double ms = exposure_us / 1000.0;
  if (!(ms > 0)) return margin_ms;  // NaN too
  return static_cast<uint32_t>(std::min(ms, longest)) + margin_ms;
}

}  // namespace zv
