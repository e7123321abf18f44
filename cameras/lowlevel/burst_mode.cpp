// The burst bank of the low-level-command models that have one: a frame range, an idle hold, the frame-counting
// function and the frame-counter reset. Every call writes its registers and returns ZORVEX_ERROR all the same
// (applications cannot tell, as the camera's own software answers); models without the bank keep ZORBASE's stubs and
// send nothing.
#include "cameras/lowlevel/lowlevel_base.h"
#include "platform/log_level.h"
#include "transport/requests.h"

namespace zv {
namespace {

constexpr int32_t kBurstResult = static_cast<int32_t>(ZORVEX_ERROR);
constexpr uint16_t kOff = 0;
constexpr uint16_t kOn = 1;

uint16_t flag(uint8_t on) { return on == 1 ? kOn : kOff; }

}  // namespace

void LowLevelBase::log_burst(const char* op, bool not_implemented) const {
  OutputDebugPrintf(kLogLevel, "ZORVEX|%s|%s%s", log_tag(), op, not_implemented ? "|Not implemented" : "");
}

// One register, the value in wValue; the data byte means nothing. Pauses 2 ms after each.
void LowLevelBase::write_burst(uint64_t handle, uint8_t request, uint16_t reg, uint16_t value) {
  uint8_t unused = 0;
  VendRequestWrite(handle, request, value, reg, 1, &unused);
}

int32_t LowLevelBase::BurstModeStart(uint64_t handle, uint16_t start) {
  if (!lowlevel_.burst.present) return ZORBASE::BurstModeStart(handle, start);
  log_burst("BurstModeStart", lowlevel_.burst.all_not_implemented);
  write_burst(handle, kRequestBurstBank, BURST_START, start);
  return kBurstResult;
}

int32_t LowLevelBase::BurstModeEnd(uint64_t handle, uint16_t end) {
  if (!lowlevel_.burst.present) return ZORBASE::BurstModeEnd(handle, end);
  log_burst("BurstModeEnd", lowlevel_.burst.all_not_implemented);
  write_burst(handle, kRequestBurstBank, BURST_END_HIGH, static_cast<uint16_t>(end >> 8));
  write_burst(handle, kRequestBurstBank, BURST_END_LOW, static_cast<uint16_t>(end & 0xFF));
  return kBurstResult;
}

int32_t LowLevelBase::EnableBurstCountFun(uint64_t handle, uint8_t on) {
  if (!lowlevel_.burst.present) return ZORBASE::EnableBurstCountFun(handle, on);
  log_burst("EnableBurstCountFun", lowlevel_.burst.all_not_implemented);
  write_burst(handle, kRequestFpgaRegister, FPGA_REG141, flag(on));
  return kBurstResult;
}

int32_t LowLevelBase::EnableBurstMode(uint64_t handle, uint8_t on) {
  if (!lowlevel_.burst.present) return ZORBASE::EnableBurstMode(handle, on);
  log_burst("EnableBurstMode", true);
  write_burst(handle, kRequestBurstBank, BURST_ENABLE, flag(on));
  return kBurstResult;
}

// FPGA_CAPTURE off and on: the camera counts frames from 0 again and keeps capturing.
int32_t LowLevelBase::ResetFrameCounter(uint64_t handle) {
  if (!lowlevel_.burst.present) return ZORBASE::ResetFrameCounter(handle);
  log_burst("ResetFrameCounter", lowlevel_.burst.all_not_implemented);
  write_burst(handle, kRequestFpgaRegister, FPGA_CAPTURE, kOff);
  write_burst(handle, kRequestFpgaRegister, FPGA_CAPTURE, kOn);
  return kBurstResult;
}

// The idle hold logs under EnableBurstMode's name, as the camera's software always has.
int32_t LowLevelBase::SetBurstIDLE(uint64_t handle) {
  if (!lowlevel_.burst.present) return ZORBASE::SetBurstIDLE(handle);
  log_burst("EnableBurstMode", lowlevel_.burst.all_not_implemented);
  write_burst(handle, kRequestBurstBank, BURST_IDLE, kOff);
  return kBurstResult;
}

int32_t LowLevelBase::ReleaseBurstIDLE(uint64_t handle) {
  if (!lowlevel_.burst.present) return ZORBASE::ReleaseBurstIDLE(handle);
  log_burst("EnableBurstMode", lowlevel_.burst.all_not_implemented);
  write_burst(handle, kRequestBurstBank, BURST_IDLE, kOn);
  return kBurstResult;
}

}  // namespace zv
