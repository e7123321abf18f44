// An ordered programming sequence (InitChipRegs, ReSetParams2cam): each step runs only while
// every earlier one succeeded, a step can be gated on the camera offering a control, and the
// first failure is logged with the step's text and is the sequence's result.
//
//   zv::InitSequence seq("WRENBASE", "InitChipRegs");
//   seq.step("SetChipResolution", [&] { return SetChipResolution(handle, 0, 0, camx, camy); })
//      .step_if(IsChipHasFunction(CONTROL_OFFSET) == 0, "SetChipOffset", [&] { ... });
//   return seq.result();
#pragma once

#include <cstdint>

#include "platform/log_level.h"
#include "zorvex.h"

namespace zv {

class InitSequence {
 public:
  // tag and op name the log line of a failure: "ZORVEX|<tag>|<op>|<op> <step> error". A null
  // tag logs nothing.
  InitSequence(const char* tag, const char* op) : tag_(tag), op_(op) {}

  template <typename Step>
  InitSequence& step(const char* name, Step run) {
    if (result_ != 0) return *this;
    result_ = run();
    last_ = result_;
    if (result_ != 0 && tag_ != nullptr)
      OutputDebugPrintf(kLogLevel, "ZORVEX|%s|%s|%s %s error", tag_, op_, op_, name);
    return *this;
  }
  template <typename Step>
  InitSequence& step_if(bool available, const char* name, Step run) {
    return available ? step(name, run) : *this;
  }

  // The first failure, or 0.
  int32_t result() const { return result_; }
  // The result of the last step that ran.
  int32_t last() const { return last_; }

 private:
  const char* tag_;
  const char* op_;
  int32_t result_ = 0;
  int32_t last_ = 0;
};

}  // namespace zv
