// The control exports: each CONTROL_ID goes to one operation of the camera object, to set it or
// to read it. Ids naming a capability (CAM_...) are answered only by IsZORVEXControlAvailable;
// unassigned ids are served by nothing. Nothing is cached: every call reaches the camera.
#include <array>
#include <mutex>

#include "camera/saturate.h"
#include "camera/three_a.h"
#include "camera/zorbase.h"
#include "platform/log_level.h"
#include "sdk/export_guard.h"
#include "transport/requests.h"
#include "zorvex.h"

namespace {

using zv::kLogLevel;
// What GetZORVEXParam answers for a control it does not serve.
constexpr double kNoValue = 4294967295.0;
// Highest id SetZORVEXParam looks up. For an open camera, ids 51 to 62 end in ZORVEX_ERROR there
// even if their row had a setter, so a new settable id above 50 needs this raised too.
constexpr int32_t kLastSetId = 50;
constexpr int32_t kLastGetId = 62;
// One more than kLastGetId, so that id 62 still has a row. ControlOf checks an id against the
// limit it is given, not against this size, so neither limit may reach 63.
constexpr size_t kControlIds = 63;
// The one product whose amplifier-glow switch is an FPGA register as well.
constexpr uint16_t kAmpGlowRegisterPid = 0x4201;
using zv::kFpgaRegisterAmpGlow;
using zv::kRequestFpgaRegister;
// GetCFWStatus is handed the buffer with no separate length argument, so this size has to cover
// whatever it writes.
constexpr size_t kCfwStatusBytes = 64;

// What a setter gets for one call. The references point at the camera and device entry of the
// record just looked up, so a setter must not keep them after it returns.
struct SetCall {
  ZORBASE& camera;
  CyDev& dev;
  uint64_t handle;
  // The application's number, not yet converted or range-checked; a setter that needs an integer
  // converts it itself.
  double value;
};
using Setter = int32_t (*)(const SetCall&);
using Getter = double (*)(ZORBASE&, uint64_t);

// One row of the table. The two sides are independent: a control may be set-only or get-only, and
// a row nobody fills stays null on both sides and is refused both ways.
struct Control {
  Setter set = nullptr;  // null: SetZORVEXParam refuses the id
  Getter get = nullptr;  // null: GetZORVEXParam refuses the id
};

// int(V): toward zero to 64 bits; NaN and values beyond the range saturate instead of being
// undefined. The operation's argument then takes it as the language converts integers.
int64_t Truncated(double value) { return zv::saturate_to<int64_t>(value); }

// Hands the value back unchanged, so a getter can log and return in one expression.
double WhiteBalanceLogged(int32_t id, double value) {
  OutputDebugPrintf(kLogLevel, "ZORVEX|ZORVEX|GetZORVEXParam|default RGB gain ID:VALUE %d : %f", id, value);
  return value;
}

// Sends exactly one byte, whatever the size of the value: 305.0 becomes 305, 305 & 0xFF is 49, and
// '1' goes out just as it does for 49.0.
int32_t SetFilterWheel(const SetCall& c) {
  // The low byte of the value is the one-character order ('1' for 49.0).
  char order = static_cast<char>(zv::saturate_to<int32_t>(c.value) & 0xFF);
  return c.camera.SendOrder2CFW(c.handle, &order, 1);
}

double GetFilterWheel(ZORBASE& camera, uint64_t handle) {
  char status[kCfwStatusBytes] = {};
  // A nonzero result means the buffer is not looked at, and the caller gets the same answer as for
  // a control that cannot be read.
  if (camera.GetCFWStatus(handle, status) != 0) return kNoValue;
  // The explicit signed char gives the same number whether or not plain char is signed: '1' reads
  // as 49.0, a byte of 0xFF as -1.0.
  return static_cast<signed char>(status[0]);
}

// The result is SetAMPV's alone; the outcome of the register write does not reach the caller.
int32_t SetAmpGlow(const SetCall& c) {
  const int32_t ret = c.camera.SetAMPV(c.handle, c.value);
  if (c.dev.pid == kAmpGlowRegisterPid) {
    OutputDebugPrintf(kLogLevel, "ZORVEX|ZORVEX|SetZORVEXParam|AMPV value %f", c.value);
    // An exact comparison: 1.0 writes 0 to the register and 2.0 writes 1, while a value such as
    // 0.0 or 1.5 leaves the register as it was.
    if (c.value == 1.0 || c.value == 2.0)
      c.camera.VendRequestWrite(c.handle, kRequestFpgaRegister, c.value == 1.0 ? 0 : 1, kFpgaRegisterAmpGlow, 0,
                                nullptr);
  }
  OutputDebugPrintf(kLogLevel, "ZORVEX|ZORVEX|SetZORVEXParam|CONTROL_AMPV %f", c.value);
  return ret;
}

// The metering state of automatic exposure belongs to the record: switching on (again) starts
// it afresh from the camera's exposure and gain, switching off stops it. A step sets the camera
// under the state's lock, so the exposure and gain are read under it.
int32_t SetAutoExposure(const SetCall& c) {
  // Has to come first: the camera's isaec flag is read after this call, and that flag, not the
  // requested value or ret, decides whether metering is started or released.
  const int32_t ret = c.camera.SetAutoExposure(c.handle, c.value);
  zv::AutoExposureState& state = c.dev.autoExposure;
  if (c.camera.isaec != 1) {
    zv::release_auto_exposure(state);
    return ret;
  }
  double exposure_us = 0;
  double gain = 0;
  {
    // The lock covers both reads, so no step can change one of them in between, and it is given up
    // at the closing brace before init_auto_exposure is called.
    std::lock_guard lock(state.lock);
    exposure_us = c.camera.camtime;
    gain = c.camera.camgain;
  }
  zv::init_auto_exposure(state, exposure_us, gain);
  return ret;
}

// The webcam is fed from the vendor kit's stream only; it is set up once per opening.
int32_t SetVirtualCam(const SetCall& c) {
  if (c.camera.usbtype != ZORVEX_USBTYPE_CYUSB) return -1;
  // Success sets the flag, so later calls skip the set-up; failure leaves it at 0, so the next
  // call tries again.
  if (c.dev.vcamOn == 0) {
    if (VirutalCamInit(c.handle) == 0) {
      c.dev.vcamOn = 1;
      OutputDebugPrintf(kLogLevel, "ZORVEX|ZORVEX|SetZORVEXParam|VirutalCam init success!");
    } else {
      c.dev.vcamOn = 0;
      OutputDebugPrintf(kLogLevel, "ZORVEX|ZORVEX|SetZORVEXParam|VirutalCam init failed!");
    }
  }
  return c.camera.SetVcamOnoff(c.handle, c.value);
}

// Fills the table by id. The lambdas capture nothing, which is what lets them convert to plain
// function pointers; one that captured would not compile here. Indexing is unchecked, so an id
// used here must be below kControlIds.
std::array<Control, kControlIds> BuildControls() {
  std::array<Control, kControlIds> t{};
  t[CONTROL_BRIGHTNESS] = {[](const SetCall& c) { return c.camera.SetBrightness(c.handle, c.value); },
                           [](ZORBASE& cam, uint64_t) { return cam.GetBrightness(); }};
  t[CONTROL_CONTRAST] = {[](const SetCall& c) { return c.camera.SetContrast(c.handle, c.value); },
                         [](ZORBASE& cam, uint64_t) { return cam.GetContrast(); }};
  t[CONTROL_WBRED] = {[](const SetCall& c) { return c.camera.SetChipWBRed(c.handle, c.value); },
                      [](ZORBASE& cam, uint64_t h) { return WhiteBalanceLogged(CONTROL_WBRED, cam.GetChipWBRed(h)); }};
  t[CONTROL_WBBLUE] = {
      [](const SetCall& c) { return c.camera.SetChipWBBlue(c.handle, c.value); },
      [](ZORBASE& cam, uint64_t h) { return WhiteBalanceLogged(CONTROL_WBBLUE, cam.GetChipWBBlue(h)); }};
  t[CONTROL_WBGREEN] = {
      [](const SetCall& c) { return c.camera.SetChipWBGreen(c.handle, c.value); },
      [](ZORBASE& cam, uint64_t h) { return WhiteBalanceLogged(CONTROL_WBGREEN, cam.GetChipWBGreen(h)); }};
  t[CONTROL_GAMMA] = {[](const SetCall& c) { return c.camera.SetGamma(c.handle, c.value); },
                      [](ZORBASE& cam, uint64_t) { return cam.GetGamma(); }};
  t[CONTROL_GAIN] = {[](const SetCall& c) { return c.camera.SetChipGain(c.handle, c.value); },
                     [](ZORBASE& cam, uint64_t h) { return cam.GetChipGain(h); }};
  t[CONTROL_OFFSET] = {[](const SetCall& c) { return c.camera.SetChipOffset(c.handle, c.value); },
                       [](ZORBASE& cam, uint64_t h) { return cam.GetChipOffset(h); }};
  // The countdown length first, so that an exposure started afterwards counts down the new time.
  t[CONTROL_EXPOSETIME] = {[](const SetCall& c) {
                             c.dev.exposureUs = c.value;  // how long a single read waits for its frame
                             c.camera.SetRemainingTimesLength(c.handle, c.value);
                             // The caller gets this result; the one SetRemainingTimesLength
                             // returned is dropped.
                             return c.camera.SetChipExposeTime(c.handle, c.value);
                           },
                           [](ZORBASE& cam, uint64_t h) { return cam.GetChipExposeTime(h); }};
  // The fraction is cut off and the rest wraps to 32 bits: 2.9 arrives as 2, -1.0 as 4294967295.
  // The other rows that cast Truncated to uint32_t behave the same way.
  t[CONTROL_SPEED] = {
      [](const SetCall& c) { return c.camera.SetChipSpeed(c.handle, static_cast<uint32_t>(Truncated(c.value))); },
      [](ZORBASE& cam, uint64_t h) { return cam.GetChipSpeed(h); }};
  t[CONTROL_BITSMODE] = {
      [](const SetCall& c) { return c.camera.SetChipBitsMode(c.handle, static_cast<uint32_t>(Truncated(c.value))); },
      [](ZORBASE& cam, uint64_t h) { return cam.GetChipBitsMode(h); }};
  t[CONTROL_USBTRAFFIC] = {
      [](const SetCall& c) {
        return c.camera.SetChipUSBTraffic(c.handle, static_cast<uint32_t>(Truncated(c.value)));
      },
      [](ZORBASE& cam, uint64_t h) { return cam.GetChipUSBTraffic(h); }};
  // With no getter assigned, reading this id from an open camera gives kNoValue.
  t[CONTROL_ROWNOISE].set = [](const SetCall& c) {
    return c.camera.DeChipRowNoise(c.handle, static_cast<uint32_t>(Truncated(c.value)));
  };
  // With no setter assigned, SetZORVEXParam answers ZORVEX_ERROR for this id.
  t[CONTROL_COOLTEMP].get = [](ZORBASE& cam, uint64_t h) { return cam.GetChipCoolTemp(h); };
  t[CONTROL_COOLPWM].get = [](ZORBASE& cam, uint64_t h) { return cam.GetChipCoolPWM(h); };
  t[CONTROL_MANUALPWM].set = [](const SetCall& c) { return c.camera.SetChipCoolPWM(c.handle, c.value); };
  t[CONTROL_CFW] = {SetFilterWheel, GetFilterWheel};
  // Reading this id back asks GetChipTargetTemp, whereas CONTROL_COOLTEMP asks GetChipCoolTemp, so
  // the two ids can answer differently.
  t[CONTROL_COOLER] = {[](const SetCall& c) {
                         OutputDebugPrintf(kLogLevel, "ZORVEX|ZORVEX|SetZORVEXParam|call AutoTempControl|COOLER value = %lf",
                                           c.value);
                         return c.camera.AutoTempControl(c.handle, c.value);
                       },
                       [](ZORBASE& cam, uint64_t h) { return cam.GetChipTargetTemp(h); }};
  // Copies the pointer from the CONTROL_COOLTEMP row, so it must stay below that row's assignment;
  // placed earlier it would copy null and the id would be refused.
  t[CONTROL_CHIPTEMP].get = t[CONTROL_COOLTEMP].get;
  // Compared before narrowing: a byte of 257.0 would read as 1 and switch the header on.
  t[CONTROL_GPS] = {
      [](const SetCall& c) { return c.camera.SetGPSOn(c.handle, Truncated(c.value) == 1 ? 1 : 0); },
      [](ZORBASE& cam, uint64_t) { return static_cast<double>(cam.gpson); }};
  // The fraction is dropped before the comparison: 1.0 and 1.9 pass 1, while 0.0, 2.0 and 257.0
  // pass 0.
  t[CONTROL_IGNOREOVERSCAN].set = [](const SetCall& c) {
    return c.camera.IgnoreOverscanArea(c.handle, Truncated(c.value) == 1 ? 1 : 0);
  };
  t[CONTROL_AUTOWB].set = [](const SetCall& c) { return c.camera.SetAutoWhiteBalance(c.handle, c.value); };
  t[CONTROL_AUTOEXPOSURE].set = SetAutoExposure;
  t[CONTROL_FOCUSCANDY].set = [](const SetCall& c) { return c.camera.SetFocusCandyOnOff(c.handle, c.value); };
  t[CONTROL_AMPV] = {SetAmpGlow, [](ZORBASE& cam, uint64_t) { return cam.GetAMPV(); }};
  t[CONTROL_VCAM] = {SetVirtualCam, [](ZORBASE& cam, uint64_t) { return cam.GetVcamOnoff(); }};
  t[CONTROL_VIEWMODE] = {[](const SetCall& c) {
                           // The result is held so that the log line follows the camera call.
                           const int32_t ret = c.camera.SetCamViewMode(c.handle, c.value);
                           OutputDebugPrintf(kLogLevel, "ZORVEX|ZORVEX|SetZORVEXParam|ViewMode init");
                           return ret;
                         },
                         [](ZORBASE& cam, uint64_t) { return cam.GetCamViewModeStatus(); }};
  t[CONTROL_CFWSLOTSNUM].get = [](ZORBASE& cam, uint64_t h) {
    const double slots = cam.GetCFWSlotsNum(h);
    OutputDebugPrintf(kLogLevel, "ZORVEX|ZORVEX|GetZORVEXParam|CONTROL_CFWSLOTSNUM %f", slots);
    return slots;
  };
  t[CONTROL_DDR] = {[](const SetCall& c) { return c.camera.SetDDR(c.handle, c.value); },
                    [](ZORBASE& cam, uint64_t h) { return cam.GetDDR(h); }};
  t[CONTROL_LPMODE] = {[](const SetCall& c) { return c.camera.SetLPMode(c.handle, c.value); },
                       [](ZORBASE& cam, uint64_t) { return cam.GetLPMode(); }};
  t[CONTROL_GUIDEMODE] = {[](const SetCall& c) { return c.camera.SetGuideModeOnOff(c.handle, c.value); },
                          [](ZORBASE& cam, uint64_t) { return cam.GetwrenGuidePortOnoff(); }};
  t[CONTROL_DDRBUFFERCAP].get = [](ZORBASE& cam, uint64_t) { return static_cast<double>(cam.GeDDRBufferCap()); };
  t[CONTROL_APPROXDDR].get = [](ZORBASE& cam, uint64_t) { return static_cast<double>(cam.GetApproxDDR()); };
  t[CONTROL_EFFECTIVEBITS].get = [](ZORBASE& cam, uint64_t) { return cam.GetOutputDataBits(); };
  t[CONTROL_OUTPUTFLAG].get = [](ZORBASE& cam, uint64_t) { return cam.GetOutputDataFlag(); };
  t[CONTROL_HUMIDITY].get = [](ZORBASE& cam, uint64_t h) { return cam.GetChipHumidity(h); };
  return t;
}

// Finds the row of an id, or null when the id is negative or above the caller's limit. An id of 55
// gives null with kLastSetId but a row with kLastGetId. A row may still lack the side the caller
// wants, so callers check that pointer as well.
const Control* ControlOf(CONTROL_ID id, int32_t last) {
  // Built on the first call; the language makes that initialisation thread-safe, and the table is
  // const afterwards, so lookups need no lock and the returned pointers stay valid until the
  // program ends.
  static const std::array<Control, kControlIds> controls = BuildControls();
  const int32_t n = id;
  // The test is done on the signed number; converted to size_t first, a negative id would turn
  // into a huge index.
  return n < 0 || n > last ? nullptr : &controls[static_cast<size_t>(n)];
}

}  // namespace

