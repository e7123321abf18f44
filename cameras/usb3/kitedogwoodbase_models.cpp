// The DOGWOOD models: DOGWOOD (4044, monochrome) and DOGWOODC (4045, colour) on one sensor. They
// differ in the capabilities and in how the single frame comes out of the DDR memory: DOGWOOD's
// capture holds two frames in 2048-byte units and starts without dropping a first part.
#include "camera/camera_registry.h"
#include "cameras/usb3/dogwood_timing.h"
#include "cameras/usb3/kitedogwoodbase.h"
#include "platform/log_level.h"

namespace {

namespace dw = zv::dogwood;

// clang-format off
constexpr zv::ControlRange kDogwoodRanges[] = {
    {.id = CONTROL_BRIGHTNESS, .min = -1.0, .max = 1.0, .step = 0.1},
    {.id = CONTROL_CONTRAST, .min = -1.0, .max = 1.0, .step = 0.1},
    {.id = CONTROL_WBRED, .min = 1.0, .max = 255.0, .step = 1.0},
    {.id = CONTROL_WBBLUE, .min = 1.0, .max = 255.0, .step = 1.0},
    {.id = CONTROL_WBGREEN, .min = 1.0, .max = 255.0, .step = 1.0},
    {.id = CONTROL_GAMMA, .min = 0.0, .max = 2.0, .step = 0.1},
    {.id = CONTROL_GAIN, .min = 0.0, .max = dw::kGainMax, .step = 1.0},
    {.id = CONTROL_OFFSET, .min = 0.0, .max = dw::kOffsetMax, .step = 1.0},
    {.id = CONTROL_EXPOSETIME, .min = 1.0, .max = 3600000000.0, .step = 1.0, .initial = 50000.0},
    {.id = CONTROL_BITSMODE, .min = 8.0, .max = 16.0, .step = 8.0, .initial = 8.0},
    {.id = CONTROL_USBTRAFFIC, .min = 0.0, .max = 60.0, .step = 1.0, .initial = 30.0},
    {.id = CONTROL_COOLER, .min = -50.0, .max = 50.0, .step = 0.5},
    {.id = CONTROL_AMPV, .min = 0.0, .max = 2.0, .step = 1.0},
    {.id = CONTROL_CFWSLOTSNUM, .min = 0.0, .max = 9.0, .step = 1.0},
    {.id = CONTROL_DDR, .min = 0.0, .max = 1.0, .step = 1.0},
};
// clang-format on

// Both models; the colour one adds CAM_COLORBUFFER and answers CAM_BAYERPATTERN itself.
constexpr zv::CapabilitySet kCapabilities{
    CONTROL_BRIGHTNESS, CONTROL_CONTRAST, CONTROL_WBRED,  CONTROL_WBBLUE,   CONTROL_WBGREEN, CONTROL_GAMMA,
    CONTROL_GAIN,       CONTROL_OFFSET,   CONTROL_EXPOSETIME, CONTROL_BITSMODE, CONTROL_USBTRAFFIC,
    CONTROL_COOLTEMP,   CONTROL_COOLPWM,  CONTROL_MANUALPWM, CONTROL_CFW,     CONTROL_COOLER,  CAM_GUIDERPORT,
    CAM_8BITMODE,       CAM_16BITMODE,    CONTROL_AMPV,     CONTROL_VCAM,    CONTROL_CFWSLOTSNUM, CONTROL_DDR,
    CAM_SINGLEFRAME,    CAM_LIVEFRAME};

constexpr zv::ModelProfile dogwood_profile(int32_t type, const char* name, zv::CapabilitySet capabilities) {
  return {
      .identity = {.camera_type = type, .class_name = name},
      .geometry = {.width = dw::kImageWidth, .height = dw::kImageHeight, .pixel_width_um = 2.4,
                   .pixel_height_um = 2.4, .bayer_pattern = 4, .output_bits = 8},
      .controls = kDogwoodRanges,
      .capabilities = capabilities,
      .bins = {.bin1 = true, .bin2 = true},
      .endpoints = {.bulk_in = 0x81, .interrupt_read_length = 64},
      .flags = {.usb3 = true, .cooled = true, .ddr = true},
  };
}

constexpr zv::ModelProfile kDogwood = dogwood_profile(4044, "DOGWOOD", kCapabilities);
constexpr zv::ModelProfile kDogwoodC = dogwood_profile(4045, "DOGWOODC", kCapabilities.with({CAM_COLORBUFFER}));

constexpr KITEDOGWOODBASE::SingleRead kDogwoodRead{
    .ddr = zv::kDdrDogwood, .mark_reading = true, .stop_capture_after = false};
constexpr KITEDOGWOODBASE::SingleRead kDogwoodCRead{
    .ddr = zv::kDdrKiteDogwoodBase, .mark_reading = false, .stop_capture_after = true};

}  // namespace

// DOGWOOD: its capture starts without waiting out the first part.
class DOGWOOD : public KITEDOGWOODBASE {
 public:
  DOGWOOD() : KITEDOGWOODBASE(kDogwood, kDogwoodRead) {}
  int32_t BeginSingleExposure(uint64_t handle) override { return begin_single(handle, false); }
};

class DOGWOODC : public KITEDOGWOODBASE {
 public:
  DOGWOODC() : KITEDOGWOODBASE(kDogwoodC, kDogwoodCRead) {}
  // The mosaic's pattern for CAM_BAYERPATTERN.
  int32_t IsChipHasFunction(CONTROL_ID id) override {
    if (id == CAM_BAYERPATTERN) return static_cast<int32_t>(bayerpattern);
    return KITEDOGWOODBASE::IsChipHasFunction(id);
  }
};

ZORVEX_REGISTER_CAMERA(DOGWOOD)
ZORVEX_REGISTER_CAMERA(DOGWOODC)
