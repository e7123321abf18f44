// The host-cooler rows of the old CCD models, kept beside their profiles (zoroldbase_models.cpp):
// what each model's AutoTempControl, SetChipCoolPWM, GetChipCoolTemp and GetChipCoolPWM do
// differently. ELDER has no cooler row: it keeps ZORBASE's operations.
#pragma once

#include "camera/ccd_cooler.h"

namespace zv::ccd {

// A row names just the fields where its model departs from the defaults of CcdCoolerBodies, so
// changing a default there also changes each row that leaves that field out. Designated
// initializers must follow the order in which the members are declared, or the row does not
// compile.
inline constexpr CcdCoolerBodies kOsierCooler{.temperature = CcdTemperatureRead::ReadAndSettle};
inline constexpr CcdCoolerBodies kPearCooler{
    .temperature = CcdTemperatureRead::ReadAndSettle, .log_temperature = true, .log_pwm = true};
// A copy of the PEAR row, so an edit to kPearCooler changes this model too. Give it its own
// initializer before making the two differ.
inline constexpr CcdCoolerBodies kPecanCooler = kPearCooler;
// The one row that uses KeepPwm. Temperature and PWM reads both have a readout variant here, and
// the same pair appears in the JUNIPER and LARCH rows, so a change to either enumerator's handling
// reaches all three models.
inline constexpr CcdCoolerBodies kHazellCooler{.auto_step = CcdAutoStep::KeepPwm,
                                               .manual_pwm = CcdManualPwm::Strict,
                                               .temperature = CcdTemperatureRead::SkipDuringReadout,
                                               .pwm = CcdPwmRead::UnchangedDuringReadout,
                                               .log_temperature = true,
                                               .log_pwm = true};
// Reads as HAZELL does, but the automatic step is ForgetPwm, and manual PWM stays at the default
// with its log switched on.
inline constexpr CcdCoolerBodies kJuniperCooler{.auto_step = CcdAutoStep::ForgetPwm,
                                                .temperature = CcdTemperatureRead::SkipDuringReadout,
                                                .pwm = CcdPwmRead::UnchangedDuringReadout,
                                                .log_manual_pwm = true,
                                                .log_temperature = true,
                                                .log_pwm = true};
// Reads and logs as HAZELL does. The automatic step is the default, and the manual setting is
// CommonForgetTarget, shared with kKapokCooler.
inline constexpr CcdCoolerBodies kLarchCooler{.manual_pwm = CcdManualPwm::CommonForgetTarget,
                                              .temperature = CcdTemperatureRead::SkipDuringReadout,
                                              .pwm = CcdPwmRead::UnchangedDuringReadout,
                                              .log_temperature = true,
                                              .log_pwm = true};
// Unlike kHazellCooler, this row leaves the automatic step and both reads at their defaults; the
// strict manual setting and the two logs are the same.
inline constexpr CcdCoolerBodies kHazelProCooler{
    .manual_pwm = CcdManualPwm::Strict, .log_temperature = true, .log_pwm = true};
// Changes logging alone: the automatic step, the manual setting and both reads are the defaults.
inline constexpr CcdCoolerBodies kViewBalsapCooler{.log_manual_pwm = true, .log_temperature = true, .log_pwm = true};
inline constexpr CcdCoolerBodies kHazelCooler{.auto_step = CcdAutoStep::SkipDuringReadout,
                                              .manual_pwm = CcdManualPwm::Strict};
// HAZEL's row plus a temperature read that skips during readout. The PWM read stays at the
// default, so the two reads are not paired here as they are for HAZELL.
inline constexpr CcdCoolerBodies kGinkgoCooler{.auto_step = CcdAutoStep::SkipDuringReadout,
                                               .manual_pwm = CcdManualPwm::Strict,
                                               .temperature = CcdTemperatureRead::SkipDuringReadout};
// The one row with LogOnly and the one with Never. Manual PWM and the PWM read are left at their
// defaults.
inline constexpr CcdCoolerBodies kBalsaProCooler{.auto_step = CcdAutoStep::LogOnly,
                                                 .temperature = CcdTemperatureRead::Never};

// The new-packet models.
inline constexpr CcdCoolerBodies kHollysCooler{.auto_step = CcdAutoStep::SkipDuringReadout,
                                               .manual_pwm = CcdManualPwm::Strict,
                                               .temperature = CcdTemperatureRead::ReadAndSettle,
                                               .log_pwm = true,
                                               .log_operations = true};
inline constexpr CcdCoolerBodies kKapokCooler{.manual_pwm = CcdManualPwm::CommonForgetTarget,
                                              .temperature = CcdTemperatureRead::ReadAndSettle,
                                              .log_temperature = true,
                                              .log_pwm = true};
// MAPLE and MYRTLE.
inline constexpr CcdCoolerBodies kSettledCooler{.temperature = CcdTemperatureRead::ReadAndSettle};
// Matches kHazelProCooler except for the temperature read; no other row uses WholeMillivolts.
inline constexpr CcdCoolerBodies kHollytCooler{.manual_pwm = CcdManualPwm::Strict,
                                               .temperature = CcdTemperatureRead::WholeMillivolts,
                                               .log_temperature = true,
                                               .log_pwm = true};

}  // namespace zv::ccd
