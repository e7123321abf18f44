// The constants of one old CCD model beyond its ModelProfile: its geometry and conversions, the
// constructor values, and which of the family's operation bodies it uses. Every model is one
// constexpr CcdProfile next to its thin named class (zoroldbase_models.cpp); the family's bodies
// (old_ccd_bodies.h) read only this.
#pragma once

#include <cstdint>
#include <optional>

#include "camera/ccd_cooler.h"
#include "camera/model_profile.h"
#include "cameras/ccd/ccd_modes.h"

namespace zv::ccd {

// What the exposure setter stores: microseconds as given, or milliseconds (camtime = us / 1000).
enum class ExposureUnit : uint8_t { kMicroseconds, kMilliseconds };

enum class SpeedRule : uint8_t {
  kChecked,       // above 1 refused, nothing changed
  kAny,           // stored unchecked
  kSendsIgnores,  // 0 and 1 stored and sent at once, others ignored; 0 always
};

enum class BeginResult : uint8_t {
  kSendOrBegin,  // the register send's and the begin request's results ORed
  kBegin,        // the begin request's alone
};

enum class InitBody : uint8_t {
  kFirst,     // speed, exposure, gain, offset, bin mode, temperature
  kSecond,    // ... with the whole-image resolution before the bin mode
  kNoTemp,    // the second without the temperature read; the bin mode's result
  kSleeps,    // the second, then 1 s instead of the temperature read
  kBaseBins,  // ZORBASE's sequence, then the current bin mode
};

enum class BitsBody : uint8_t { kLogs, kSilent, kBase };

// The register packet's form: the old one raises an ExpTime of 0 to 1 and counts its filler in
// bytes; the new one sends 0 as 0 and the filler in words.
enum class RegisterForm : uint8_t { kOld, kNew };

enum class TriggerBody : uint8_t { kNone, kLogged, kSilent };  // [0xFE, on]

// SendOrder2CFW's form with the family wheel.
enum class CfwOrder : uint8_t { kNumber, kZ };

struct CcdProfile {
  const ModelProfile& model;
  Model geometry = Model::kOsier;
  // The chip as the camera reports it (mm; ELDER's in micrometres, as the firmware has it).
  double chip_width = 0.0, chip_height = 0.0;
  uint32_t usbspeed = 0;
  double pid_kp = 0.0, pid_ti = 0.0, pid_td = 0.0;
  std::optional<double> last_pwm = -100.0;  // empty: left at ZORBASE's value
  std::optional<double> last_target_temp = std::nullopt;  // lasttargettemp; empty: ZORBASE's
  uint16_t reg19 = 1;
  uint8_t reg46 = 30;
  // CAM_BAYERPATTERN's answer where it is not `bayerpattern`.
  std::optional<int32_t> bayer_answer = std::nullopt;
  // The constructor sets the 1x1 areas of the mode table.
  bool constructs_areas = false;

  ExposureUnit exposure_unit = ExposureUnit::kMicroseconds;
  bool exposure_logs = false;  // " SetExposureTime %f"
  // Gain, offset, exposure and speed go out in a register packet at once (answering 0).
  bool settings_send_now = false;
  SpeedRule speed = SpeedRule::kChecked;
  BitsBody bits = BitsBody::kLogs;
  const char* bits_log_operation = "SetChipBitsMode";  // the operation field of its log line
  BeginResult begin = BeginResult::kSendOrBegin;
  bool begin_logs = false;  // HAZELL's packet arithmetic line
  InitBody init = InitBody::kFirst;
  RegisterForm register_form = RegisterForm::kOld;
  bool family_cancel = true;              // [0x00, 0] / [0xFF, 0]; else ZORBASE's
  bool family_wheel = true;               // 0xC1 orders and the status block; else ZORBASE's
  int32_t wheel_plugged = -1;             // IsCFWPlugged with the family wheel
  CfwOrder wheel_order = CfwOrder::kNumber;
  TriggerBody trigger = TriggerBody::kNone;
  bool shutter = false;                   // ControlShutter by request 0xC7
  std::optional<int32_t> correct_wh = std::nullopt;  // CorrectWH's answer; empty: ZORBASE's
  bool live_refused = false;              // the live operations answer ZORVEX_ERROR
  bool guide_port = false;                // 0xC9 pulses
  bool marks_readout = false;             // isReadoutData while a frame is read
  const char* frame_start_log = nullptr;  // logged when a frame read starts
  bool logs_frame_shape = false;          // the delivered shape and the region cropped
  bool logs_routine = false;              // the region each bin-mode routine takes
  // "  Name   START" and "  Name   END" around InitChipRegs, the exposure start and the frame read.
  bool operation_logs = false;
  // The cooler's bodies; null: ZORBASE's cooler operations.
  const CcdCoolerBodies* cooler = nullptr;
};

}  // namespace zv::ccd