// Finds the record, then the row, then runs the setter. A handle with no record counts as success
// and does nothing; a record found in any state but open is an error.
uint32_t SetZORVEXParam(uint64_t handle, CONTROL_ID id, double value) {
  const zv::api::Record r = zv::api::FindRecord(handle);
  if (r.found == zv::api::Found::None) return ZORVEX_SUCCESS;
  if (r.found != zv::api::Found::Open) return ZORVEX_ERROR;
  const Control* control = ControlOf(id, kLastSetId);
  if (control == nullptr || control->set == nullptr) return ZORVEX_ERROR;
  // The SetCall is a temporary that lives until the setter returns. A negative result comes out as
  // a large unsigned number: -1 becomes 4294967295.
  return static_cast<uint32_t>(control->set({*r.camera, *r.dev, handle, value}));
}

double GetZORVEXParam(uint64_t handle, CONTROL_ID id) {
  const zv::api::Record r = zv::api::FindRecord(handle);
  // No record or a removed camera reads as 0.0, while a record in another state that is not open
  // reads as kNoValue. This differs from SetZORVEXParam, where a removed camera is an error.
  if (r.found == zv::api::Found::None || r.found == zv::api::Found::Removed) return 0.0;
  if (r.found != zv::api::Found::Open) return kNoValue;
  const Control* control = ControlOf(id, kLastGetId);
  if (control == nullptr || control->get == nullptr) return kNoValue;
  return control->get(*r.camera, handle);
}

