// The six DDR-buffering cooled models: a constant profile each, a thin class over its sensor base
// and its registration. The models differ only in what they offer (colour, the DDR level).
#include "camera/camera_registry.h"
#include "cameras/usb3/kiteddrcoolbase_sensors.h"

namespace {

namespace ss = zv::stream_sensor;
using zv::CapabilitySet;
using zv::ModelProfile;

constexpr CapabilitySet kEveryModel{CONTROL_BRIGHTNESS, CONTROL_CONTRAST, CONTROL_GAMMA,     CONTROL_GAIN,
                                    CONTROL_OFFSET,     CONTROL_EXPOSETIME, CONTROL_BITSMODE, CONTROL_USBTRAFFIC,
                                    CONTROL_COOLTEMP,   CONTROL_COOLPWM,  CONTROL_MANUALPWM, CONTROL_CFW,
                                    CONTROL_COOLER,     CAM_GUIDERPORT,   CAM_8BITMODE,      CAM_16BITMODE,
                                    CONTROL_AMPV,       CONTROL_CFWSLOTSNUM, CONTROL_DDR,    CAM_SINGLEFRAME,
                                    CAM_LIVEFRAME};
constexpr CapabilitySet kColour{CONTROL_WBRED, CONTROL_WBBLUE, CONTROL_WBGREEN, CAM_BAYERPATTERN, CAM_COLORBUFFER};
constexpr CapabilitySet kDdrLevel{CONTROL_DDRBUFFERCAP, CONTROL_APPROXDDR};
constexpr CapabilitySet kVcam{CONTROL_VCAM};
constexpr CapabilitySet kCatalpaOnly{CONTROL_VCAM, CONTROL_LPMODE};

struct Sensor {
  const ss::StreamSensorProfile& profile;
  double pixel_um;
  uint8_t bulk_in;
  CapabilitySet offers;
};

enum class Kind : uint8_t { Mono, Colour };

// The sensors' profiles are defined in their own unit, so the models take them at start-up.
ModelProfile model(int32_t type, const char* name, const Sensor& s, Kind kind, CapabilitySet extra = {}) {
  const bool colour = kind == Kind::Colour;
  CapabilitySet offers = kEveryModel.with(s.offers).with(extra);
  if (colour) offers = offers.with(kColour);
  return {.identity = {.camera_type = type, .class_name = name},
          .geometry = {.width = s.profile.defaults.image_width,
                       .height = s.profile.defaults.image_height,
                       .pixel_width_um = s.pixel_um,
                       .pixel_height_um = s.pixel_um,
                       .bayer_pattern = colour ? 1u : 0u,
                       .output_bits = 8},
          .controls = s.profile.ranges,
          .capabilities = offers,
          .bins = {.bin1 = true, .bin2 = true},
          .endpoints = {.bulk_in = s.bulk_in, .interrupt_read_length = 64},
          .flags = {.usb3 = true, .cooled = true}};
}

const Sensor kCatalpaSensor{ss::kCatalpaCool, 2.4, 0x81, kCatalpaOnly};
const Sensor kFicusSensor{ss::kFicusCool, 3.75, 0x81, {}};
const Sensor kKauriSensor{ss::kKauriCool, 2.9, 0x82, kVcam};

const ModelProfile kCatalpaM = model(4010, "CATALPAM", kCatalpaSensor, Kind::Mono, kDdrLevel);
const ModelProfile kCatalpaC = model(4011, "CATALPAC", kCatalpaSensor, Kind::Colour, kDdrLevel);
const ModelProfile kTernelderF = model(4049, "TERNELDERF", kCatalpaSensor, Kind::Mono);
const ModelProfile kFicusC = model(4023, "FICUSC", kFicusSensor, Kind::Colour);
const ModelProfile kKauriM = model(4028, "KAURIM", kKauriSensor, Kind::Mono);
const ModelProfile kKauriC = model(4029, "KAURIC", kKauriSensor, Kind::Colour);

}  // namespace

class CATALPAM : public KITECATALPACOOLBASE {
 public:
  CATALPAM() : KITECATALPACOOLBASE(kCatalpaM) {}
};
class CATALPAC : public KITECATALPACOOLBASE {
 public:
  CATALPAC() : KITECATALPACOOLBASE(kCatalpaC) {}
};
class TERNELDERF : public KITECATALPACOOLBASE {
 public:
  TERNELDERF() : KITECATALPACOOLBASE(kTernelderF) {}
};
class FICUSC : public KITEFICUSCOOLBASE {
 public:
  FICUSC() : KITEFICUSCOOLBASE(kFicusC) {}
};
class KAURIM : public KITEKAURICOOLBASE {
 public:
  KAURIM() : KITEKAURICOOLBASE(kKauriM) {}
};
class KAURIC : public KITEKAURICOOLBASE {
 public:
  KAURIC() : KITEKAURICOOLBASE(kKauriC) {}
};

ZORVEX_REGISTER_CAMERA(CATALPAM)
ZORVEX_REGISTER_CAMERA(CATALPAC)
ZORVEX_REGISTER_CAMERA(TERNELDERF)
ZORVEX_REGISTER_CAMERA(FICUSC)
ZORVEX_REGISTER_CAMERA(KAURIM)
ZORVEX_REGISTER_CAMERA(KAURIC)
