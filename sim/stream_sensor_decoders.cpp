/*
 * Turns programmed sensor registers into a readout window, an output frame and an exposure, using
 * one table row per sensor instead of a branch per sensor. Both decoders take the window and the
 * shutter line from the register file; they differ in whether the frame length, line length and
 * clock come from the sensor's own registers or from FPGA values the caller passes in. Nothing is
 * kept between calls, so after a register change the caller has to decode again.
 */
#include "sim/stream_sensor_decoders.h"

#include <algorithm>

namespace zv::sim {
namespace {

uint32_t same_width(uint32_t w) { return w; }
uint32_t ebony_width(uint32_t w) { return w + 4; }
uint32_t ficus_width(uint32_t w) { return w + 3; }
// The w >= 4 test keeps the unsigned subtraction from wrapping. The power-up width 1924 leaves
// 1920, a multiple of 8, so the frame is 1928 wide; a width of 1922 stays 1922.
uint32_t kauri_width(uint32_t w) { return w >= 4 && (w - 4) % 8 == 0 ? w + 4 : w; }

// EBONY's frame and shutter registers; FICUS and KAURI keep theirs at the same addresses.
constexpr std::array<uint16_t, 3> kEbonyVmax = {0x3018, 0x3019, 0x301A};
constexpr std::array<uint16_t, 3> kEbonyShs = {0x3020, 0x3021, 0x3022};

// The masks drop the bits of the top register that are not part of the value: 0xFFFFF keeps 20
// bits of the three bytes, 0x1FFFF keeps 17.
constexpr StreamSensorSpec kSpecs[] = {
    {.sensor = StreamSensor::Carob, .name = "CAROB", .clock_us = 1.0 / 75, .slow_clock_us = 0,
     .timing_chip = 2, .window_chip = 3,
     .vmax = {0x17, 0x18, 0x19}, .vmax_mask = 0xFFFFF, .hmax = {0x1A, 0x1B},
     .shs = {0x9A, 0x9B, 0x9C}, .shs_mask = 0xFFFFF, .frame_count = {0, 0},
     .x = {0x1C, 0x1D}, .y = {0x1E, 0x1F}, .width = {0x20, 0x21}, .height = {0x22, 0x23},
     .frame_width = same_width, .frame_height_extra = 11, .power_up = {0, 0, 1936, 1200}, .depth_reg = 0},
    {.sensor = StreamSensor::Catalpa, .name = "CATALPA", .clock_us = 1.0 / 55, .slow_clock_us = 0,
     .timing_chip = 0, .window_chip = 0,
     .vmax = {0x302C, 0x302D, 0x302E}, .vmax_mask = 0xFFFFFF, .hmax = {0x302F, 0x3030},
     .shs = {0x3034, 0x3035, 0x3036}, .shs_mask = 0xFFFFFF, .frame_count = {0x3041, 0x3042},
     .x = {0x319C, 0x319D}, .y = {0x31A0, 0x31A1}, .width = {0x319E, 0x319F}, .height = {0x31A2, 0x31A3},
     .frame_width = same_width, .frame_height_extra = 15, .power_up = {0, 0, 3096, 2080}, .depth_reg = 0},
    {.sensor = StreamSensor::Ebony, .name = "EBONY", .clock_us = 0.009998222222222223, .slow_clock_us = 0,
     .timing_chip = 0, .window_chip = 0,
     .vmax = kEbonyVmax, .vmax_mask = 0xFFFFF, .hmax = {0x301B, 0x301C},
     .shs = kEbonyShs, .shs_mask = 0x1FFFF, .frame_count = {0, 0},
     .x = {0x303C, 0x303D}, .y = {0x3038, 0x3039}, .width = {0x303E, 0x303F}, .height = {0x303A, 0x303B},
     .frame_width = ebony_width, .frame_height_extra = 17, .power_up = {0, 0, 1936, 1212}, .depth_reg = 0},
    {.sensor = StreamSensor::Ficus, .name = "FICUS", .clock_us = 1.0 / 160, .slow_clock_us = 0,
     .timing_chip = 0, .window_chip = 0,
     .vmax = kEbonyVmax, .vmax_mask = 0xFFFFF, .hmax = {0x301B, 0x301C},
     .shs = kEbonyShs, .shs_mask = 0x1FFFF, .frame_count = {0, 0},
     .x = {0x303C, 0x303D}, .y = {0x3038, 0x3039}, .width = {0x303E, 0x303F}, .height = {0x303A, 0x303B},
     .frame_width = ficus_width, .frame_height_extra = 17, .power_up = {0, 0, 1281, 967}, .depth_reg = 0},
    {.sensor = StreamSensor::Kauri, .name = "KAURI", .clock_us = 0.005798361962745525,
     .slow_clock_us = 0.11596723925491048, .timing_chip = 0, .window_chip = 0,
     .vmax = kEbonyVmax, .vmax_mask = 0xFFFFFF, .hmax = {0x301C, 0x301D},
     .shs = kEbonyShs, .shs_mask = 0xFFFFFF, .frame_count = {0, 0},
     .x = {0x3040, 0x3041}, .y = {0x303C, 0x303D}, .width = {0x3042, 0x3043}, .height = {0x303E, 0x303F},
     .frame_width = kauri_width, .frame_height_extra = 13, .power_up = {0, 0, 1924, 1099}, .depth_reg = 0x3005},
};

// FICUS and KAURI have one clock but the array holds two, so the second slot repeats the first and
// changes nothing in the lookup.
constexpr CooledSensorSpec kCooledSpecs[] = {
    {StreamSensor::Catalpa, {{{1, 0.02}, {2, 0.04}}}, 14},
    {StreamSensor::Ficus, {{{1, 1.0 / 160}, {1, 1.0 / 160}}}, 16},
    {StreamSensor::Kauri, {{{1, 1.0 / 75}, {1, 1.0 / 75}}}, 16},
};

uint32_t read2(const SensorRegisterFile& f, uint16_t chip, const std::array<uint16_t, 2>& r) {
  return f.quantity(chip, {r[0], r[1]});
}

uint32_t read3(const SensorRegisterFile& f, uint16_t chip, const std::array<uint16_t, 3>& r) {
  return f.quantity(chip, {r[0], r[1], r[2]});
}

// The casts to 32 bits come before the shifts, so a high byte never lands in a sign bit. Bytes 10
// 00 00 00 (hex) give 0x1000, which is 4096.
uint32_t word(const uint8_t* b) {
  return uint32_t{b[2]} << 24 | uint32_t{b[3]} << 16 | uint32_t{b[0]} << 8 | b[1];
}

}  // namespace

// A shutter line at or past the frame length gives zero, not a wrapped unsigned difference. On
// CAROB, vmax 1125, shs 125 and hmax 750 give 1000 x 750 / 75 = 10000 us.
double SensorTiming::exposure_us() const {
  const double lines = vmax > shs ? vmax - shs : 0;
  return lines * hmax * clock_us * frames;
}

// The cast comes first so that the product is formed in double; a 24-bit vmax times a 16-bit hmax
// would overflow 32 bits.
double SensorTiming::frame_us() const { return static_cast<double>(vmax) * hmax * clock_us * frames; }

// The result is dereferenced without a not-found case, so a new StreamSensor value needs its row
// in kSpecs.
const StreamSensorSpec& stream_sensor_spec(StreamSensor sensor) {
  return *std::find_if(std::begin(kSpecs), std::end(kSpecs),
                       [sensor](const StreamSensorSpec& s) { return s.sensor == sensor; });
}

// Fills the same chip and register pairs that decode_window reads, so a decode before the host has
// written a window already gives a full frame: 1936 x 1211 on CAROB, from 1200 lines plus 11.
void preset_power_up(const StreamSensorSpec& spec, SensorRegisterFile& file) {
  const uint16_t c = spec.window_chip;
  file.preset(c, {spec.x[0], spec.x[1]}, spec.power_up.x);
  file.preset(c, {spec.y[0], spec.y[1]}, spec.power_up.y);
  file.preset(c, {spec.width[0], spec.width[1]}, spec.power_up.width);
  file.preset(c, {spec.height[0], spec.height[1]}, spec.power_up.height);
}

namespace {

// The window as programmed and the frame the sensor sends for it.
SensorDecode decode_window(const StreamSensorSpec& spec, const SensorRegisterFile& file) {
  // The timing keeps its defaults here. The decoders count on frames being 1 unless they set it
  // themselves.
  SensorDecode d;
  const uint16_t w = spec.window_chip;
  d.window = {read2(file, w, spec.x), read2(file, w, spec.y), read2(file, w, spec.width), read2(file, w, spec.height)};
  d.frame_width = spec.frame_width(d.window.width);
  d.frame_height = d.window.height + spec.frame_height_extra;
  return d;
}

}  // namespace

SensorDecode decode_stream_sensor(const StreamSensorSpec& spec, const SensorRegisterFile& file, bool slow_clock) {
  SensorDecode d = decode_window(spec, file);
  const uint16_t t = spec.timing_chip;
  d.timing.vmax = read3(file, t, spec.vmax) & spec.vmax_mask;
  d.timing.hmax = read2(file, t, spec.hmax);
  d.timing.shs = read3(file, t, spec.shs) & spec.shs_mask;
  // Register address 0 marks a sensor without a frame count. The register holds the count less
  // one, so 0 means one frame and 4 means five.
  if (spec.frame_count[0] != 0) d.timing.frames = read2(file, t, spec.frame_count) + 1;
  // A slow-clock request has no effect on a sensor whose slow clock is 0.
  d.timing.clock_us = slow_clock && spec.slow_clock_us > 0 ? spec.slow_clock_us : spec.clock_us;
  return d;
}

// CATALPA with code 0, which is not listed, runs at 0.02 us.
double CooledSensorSpec::clock_us(uint8_t code) const {
  const auto* c = std::find_if(clocks.begin(), clocks.end(), [code](const CooledClock& k) { return k.code == code; });
  return c == clocks.end() ? clocks.front().clock_us : c->clock_us;
}

// The pointer is into a static table, so callers may keep it, and null serves as the test for a
// sensor without a cooled variant.
const CooledSensorSpec* cooled_sensor_spec(StreamSensor sensor) {
  const auto* it = std::find_if(std::begin(kCooledSpecs), std::end(kCooledSpecs),
                                [sensor](const CooledSensorSpec& s) { return s.sensor == sensor; });
  return it == std::end(kCooledSpecs) ? nullptr : it;
}

SensorDecode decode_cooled_sensor(const StreamSensorSpec& spec, const CooledSensorSpec& cooled,
                                  const SensorRegisterFile& file, const FpgaTiming& fpga) {
  // Of the sensor's timing registers only the shutter line is read; whatever the host left in its
  // vmax and hmax registers is ignored.
  SensorDecode d = decode_window(spec, file);
  d.timing.vmax = fpga.vmax;
  d.timing.hmax = fpga.hmax;
  d.timing.shs = read3(file, spec.timing_chip, spec.shs) & spec.shs_mask;
  d.timing.clock_us = cooled.clock_us(fpga.pll);
  return d;
}

LongExposureBlock decode_long_exposure_block(const std::array<uint8_t, 8>& bytes) {
  // Only the first word carries the offset: bytes 04 00 00 00 decode to 1024, so vmax is 2048.
  return {word(bytes.data()) + 1024, word(bytes.data() + 4)};
}

}  // namespace zv::sim
