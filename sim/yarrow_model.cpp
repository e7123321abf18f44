#include "sim/yarrow_model.h"

#include <algorithm>

#include "sim/pattern.h"

namespace zv::sim {
namespace {

constexpr uint16_t kLinesRegister = 280;  // 536 takes the same value on the sensor's other half
constexpr uint16_t kShutterRegister = 87;
constexpr uint8_t kFpgaPll = 11;
constexpr uint8_t kImageHead[4] = {0xEE, 0x11, 0xDD, 0x22};
constexpr uint64_t kPacket = DdrMemory::kPacketBytes;

Usb3ModelProfile fpga_profile(uint8_t bulk_in) {
  Usb3ModelProfile u;
  u.width = YarrowModel::kFrameWidth;
  u.height = YarrowModel::kPowerUpLines;
  u.bits = 8;
  u.bulk_in = bulk_in;
  u.clock_us = 0.02;
  u.streams_on_capture = true;
  u.ddr_in_single_mode_only = true;
  return u;
}

// The frames of one capture as the FPGA lays them out behind the first head: each frame, then
// zeros up to 4 bytes before the next packet end and the next frame's head there.
class CaptureLayout {
 public:
  CaptureLayout(uint32_t width, uint32_t height, uint8_t bytes_per_pixel, uint32_t frames)
      : width_(width), bytes_per_pixel_(bytes_per_pixel), frames_(frames),
        frame_bytes_(uint64_t{width} * height * bytes_per_pixel),
        // The first head ends packet 1, so every frame starts on a packet boundary.
        stride_((frame_bytes_ + 4 + kPacket - 1) / kPacket * kPacket) {}

  uint64_t bytes() const { return (frames_ - 1) * stride_ + frame_bytes_; }

  void write(uint64_t offset, uint8_t* dst, size_t length) const {
    for (size_t i = 0; i < length; ++i) dst[i] = byte_at(offset + i);
  }

 private:
  uint8_t byte_at(uint64_t offset) const {
    const uint64_t frame = offset / stride_;
    const uint64_t in_frame = offset % stride_;
    if (in_frame >= frame_bytes_) {
      const uint64_t to_end = stride_ - in_frame;  // the head takes the last 4 bytes
      return to_end <= 4 ? kImageHead[4 - to_end] : 0;
    }
    const uint64_t pixel = in_frame / bytes_per_pixel_;
    const auto x = static_cast<uint32_t>(pixel % width_);
    const auto y = static_cast<uint32_t>(pixel / width_);
    if (bytes_per_pixel_ == 1) return pattern8(x, y, frame);
    const uint16_t v = pattern16(x, y, frame);
    return in_frame % 2 == 0 ? static_cast<uint8_t>(v >> 8) : static_cast<uint8_t>(v);  // big-endian
  }

  uint32_t width_;
  uint8_t bytes_per_pixel_;
  uint64_t frames_;
  uint64_t frame_bytes_;
  uint64_t stride_;
};

}  // namespace

YarrowModel::YarrowModel(uint8_t bulk_in) : usb3_(fpga_profile(bulk_in)) {}

void YarrowModel::install(SimDevice& device) {
  usb3_.set_fpga_listener([this](uint8_t, uint8_t, uint8_t) { update(); });
  usb3_.set_ddr_capture([this](DdrMemory& ddr, uint32_t frames) { capture(ddr, frames); });
  usb3_.install(device);
  sensor_.install(device, [this](const SensorWrite&) { update(); });
  update();
}

void YarrowModel::update() {
  const FpgaBank& fpga = usb3_.fpga();
  YarrowState s;
  s.vlines = sensor_.word(kSensorChip, kLinesRegister);
  if (s.vlines == 0) s.vlines = kPowerUpLines;  // never written
  s.shutter = sensor_.word(kSensorChip, kShutterRegister);
  s.vmax = fpga.quantity({22, 23, 24, 25});
  s.hmax = fpga.quantity({26, 27, 28, 29});
  s.clock_us = fpga.value(kFpgaPll) == 1 ? 0.04 : 0.02;
  s.sample_bits = usb3_.format().bytes_per_pixel == 2 ? 16 : 8;
  s.exposure_us = s.vmax > s.shutter ? static_cast<double>(s.vmax - s.shutter) * s.hmax * s.clock_us : 0;
  {
    std::lock_guard lock(mutex_);
    state_ = s;
  }
  usb3_.set_geometry(kFrameWidth, s.vlines);
  usb3_.set_clock_us(s.clock_us);
}

void YarrowModel::capture(DdrMemory& ddr, uint32_t frames) {
  const YarrowState s = state();
  const CaptureLayout layout(kFrameWidth, s.vlines, usb3_.format().bytes_per_pixel, std::max(frames, 1u));
  DdrLayout ddr_layout;
  ddr_layout.lead_bytes = DdrMemory::lead_for_head_at_packet_end(1);
  ddr_layout.frames_after_us = static_cast<int64_t>(s.exposure_us);
  ddr.set_layout(ddr_layout);
  ddr.capture_frame(layout.bytes(), [layout](uint64_t offset, uint8_t* dst, size_t length) {
    layout.write(offset, dst, length);
  });
}

YarrowState YarrowModel::state() const {
  std::lock_guard lock(mutex_);
  return state_;
}

}  // namespace zv::sim
