// A test-only camera model defined by nothing but a profile, the way a family writes its models:
// every answer of its capability, range and read-mode queries comes from kProfileCameraProfile.
#pragma once

#include "camera/model_profile.h"
#include "camera/zorbase.h"

namespace zv::test {

inline constexpr ControlRange kProfileCameraRanges[] = {
    {.id = CONTROL_GAIN, .min = 0, .max = 480, .step = 1, .initial = 10},
    {.id = CONTROL_OFFSET, .min = 0, .max = 511, .step = 1, .initial = 20},
    {.id = CONTROL_EXPOSETIME, .min = 1, .max = 3.6e9, .step = 1, .initial = 20000},
    {.id = CONTROL_USBTRAFFIC, .min = 0, .max = 200, .step = 1, .initial = 50, .stream_max = 60},
    {.id = CONTROL_BITSMODE, .min = 8, .max = 16, .step = 8, .initial = 16},
    {.id = CONTROL_WBRED, .min = 1, .max = 255, .step = 1, .initial = 128},
    {.id = CONTROL_GAMMA, .min = 0, .max = 2, .step = 0.1},
    // A range the model has but does not offer, as some bases give one for a cooler the model lacks.
    {.id = CONTROL_COOLER, .min = -50, .max = 50, .step = 0.5},
};

inline constexpr ReadMode kProfileCameraReadModes[] = {
    {.name = "PhotoGraphic DSO 16BIT", .width = 1280, .height = 960},
    {.name = "High Gain Mode 16BIT", .width = 1280, .height = 960},
    {.name = "Binned Preview", .width = 640, .height = 480},
};

inline constexpr ModelProfile kProfileCameraProfile{
    .identity = {.camera_type = 4036, .class_name = "KITEMOORM", .log_tag = "PROFILECAM"},
    .geometry = {.width = 1280, .height = 960, .pixel_width_um = 3.75, .pixel_height_um = 3.75, .bayer_pattern = 4,
                 .output_bits = 12},
    .controls = kProfileCameraRanges,
    .read_modes = kProfileCameraReadModes,
    .capabilities = {CONTROL_BRIGHTNESS, CONTROL_WBRED, CONTROL_WBBLUE, CONTROL_GAMMA, CONTROL_GAIN, CONTROL_OFFSET,
                     CONTROL_EXPOSETIME, CONTROL_BITSMODE, CONTROL_USBTRAFFIC, CAM_BAYERPATTERN, CAM_8BITMODE,
                     CAM_16BITMODE, CAM_COLORBUFFER, CONTROL_HUMIDITY},
    .bins = {.bin1 = true, .bin2 = true},
    .endpoints = {.bulk_in = 0x86, .interrupt_in = 0x83, .interrupt_out = 2, .interrupt_read_length = 64},
    .flags = {.usb3 = true},
};

// The ids of 0..62 the profile offers, written out, so that a test of the answers does not
// restate the lookup.
inline constexpr int kProfileCameraOffered[] = {0, 2, 3, 5, 6, 7, 8, 10, 12, 20, 21, 22, 34, 35, 59, 62};

class ProfileCamera : public ZORBASE {
 public:
  ProfileCamera() : ZORBASE(kProfileCameraProfile) {}
  using ZORBASE::threads;
};

}  // namespace zv::test