uint32_t IsZORVEXControlAvailable(uint64_t handle, CONTROL_ID id) {
  return zv::api::Forward<uint32_t>(handle, 0, ZORVEX_ERROR, [&](ZORBASE& camera, uint64_t) {
    // The id goes to the camera without passing through ControlOf, so ids that have no row in the
    // table can be asked about too.
    const int32_t ret = camera.IsChipHasFunction(id);
    OutputDebugPrintf(kLogLevel, "ZORVEX|ZORVEX|IsZORVEXControlAvailable|id %d ret %d", static_cast<int32_t>(id), ret);
    return static_cast<uint32_t>(ret);
  });
}

uint32_t GetZORVEXParamMinMaxStep(uint64_t handle, CONTROL_ID id, double* min, double* max, double* step) {
  // These wrappers must be declared outside the lambda: the camera fills them inside Forward, and
  // the log line below reads them afterwards.
  zv::api::Out<double> lo(min), hi(max), by(step);
  const uint32_t ret = zv::api::Forward<uint32_t>(handle, 0, ZORVEX_ERROR, [&](ZORBASE& camera, uint64_t) {
    return static_cast<uint32_t>(camera.GetControlMinMaxStepValue(id, lo.get(), hi.get(), by.get()));
  });
  // The numbers come from the wrappers, so the caller's pointers are not dereferenced for logging.
  OutputDebugPrintf(kLogLevel, "ZORVEX|ZORVEX|GetZORVEXParamMinMaxStep|id %d min %f max %f step %f",
                    static_cast<int32_t>(id), lo.value(), hi.value(), by.value());
  return ret;
}
