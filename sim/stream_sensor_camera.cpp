/*
 * Models a camera whose picture follows from its sensor registers: request handlers and register
 * listeners store what the host writes, then call update(), which decodes the registers afresh and
 * passes window, sample width and timing to usb3_, the part that streams. A null cooled_ marks the
 * plain stream variant; otherwise clock and frame length come from FPGA registers and captures go
 * through DDR memory. mutex_ guards state_, blocks_ and wide_transfer_, and update() releases it
 * before it configures usb3_.
 */
#include "sim/stream_sensor_camera.h"

#include <algorithm>
#include <stdexcept>

#include "sim/sim_device.h"

namespace zv::sim {
namespace {

// The first four constants are request codes; kFpgaBits16 is an FPGA register number.
constexpr uint8_t kClockSelect = 0xC8;
constexpr uint8_t kLongExposure = 0xF0;
constexpr uint8_t kAmpv = 0xF1;
constexpr uint8_t kTransferWidth = 0xD1;
constexpr uint8_t kFpgaBits16 = 2;

constexpr uint8_t kFpgaPll = 11;
// Registers 22 to 25 hold VMAX and 26 to 29 hold HMAX. The listener in install() tests them as one
// range, so they must stay adjacent.
constexpr uint8_t kFpgaVmaxFirst = 22;
constexpr uint8_t kFpgaHmaxLast = 29;
constexpr uint32_t kCooledDdrUnit = 2048;

// Overrides the base profile with the sensor's power-up frame. Without a cooled spec, the clock
// and DDR settings of the base stay as they are; with one, its clock list must not be empty, as
// the first entry is used.
Usb3ModelProfile sensor_profile(const StreamSensorSpec& spec, const CooledSensorSpec* cooled, Usb3ModelProfile base) {
  base.width = spec.frame_width(spec.power_up.width);
  base.height = spec.power_up.height + spec.frame_height_extra;
  base.bits = 8;
  base.fpga_sets_bits = false;  // the transfer width is the sensor model's
  base.frame_interval_ms = 0;
  if (cooled != nullptr) {
    base.clock_us = cooled->clocks.front().clock_us;
    base.wide_sample_bits = cooled->wide_sample_bits;
    base.streams_on_capture = true;
    base.ddr_in_single_mode_only = true;
    base.ddr.unit = kCooledDdrUnit;
    base.ddr.head_ends_packet = true;
  }
  return base;
}

// Null means the plain stream variant to the rest of the class. A cooled variant without a spec
// therefore throws, as returning null would silently build the wrong kind of camera.
const CooledSensorSpec* cooled_spec(StreamSensor sensor, StreamSensorCamera::Variant variant) {
  if (variant == StreamSensorCamera::Variant::Stream) return nullptr;
  const CooledSensorSpec* spec = cooled_sensor_spec(sensor);
  if (spec == nullptr) throw std::invalid_argument("no DDR-cooled camera has this sensor");
  return spec;
}

// An OUT request of one data byte that the model only remembers.
template <typename Store>
RequestHandler one_byte(Store store) {
  // An IN request or an empty data stage stalls before anything is stored. Of a longer one only
  // the first byte is used, though the full length is acknowledged.
  return [store](const usb::ControlSetup& s, std::span<uint8_t> data) {
    if (s.is_in() || data.empty()) return ControlAnswer::stall();
    store(data[0]);
    return ControlAnswer::ok(data.size());
  };
}

}  // namespace

// sensor_profile() reads spec_ and cooled_, so the class must declare both before usb3_. The
// power-up registers are set before the first decode, which needs no lock because no other thread
// can know the object yet.
StreamSensorCamera::StreamSensorCamera(StreamSensor sensor, Usb3ModelProfile base, Variant variant)
    : spec_(stream_sensor_spec(sensor)),
      cooled_(cooled_spec(sensor, variant)),
      usb3_(sensor_profile(spec_, cooled_, std::move(base))) {
  preset_power_up(spec_, sensor_);
  state_.sensor = decode_locked();
}

// The handlers and listeners capture this, so the camera must outlive their use by the device.
void StreamSensorCamera::install(SimDevice& device) {
  if (cooled_ != nullptr) {
    usb3_.set_fpga_listener([this](uint8_t reg, uint8_t, uint8_t) {
      // Only registers that decode_locked() reads are worth a new decode.
      if (reg == kFpgaPll || (reg >= kFpgaVmaxFirst && reg <= kFpgaHmaxLast)) update();
    });
    usb3_.set_ddr_capture([this](DdrMemory& ddr, uint32_t frames) {
      // A request for 0 frames captures one. The exposure is cut to whole microseconds, and
      // state() takes mutex_, so a capture must not be triggered with that mutex held.
      ddr.capture(usb3_.format(), frames == 0 ? 1 : frames, static_cast<int64_t>(state().exposure_us));
    });
  } else if (spec_.depth_reg != 0) {
    usb3_.set_fpga_listener([this](uint8_t reg, uint8_t, uint8_t) {
      if (reg == kFpgaBits16) update();
    });
  }
  usb3_.install(device);
  sensor_.install(device, [this](const SensorWrite& w) {
    // The cooled firmware lands every register in the one sensor, whatever the chip select.
    if (cooled_ != nullptr && w.chip != spec_.timing_chip) sensor_.preset(spec_.timing_chip, w.reg, w.value);
    update();
  });
  device.on_request(kTransferWidth, one_byte([this](uint8_t v) {
                      {
                        std::lock_guard lock(mutex_);
                        // Any value other than 1 returns to narrow samples. The inner scope ends
                        // the lock because update() takes mutex_ itself.
                        wide_transfer_ = v == 1;
                      }
                      update();
                    }));
  // The cooled variant gets no such handler, since its decode uses the PLL register and not
  // clock_select.
  if (cooled_ == nullptr)
    device.on_request(kClockSelect, one_byte([this](uint8_t v) {
                        {
                          std::lock_guard lock(mutex_);
                          state_.clock_select = v;
                        }
                        update();
                      }));
  // Calls no update(), as neither the decode nor the sample width depends on this value.
  device.on_request(kAmpv, one_byte([this](uint8_t v) {
                      std::lock_guard lock(mutex_);
                      state_.ampv = v;
                    }));
  device.on_request(kLongExposure, [this](const usb::ControlSetup& s, std::span<uint8_t> data) {
    return record_long_exposure(s, data);
  });
  if (cooled_ != nullptr) update();  // the FPGA's clock and the stream's interval from the start
}

// Accepts exactly 8 bytes and stalls anything else without recording it. state_ keeps the latest
// block and blocks_ all of them in order of arrival; the stream's timing is not touched here.
ControlAnswer StreamSensorCamera::record_long_exposure(const usb::ControlSetup& s, std::span<uint8_t> data) {
  if (s.is_in() || data.size() != 8) return ControlAnswer::stall();
  std::array<uint8_t, 8> bytes{};
  std::copy(data.begin(), data.end(), bytes.begin());
  std::lock_guard lock(mutex_);
  state_.long_exposure = decode_long_exposure_block(bytes);
  blocks_.push_back(*state_.long_exposure);
  return ControlAnswer::ok(data.size());
}

// Call with mutex_ held. On a plain camera with a depth register, FPGA and sensor must both be set
// to 1: after only one of the two writes, samples are still 8 bits. In the other cases the
// transfer width alone decides.
uint8_t StreamSensorCamera::sample_bits_locked() const {
  if (cooled_ != nullptr || spec_.depth_reg == 0) return wide_transfer_ ? 16 : 8;
  const bool wide = usb3_.fpga().value(kFpgaBits16) == 1 && sensor_.value(spec_.timing_chip, spec_.depth_reg) == 1;
  return wide ? 16 : 8;
}

// Derives everything again from the current registers instead of applying single changes, so it
// can follow any write. It must be called without mutex_ held.
void StreamSensorCamera::update() {
  StreamSensorState s;
  {
    std::lock_guard lock(mutex_);
    state_.sensor = decode_locked();
    state_.sample_bits = sample_bits_locked();
    state_.exposure_us = state_.sensor.timing.exposure_us();
    // The copy lets the calls into usb3_ below run unlocked on one consistent set of values.
    s = state_;
  }
  // A window being written register by register may read as empty for a moment: keep the frame.
  if (s.sensor.frame_width > 0 && s.sensor.frame_height > 0) {
    usb3_.set_origin(s.sensor.window.x, s.sensor.window.y);
    usb3_.set_geometry(s.sensor.frame_width, s.sensor.frame_height);
  }
  usb3_.set_sample_bits(s.sample_bits);
  // A plain camera sets the interval directly, so a frame time of 40000 us gives 40 ms.
  if (cooled_ != nullptr)
    usb3_.set_clock_us(s.sensor.timing.clock_us);  // the FPGA's VMAX x HMAX at this clock
  else
    usb3_.stream().set_frame_interval_ms(s.sensor.timing.frame_us() / 1000.0);
}

// Call with mutex_ held, except in the constructor. A plain sensor is decoded with the clock
// select, a cooled one with the VMAX, HMAX and PLL values of the FPGA.
SensorDecode StreamSensorCamera::decode_locked() const {
  if (cooled_ == nullptr) return decode_stream_sensor(spec_, sensor_, state_.clock_select == uint8_t{0});
  const FpgaBank& fpga = usb3_.fpga();
  return decode_cooled_sensor(spec_, *cooled_, sensor_,
                              {.vmax = fpga.quantity({kFpgaVmaxFirst, 23, 24, 25}),
                               .hmax = fpga.quantity({26, 27, 28, kFpgaHmaxLast}),
                               .pll = fpga.value(kFpgaPll)});
}

// Returns a copy whose decoded values are those of the last update().
StreamSensorState StreamSensorCamera::state() const {
  std::lock_guard lock(mutex_);
  return state_;
}

std::vector<LongExposureBlock> StreamSensorCamera::long_exposure_blocks() const {
  std::lock_guard lock(mutex_);
  return blocks_;
}

}  // namespace zv::sim
