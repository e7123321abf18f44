// The single register writes of CcdProtocolModel (JADE, MICAAD): the requests and the frame a
// write starts.
#include "platform/clock.h"
#include "sim/ccd_protocol_model.h"
#include "sim/sim_device.h"

namespace zv::sim {

void CcdProtocolModel::install_register_writes(SimDevice& device) {
  device.on_request(0xB4, [this](const usb::ControlSetup& s, std::span<uint8_t> data) {
    std::lock_guard lock(mutex_);
    if (s.value != 0 || s.index != 0 || !register_readout_->gain_write(data)) return ControlAnswer::stall();
    return ControlAnswer::ok(data.size());
  });
  device.on_request(0xB6, [this](const usb::ControlSetup& s, std::span<uint8_t> data) {
    std::lock_guard lock(mutex_);
    if (s.value != 3 || s.index != 120 || !register_readout_->word_write(data)) return ControlAnswer::stall();
    return ControlAnswer::ok(data.size());
  });
}

bool CcdProtocolModel::on_register_write(std::span<const uint8_t> data) {
  std::unique_lock lock(mutex_);
  if (data.size() != 2) return false;
  const uint64_t frame = readouts_started_;
  // The frame is laid out under the lock: the write's request answers only once it is on its way.
  std::optional<CcdRegisterFrame> f = register_readout_->byte_write(data, frame);
  if (!f) return true;
  ++readouts_started_;
  readout_->cancel();
  if (!profile_.never_sends)
    readout_->send(std::move(f->bytes), profile_.psize, platform::now_us() + int64_t{f->exposure_ms} * 1000);
  last_readout_ = {.bytes = {}, .image = std::move(f->image), .width = f->width, .height = f->height};
  return true;
}

void CcdProtocolModel::on_begin_video() {
  std::lock_guard lock(mutex_);
  register_readout_->begin_video();
}

std::optional<CcdRegisterReadout> CcdProtocolModel::register_readout() const { return locked(register_readout_); }

}  // namespace zv::sim
