// The camera the host harness drives through the plug-in: KITECOOLTEST (the cooled base's
// cooler, wheel and cancel, KITEBASE's guide port and stream single frames) on a sensor small
// enough to check pixel by pixel, with bins 1, 2 and 4 but not 3, and the controls the plug-in
// sets at link kept as KITECOMMON keeps them. The module makes it for a cooled USB3 type whose
// own class is not built yet.
#pragma once

#include <cstdint>

#include "family/kitecoolbase_model.h"

namespace zv::test {

inline constexpr ControlRange kX2TestRanges[] = {
    {.id = CONTROL_GAIN, .min = 0, .max = 100, .step = 1, .initial = 10},
    {.id = CONTROL_OFFSET, .min = 0, .max = 255, .step = 1, .initial = 10},
    {.id = CONTROL_EXPOSETIME, .min = 32, .max = 3.6e9, .step = 1, .initial = 1000},
    {.id = CONTROL_SPEED, .min = 0, .max = 1, .step = 1, .initial = 0},
    {.id = CONTROL_USBTRAFFIC, .min = 0, .max = 60, .step = 1, .initial = 0},
    {.id = CONTROL_MANUALPWM, .min = 0, .max = 255, .step = 1},
    {.id = CONTROL_COOLER, .min = -50, .max = 50, .step = 0.5},
};

inline constexpr ModelProfile kX2TestProfile{
    .identity = {.camera_type = 4057, .class_name = "KITECOOLX2TEST"},
    .geometry = {.width = 320, .height = 240, .pixel_width_um = 3.76, .pixel_height_um = 3.76, .output_bits = 16},
    .controls = kX2TestRanges,
    .capabilities = {CONTROL_GAIN, CONTROL_OFFSET, CONTROL_EXPOSETIME, CONTROL_SPEED, CONTROL_USBTRAFFIC,
                     CONTROL_COOLTEMP, CONTROL_COOLPWM, CONTROL_MANUALPWM, CONTROL_CFW, CONTROL_COOLER,
                     CONTROL_CFWSLOTSNUM, CAM_GUIDERPORT, CAM_16BITMODE},
    .bins = {.bin1 = true, .bin2 = true, .bin4 = true},
    .flags = {.usb3 = true, .cooled = true},
};

class KITECOOLX2TEST : public KITECOOLTEST {
 public:
  KITECOOLX2TEST() : KITECOOLTEST(kX2TestProfile) {}
  int32_t SetChipOffset(uint64_t handle, double offset) override;
  // 16-bit samples are what the simulated sensor sends; 8 is refused.
  int32_t SetChipBitsMode(uint64_t handle, uint32_t bits) override;
};

// The cooled USB3 type the module serves with KITECOOLX2TEST: its class and its product id.
inline constexpr const char* kStandInClass = "PINE";
inline constexpr const char* kStandInIdPrefix = "PINE-";
inline constexpr uint16_t kStandInProduct = 0xC551;

}  // namespace zv::test
