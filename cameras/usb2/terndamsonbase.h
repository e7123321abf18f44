// TERNDAMSONBASE: the cooled cameras on LARKBASE's 1280 x 960 sensor (3009, 3010, 3013). The
// camera's firmware regulates the cooler toward a target the library sends only when it changes
// (or drives it at a manual PWM), and reports the sensor's thermistor and its drive byte in a
// 64-byte status block; a filter wheel plugged into the camera takes 0xD0 character orders and
// reports its position in the same block. Sensor, exposure, windows and frames are LARKBASE's.
#pragma once

#include <cstdint>
#include <mutex>

#include "camera/ccd_firmware_cooler.h"
#include "camera/init_sequence.h"
#include "cameras/usb2/larkbase.h"
#include "cameras/usb2/wrenbase_controls.h"
#include "platform/log_level.h"

namespace zv::usb2 {

inline constexpr int32_t kTernSM = 3009;
inline constexpr int32_t kTernSC = 3010;
inline constexpr int32_t kTernFM = 3013;

constexpr CapabilitySet terndamson_capabilities(int32_t type) {
  CapabilitySet set{CONTROL_GAIN,    CONTROL_EXPOSETIME, CONTROL_SPEED,  CONTROL_BITSMODE, CONTROL_USBTRAFFIC,
                    CONTROL_COOLTEMP, CONTROL_COOLPWM,   CONTROL_MANUALPWM, CONTROL_COOLER, CAM_RESERVED31,
                    CAM_8BITMODE,    CAM_16BITMODE,      CONTROL_VCAM,   CAM_SINGLEFRAME,  CAM_LIVEFRAME};
  if (type == kTernSC)
    set = set.with({CONTROL_WBRED, CONTROL_WBBLUE, CONTROL_WBGREEN, CAM_COLORBUFFER, CAM_BAYERPATTERN});
  if (type == kTernFM) set = set.with({CONTROL_OFFSET, CONTROL_CFW, CONTROL_CFWSLOTSNUM});
  if (type != kTernFM) set = set.with({CAM_GUIDERPORT, CONTROL_GUIDEMODE});
  return set;
}

constexpr ControlTable terndamson_controls(int32_t type) {
  ControlTable t;
  if (type == kTernSC) {
    t.add({.id = CONTROL_WBRED, .min = 50.0, .max = 200.0, .step = 1.0});
    t.add({.id = CONTROL_WBBLUE, .min = 50.0, .max = 200.0, .step = 1.0});
    t.add({.id = CONTROL_WBGREEN, .min = 50.0, .max = 50.0, .step = 1.0});
  }
  t.add({.id = CONTROL_GAIN, .min = 1.0, .max = type == kTernFM ? 29.0 : 100.0, .step = 1.0});
  if (type == kTernFM) t.add({.id = CONTROL_OFFSET, .min = 1.0, .max = 512.0, .step = 1.0});
  t.add({.id = CONTROL_EXPOSETIME, .min = 1.0, .max = 3.6e9, .step = 1.0});
  t.add({.id = CONTROL_SPEED, .min = 0.0, .max = 2.0, .step = 1.0});
  t.add({.id = CONTROL_BITSMODE, .writes_values = false});
  for (CONTROL_ID id : {CONTROL_USBTRAFFIC, CONTROL_COOLPWM, CONTROL_MANUALPWM})
    t.add({.id = id, .min = 0.0, .max = 255.0, .step = 1.0});
  for (CONTROL_ID id : {CONTROL_COOLTEMP, CONTROL_COOLER}) t.add({.id = id, .min = -50.0, .max = 50.0, .step = 0.5});
  return t;
}

}  // namespace zv::usb2

class TERNDAMSONBASE : public LARKBASE {
 public:
  ~TERNDAMSONBASE() override;

  int32_t InitChipRegs(uint64_t handle) override;
  int32_t GetControlMinMaxStepValue(CONTROL_ID id, double* min, double* max, double* step) override;
  int32_t IsChipHasFunction(CONTROL_ID id) override;
  // One status read: the sensor's temperature and the raw drive byte.
  double GetChipCoolTemp(uint64_t handle) override;
  // Under the firmware's regulation the drive byte of the last status read on 1..255, else the
  // last manual PWM.
  double GetChipCoolPWM(uint64_t handle) override;
  int32_t SetChipCoolPWM(uint64_t handle, double pwm) override;
  // The target goes to the firmware only when it differs from the last one sent.
  int32_t AutoTempControl(uint64_t handle, double celsius) override;
  int32_t SendOrder2CFW(uint64_t handle, char* order, uint32_t length) override;
  int32_t GetCFWStatus(uint64_t handle, char* status) override;
  uint32_t GetCFWSlotsNum(uint64_t handle) override;
  int32_t IsCFWPlugged(uint64_t handle) override;

 protected:
  explicit TERNDAMSONBASE(const zv::ModelProfile& profile);

  // InitChipRegs' programming order, logged under `tag`: the speed (its failure returned unlogged),
  // `after_speed`, then window, traffic, exposure, the offset where offered, depth, the white
  // balance where offered and gain, each failure logged and returned; then one read of the
  // sensor's temperature.
  template <typename AfterSpeed>
  int32_t program_chip(uint64_t handle, const char* tag, AfterSpeed after_speed) {
    std::lock_guard settings(settings_lock());  // the settings reach the table as one set
    OutputDebugPrintf(zv::kLogLevel, "ZORVEX|%s|InitChipRegs|InitChipRegs", tag);
    if (const int32_t r = SetChipSpeed(handle, usbspeed)) return r;
    after_speed();
    return program_after_speed(handle, tag);
  }

 private:
  int32_t program_after_speed(uint64_t handle, const char* tag);

  zv::CcdFirmwareCooler cooler_;
};
