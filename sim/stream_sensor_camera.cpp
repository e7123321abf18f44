#include "sim/stream_sensor_camera.h"

#include <algorithm>

#include "sim/sim_device.h"

namespace zv::sim {
namespace {

constexpr uint8_t kClockSelect = 0xC8;
constexpr uint8_t kLongExposure = 0xF0;
constexpr uint8_t kAmpv = 0xF1;
constexpr uint8_t kTransferWidth = 0xD1;
constexpr uint8_t kFpgaBits16 = 2;

Usb3ModelProfile sensor_profile(const StreamSensorSpec& spec, Usb3ModelProfile base) {
  base.width = spec.frame_width(spec.power_up.width);
  base.height = spec.power_up.height + spec.frame_height_extra;
  base.bits = 8;
  base.fpga_sets_bits = false;  // the transfer width is the sensor model's
  base.frame_interval_ms = 0;
  return base;
}

// An OUT request of one data byte that the model only remembers.
template <typename Store>
RequestHandler one_byte(Store store) {
  return [store](const usb::ControlSetup& s, std::span<uint8_t> data) {
    if (s.is_in() || data.empty()) return ControlAnswer::stall();
    store(data[0]);
    return ControlAnswer::ok(data.size());
  };
}

}  // namespace

StreamSensorCamera::StreamSensorCamera(StreamSensor sensor, Usb3ModelProfile base)
    : spec_(stream_sensor_spec(sensor)), usb3_(sensor_profile(spec_, std::move(base))) {
  preset_power_up(spec_, sensor_);
  state_.sensor = decode_stream_sensor(spec_, sensor_, false);
}

void StreamSensorCamera::install(SimDevice& device) {
  if (spec_.depth_reg != 0)
    usb3_.set_fpga_listener([this](uint8_t reg, uint8_t, uint8_t) {
      if (reg == kFpgaBits16) update();
    });
  usb3_.install(device);
  sensor_.install(device, [this](const SensorWrite&) { update(); });
  device.on_request(kTransferWidth, one_byte([this](uint8_t v) {
                      {
                        std::lock_guard lock(mutex_);
                        wide_transfer_ = v == 1;
                      }
                      update();
                    }));
  device.on_request(kClockSelect, one_byte([this](uint8_t v) {
                      {
                        std::lock_guard lock(mutex_);
                        state_.clock_select = v;
                      }
                      update();
                    }));
  device.on_request(kAmpv, one_byte([this](uint8_t v) {
                      std::lock_guard lock(mutex_);
                      state_.ampv = v;
                    }));
  device.on_request(kLongExposure, [this](const usb::ControlSetup& s, std::span<uint8_t> data) {
    if (s.is_in() || data.size() != 8) return ControlAnswer::stall();
    std::array<uint8_t, 8> bytes{};
    std::copy(data.begin(), data.end(), bytes.begin());
    std::lock_guard lock(mutex_);
    state_.long_exposure = decode_long_exposure_block(bytes);
    blocks_.push_back(*state_.long_exposure);
    return ControlAnswer::ok(data.size());
  });
}

uint8_t StreamSensorCamera::sample_bits_locked() const {
  if (spec_.depth_reg == 0) return wide_transfer_ ? 16 : 8;
  const bool wide = usb3_.fpga().value(kFpgaBits16) == 1 && sensor_.value(spec_.timing_chip, spec_.depth_reg) == 1;
  return wide ? 16 : 8;
}

void StreamSensorCamera::update() {
  StreamSensorState s;
  {
    std::lock_guard lock(mutex_);
    const bool slow = state_.clock_select == uint8_t{0};
    state_.sensor = decode_stream_sensor(spec_, sensor_, slow);
    state_.sample_bits = sample_bits_locked();
    state_.exposure_us = state_.sensor.timing.exposure_us();
    s = state_;
  }
  // A window being written register by register may read as empty for a moment: keep the frame.
  if (s.sensor.frame_width > 0 && s.sensor.frame_height > 0)
    usb3_.set_geometry(s.sensor.frame_width, s.sensor.frame_height);
  usb3_.set_sample_bits(s.sample_bits);
  usb3_.stream().set_frame_interval_ms(s.sensor.timing.frame_us() / 1000.0);
}

StreamSensorState StreamSensorCamera::state() const {
  std::lock_guard lock(mutex_);
  return state_;
}

std::vector<LongExposureBlock> StreamSensorCamera::long_exposure_blocks() const {
  std::lock_guard lock(mutex_);
  return blocks_;
}

}  // namespace zv::sim
