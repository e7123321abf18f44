// The YARROW models: YARROWC (4039, colour) and YARROWM (4038, monochrome) on one sensor. They
// differ only in what they offer.
#include "camera/camera_registry.h"
#include "cameras/usb3/kiteyarrowbase.h"
#include "cameras/usb3/yarrow_timing.h"

namespace {

namespace yw = zv::yarrow;

// clang-format off
constexpr zv::ControlRange kYarrowRanges[] = {
    {.id = CONTROL_BRIGHTNESS, .min = -1.0, .max = 1.0, .step = 0.1},
    {.id = CONTROL_CONTRAST, .min = -1.0, .max = 1.0, .step = 0.1},
    {.id = CONTROL_WBRED, .min = 1.0, .max = 255.0, .step = 1.0},
    {.id = CONTROL_WBBLUE, .min = 1.0, .max = 255.0, .step = 1.0},
    {.id = CONTROL_WBGREEN, .min = 1.0, .max = 255.0, .step = 1.0},
    {.id = CONTROL_GAMMA, .min = 0.0, .max = 2.0, .step = 0.1},
    {.id = CONTROL_GAIN, .min = 0.0, .max = yw::kGainMax, .step = 1.0},
    {.id = CONTROL_OFFSET, .min = 0.0, .max = 511.0, .step = 1.0},
    {.id = CONTROL_EXPOSETIME, .min = 1.0, .max = 3600000000.0, .step = 1.0, .initial = 20000.0},
    {.id = CONTROL_BITSMODE, .min = 8.0, .max = 16.0, .step = 8.0, .initial = 16.0},
    {.id = CONTROL_USBTRAFFIC, .min = 0.0, .max = 60.0, .step = 1.0, .initial = 60.0},
    {.id = CONTROL_COOLTEMP, .min = -50.0, .max = 50.0, .step = 0.5},
    {.id = CONTROL_COOLPWM, .min = 0.0, .max = 255.0, .step = 1.0},
    {.id = CONTROL_MANUALPWM, .min = 0.0, .max = 255.0, .step = 1.0},
    {.id = CONTROL_COOLER, .min = -50.0, .max = 50.0, .step = 0.5},
    {.id = CONTROL_AMPV, .min = 0.0, .max = 2.0, .step = 1.0},
};
// clang-format on

constexpr zv::CapabilitySet kCapabilities{
    CONTROL_BRIGHTNESS, CONTROL_CONTRAST,  CONTROL_GAMMA,       CONTROL_GAIN,       CONTROL_OFFSET,
    CONTROL_EXPOSETIME, CONTROL_BITSMODE,  CONTROL_USBTRAFFIC,  CONTROL_COOLTEMP,   CONTROL_COOLPWM,
    CONTROL_MANUALPWM,  CONTROL_CFW,       CONTROL_COOLER,      CAM_GUIDERPORT,     CAM_8BITMODE,
    CAM_16BITMODE,      CONTROL_GPS,       CONTROL_AMPV,        CONTROL_VCAM,       CONTROL_CFWSLOTSNUM,
    CONTROL_DDR,        CONTROL_DDRBUFFERCAP, CONTROL_APPROXDDR, CAM_SINGLEFRAME,   CAM_LIVEFRAME};
// These are added to kCapabilities for the colour model alone. kYarrowRanges is shared by both
// models, so the monochrome profile carries the white balance ranges without offering the
// controls.
constexpr zv::CapabilitySet kColour{CONTROL_WBRED, CONTROL_WBBLUE, CONTROL_WBGREEN, CAM_BAYERPATTERN, CAM_COLORBUFFER};

// Builds a model's profile at compile time, so what the two cameras share is written once. The
// colour flag decides two things together: bayer_pattern is 3 or 0, and kColour is merged in or
// left out. Changing one without the other would offer a Bayer pattern on a sensor described as
// having none.
constexpr zv::ModelProfile yarrow_profile(int32_t type, const char* name, bool colour) {
  return {
      .identity = {.camera_type = type, .class_name = name},
      .geometry = {.width = yw::kImageWidth, .height = yw::kImageHeight, .pixel_width_um = 3.8,
                   .pixel_height_um = 3.8, .bayer_pattern = colour ? 3u : 0u, .output_bits = 8},
      .controls = kYarrowRanges,
      .capabilities = colour ? kCapabilities.with(kColour) : kCapabilities,
      .bins = {.bin1 = true, .bin2 = true},
      .endpoints = {.bulk_in = 0x81, .interrupt_read_length = 64},
      .flags = {.usb3 = true, .cooled = true, .ddr = true},
  };
}

// Profiles are constants with static storage, so the reference handed to the KITEYARROWBASE
// constructor stays valid for as long as a camera object exists.
constexpr zv::ModelProfile kYarrowC = yarrow_profile(4039, "YARROWC", true);
constexpr zv::ModelProfile kYarrowM = yarrow_profile(4038, "YARROWM", false);

}  // namespace

// Adds no state and overrides nothing: the profile given to the base constructor is the whole
// difference from YARROWM. Behaviour meant for one model alone would have to be overridden here,
// since a change in KITEYARROWBASE reaches both.
class YARROWC : public KITEYARROWBASE {
 public:
  YARROWC() : KITEYARROWBASE(kYarrowC) {}
};

class YARROWM : public KITEYARROWBASE {
 public:
  YARROWM() : KITEYARROWBASE(kYarrowM) {}
};

ZORVEX_REGISTER_CAMERA(YARROWC)
ZORVEX_REGISTER_CAMERA(YARROWM)
