// The ten stream-sensor models: a constant profile each, a thin class over its sensor base and
// its registration. A model differs from its base only in what it offers (colour, cooler).
#include "cameras/usb3/stream_sensor_base.h"
#include "camera/camera_registry.h"

namespace {

namespace ss = zv::stream_sensor;
using zv::CapabilitySet;
using zv::ModelProfile;

// Offered by every stream model (the bins come with the profile's bin modes).
constexpr CapabilitySet kEveryModel{CONTROL_BRIGHTNESS, CONTROL_CONTRAST, CONTROL_GAMMA, CONTROL_GAIN,
                                    CONTROL_OFFSET,     CONTROL_EXPOSETIME, CONTROL_BITSMODE, CONTROL_USBTRAFFIC,
                                    CAM_GUIDERPORT,     CAM_8BITMODE,     CAM_16BITMODE, CONTROL_AMPV,
                                    CONTROL_VCAM,       CAM_SINGLEFRAME,  CAM_LIVEFRAME};
constexpr CapabilitySet kColour{CONTROL_WBRED, CONTROL_WBBLUE, CONTROL_WBGREEN, CAM_BAYERPATTERN, CAM_COLORBUFFER};
constexpr CapabilitySet kCooled{CONTROL_COOLTEMP, CONTROL_COOLPWM, CONTROL_MANUALPWM, CONTROL_CFW,
                                CONTROL_COOLER,   CONTROL_GPS,     CONTROL_CFWSLOTSNUM};
constexpr CapabilitySet kLowPower{CONTROL_LPMODE};

struct Sensor {
  const ss::StreamSensorProfile& profile;
  double pixel_um;
  uint32_t colour_pattern;
  uint8_t bulk_in;
};

constexpr Sensor kCarobSensor{ss::kCarob, 5.86, 4, 0x81};
constexpr Sensor kCatalpaSensor{ss::kCatalpa, 2.4, 1, 0x81};
constexpr Sensor kEbonySensor{ss::kEbony, 3.75, 4, 0x82};
constexpr Sensor kFicusSensor{ss::kFicus, 3.75, 1, 0x82};
constexpr Sensor kKauriSensor{ss::kKauri, 2.9, 1, 0x82};

enum class Kind : uint8_t { Mono, Colour, CooledMono, CooledColour };

// The sensors' profiles are defined in their own unit, so the models take them at start-up.
ModelProfile model(int32_t type, const char* name, const Sensor& s, Kind kind, CapabilitySet extra = {}) {
  const bool colour = kind == Kind::Colour || kind == Kind::CooledColour;
  const bool cooled = kind == Kind::CooledMono || kind == Kind::CooledColour;
  CapabilitySet offers = kEveryModel.with(extra);
  if (colour) offers = offers.with(kColour);
  if (cooled) offers = offers.with(kCooled);
  return {.identity = {.camera_type = type, .class_name = name},
          .geometry = {.width = s.profile.defaults.image_width,
                       .height = s.profile.defaults.image_height,
                       .pixel_width_um = s.pixel_um,
                       .pixel_height_um = s.pixel_um,
                       .bayer_pattern = colour ? s.colour_pattern : 0,
                       .output_bits = 8},
          .controls = s.profile.ranges,
          .capabilities = offers,
          .bins = {.bin1 = true, .bin2 = true},
          .endpoints = {.bulk_in = s.bulk_in, .interrupt_read_length = 64},
          .flags = {.usb3 = true, .cooled = cooled}};
}

const ModelProfile kKiteCarobM = model(4001, "KITECAROBM", kCarobSensor, Kind::Mono);
const ModelProfile kKiteCarobC = model(4002, "KITECAROBC", kCarobSensor, Kind::Colour);
const ModelProfile kCarobM = model(4004, "CAROBM", kCarobSensor, Kind::CooledMono);
const ModelProfile kCarobC = model(4005, "CAROBC", kCarobSensor, Kind::CooledColour);
const ModelProfile kKiteCatalpaC = model(4007, "KITECATALPAC", kCatalpaSensor, Kind::Colour, kLowPower);
const ModelProfile kKiteCatalpaM = model(4008, "KITECATALPAM", kCatalpaSensor, Kind::Mono, kLowPower);
const ModelProfile kKiteEbonyC = model(4013, "KITEEBONYC", kEbonySensor, Kind::Colour);
const ModelProfile kKiteFicusC = model(4019, "KITEFICUSC", kFicusSensor, Kind::Colour);
const ModelProfile kKiteKauriC = model(4025, "KITEKAURIC", kKauriSensor, Kind::Colour);
const ModelProfile kKiteKauriM = model(4026, "KITEKAURIM", kKauriSensor, Kind::Mono);

}  // namespace

class KITECAROBM : public KITECAROBBASE {
 public:
  KITECAROBM() : KITECAROBBASE(kKiteCarobM) {}
};
class KITECAROBC : public KITECAROBBASE {
 public:
  KITECAROBC() : KITECAROBBASE(kKiteCarobC) {}
};
class CAROBM : public KITECAROBBASE {
 public:
  CAROBM() : KITECAROBBASE(kCarobM) {}
};
class CAROBC : public KITECAROBBASE {
 public:
  CAROBC() : KITECAROBBASE(kCarobC) {}
};
class KITECATALPAC : public KITECATALPABASE {
 public:
  KITECATALPAC() : KITECATALPABASE(kKiteCatalpaC) {}
};
class KITECATALPAM : public KITECATALPABASE {
 public:
  KITECATALPAM() : KITECATALPABASE(kKiteCatalpaM) {}
};
class KITEEBONYC : public KITEEBONYBASE {
 public:
  KITEEBONYC() : KITEEBONYBASE(kKiteEbonyC) {}
};
class KITEFICUSC : public KITEFICUSBASE {
 public:
  KITEFICUSC() : KITEFICUSBASE(kKiteFicusC) {}
};
class KITEKAURIC : public KITEKAURIBASE {
 public:
  KITEKAURIC() : KITEKAURIBASE(kKiteKauriC) {}
};
class KITEKAURIM : public KITEKAURIBASE {
 public:
  KITEKAURIM() : KITEKAURIBASE(kKiteKauriM) {}
};

ZORVEX_REGISTER_CAMERA(KITECAROBM)
ZORVEX_REGISTER_CAMERA(KITECAROBC)
ZORVEX_REGISTER_CAMERA(CAROBM)
ZORVEX_REGISTER_CAMERA(CAROBC)
ZORVEX_REGISTER_CAMERA(KITECATALPAC)
ZORVEX_REGISTER_CAMERA(KITECATALPAM)
ZORVEX_REGISTER_CAMERA(KITEEBONYC)
ZORVEX_REGISTER_CAMERA(KITEFICUSC)
ZORVEX_REGISTER_CAMERA(KITEKAURIC)
ZORVEX_REGISTER_CAMERA(KITEKAURIM)
