#include "sim/usb2_cmos_model.h"

#include <algorithm>

#include "platform/clock.h"
#include "sim/pattern.h"
#include "sim/series_framing.h"

namespace zv::sim {
namespace {

constexpr uint8_t kStreamStart = 0xB3;
constexpr uint8_t kStreamStartByte = 100;
constexpr uint8_t kDepth = 0xCD;
constexpr uint8_t kTimer = 0xC1;
constexpr size_t kTimerBytes = 4;
constexpr uint8_t kGuide = 0xC0;
constexpr uint8_t kSpeed = 0xC8;
constexpr uint16_t kProduct = 0x0921;
constexpr uint8_t kCoolerMessagesOut = 0x01;
constexpr CoolerWheelSpec kCooledStatus{.status_length = 64, .status_in = 0x81,
                                        .wheel_orders = WheelOrderForm::SlotCharacter};

bool in_window(uint16_t reg) {
  return reg >= Usb2CmosModel::kRegFirstRow && reg <= Usb2CmosModel::kRegColumnsMinus1;
}

}  // namespace

Usb2CmosModel::Usb2CmosModel(Usb2SensorProfile profile)
    : profile_(profile),
      stream_(std::make_shared<StreamEngine>(FrameFormat{}, Framing{})),
      cooler_wheel_(profile.cooler_and_wheel ? std::make_unique<CoolerWheelStatus>(kCooledStatus) : nullptr) {
  registers_.preset(profile_.power_up);
}

void Usb2CmosModel::install(SimDevice& device) {
  stream_->set_framing(*SeriesFraming(kProduct, static_cast<uint8_t>(profile_.temperature)));
  stream_->set_frame_interval_ms(profile_.frame_interval_ms);
  stream_->set_image_stamp([this](uint64_t, const FrameFormat& format) { return dark_patches(format); });
  apply_format();
  device.set_in_source(profile_.bulk_in, stream_);
  if (cooler_wheel_ != nullptr) {
    cooler_wheel_->install(device);
    cooler_wheel_->install_cooler_messages(device, kCoolerMessagesOut);
  }

  registers_.install(device, [this](const WordWrite& w) {
    if (in_window(w.reg)) apply_format();
  });
  device.on_request(kStreamStart, [this](const usb::ControlSetup& s, std::span<uint8_t> data) {
    if (s.is_in() || data.empty()) return ControlAnswer::stall();
    bool start = false;
    if (data[0] == kStreamStartByte) {
      std::lock_guard lock(mutex_);
      start = !streaming_;
      streaming_ = true;
    }
    // Once started the camera streams on; a second start changes nothing.
    if (start) stream_->start();
    return ControlAnswer::ok(data.size());
  });
  device.on_request(kDepth, [this](const usb::ControlSetup& s, std::span<uint8_t> data) {
    if (s.is_in() || data.empty()) return ControlAnswer::stall();
    {
      std::lock_guard lock(mutex_);
      depth_byte_ = data[0];
    }
    apply_format();
    return ControlAnswer::ok(data.size());
  });
  device.on_request(kTimer, [this](const usb::ControlSetup& s, std::span<uint8_t> data) {
    if (s.is_in() || data.size() != kTimerBytes) return ControlAnswer::stall();
    const uint32_t ms = uint32_t{data[1]} << 16 | uint32_t{data[2]} << 8 | data[3];
    std::lock_guard lock(mutex_);
    timers_.push_back({ms, platform::now_us()});
    return ControlAnswer::ok(data.size());
  });
  device.on_request(kGuide, [this](const usb::ControlSetup& s, std::span<uint8_t> data) {
    if (s.is_in()) return ControlAnswer::stall();
    std::lock_guard lock(mutex_);
    guides_.push_back({s.value, s.index, {data.begin(), data.end()}, platform::now_us()});
    return ControlAnswer::ok(data.size());
  });
  device.on_request(kSpeed, [this](const usb::ControlSetup& s, std::span<uint8_t> data) {
    if (s.is_in() || data.empty()) return ControlAnswer::stall();
    std::lock_guard lock(mutex_);
    speeds_.push_back({data[0], platform::now_us()});
    return ControlAnswer::ok(data.size());
  });
}

FrameFormat Usb2CmosModel::format_locked() const {
  const bool twelve = depth_byte_ != 0;
  return {.width = uint32_t{registers_.value(kRegColumnsMinus1)} + 1,
          .height = uint32_t{registers_.value(kRegRowsMinus1)} + 1,
          .bytes_per_pixel = static_cast<uint8_t>(twelve ? 2 : 1),
          .big_endian = true,
          .origin_x = registers_.value(kRegFirstColumn),
          .origin_y = registers_.value(kRegFirstRow),
          .layout = twelve ? SampleLayout::Split12 : SampleLayout::Word16};
}

void Usb2CmosModel::apply_format() {
  // Under the model's lock, so that concurrent changes reach the engine in the order they came.
  std::lock_guard lock(mutex_);
  stream_->set_format(format_locked());
}

std::vector<ImagePatch> Usb2CmosModel::dark_patches(const FrameFormat& format) const {
  std::vector<ImagePatch> patches;
  const uint64_t first = format.origin_x, end = first + format.width;
  for (const DarkColumns& d : profile_.dark_columns) {
    const uint64_t from = std::max<uint64_t>(first, d.first), to = std::min<uint64_t>(end, uint64_t{d.last} + 1);
    if (from >= to) continue;
    // 12-bit: dark_level << 4 as [v >> 4, v & 0x0F].
    std::vector<uint8_t> run;
    for (uint64_t c = from; c < to; ++c) {
      run.push_back(profile_.dark_level);
      if (format.bytes_per_pixel == 2) run.push_back(0);
    }
    for (uint64_t y = 0; y < format.height; ++y)
      patches.push_back({(y * format.width + (from - first)) * format.bytes_per_pixel, run});
  }
  return patches;
}

std::vector<TimerRequest> Usb2CmosModel::timer_requests() const {
  std::lock_guard lock(mutex_);
  return timers_;
}

std::vector<GuideRequest> Usb2CmosModel::guide_requests() const {
  std::lock_guard lock(mutex_);
  return guides_;
}

std::vector<SpeedByte> Usb2CmosModel::speed_bytes() const {
  std::lock_guard lock(mutex_);
  return speeds_;
}

uint8_t Usb2CmosModel::depth_byte() const {
  std::lock_guard lock(mutex_);
  return depth_byte_;
}

Usb2Window Usb2CmosModel::window() const {
  std::lock_guard lock(mutex_);
  const FrameFormat f = format_locked();
  return {f.origin_x, f.origin_y, f.width, f.height};
}

bool Usb2CmosModel::streaming() const {
  std::lock_guard lock(mutex_);
  return streaming_;
}

void Usb2CmosModel::set_temperature(int8_t celsius) {
  stream_->set_end_block(SeriesFraming(kProduct, static_cast<uint8_t>(celsius))->end_block);
}

bool Usb2CmosModel::dark(uint32_t column) const {
  return std::ranges::any_of(profile_.dark_columns,
                             [column](const DarkColumns& d) { return column >= d.first && column <= d.last; });
}

uint8_t Usb2CmosModel::sample8(uint32_t column, uint32_t row, uint64_t frame) const {
  return dark(column) ? profile_.dark_level : pattern8(column, row, frame);
}

uint16_t Usb2CmosModel::sample12(uint32_t column, uint32_t row, uint64_t frame) const {
  return dark(column) ? static_cast<uint16_t>(profile_.dark_level << 4) : pattern16(column, row, frame) >> 4;
}

}  // namespace zv::sim
