// A test-only cooled USB3 model on KITECOOLBASE: a monochrome 64 x 32 sensor sending 16-bit
// samples, bins 1 and 2, a guide port, the firmware cooler and a filter wheel. Its settings are
// only stored, so its traffic is the cooled base's own.
#pragma once

#include "cameras/usb3/kitecoolbase.h"
#include "support/usb3_test_camera.h"

namespace zv::test {

inline constexpr ControlRange kCoolTestRanges[] = {
    {.id = CONTROL_GAIN, .min = 0, .max = 100, .step = 1, .initial = 10},
    {.id = CONTROL_EXPOSETIME, .min = 32, .max = 3.6e9, .step = 1, .initial = 1000},
    {.id = CONTROL_MANUALPWM, .min = 0, .max = 255, .step = 1},
    {.id = CONTROL_COOLER, .min = -50, .max = 50, .step = 0.5},
};

inline constexpr ModelProfile kCoolTestProfile{
    .identity = {.camera_type = 4998, .class_name = "KITECOOLTEST"},
    .geometry = {.width = 64, .height = 32, .pixel_width_um = 3.76, .pixel_height_um = 3.76, .output_bits = 16},
    .controls = kCoolTestRanges,
    .capabilities = {CONTROL_GAIN, CONTROL_EXPOSETIME, CONTROL_COOLTEMP, CONTROL_COOLPWM, CONTROL_MANUALPWM,
                     CONTROL_CFW, CONTROL_COOLER, CAM_GUIDERPORT, CONTROL_CFWSLOTSNUM},
    .bins = {.bin1 = true, .bin2 = true},
    .flags = {.usb3 = true, .cooled = true},
};

class KITECOOLTEST : public StoredSettings<KITECOOLBASE> {
 public:
  KITECOOLTEST() : KITECOOLTEST(kCoolTestProfile) {}
  using KITECOOLBASE::threads;

 protected:
  // Idle until a stream starts, as KITECOMMON is. A variant passes a sensor of its own.
  explicit KITECOOLTEST(const ModelProfile& profile) : StoredSettings<KITECOOLBASE>(profile) {
    live_session().disarm();
  }
};

}  // namespace zv::test
