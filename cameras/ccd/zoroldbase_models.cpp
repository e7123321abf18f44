// The old CCD models: OSIER (895), PEAR (896), HAZELL (891), JUNIPER (893), LARCH (613), HAZELPRO
// (453), PECAN (897), VIEWBALSAP (220), GINKGO (70) and BALSAPRO (221) on ZOROLDBASE, and ELDER (60)
// and HAZEL (400), which speak the same protocol on ZORBASE; and the models of the new register
// packet, HOLLYS (892), KAPOK (894), MAPLE (898), HOLLYT (905) and MYRTLE (16). Each is a
// ModelProfile, a CcdProfile and a thin named class; the differences between them are these
// constants.
#include "cameras/ccd/zoroldbase_models.h"

#include "camera/camera_registry.h"
#include "cameras/ccd/old_ccd_camera.h"
#include "cameras/ccd/zoroldbase.h"

namespace zv::ccd {
namespace {

// The rows have names of their own so that tables can be put together from them; a changed limit
// reaches every model whose table holds the row.
constexpr ControlRange kGain{.id = CONTROL_GAIN, .min = 0.0, .max = 63.0, .step = 1.0};
constexpr ControlRange kOffset{.id = CONTROL_OFFSET, .min = 0.0, .max = 255.0, .step = 1.0};
// The limits do not follow a profile's exposure_unit: models on kMilliseconds and on kMicroseconds
// are given this same row.
constexpr ControlRange kExposure{.id = CONTROL_EXPOSETIME, .min = 1000.0, .max = 3.6e9, .step = 1000.0};
constexpr ControlRange kSpeed{.id = CONTROL_SPEED, .min = 0.0, .max = 1.0, .step = 1.0};
constexpr ControlRange kManualPwm{.id = CONTROL_MANUALPWM, .min = 0.0, .max = 255.0, .step = 1.0};
// The order matters: kRangesWithoutPwm is a view of the first four entries, so kManualPwm has to
// stay last. A row inserted before it would push kSpeed or another row out of that view, and the
// count of 4 would need to change too.
constexpr ControlRange kOldCcdRanges[] = {kGain, kOffset, kExposure, kSpeed, kManualPwm};
// ELDER's and BALSAPRO's body has no PWM row.
constexpr std::span<const ControlRange> kRangesWithoutPwm{kOldCcdRanges, 4};

// These four sets are the building blocks of the model sets below; each with() yields a new
// constant and leaves its operand as it was. An entry added to kSettings reaches every model
// except HAZEL, whose set is empty.
constexpr CapabilitySet kSettings{CONTROL_GAIN, CONTROL_OFFSET, CONTROL_EXPOSETIME, CONTROL_SPEED, CAM_SINGLEFRAME};
constexpr CapabilitySet kDepths{CONTROL_BITSMODE, CAM_8BITMODE, CAM_16BITMODE};
constexpr CapabilitySet kCooler{CONTROL_COOLTEMP, CONTROL_COOLPWM, CONTROL_MANUALPWM, CONTROL_COOLER};
constexpr CapabilitySet kWheel{CONTROL_CFW, CONTROL_CFWSLOTSNUM};
// Claims the trigger for OSIER, PEAR and PECAN, whose profiles come from triggered() and so carry
// a TriggerBody. The claim and the body are set in separate places and must be kept in step.
constexpr CapabilitySet kTriggeredControls = kSettings.with(kDepths).with(kCooler).with(kWheel).with({CAM_TRIGER});
// For HAZELL, JUNIPER and LARCH. It leaves out kWheel, so these models do not claim a filter
// wheel.
constexpr CapabilitySet kColourControls =
    kSettings.with(kDepths).with(kCooler).with({CONTROL_IGNOREOVERSCAN, CAM_COLORBUFFER, CAM_BAYERPATTERN});
constexpr CapabilitySet kHazelProControls = kSettings.with(kDepths).with(kCooler);
// Takes the single entry CONTROL_COOLER in place of the whole kCooler, so neither a target
// temperature nor a PWM control is claimed.
constexpr CapabilitySet kViewBalsapControls = kSettings.with(kDepths).with({CONTROL_COOLER});
constexpr CapabilitySet kElderControls = kSettings.with(kDepths).with({CAM_GUIDERPORT});
// Without kDepths there is no CONTROL_BITSMODE: the 16-bit mode is claimed but not a switch
// between depths. BALSAPRO's set below does the same.
constexpr CapabilitySet kGinkgoControls = kSettings.with(kWheel).with({CONTROL_COOLER, CAM_16BITMODE});
constexpr CapabilitySet kBalsaProControls = kSettings.with({CAM_16BITMODE});

// Has no 3x3 mode, unlike kFourBins. It is the default of model(), while new_packet_model defaults
// to kFourBins.
constexpr BinModes kThreeBins{.bin1 = true, .bin2 = true, .bin4 = true};
constexpr BinModes kFourBins{.bin1 = true, .bin2 = true, .bin3 = true, .bin4 = true};

// Filled by position in the tables below, so the order of the members is part of every row. A row
// that sets output_bits has to write bayer first, as GINKGO's does with "0, 8"; a lone sixth
// number is taken as bayer.
struct Identity {
  int32_t type;
  const char* name;
  uint32_t width, height;
  double pixel_um;
  uint32_t bayer = 0;
  uint32_t output_bits = 16;  // GINKGO and BALSAPRO keep ZORBASE's
};

// The parameters run from the one most often overridden to the least. As C++ only lets trailing
// defaults be omitted, a row that changes the interrupt length must repeat the bins and ranges
// before it. The default endpoint 0x82 suits the old packet; new_packet_model passes its own.
constexpr ModelProfile model(const Identity& m, CapabilitySet capabilities, BinModes bins = kThreeBins,
                             std::span<const ControlRange> ranges = kOldCcdRanges, uint32_t interrupt_read_length = 4,
                             uint8_t bulk_in = 0x82) {
  return {.identity = {.camera_type = m.type, .class_name = m.name},
          .geometry = {.width = m.width,
                       .height = m.height,
                       .pixel_width_um = m.pixel_um,
                       .pixel_height_um = m.pixel_um,
                       .bayer_pattern = m.bayer,
                       .output_bits = m.output_bits},
          .controls = ranges,
          .capabilities = capabilities,
          .bins = bins,
          .endpoints = {.bulk_in = bulk_in, .interrupt_read_length = interrupt_read_length},
          .flags = {.cooled = true}};
}

constexpr ModelProfile kOsierModel = model({895, "OSIER", 2048, 1500, 4.54}, kTriggeredControls);
constexpr ModelProfile kPearModel = model({896, "PEAR", 2856, 2240, 4.54}, kTriggeredControls);
constexpr ModelProfile kHazellModel = model({891, "HAZELL", 3328, 2030, 7.8, 3}, kColourControls);
constexpr ModelProfile kJuniperModel = model({893, "JUNIPER", 2816, 3940, 6.05, 3}, kColourControls);
constexpr ModelProfile kLarchModel = model({613, "LARCH", 3328, 4640, 5.12, 3}, kColourControls);
// Same size and pitch as HAZELL, but bayer stays 0 and the colour capabilities are not claimed.
constexpr ModelProfile kHazelProModel = model({453, "HAZELPRO", 3328, 2030, 7.8}, kHazelProControls);
constexpr ModelProfile kPecanModel = model({897, "PECAN", 3584, 2728, 3.69}, kTriggeredControls);
constexpr ModelProfile kViewBalsapModel = model({220, "VIEWBALSAP", 1436, 1050, 6.45}, kViewBalsapControls);
// The only row with 1x1 and 2x2 alone. The bins are spelled out here also because the shorter
// range table comes after them in the parameter list.
constexpr ModelProfile kElderModel =
    model({60, "ELDER", 800, 596, 6.25}, kElderControls, {.bin1 = true, .bin2 = true}, kRangesWithoutPwm);
// HAZEL answers ZORVEX_ERROR to every capability query, the bin modes included.
constexpr ModelProfile kHazelModel = model({400, "HAZEL", 3328, 2030, 7.8}, {}, {.bin1 = false});
// The only model in these tables with an interrupt read of 64 bytes; the others keep 4. The bins
// and ranges before it are just the defaults written out.
constexpr ModelProfile kGinkgoModel =
    model({70, "GINKGO", 2112, 2072, 7.4, 0, 8}, kGinkgoControls, kThreeBins, kOldCcdRanges, 64);
constexpr ModelProfile kBalsaProModel =
    model({221, "BALSAPRO", 1440, 1050, 6.45, 0, 8}, kBalsaProControls, kThreeBins, kRangesWithoutPwm);

// A host-cooled model with the family's wheel reported as plugged.
struct CooledModel {
  // Holds references, so a CooledModel may be a temporary but the model and cooler it names may
  // not: they have to outlive the profile built from it. The callers below pass namespace-scope
  // constants.
  const ModelProfile& model;
  Model geometry;
  double chip_width, chip_height;
  uint32_t usbspeed;
  // Differs from model to model, from 20 for OSIER to 90 for HOLLYS, while pid_kp is fixed at 0.4
  // in cooled().
  double pid_ti;
  const CcdCoolerBodies& cooler;
};

// The common start of OSIER, PEAR and PECAN through triggered() and of the five new-packet models
// through new_packet(). Fields not named keep the CcdProfile defaults. The profiles written out in
// full further down do not pass through here, so a change in this function does not reach them.
constexpr CcdProfile cooled(const CooledModel& c) {
  // The address taken for the cooler is that of the object the reference names, not of a member of
  // the temporary c, so it stays valid after the call.
  return {.model = c.model,
          .geometry = c.geometry,
          .chip_width = c.chip_width,
          .chip_height = c.chip_height,
          .usbspeed = c.usbspeed,
          .pid_kp = 0.4,
          .pid_ti = c.pid_ti,
          .wheel_plugged = 0,
          .cooler = &c.cooler};
}

// What the models with a trigger share.
constexpr CcdProfile triggered(const ModelProfile& m, Model g, double chip_w, double chip_h, uint32_t usbspeed,
                               double pid_ti, const CcdCoolerBodies& cooler) {
  // Starts from the cooled profile and then sets two fields, so init and trigger end up as
  // assigned here whatever cooled() may give them.
  CcdProfile p = cooled({m, g, chip_w, chip_h, usbspeed, pid_ti, cooler});
  p.init = InitBody::kSecond;
  p.trigger = TriggerBody::kLogged;
  return p;
}

// OSIER, PEAR and PECAN program the whole window of their bin mode at init (the second body), so
// that the first exposure reads a whole frame.
constexpr CcdProfile kOsier = triggered(kOsierModel, Model::kOsier, 9.29792, 6.81, 0, 20, kOsierCooler);
// A lambda called on the spot lets the profile be copied, altered and still be a constexpr
// constant. It departs from OSIER's pattern in two log switches besides its own size, pid_ti and
// cooler.
constexpr CcdProfile kPear = [] {
  CcdProfile p = triggered(kPearModel, Model::kPear, 12.96624, 10.1696, 0, 30, kPearCooler);
  p.logs_frame_shape = true;
  p.logs_routine = true;
  return p;
}();
// usbspeed is 1 here, against 0 for OSIER and PEAR; the exposure logging is this model's own
// switch.
constexpr CcdProfile kPecan = [] {
  CcdProfile p = triggered(kPecanModel, Model::kPecan, 13.22496, 10.06632, 1, 30, kPecanCooler);
  p.exposure_logs = true;
  return p;
}();

// bayer_answer is set apart from the bayer number of the ModelProfile: HAZELL, JUNIPER and LARCH
// all have 3 there but answer 1, 4 and 3. Neither value can be worked out from the other, so a
// change to one has to be weighed for both.
constexpr CcdProfile kHazell{.model = kHazellModel,
                             .geometry = Model::kHazell,
                             .chip_width = 25.9584,
                             .chip_height = 15.834,
                             .pid_kp = 0.4,
                             .pid_ti = 25,
                             .bayer_answer = 1,
                             .begin = BeginResult::kBegin,
                             .begin_logs = true,
                             .init = InitBody::kSecond,
                             .marks_readout = true,
                             .cooler = &kHazellCooler};
// The only profile in these tables that sets reg46. Like HAZELL it marks its readout, but it also
// refuses live mode and leaves begin at the default.
constexpr CcdProfile kJuniper{.model = kJuniperModel,
                              .geometry = Model::kJuniper,
                              .chip_width = 17.0368,
                              .chip_height = 23.837,
                              .pid_kp = 0.4,
                              .pid_ti = 25,
                              .reg46 = 100,
                              .bayer_answer = 4,
                              .init = InitBody::kSecond,
                              .live_refused = true,
                              .marks_readout = true,
                              .frame_start_log = "ZORVEX|HAZELL|GetSingleFrame|START",
                              .cooler = &kJuniperCooler};
// The plainest of the three colour profiles: it sets neither marks_readout nor live_refused, so
// both keep the CcdProfile defaults.
constexpr CcdProfile kLarch{.model = kLarchModel,
                            .geometry = Model::kLarch,
                            .chip_width = 17.03936,
                            .chip_height = 23.7568,
                            .pid_kp = 0.4,
                            .pid_ti = 25,
                            .bayer_answer = 3,
                            .init = InitBody::kSecond,
                            .cooler = &kLarchCooler};
// Its begin answers the transfers' result like its siblings.
constexpr CcdProfile kHazelPro{.model = kHazelProModel,
                               .geometry = Model::kHazelPro,
                               .chip_width = 24,
                               .chip_height = 16.4,
                               .usbspeed = 1,
                               .pid_kp = 0.4,
                               .pid_ti = 25,
                               .init = InitBody::kSecond,
                               .live_refused = true,
                               .cooler = &kHazelProCooler};
// The only profile with settings_send_now and with SpeedRule::kSendsIgnores. Its chip size is
// pixels times pitch: 1436 x 6.45 um = 9.2622 mm.
constexpr CcdProfile kViewBalsap{.model = kViewBalsapModel,
                                 .geometry = Model::kViewBalsap,
                                 .chip_width = 9.2622,
                                 .chip_height = 6.7725,
                                 .usbspeed = 1,
                                 .pid_kp = 0.4,
                                 .pid_ti = 90,
                                 .settings_send_now = true,
                                 .speed = SpeedRule::kSendsIgnores,
                                 .init = InitBody::kSecond,
                                 .live_refused = true,
                                 .cooler = &kViewBalsapCooler};
// Names no cooler body and no PID constants, and empties last_pwm. It is also the one profile with
// guide_port, matching CAM_GUIDERPORT in kElderControls. ELDER and HAZEL, the two models on plain
// ZORBASE, are the only ones that turn family_cancel and family_wheel off.
constexpr CcdProfile kElder{.model = kElderModel,
                            .geometry = Model::kElder,
                            .chip_width = 5000,
                            .chip_height = 3725,
                            .usbspeed = 1,
                            .last_pwm = std::nullopt,
                            .exposure_unit = ExposureUnit::kMilliseconds,
                            .begin = BeginResult::kBegin,
                            .init = InitBody::kBaseBins,
                            .family_cancel = false,
                            .family_wheel = false,
                            .live_refused = true,
                            .guide_port = true};
// Borrows HAZELPRO's bin-mode rows, since both have the same 3328 x 2030 frame; editing the rows
// under Model::kHazelPro therefore changes both cameras. The PID time, exposure unit, bits body
// and init body are not shared.
constexpr CcdProfile kHazel{.model = kHazelModel,
                            .geometry = Model::kHazelPro,
                            .chip_width = 24,
                            .chip_height = 16.4,
                            .usbspeed = 1,
                            .pid_kp = 0.4,
                            .pid_ti = 50,
                            .exposure_unit = ExposureUnit::kMilliseconds,
                            .bits = BitsBody::kSilent,
                            .init = InitBody::kNoTemp,
                            .family_cancel = false,
                            .family_wheel = false,
                            .live_refused = true,
                            .cooler = &kHazelCooler};
// The only profile that sets pid_td and reg19. It uses InitBody::kFirst like the new-packet models
// but leaves register_form alone: the init body does not imply the packet.
constexpr CcdProfile kGinkgo{.model = kGinkgoModel,
                             .geometry = Model::kGinkgo,
                             .chip_width = 15.15,
                             .chip_height = 15.15,
                             .usbspeed = 1,
                             .pid_kp = 0.4,
                             .pid_ti = 5,
                             .pid_td = 0.4,
                             .reg19 = 0,
                             .constructs_areas = true,
                             .exposure_unit = ExposureUnit::kMilliseconds,
                             .speed = SpeedRule::kAny,
                             .bits = BitsBody::kBase,
                             .init = InitBody::kFirst,
                             .live_refused = true,
                             .marks_readout = true,
                             .cooler = &kGinkgoCooler};
// The only profile on InitBody::kSleeps. It names no PID constants, so those keep the CcdProfile
// defaults, unlike the other profiles with a cooler body.
constexpr CcdProfile kBalsaPro{.model = kBalsaProModel,
                               .geometry = Model::kBalsaPro,
                               .chip_width = 10.2,
                               .chip_height = 8.3,
                               .usbspeed = 1,
                               .constructs_areas = true,
                               .exposure_unit = ExposureUnit::kMilliseconds,
                               .bits = BitsBody::kBase,
                               .init = InitBody::kSleeps,
                               .cooler = &kBalsaProCooler};

// The new-packet models: the image on bulk endpoint 0x86, 16-bit little-endian.
constexpr uint8_t kNewPacketBulkIn = 0x86;
// Leaves the trigger and the shutter out; the models that claim them add them in their own row.
constexpr CapabilitySet kNewPacketControls = kSettings.with(kDepths).with(kCooler).with(kWheel);
// Repeats the default ranges and interrupt length only to reach the last parameter, the bulk
// endpoint.
constexpr ModelProfile new_packet_model(const Identity& m, CapabilitySet capabilities, BinModes bins = kFourBins) {
  return model(m, capabilities, bins, kOldCcdRanges, 4, kNewPacketBulkIn);
}

// The shutter claimed here is backed by p.shutter in kHollys; the two belong together.
constexpr ModelProfile kHollysModel =
    new_packet_model({892, "HOLLYS", 3584, 2574, 5.4}, kNewPacketControls.with({CAM_SHUTTER}));
constexpr ModelProfile kKapokModel =
    new_packet_model({894, "KAPOK", 4096, 2720, 9}, kNewPacketControls.with({CONTROL_IGNOREOVERSCAN}));
constexpr ModelProfile kMapleModel = new_packet_model({898, "MAPLE", 3108, 3086, 12}, kNewPacketControls);
constexpr ModelProfile kHollytModel = new_packet_model({905, "HOLLYT", 3584, 2574, 5.4}, kNewPacketControls);
// MYRTLE claims the shutter but has no operation for it.
constexpr ModelProfile kMyrtleModel = new_packet_model(
    {16, "MYRTLE", 4144, 4128, 12}, kNewPacketControls.with({CAM_SHUTTER, CAM_TRIGER}), kThreeBins);

// What the five share: the new packet, the first InitChipRegs body, CorrectWH 0.
constexpr CcdProfile new_packet(const CooledModel& c, ExposureUnit unit, BeginResult begin) {
  // The assignments that follow are the packet's common part. The model lambdas below write to the
  // result afterwards, so a model can still override any of them.
  CcdProfile p = cooled(c);
  p.exposure_unit = unit;
  p.begin = begin;
  p.init = InitBody::kFirst;
  p.register_form = RegisterForm::kNew;
  p.correct_wh = 0;
  return p;
}

// Short names for the model rows below only; the profiles above spell the unit out.
constexpr ExposureUnit kUs = ExposureUnit::kMicroseconds;
constexpr ExposureUnit kMs = ExposureUnit::kMilliseconds;

// Differs from HOLLYT in its shutter, its operation logs, its cooler body and a pid_ti of 90 where
// the other four new-packet models have 30. Both construct their areas and order the wheel with
// CfwOrder::kZ.
constexpr CcdProfile kHollys = [] {
  CcdProfile p = new_packet({kHollysModel, Model::kHollys, 17.96, 13.52, 0, 90, kHollysCooler}, kUs,
                            BeginResult::kBegin);
  p.constructs_areas = true;
  p.wheel_order = CfwOrder::kZ;
  p.shutter = true;
  p.operation_logs = true;
  p.bits_log_operation = "SetChipBitMode";
  return p;
}();
// The only profile that gives last_target_temp a starting value of its own.
constexpr CcdProfile kKapok = [] {
  CcdProfile p = new_packet({kKapokModel, Model::kKapok, 36, 24, 1, 30, kKapokCooler}, kMs,
                            BeginResult::kSendOrBegin);
  p.last_target_temp = -100.0;
  p.bits_log_operation = "SetChipBitMode";
  return p;
}();
// Shares kSettledCooler with MYRTLE, so a change to that cooler body touches both models.
constexpr CcdProfile kMaple = [] {
  CcdProfile p = new_packet({kMapleModel, Model::kMaple, 36.8, 36.8, 1, 30, kSettledCooler}, kMs,
                            BeginResult::kSendOrBegin);
  p.bits = BitsBody::kSilent;
  return p;
}();
// HOLLYS without the shutter and the operation logs; it keeps the same chip size, bin-mode setup
// at construction and microsecond exposures.
constexpr CcdProfile kHollyt = [] {
  CcdProfile p = new_packet({kHollytModel, Model::kHollyt, 17.96, 13.52, 0, 30, kHollytCooler}, kUs,
                            BeginResult::kBegin);
  p.constructs_areas = true;
  p.wheel_order = CfwOrder::kZ;
  p.bits_log_operation = "SetChipBitMode";
  return p;
}();
// The only new-packet profile with a TriggerBody, matching the CAM_TRIGER its model row adds. It
// is kSilent here, where the models built by triggered() use kLogged.
constexpr CcdProfile kMyrtle = [] {
  CcdProfile p = new_packet({kMyrtleModel, Model::kMyrtle, 36.8, 36.8, 1, 30, kSettledCooler}, kMs,
                            BeginResult::kSendOrBegin);
  p.bits = BitsBody::kSilent;
  p.trigger = TriggerBody::kSilent;
  return p;
}();

}  // namespace
}  // namespace zv::ccd

