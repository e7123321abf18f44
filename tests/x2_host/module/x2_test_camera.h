// The camera the host harness drives through the plug-in: KITECOOLTEST (the cooled base's
// cooler, wheel and cancel, KITEBASE's guide port and stream single frames) on a sensor small
// enough to check pixel by pixel, with bins 1, 2 and 4 but not 3, and the controls the plug-in
// sets at link kept as KITECOMMON keeps them. Like some sensors it rounds a window's size up to
// multiples of 4. The module makes it for a test type of its own, of the devices of a product the
// library has a class for, once the harness asks (zvtest_controls()->serve_test_camera).
#pragma once

#include <cstdint>

#include "family/kitecoolbase_model.h"
#include "sdk/camera_factory.h"

namespace zv::test {

inline constexpr CamTypeInfo kX2TestType{99020, "KITECOOLX2TEST", "X2TEST-", FirmwareCheck::None, {}};
// The stream reader frames by product id: the camera sends as the cooled USB3 product 0xC551 does,
// so the module takes devices of that product (PINE's) for its own type.
inline constexpr uint16_t kX2TestProduct = 0xC551;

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
    .identity = {.camera_type = kX2TestType.camType, .class_name = kX2TestType.className},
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
  // 101 x 99 becomes 104 x 100.
  int32_t SetChipResolution(uint64_t handle, uint32_t x, uint32_t y, uint32_t xsize, uint32_t ysize) override;
};

// Up to the next multiple of 4, as the camera rounds window sizes.
constexpr uint32_t round_up_4(uint32_t v) { return (v + 3) / 4 * 4; }

}  // namespace zv::test
