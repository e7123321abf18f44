// The old CCD cameras that do not read out by the register packet: the guide camera's parameter
// block and exposure request, and the VitaCCD camera's video.
#include <mutex>

#include "platform/clock.h"
#include "sim/ccd_protocol_model.h"
#include "sim/sim_device.h"

namespace zv::sim {
namespace {

constexpr uint8_t kParameterBlock = 0x13, kParameterLatch = 0x14, kParameterCommit = 0x16, kExposeAndSend = 0x12;
constexpr uint16_t kLatchValue = 0x3098;

}  // namespace

void CcdProtocolModel::install_parameter_block(SimDevice& device) {
  device.on_request(kParameterBlock, [this](const usb::ControlSetup& s, std::span<uint8_t> data) {
    const std::optional<DamsonBlockFields> f = decode_damson_block(data);
    if (!f) return ControlAnswer::stall();
    std::lock_guard lock(mutex_);
    damson_block_ = f;
    // The frame's length as the host announces it, low half in wValue.
    frame_bytes_ = (uint64_t{s.index} << 16) | s.value;
    return ControlAnswer::ok(data.size());
  });
  device.on_request(kParameterLatch, [](const usb::ControlSetup& s, std::span<uint8_t> data) {
    return s.value == kLatchValue ? ControlAnswer::ok(data.size()) : ControlAnswer::stall();
  });
  device.on_request(kParameterCommit, [](const usb::ControlSetup&, std::span<uint8_t> data) {
    return ControlAnswer::ok(data.size());
  });
  // wValue: the exposure in ms; the whole frame follows it as one transfer.
  device.on_request(kExposeAndSend, [this](const usb::ControlSetup& s, std::span<uint8_t> data) {
    // The exposure starts as the request comes, however long the frame takes to make here.
    const int64_t asked_us = platform::now_us();
    std::unique_lock lock(mutex_);
    if (!damson_block_) return ControlAnswer::stall();
    const DamsonBlockFields f = *damson_block_;
    const uint64_t n = readouts_started_++;
    lock.unlock();
    std::vector<uint8_t> bytes = damson_frame_bytes(f, n);
    lock.lock();
    last_block_frame_ = bytes;
    if (!profile_.never_sends)
      readout_->send(std::move(bytes), 0, asked_us + int64_t{s.value} * 1000);
    return ControlAnswer::ok(data.size());
  });
}

void CcdProtocolModel::start_vita_video() {
  std::unique_lock lock(mutex_);
  if (vita_packets_.empty() || profile_.never_sends) return;
  const VitaCcdFields f = vita_packets_.back();
  const VitaVideoFormat format{.header_bytes = 2u * f.r2,
                               .bits = f.r8 == 1 ? 8u : 16u,
                               .exposure_us = int64_t{vita_exposure_ms_} * 1000};
  lock.unlock();
  vita_->start(format);
}

std::vector<uint8_t> CcdProtocolModel::last_block_frame() const { return locked(last_block_frame_); }

}  // namespace zv::sim
