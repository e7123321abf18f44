// The FPGA-sequenced models: ACACIAC (4041), MIMOSAC (4043 and 4066, one class), HEMLOCKC (4048),
// BAOBABC (4051) and WALNUTC (4053). Their capabilities are one list; their ranges differ in the
// gain, the white balance, the offset and the traffic.
#include "camera/camera_registry.h"
#include "cameras/usb3/kiteacaciabase.h"
#include "cameras/usb3/kitebaobabbase.h"
#include "cameras/usb3/kitehemlockbase.h"
#include "cameras/usb3/kitemimosabase.h"
#include "cameras/usb3/kitewalnutbase.h"

namespace {

// Separate from the range rows: CONTROL_AMPV and CONTROL_DDR are offered here with no row in
// ranges(), while CONTROL_CFWSLOTSNUM has a row for two models and is absent here. Adding a row
// does not offer the control.
constexpr zv::CapabilitySet kSequencedCapabilities{
    CONTROL_BRIGHTNESS, CONTROL_CONTRAST,   CONTROL_WBRED,     CONTROL_WBBLUE,       CONTROL_WBGREEN,
    CONTROL_GAMMA,      CONTROL_GAIN,       CONTROL_OFFSET,    CONTROL_EXPOSETIME,   CONTROL_BITSMODE,
    CONTROL_USBTRAFFIC, CONTROL_COOLTEMP,   CONTROL_COOLPWM,   CONTROL_MANUALPWM,    CONTROL_COOLER,
    CAM_BAYERPATTERN,   CAM_8BITMODE,       CAM_16BITMODE,     CONTROL_IGNOREOVERSCAN, CONTROL_AMPV,
    CONTROL_VCAM,       CONTROL_DDR,        CONTROL_DDRBUFFERCAP, CONTROL_APPROXDDR, CAM_SINGLEFRAME,
    CAM_LIVEFRAME,      CAM_COLORBUFFER};

// The rows every model shares, then its own.
struct Levels {
  // The calls below fill these by position, and as all are doubles a swapped pair still compiles.
  // New members belong at the end with a default, or the existing calls shift.
  double white_balance_max, gain_max, gain_stream_max, offset_max, traffic_max;
  double white_balance_min = 1.0, gain_min = 1.0;
};

// clang-format off
constexpr std::array<zv::ControlRange, 15> ranges(const Levels& l) {
  // The array holds exactly 15 rows. One row too many fails to compile, but one too few leaves an
  // empty row at the end without an error. Only the gain has a stream limit of its own.
  return {{
      {.id = CONTROL_BRIGHTNESS, .min = -1.0, .max = 1.0, .step = 0.1},
      {.id = CONTROL_CONTRAST, .min = -1.0, .max = 1.0, .step = 0.1},
      {.id = CONTROL_WBRED, .min = l.white_balance_min, .max = l.white_balance_max, .step = 1.0},
      {.id = CONTROL_WBBLUE, .min = l.white_balance_min, .max = l.white_balance_max, .step = 1.0},
      {.id = CONTROL_WBGREEN, .min = l.white_balance_min, .max = l.white_balance_max, .step = 1.0},
      {.id = CONTROL_GAMMA, .min = 0.0, .max = 2.0, .step = 0.1},
      {.id = CONTROL_GAIN, .min = l.gain_min, .max = l.gain_max, .step = 1.0, .stream_max = l.gain_stream_max},
      {.id = CONTROL_OFFSET, .min = 0.0, .max = l.offset_max, .step = 1.0},
      {.id = CONTROL_EXPOSETIME, .min = 1.0, .max = 3600000000.0, .step = 1.0},
      {.id = CONTROL_BITSMODE, .min = 8.0, .max = 16.0, .step = 8.0},
      {.id = CONTROL_USBTRAFFIC, .min = 0.0, .max = l.traffic_max, .step = 1.0},
      {.id = CONTROL_COOLTEMP, .min = -50.0, .max = 50.0, .step = 0.5},
      {.id = CONTROL_COOLER, .min = -50.0, .max = 50.0, .step = 0.5},
      {.id = CONTROL_COOLPWM, .min = 0.0, .max = 255.0, .step = 1.0},
      {.id = CONTROL_MANUALPWM, .min = 0.0, .max = 255.0, .step = 1.0},
  }};
}
constexpr auto kAcaciaRanges = ranges({4020.0, 4020.0, 255.0, 2047.0, 30.0});
// MIMOSAC lists the filter-wheel slots without offering them.
constexpr auto with_wheel_slots(const std::array<zv::ControlRange, 15>& rows) {
  std::array<zv::ControlRange, 16> all{};
  for (size_t i = 0; i < rows.size(); ++i) all[i] = rows[i];
  // The slots row goes right behind the 15 copied ones, so this index and the size 16 above move
  // together when ranges() gains a row.
  all[15] = {.id = CONTROL_CFWSLOTSNUM, .min = 0.0, .max = 9.0, .step = 1.0};
  return all;
}
// The offset stops at 255 because the MIMOSA profile scales that setting up to the sensor's 2047.
constexpr auto kMimosaRanges = with_wheel_slots(ranges({4027.0, 4027.0, 64.0, 255.0, 60.0}));
constexpr auto kWalnutRanges = with_wheel_slots(ranges({4027.0, 4027.0, 255.0, 200.0, 60.0}));
// The white balance minimum repeats its default only because the gain minimum of 0 comes after it.
constexpr auto kHemlockRanges = ranges({255.0, 4095.0, 4095.0, 255.0, 60.0, 1.0, 0.0});
// The gain is 1..15 as the sensor's colour gains, 1..255 as the stream's digital gain.
constexpr auto kBaobabRanges = ranges({15.0, 15.0, 255.0, 100.0, 60.0, 0.0, 1.0});
// clang-format on

constexpr zv::ModelProfile sequenced_profile(int32_t type, const char* name, uint32_t width, uint32_t height,
                                             double pixel_um, uint32_t output_bits, uint8_t bulk_in,
                                             std::span<const zv::ControlRange> controls) {
  // The controls arrive as a span, which owns nothing, so the rows passed in are the
  // namespace-scope arrays above and not temporaries.
  return {
      .identity = {.camera_type = type, .class_name = name},
      .geometry = {.width = width, .height = height, .pixel_width_um = pixel_um, .pixel_height_um = pixel_um,
                   .bayer_pattern = 4, .output_bits = output_bits},
      .controls = controls,
      .capabilities = kSequencedCapabilities,
      .bins = {.bin1 = true, .bin2 = true},
      .endpoints = {.bulk_in = bulk_in, .interrupt_read_length = 64},
      .flags = {.usb3 = true, .cooled = true, .ddr = true},
  };
}

// The size is the sequenced geometry less its borders: 4968 - 4 - 28 = 4936 wide and 3378 - 82 -
// 10 = 3286 high. MIMOSAC and WALNUTC follow the same sum. This is the one model on bulk endpoint
// 0x82 and with 12 output bits.
constexpr zv::ModelProfile kAcaciaC = sequenced_profile(4041, "ACACIAC", 4936, 3286, 4.8, 12, 0x82, kAcaciaRanges);
constexpr zv::ModelProfile kMimosaC = sequenced_profile(4043, "MIMOSAC", 7380, 4908, 4.88, 14, 0x81, kMimosaRanges);
constexpr zv::ModelProfile kWalnutC = sequenced_profile(4053, "WALNUTC", 6036, 4036, 5.97, 14, 0x81, kWalnutRanges);
// Here the size is the whole 6088 x 4052 of the sequenced geometry, with no borders taken off.
constexpr zv::ModelProfile kHemlockC = sequenced_profile(4048, "HEMLOCKC", 6088, 4052, 3.91, 14, 0x81, kHemlockRanges);
constexpr zv::ModelProfile kBaobabC = sequenced_profile(4051, "BAOBABC", 5056, 3358, 4.8, 14, 0x81, kBaobabRanges);

}  // namespace

// The model classes add no behaviour: each hands its constant profile to its base, where the
// sensor's handling lives.
class ACACIAC : public KITEACACIABASE {
 public:
  ACACIAC() : KITEACACIABASE(kAcaciaC) {}
};

class MIMOSAC : public KITEMIMOSABASE {
 public:
  MIMOSAC() : KITEMIMOSABASE(kMimosaC) {}
};

class WALNUTC : public KITEWALNUTBASE {
 public:
  WALNUTC() : KITEWALNUTBASE(kWalnutC) {}
};

class HEMLOCKC : public KITEHEMLOCKBASE {
 public:
  HEMLOCKC() : KITEHEMLOCKBASE(kHemlockC) {}
};

class BAOBABC : public KITEBAOBABBASE {
 public:
  BAOBABC() : KITEBAOBABBASE(kBaobabC) {}
};

// A new model needs an entry here besides its ranges, its profile and its class.
ZORVEX_REGISTER_CAMERA(ACACIAC)
ZORVEX_REGISTER_CAMERA(HEMLOCKC)
ZORVEX_REGISTER_CAMERA(BAOBABC)
ZORVEX_REGISTER_CAMERA(MIMOSAC)
ZORVEX_REGISTER_CAMERA(WALNUTC)
