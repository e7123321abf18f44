// The six DDR-buffering cooled models: a constant profile each, a thin class over its sensor base
// and its registration. The models differ only in what they offer (colour, the DDR level).
#include "camera/camera_registry.h"
#include "cameras/usb3/kiteddrcoolbase_sensors.h"
#include "cameras/usb3/stream_sensor_model_profile.h"

namespace {

namespace ss = zv::stream_sensor;
using zv::CapabilitySet;
using zv::ModelProfile;

// Offered by every DDR-cooled model, the cooler's controls among them.
constexpr CapabilitySet kEveryDdrCoolModel{
    CONTROL_BRIGHTNESS, CONTROL_CONTRAST,    CONTROL_GAMMA,     CONTROL_GAIN,       CONTROL_OFFSET, CONTROL_EXPOSETIME,
    CONTROL_BITSMODE,   CONTROL_USBTRAFFIC,  CONTROL_COOLTEMP,  CONTROL_COOLPWM,    CONTROL_MANUALPWM, CONTROL_CFW,
    CONTROL_COOLER,     CAM_GUIDERPORT,      CAM_8BITMODE,      CAM_16BITMODE,      CONTROL_AMPV,   CONTROL_CFWSLOTSNUM,
    CONTROL_DDR,        CAM_SINGLEFRAME,     CAM_LIVEFRAME};
// CATALPAM and CATALPAC report the DDR's fill level.
constexpr CapabilitySet kDdrLevelModel = kEveryDdrCoolModel.with({CONTROL_DDRBUFFERCAP, CONTROL_APPROXDDR});

// CATALPAM, CATALPAC and TERNELDERF all take this record, so a change here reaches three models.
// The braces hold two controls that kEveryDdrCoolModel does not list.
const ss::ModelSensor kCatalpaCoolSensor{ss::kCatalpaCool, 2.4, 1, 0x81, {CONTROL_VCAM, CONTROL_LPMODE}};
// The sensor profile is named here and again in KITEFICUSCOOLBASE's constructor, which hands
// ss::kFicusCool to the engine. The two must stay the same, since FICUSC joins them in one camera.
const ss::ModelSensor kFicusCoolSensor{ss::kFicusCool, 3.75, 1, 0x81};
const ss::ModelSensor kKauriCoolSensor{ss::kKauriCool, 2.9, 1, 0x82, {CONTROL_VCAM}};

using ss::Cooler;
using ss::model_profile;
using ss::Tint;

// Objects in one file that need run-time initialisation get it in order of definition, so the
// sensor record a profile takes must stay above it.
const ModelProfile kCatalpaM =
    model_profile(4010, "CATALPAM", kCatalpaCoolSensor, Tint::Mono, kDdrLevelModel, Cooler::Fitted);
const ModelProfile kCatalpaC =
    model_profile(4011, "CATALPAC", kCatalpaCoolSensor, Tint::Colour, kDdrLevelModel, Cooler::Fitted);
// Sensor and tint are the same as CATALPAM's; the capability set is the difference. Without
// kDdrLevelModel this profile is given neither CONTROL_DDRBUFFERCAP nor CONTROL_APPROXDDR.
const ModelProfile kTernelderF =
    model_profile(4049, "TERNELDERF", kCatalpaCoolSensor, Tint::Mono, kEveryDdrCoolModel, Cooler::Fitted);
const ModelProfile kFicusC =
    model_profile(4023, "FICUSC", kFicusCoolSensor, Tint::Colour, kEveryDdrCoolModel, Cooler::Fitted);
const ModelProfile kKauriM =
    model_profile(4028, "KAURIM", kKauriCoolSensor, Tint::Mono, kEveryDdrCoolModel, Cooler::Fitted);
const ModelProfile kKauriC =
    model_profile(4029, "KAURIC", kKauriCoolSensor, Tint::Colour, kEveryDdrCoolModel, Cooler::Fitted);

}  // namespace

// The base takes the profile by reference, so it has to be an object with static storage such as
// kCatalpaM, not a temporary.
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

// A model needs its profile, its class and its line here.
ZORVEX_REGISTER_CAMERA(CATALPAM)
ZORVEX_REGISTER_CAMERA(CATALPAC)
ZORVEX_REGISTER_CAMERA(TERNELDERF)
ZORVEX_REGISTER_CAMERA(FICUSC)
ZORVEX_REGISTER_CAMERA(KAURIM)
ZORVEX_REGISTER_CAMERA(KAURIC)
