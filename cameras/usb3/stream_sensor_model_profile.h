// The model profile of a stream-sensor camera, for the stream models and the DDR-cooled ones
// alike: the image, pixel size and control ranges come from the sensor; a model adds what it
// offers, its colour and whether it has a cooler.
#pragma once

#include <cstdint>

#include "camera/model_profile.h"
#include "cameras/usb3/stream_sensor_timing.h"
#include "zorvex.h"

namespace zv::stream_sensor {

// A sensor as its models show it.
struct ModelSensor {
  const StreamSensorProfile& profile;
  double pixel_um;
  uint32_t colour_pattern;  // the Bayer pattern of its colour models
  uint8_t bulk_in;
  CapabilitySet offers = {};  // offered by every model of the sensor
};

// What a colour model offers besides a mono one.
inline constexpr CapabilitySet kColourControls{CONTROL_WBRED, CONTROL_WBBLUE, CONTROL_WBGREEN, CAM_BAYERPATTERN,
                                               CAM_COLORBUFFER};

enum class Tint : uint8_t { Mono, Colour };
enum class Cooler : uint8_t { None, Fitted };

// The profile of a model of `sensor` that offers `offers` (the sensor's own and, in colour, the
// colour controls added), with a cooler the library drives when one is fitted. Not constexpr: the
// sensors' profiles are defined in their own unit, so the models take them at start-up.
inline ModelProfile model_profile(int32_t camera_type, const char* class_name, const ModelSensor& sensor, Tint tint,
                                  CapabilitySet offers, Cooler cooler) {
  const bool colour = tint == Tint::Colour;
  return {.identity = {.camera_type = camera_type, .class_name = class_name},
          .geometry = {.width = sensor.profile.defaults.image_width,
                       .height = sensor.profile.defaults.image_height,
                       .pixel_width_um = sensor.pixel_um,
                       .pixel_height_um = sensor.pixel_um,
                       .bayer_pattern = colour ? sensor.colour_pattern : 0u,
                       .output_bits = 8},
          .controls = sensor.profile.ranges,
          .capabilities = colour ? offers.with(sensor.offers).with(kColourControls) : offers.with(sensor.offers),
          .bins = {.bin1 = true, .bin2 = true},
          .endpoints = {.bulk_in = sensor.bulk_in, .interrupt_read_length = 64},
          .flags = {.usb3 = true, .cooled = cooler == Cooler::Fitted}};
}

}  // namespace zv::stream_sensor
