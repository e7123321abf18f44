#include "sim/yarrow_model.h"

#include <algorithm>
#include <cstring>

#include "sim/pattern.h"

namespace zv::sim {
namespace {

constexpr uint16_t kLinesRegister = 280;  // 536 takes the same value on the sensor's other half
constexpr uint16_t kFirstLineRegister = 476;  // and 732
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
    while (length > 0) {
      const uint64_t frame = offset / stride_, in_frame = offset % stride_;
      size_t k = 0;
      if (in_frame >= frame_bytes_) {
        k = static_cast<size_t>(std::min<uint64_t>(length, stride_ - in_frame));
        for (size_t i = 0; i < k; ++i) {
          const uint64_t to_end = stride_ - in_frame - i;  // the head takes the last 4 bytes
          dst[i] = to_end <= 4 ? kImageHead[4 - to_end] : 0;
        }
      } else {
        const uint64_t row_bytes = uint64_t{width_} * bytes_per_pixel_;
        const uint64_t in_row = in_frame % row_bytes;
        k = static_cast<size_t>(std::min<uint64_t>(length, row_bytes - in_row));
        write_row(static_cast<uint32_t>(in_frame / row_bytes), frame, in_row, dst, k);
      }
      dst += k;
      offset += k;
      length -= k;
    }
  }

 private:
  // Bytes of row y of a frame from byte `in_row` on. The pattern repeats every 256 pixels along
  // a row: one period is built and copied.
  void write_row(uint32_t y, uint64_t frame, uint64_t in_row, uint8_t* dst, size_t length) const {
    uint8_t period[512];
    const size_t period_bytes = 256u * bytes_per_pixel_;
    for (uint32_t x = 0; x < 256; ++x) {
      if (bytes_per_pixel_ == 1) {
        period[x] = pattern8(x, y, frame);
        continue;
      }
      const uint16_t v = pattern16(x, y, frame);
      period[2 * x] = static_cast<uint8_t>(v >> 8);  // big-endian
      period[2 * x + 1] = static_cast<uint8_t>(v);
    }
    while (length > 0) {
      const auto at = static_cast<size_t>(in_row % period_bytes);
      const size_t k = std::min(length, period_bytes - at);
      std::memcpy(dst, period + at, k);
      dst += k;
      in_row += k;
      length -= k;
    }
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
  usb3_.set_origin(0, sensor_.word(kSensorChip, kFirstLineRegister));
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
