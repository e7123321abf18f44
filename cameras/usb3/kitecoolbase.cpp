#include "cameras/usb3/kitecoolbase.h"

#include "platform/log_level.h"
#include "platform/win32/win32.h"
#include "transport/stream_port.h"
#include "transport/zusb_reader.h"

namespace {

// singleframestatus from the moment the DDR reader transfers the frame.
constexpr uint8_t kDdrTransferBegun = 3;
// How long a cancel waits for an exposure thread, which looks at flagquit every few ms.
constexpr uint32_t kExposureThreadWaitMs = 5000;

}  // namespace

KITECOOLBASE::KITECOOLBASE(const zv::ModelProfile& profile, const zv::FramePipelines& frames)
    : KITEBASE(profile, frames) {
  flagtempauto = 0;
}

double KITECOOLBASE::GetChipCoolTemp(uint64_t handle) { return cooler.temperature(handle); }
double KITECOOLBASE::GetChipCoolPWM(uint64_t /*handle*/) { return cooler.pwm(); }
int32_t KITECOOLBASE::SetChipCoolPWM(uint64_t handle, double pwm) { return cooler.set_manual_pwm(handle, pwm); }
int32_t KITECOOLBASE::AutoTempControl(uint64_t handle, double celsius) { return cooler.set_target(handle, celsius); }

int32_t KITECOOLBASE::SendOrder2CFW(uint64_t handle, char* order, uint32_t length) {
  return filter_wheel.send_order(handle, order, length);
}
int32_t KITECOOLBASE::GetCFWStatus(uint64_t handle, char* status) { return filter_wheel.status(handle, status); }
uint32_t KITECOOLBASE::GetCFWSlotsNum(uint64_t handle) { return filter_wheel.slots(handle); }
int32_t KITECOOLBASE::IsCFWPlugged(uint64_t handle) { return filter_wheel.plugged(handle); }

void KITECOOLBASE::end_exposure(const char* op) {
  OutputDebugPrintf(zv::kLogLevel, "ZORVEX|%s|%s|phase %u", log_tag(), op, singleframestatus.load());
  quiesce(kExposureThreadWaitMs);
}

ZUsbReader* KITECOOLBASE::reader() const {
  const zv::StreamPort* port = stream_port();
  return port != nullptr ? port->reader() : nullptr;
}

int32_t KITECOOLBASE::CancelExposing(uint64_t /*handle*/) {
  end_exposure(__func__);
  // Before the transfer the DDR reader is still waiting for the fill level and ends on flagquit.
  if (singleframestatus.load() >= kDdrTransferBegun) ZUsbAbortWait(reader());
  return 0;
}

int32_t KITECOOLBASE::CancelExposingAndReadout(uint64_t /*handle*/) {
  end_exposure(__func__);
  AbortTransfer(reader());
  live_session().end_live();
  live_session().disarm();
  return 0;
}

double KITECOOLBASE::ddr_level_or_switch(uint64_t handle) {
  if (streammode != 1) return ddrvalue;
  ddrbuffercap = static_cast<uint32_t>(fpga.ReadDDRNum(handle));
  OutputDebugPrintf(zv::kLogLevel, "ZORVEX|%s|GetDDR %u", log_tag(), ddrbuffercap.load());
  return ddrbuffercap.load();
}
