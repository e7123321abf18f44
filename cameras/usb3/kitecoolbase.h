// KITECOOLBASE: the base of the cooled USB3 cameras, and of every USB3 sensor base and
// low-level-command camera, cooled or not (an uncooled model simply does not offer the cooler
// controls). To KITEBASE it adds the cooler the camera's firmware regulates, the filter wheel
// driven through the camera, and cancels that end a DDR single-frame read through the abort of
// the record's reader instead of stopping the stream.
#pragma once

#include <cstdint>

#include "camera/filter_wheel.h"
#include "camera/firmware_cooler.h"
#include "cameras/usb3/kitebase.h"

struct ZUsbReader;

class KITECOOLBASE : public KITEBASE {
 public:
  double GetChipCoolTemp(uint64_t handle) override;
  double GetChipCoolPWM(uint64_t handle) override;
  // Raise flagquit and wait (bounded) for the camera's exposure threads. CancelExposing then
  // aborts the reader's wait once a DDR transfer has begun; CancelExposingAndReadout always
  // does, and ends the live state.
  int32_t CancelExposing(uint64_t handle) override;
  int32_t CancelExposingAndReadout(uint64_t handle) override;
  int32_t SetChipCoolPWM(uint64_t handle, double pwm) override;
  int32_t AutoTempControl(uint64_t handle, double celsius) override;
  int32_t SendOrder2CFW(uint64_t handle, char* order, uint32_t length) override;
  int32_t GetCFWStatus(uint64_t handle, char* status) override;
  uint32_t GetCFWSlotsNum(uint64_t handle) override;
  int32_t IsCFWPlugged(uint64_t handle) override;

 protected:
  // A cooled camera starts under manual control.
  explicit KITECOOLBASE(const zv::ModelProfile& profile,
                        const zv::FramePipelines& frames = zv::kStreamFramePipelines);

  // GetDDR of the DDR-buffering cameras: in stream mode the fill level, kept in ddrbuffercap;
  // otherwise the DDR switch. A level read never changes the switch.
  double ddr_level_or_switch(uint64_t handle);

  zv::FirmwareCooler cooler{*this, log_tag()};
  zv::FilterWheel filter_wheel{*this, log_tag()};

 private:
  void end_exposure(const char* op);
  // The record's reader as the DDR readers use it; null without a port.
  ZUsbReader* reader() const;
};