// The operation bodies are a template over the base, so one set of code serves both ZOROLDBASE and
// ZORBASE. As in the A-series macro, the class is global and the profile name is qualified inside,
// so callers pass the bare constant.
#define ZORVEX_OLD_CCD_CLASS(Class, Base, Profile)             \
  class Class : public zv::ccd::OldCcdCamera<Base> {           \
   public:                                                     \
    Class() : zv::ccd::OldCcdCamera<Base>(zv::ccd::Profile) {} \
  };                                                           \
  ZORVEX_REGISTER_CAMERA(Class)

// The second argument decides the base: ELDER and HAZEL name ZORBASE and so skip the ZOROLDBASE
// constructor and its log line. A class takes its behaviour from the profile in its row, so the
// pairing has to be kept right by hand.
ZORVEX_OLD_CCD_CLASS(OSIER, ZOROLDBASE, kOsier)
ZORVEX_OLD_CCD_CLASS(PEAR, ZOROLDBASE, kPear)
ZORVEX_OLD_CCD_CLASS(HAZELL, ZOROLDBASE, kHazell)
ZORVEX_OLD_CCD_CLASS(JUNIPER, ZOROLDBASE, kJuniper)
ZORVEX_OLD_CCD_CLASS(LARCH, ZOROLDBASE, kLarch)
ZORVEX_OLD_CCD_CLASS(HAZELPRO, ZOROLDBASE, kHazelPro)
ZORVEX_OLD_CCD_CLASS(PECAN, ZOROLDBASE, kPecan)
ZORVEX_OLD_CCD_CLASS(VIEWBALSAP, ZOROLDBASE, kViewBalsap)
ZORVEX_OLD_CCD_CLASS(GINKGO, ZOROLDBASE, kGinkgo)
ZORVEX_OLD_CCD_CLASS(BALSAPRO, ZOROLDBASE, kBalsaPro)
ZORVEX_OLD_CCD_CLASS(ELDER, ZORBASE, kElder)
ZORVEX_OLD_CCD_CLASS(HAZEL, ZORBASE, kHazel)
ZORVEX_OLD_CCD_CLASS(HOLLYS, ZOROLDBASE, kHollys)
ZORVEX_OLD_CCD_CLASS(KAPOK, ZOROLDBASE, kKapok)
ZORVEX_OLD_CCD_CLASS(MAPLE, ZOROLDBASE, kMaple)
ZORVEX_OLD_CCD_CLASS(HOLLYT, ZOROLDBASE, kHollyt)
ZORVEX_OLD_CCD_CLASS(MYRTLE, ZOROLDBASE, kMyrtle)
