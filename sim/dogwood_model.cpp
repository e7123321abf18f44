#include "sim/dogwood_model.h"

namespace zv::sim {
namespace {

constexpr uint32_t kSensorLines = 3692;  // what wincut halves
constexpr uint32_t kFrameExtraLines = 18;
constexpr uint8_t kFpgaPll = 11;

Usb3ModelProfile fpga_profile(const DogwoodProfile& p) {
  Usb3ModelProfile u;
  u.width = DogwoodModel::kFrameWidth;
  u.height = kSensorLines + kFrameExtraLines;
  u.bits = 8;
  u.bulk_in = p.bulk_in;
  u.clock_us = 0.02;
  u.streams_on_capture = true;
  u.ddr_in_single_mode_only = true;
  u.reset_keeps_capture = true;
  u.ddr.unit = p.ddr_unit;
  return u;
}

}  // namespace

DogwoodModel::DogwoodModel(DogwoodProfile profile) : profile_(profile), usb3_(fpga_profile(profile_)) {}

void DogwoodModel::install(SimDevice& device) {
  usb3_.set_fpga_listener([this](uint8_t, uint8_t, uint8_t) { update(); });
  usb3_.set_ddr_capture([this](DdrMemory& ddr, uint32_t) { capture(ddr); });
  usb3_.install(device);
  sensor_.install(device, [this](const SensorWrite&) { update(); });
  update();
}

void DogwoodModel::state_window_lines(uint32_t lines) {
  {
    std::lock_guard lock(mutex_);
    stated_lines_ = lines;
  }
  update();
}

void DogwoodModel::update() {
  const FpgaBank& fpga = usb3_.fpga();
  DogwoodState s;
  s.winpv = static_cast<uint16_t>(sensor_.quantity(kSensorChip, {111, 112}));
  s.wincut = static_cast<uint16_t>(sensor_.quantity(kSensorChip, {113, 114}));
  s.shr = sensor_.quantity(kSensorChip, {11, 12});
  s.vmax = fpga.quantity({22, 23, 24, 25});
  s.hmax = fpga.quantity({26, 27, 28, 29});
  s.clock_us = fpga.value(kFpgaPll) == 2 ? 0.04 : 0.02;
  s.sample_bits = usb3_.format().bytes_per_pixel == 2 ? 16 : 8;
  s.exposure_us = s.vmax > s.shr ? static_cast<double>(s.vmax - s.shr) * s.hmax * s.clock_us : 0;
  s.window_lines = 2 * s.wincut <= kSensorLines ? kSensorLines - 2 * s.wincut : 0;
  {
    std::lock_guard lock(mutex_);
    if (stated_lines_ && *stated_lines_ <= kSensorLines && (kSensorLines - *stated_lines_) / 2 == s.wincut)
      s.window_lines = *stated_lines_;
    s.frame_width = kFrameWidth;
    s.frame_height = s.window_lines + kFrameExtraLines;
    state_ = s;
  }
  usb3_.set_geometry(s.frame_width, s.frame_height);
  usb3_.set_clock_us(s.clock_us);
}

void DogwoodModel::capture(DdrMemory& ddr) {
  const FrameFormat live = usb3_.format();
  DdrLayout layout;
  layout.unit = profile_.ddr_unit;
  layout.lead_bytes = uint64_t{kPartLevelUnits} * 1024;
  layout.lead_fill = 0x5A;
  layout.frames_after_us = static_cast<int64_t>(state().exposure_us);
  ddr.set_layout(layout);
  ddr.capture({kFrameWidth, kSingleFrameHeight, live.bytes_per_pixel, true}, profile_.frames_per_capture);
}

DogwoodState DogwoodModel::state() const {
  std::lock_guard lock(mutex_);
  return state_;
}

}  // namespace zv::sim
