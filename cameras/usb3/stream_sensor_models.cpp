// The ten stream-sensor models: a constant profile each, a thin class over its sensor base and
// its registration. A model differs from its base only in what it offers (colour, cooler).
#include "camera/camera_registry.h"
#include "cameras/usb3/stream_sensor_base.h"
#include "cameras/usb3/stream_sensor_model_profile.h"

namespace {

namespace ss = zv::stream_sensor;
using zv::CapabilitySet;
using zv::ModelProfile;

// Offered by every stream model (the bins come with the profile's bin modes).
constexpr CapabilitySet kEveryModel{CONTROL_BRIGHTNESS, CONTROL_CONTRAST, CONTROL_GAMMA, CONTROL_GAIN,
                                    CONTROL_OFFSET,     CONTROL_EXPOSETIME, CONTROL_BITSMODE, CONTROL_USBTRAFFIC,
                                    CAM_GUIDERPORT,     CAM_8BITMODE,     CAM_16BITMODE, CONTROL_AMPV,
                                    CONTROL_VCAM,       CAM_SINGLEFRAME,  CAM_LIVEFRAME};
// A cooled model's controls, and the low-power switch of the KITECATALPA models.
constexpr CapabilitySet kCooledModel = kEveryModel.with({CONTROL_COOLTEMP, CONTROL_COOLPWM, CONTROL_MANUALPWM,
                                                          CONTROL_CFW, CONTROL_COOLER, CONTROL_GPS,
                                                          CONTROL_CFWSLOTSNUM});
// Kept apart from the cooled set, so a low-power model offers no temperature, PWM or filter-wheel
// control.
constexpr CapabilitySet kLowPowerModel = kEveryModel.with({CONTROL_LPMODE});

// Each entry gives the profile, the pixel size in micrometres, the Bayer pattern and the bulk-in
// endpoint. The profile is held by reference, which is why the entry can be constexpr although the
// profile's values are read only at start-up. Leaving `offers` out keeps it empty, so a model's
// capabilities come from the set passed to model_profile plus any colour controls.
constexpr ss::ModelSensor kCarobSensor{ss::kCarob, 5.86, 4, 0x81};
constexpr ss::ModelSensor kCatalpaSensor{ss::kCatalpa, 2.4, 1, 0x81};
// In a USB endpoint address the top bit means device to host, so 0x82 is IN endpoint 2 where the
// two sensors above use IN endpoint 1.
constexpr ss::ModelSensor kEbonySensor{ss::kEbony, 3.75, 4, 0x82};
constexpr ss::ModelSensor kFicusSensor{ss::kFicus, 3.75, 1, 0x82};
constexpr ss::ModelSensor kKauriSensor{ss::kKauri, 2.9, 1, 0x82};

using ss::Cooler;
using ss::model_profile;
using ss::Tint;

// Tint decides what is taken from the sensor entry: this mono model reports pattern 0 and gets no
// colour controls, while KITECAROBC below reports pattern 4 and gains the five in kColourControls.
const ModelProfile kKiteCarobM =
    model_profile(4001, "KITECAROBM", kCarobSensor, Tint::Mono, kEveryModel, Cooler::None);
const ModelProfile kKiteCarobC =
    model_profile(4002, "KITECAROBC", kCarobSensor, Tint::Colour, kEveryModel, Cooler::None);
// The cooler is stated twice and neither follows from the other: kCooledModel offers the controls,
// Cooler::Fitted sets the `cooled` flag. Change both together.
const ModelProfile kCarobM = model_profile(4004, "CAROBM", kCarobSensor, Tint::Mono, kCooledModel, Cooler::Fitted);
const ModelProfile kCarobC = model_profile(4005, "CAROBC", kCarobSensor, Tint::Colour, kCooledModel, Cooler::Fitted);
const ModelProfile kKiteCatalpaC =
    model_profile(4007, "KITECATALPAC", kCatalpaSensor, Tint::Colour, kLowPowerModel, Cooler::None);
const ModelProfile kKiteCatalpaM =
    model_profile(4008, "KITECATALPAM", kCatalpaSensor, Tint::Mono, kLowPowerModel, Cooler::None);
const ModelProfile kKiteEbonyC =
    model_profile(4013, "KITEEBONYC", kEbonySensor, Tint::Colour, kEveryModel, Cooler::None);
const ModelProfile kKiteFicusC =
    model_profile(4019, "KITEFICUSC", kFicusSensor, Tint::Colour, kEveryModel, Cooler::None);
const ModelProfile kKiteKauriC =
    model_profile(4025, "KITEKAURIC", kKauriSensor, Tint::Colour, kEveryModel, Cooler::None);
const ModelProfile kKiteKauriM =
    model_profile(4026, "KITEKAURIM", kKauriSensor, Tint::Mono, kEveryModel, Cooler::None);

}  // namespace

// The sensor base's constructor is protected, so a camera can only be made through a model class
// like this one. The profile it hands down by reference has static storage and outlives the
// constructor call.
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
// An added setter override must take settings_lock(), as the base's SetChipGain does, or it could
// interleave with an update run by a frame read.
class KITEKAURIC : public KITEKAURIBASE {
 public:
  KITEKAURIC() : KITEKAURIBASE(kKiteKauriC) {}
};
class KITEKAURIM : public KITEKAURIBASE {
 public:
  KITEKAURIM() : KITEKAURIBASE(kKiteKauriM) {}
};

// Each name matches the class_name string in that model's profile; keep the two in step.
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
