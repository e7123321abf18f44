/*
 * Turns a simulated camera's control requests, interrupt messages and pipe reads into recorded
 * state and image frames. install() registers handlers on the device; register packets are decoded
 * and remembered, and a later start request builds the frame from the last one and hands it to the
 * bulk source. Interrupt messages pass through apply(), which can cut an exposure short, drop a
 * frame or change the cooler state. The handlers and the query methods share the recorded state
 * under mutex_, which is not recursive, so a handler must release it before calling a method that
 * locks. A register packet has to come before the start request, or no frame is made.
 */
#include "sim/ccd_protocol_model.h"

#include <algorithm>

#include "platform/clock.h"
#include "sim/sim_device.h"

namespace zv::sim {
namespace {

// The one data byte that makes request 0xB3 begin a readout; another value stalls the request.
constexpr uint8_t kStartReadoutByte = 100;
constexpr uint8_t kSerialInEndpoint = 0x86;
// The two length bytes count towards this size, so a message carries at most 510 bytes of data.
constexpr size_t kSerialMessageBytes = 512;
constexpr size_t kShutterByte = 11;
constexpr size_t kHumidityByte = 12;  // and 13

// A unit of 0 means no padding and also avoids dividing by zero. With n = 1000 and unit = 512 the
// result is 1024; a multiple of the unit stays as it is.
uint64_t round_up(uint64_t n, uint64_t unit) { return unit == 0 ? n : (n + unit - 1) / unit * unit; }

// What a stream-series camera sends for one readout of `image` bytes.
uint64_t framed_bytes(uint64_t image, const Framing& f) {
  // The header is padded together with the image, the end block is added after the padding. With
  // an 8-byte header, a 1000-byte image, pad_to 512 and a 4-byte end block this gives 1024 + 4 =
  // 1028.
  return round_up(f.header.size() + image, f.pad_to) + f.end_block.size();
}

// The header and end block around a readout laid out between them (the padding left zero).
void frame_readout(std::vector<uint8_t>& bytes, const Framing& f) {
  // Neither copy checks the size: the buffer must already hold room for the header in front and
  // for the end block at the back, as start_readout() reserves with its lead and tail.
  std::copy(f.header.begin(), f.header.end(), bytes.begin());
  std::copy(f.end_block.begin(), f.end_block.end(), bytes.end() - static_cast<ptrdiff_t>(f.end_block.size()));
}

ControlAnswer accept(std::span<uint8_t> data) { return ControlAnswer::ok(data.size()); }

// Fills an IN data stage with `bytes` (cut to its length).
ControlAnswer answer(std::span<uint8_t> data, std::span<const uint8_t> bytes) {
  // The host's requested length decides the size of the answer: a shorter request cuts the bytes,
  // a longer one gets zeros behind them, and the full length is reported either way.
  const size_t n = std::min(data.size(), bytes.size());
  std::copy_n(bytes.begin(), n, data.begin());
  std::fill(data.begin() + static_cast<ptrdiff_t>(n), data.end(), 0);
  return ControlAnswer::ok(data.size());
}

}  // namespace

// Both frame sources exist whatever the profile says, so apply() can call either one without a
// null test.
CcdProtocolModel::CcdProtocolModel(CcdModelProfile profile)
    : profile_(profile),
      status_({.thermal = profile.thermal,
               .status_length = profile.status_length,
               .status_in = profile.status_in,
               .wheel_orders = profile.wheel_orders,
               .wheel_slots = profile.wheel_slots}) {
  // Whether this optional is set decides later how 0xB5 and 0xB3 are handled, and whether the
  // single register writes are installed at all.
  if (profile.register_readout != nullptr) register_readout_.emplace(*profile.register_readout);
}

// The handlers capture this, so the model must live as long as the device can still call them.
void CcdProtocolModel::install(SimDevice& device) {
  install_registers(device);
  install_answers(device);
  install_readout(device);
  if (register_readout_) install_register_writes(device);
  cooler_.install(device);
  status_.install(device);
  install_interrupts(device);
  if (profile_.parameter_block) install_parameter_block(device);
  install_accessories(device);
}

void CcdProtocolModel::install_registers(SimDevice& device) {
  // The register's key is the low byte of wValue (the chip) with wIndex (the register). Data
  // {0x34, 0x12} stores 0x1234. An empty stage is refused before data[0] is read.
  device.on_request(0xB8, [this](const usb::ControlSetup& s, Span data) {
    if (data.empty()) return ControlAnswer::stall();
    // One value byte, or two with the low byte first.
    const uint16_t v = data.size() >= 2 ? static_cast<uint16_t>(data[0] | (data[1] << 8)) : data[0];
    std::lock_guard lock(mutex_);
    sensor_[{static_cast<uint8_t>(s.value), s.index}] = v;
    return accept(data);
  });
  device.on_request(0xBA, [this](const usb::ControlSetup&, Span data) {
    // The layout is [2, first register, values...], so {2, 0x10, 7, 8} puts 7 into register 0x10
    // and 8 into 0x11.
    if (data.size() < 2 || data[0] != 2) return ControlAnswer::stall();
    std::lock_guard lock(mutex_);
    // The register number wraps at eight bits: a burst from 0xFF continues at 0x00.
    for (size_t i = 2; i < data.size(); ++i) burst_[static_cast<uint8_t>(data[1] + i - 2)] = data[i];
    return accept(data);
  });
  device.on_request(0xBB, [this](const usb::ControlSetup& s, Span data) {
    std::lock_guard lock(mutex_);
    // This has to come before the length test, which would stall the single byte. A two-byte write
    // with wValue 120 is still an ordinary register write.
    if (s.value == 120 && data.size() == 1) {  // the OLED switch
      oled_on_ = data[0] == 0xAF;
      return accept(data);
    }
    if (data.size() < 2) return ControlAnswer::stall();
    // High byte first, the reverse of 0xB8. Bytes after the second are ignored.
    two_byte_[s.index] = static_cast<uint16_t>(read_be(data.data(), 2));
    return accept(data);
  });
  device.on_request(0xB7, [this](const usb::ControlSetup& s, Span data) {
    std::lock_guard lock(mutex_);
    // The map is searched directly because locked_value() would take mutex_ a second time and
    // deadlock. A register never written reads as 0.
    const uint16_t v = two_byte_.count(s.index) ? two_byte_.at(s.index) : 0;
    const uint8_t bytes[2] = {static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v & 0xFF)};
    return answer(data, bytes);
  });
  // FPGA registers take their value from wValue; a data byte, when sent, means nothing.
  device.on_request(0xB9, [this](const usb::ControlSetup& s, Span data) {
    std::lock_guard lock(mutex_);
    fpga_[s.index] = s.value;
    return accept(data);
  });
  device.on_request(0xBD, [this](const usb::ControlSetup& s, Span data) {
    std::lock_guard lock(mutex_);
    // As with 0xB9, the value travels in wValue and the data stage is merely acknowledged.
    burst_bank_[s.index] = s.value;
    return accept(data);
  });
  device.on_request(0xD1, [this](const usb::ControlSetup&, Span data) {
    std::lock_guard lock(mutex_);
    // The length tells two uses of the request apart: one byte sets the transfer width (1 for 16
    // bits, anything else for 8), other lengths are decoded as a low-level command and stall if
    // that fails.
    if (data.size() == 1) {
      transfer_bits_ = data[0] == 1 ? 16 : 8;
      return accept(data);
    }
    auto command = decode_low_level(data);
    if (!command) return ControlAnswer::stall();
    low_level_.push_back(std::move(*command));
    return accept(data);
  });
}

void CcdProtocolModel::install_answers(SimDevice& device) {
  device.on_request(0xBC, [this](const usb::ControlSetup&, Span data) {
    std::lock_guard lock(mutex_);
    // The requested length picks the value and its byte order. Three bytes give the units high
    // byte first, so 0x010203 goes out as 01 02 03; other lengths give the raw level low byte
    // first, so 0x01020304 goes out as 04 03 02 01.
    if (data.size() == 3) {
      const uint8_t bytes[3] = {static_cast<uint8_t>(ddr_units_ >> 16), static_cast<uint8_t>(ddr_units_ >> 8),
                                static_cast<uint8_t>(ddr_units_)};
      return answer(data, bytes);
    }
    const uint8_t bytes[4] = {static_cast<uint8_t>(ddr_raw_), static_cast<uint8_t>(ddr_raw_ >> 8),
                              static_cast<uint8_t>(ddr_raw_ >> 16), static_cast<uint8_t>(ddr_raw_ >> 24)};
    return answer(data, bytes);
  });
  device.on_request(0xC9, [this](const usb::ControlSetup&, Span data) {
    if (data.size() != 2) return ControlAnswer::stall();
    std::lock_guard lock(mutex_);
    guide_requests_.push_back({data[0], data[1]});
    return accept(data);
  });
  // The shutter: one byte, 0 closed, 1 open, 2 as the exposure wants it.
  device.on_request(0xC7, [this](const usb::ControlSetup&, Span data) {
    // Anything but a single byte from 0 to 2 stalls and is not recorded, so shutter_requests()
    // holds accepted requests alone.
    if (data.size() != 1 || data[0] > 2) return ControlAnswer::stall();
    std::lock_guard lock(mutex_);
    shutter_requests_.push_back(data[0]);
    return accept(data);
  });
  device.on_request(0xC3, [this](const usb::ControlSetup&, Span data) {
    std::lock_guard lock(mutex_);
    return answer(data, wheel_answer_);
  });
  // A guide pulse is followed by the same request as a read without data.
  device.on_request(0x10, [](const usb::ControlSetup&, Span data) { return accept(data); });
}

void CcdProtocolModel::install_readout(SimDevice& device) {
  // The bulk endpoint gets a single source, chosen once here; the start request below must choose
  // by the same dialect or its frames would go to a source that is not attached.
  if (profile_.dialect == InterruptDialect::VitaCcd)
    device.set_in_source(profile_.bulk_in, vita_);
  else
    device.set_in_source(profile_.bulk_in, readout_);
  device.on_request(0xB5, [this](const usb::ControlSetup& s, Span data) {
    // Single register writes share 0xB5 with the 64-byte packet. They are two bytes long, so they
    // must be picked out before the length test, which would stall them.
    if (register_readout_ && s.value == 2 && s.index == 120)
      return on_register_write(data) ? accept(data) : ControlAnswer::stall();
    if (data.size() != 64) return ControlAnswer::stall();
    on_register_packet(s.value, s.index, data);
    return accept(data);
  });
  device.on_request(0xB3, [this](const usb::ControlSetup&, Span data) {
    // No lock is held while branching, since start_readout() and on_begin_video() take mutex_
    // themselves.
    if (data.size() != 1 || data[0] != kStartReadoutByte) return ControlAnswer::stall();
    if (profile_.dialect == InterruptDialect::VitaCcd)
      start_vita_video();
    else if (register_readout_)
      on_begin_video();
    else
      start_readout();
    return accept(data);
  });
}

void CcdProtocolModel::on_register_packet(uint16_t value, uint16_t index, std::span<const uint8_t> packet) {
  std::lock_guard lock(mutex_);
  // An addressed packet is kept as raw bytes and leaves the last register packet and frame_bytes_
  // alone, so it does not alter the next frame.
  if (value != 0 || index != 0) {  // a register write of the models that address the packet
    register_writes_.emplace_back(packet.begin(), packet.end());
    return;
  }
  if (profile_.dialect == InterruptDialect::VitaCcd) {
    vita_packets_.push_back(decode_vita_ccd_packet(packet));
    return;
  }
  const RegisterPacketFields f = decode_register_packet(packet);
  // The packet list and frame_bytes_ are updated under one lock; start_readout() relies on a
  // recorded packet having its frame size set.
  register_packets_.push_back(f);
  shutter_ = f.shutter;
  if (profile_.framing) {  // the series pads; the packet's filler means nothing to the camera
    frame_bytes_ = framed_bytes(f.image_bytes(), *profile_.framing);
    return;
  }
  // The new form counts 16-bit words plus 16: 116 means 100 words, or 200 bytes. Values below 16
  // give no filler instead of wrapping round. The old form joins two halves into a byte count:
  // high 1 and low 2 make 65538.
  const uint64_t filler = profile_.new_register_form
                              ? (f.filler_low >= 16 ? (uint64_t{f.filler_low} - 16) * 2 : 0)
                              : (uint64_t{f.filler_high} << 16) | f.filler_low;
  frame_bytes_ = f.image_bytes() + filler;
}

// Works in three steps: copy the settings under the lock, build the frame without it, then lock
// again to send the frame and keep its image.
void CcdProtocolModel::start_readout() {
  // The exposure starts as the begin comes, however long the frame takes to lay out here.
  const int64_t begun_us = platform::now_us();
  std::unique_lock lock(mutex_);
  // A start without an earlier register packet makes no frame, though the request itself is still
  // accepted.
  if (register_packets_.empty()) return;
  const RegisterPacketFields f = register_packets_.back();
  // frame_bytes_ is the image plus its filler, so the difference gives the filler back. With
  // framing the size also covers header, padding and end block, which lead and tail account for
  // instead.
  const uint64_t filler = profile_.framing ? 0 : *frame_bytes_ - f.image_bytes();
  // The number shifts the generated scene, so successive frames differ. It advances even when the
  // frame is later dropped or never sent.
  const uint64_t frame = readouts_started_++;
  // Remembered so that an abort arriving while the lock is released can be noticed before sending.
  const uint64_t cancels = cancels_;
  lock.unlock();
  // Built outside the lock: status reads and messages go on while a large frame is laid out. A
  // series' framing is laid out around it in the same buffer.
  const size_t lead = profile_.framing ? profile_.framing->header.size() : 0;
  // What remains behind the image: the padding and the end block. For an 8-byte header, a
  // 1000-byte image, pad_to 512 and a 4-byte end block this is 1028 - 8 - 1000 = 20, that is 16
  // zeros and the end block.
  const size_t tail = profile_.framing ? framed_bytes(f.image_bytes(), *profile_.framing) - lead - f.image_bytes() : 0;
  CcdReadout r = make_ccd_readout(profile_.layout, f, filler, frame, profile_.scene_gain, lead, tail);
  uint32_t packet = profile_.psize;
  if (profile_.framing) {
    frame_readout(r.bytes, *profile_.framing);
    packet = profile_.framing->transfer_size;
  }
  // From here to the send the lock stays held, and apply() counts aborts under the same lock. An
  // abort is therefore either seen in the comparison below or reaches the source after the frame
  // was handed over.
  lock.lock();
  readout_->cancel();
  // A cancel that came meanwhile drops this frame too.
  if (!profile_.never_sends && cancels == cancels_)
    readout_->send(std::move(r.bytes), packet, begun_us + int64_t{f.exposure_ms} * 1000);
  // The bytes may have been moved away or, for a frame that was not sent, may still be complete;
  // clearing covers both. The image and its size are kept even for a dropped frame.
  r.bytes.clear();
  last_readout_ = std::move(r);
}

// Both OUT pipes feed the same decoder and apply(); the endpoint number tells the decoder where a
// message came from.
void CcdProtocolModel::install_interrupts(SimDevice& device) {
  auto take = [this](uint8_t endpoint) {
    // The endpoint is captured by value because the inner handler outlives the call to take().
    return [this, endpoint](std::span<const uint8_t> bytes) {
      apply(decode_interrupt_message(profile_.dialect, endpoint, bytes));
      return true;
    };
  };
  device.on_pipe_out(profile_.command_out, take(profile_.command_out));
  if (device.has_endpoint(kSerialEndpoint)) device.on_pipe_out(kSerialEndpoint, take(kSerialEndpoint));
}

void CcdProtocolModel::install_accessories(SimDevice& device) {
  // Only the cameras with the accessory port answer on its endpoints: another camera's 0x86 is
  // its image endpoint.
  if (!profile_.accessory_status) return;
  device.on_interrupt_in(profile_.status_in, [this](size_t) { return status_block(); });
  if (!device.has_endpoint(kSerialInEndpoint)) return;
  device.on_interrupt_in(kSerialInEndpoint, [this](size_t) {
    std::lock_guard lock(mutex_);
    // With nothing queued these zeros go out as they are, and their first two bytes read as a
    // length of 0.
    std::vector<uint8_t> message(kSerialMessageBytes, 0);
    if (!serial_replies_.empty()) {
      message = std::move(serial_replies_.front());
      serial_replies_.pop_front();
    }
    return message;
  });
}

std::vector<uint8_t> CcdProtocolModel::status_block() {
  std::vector<uint8_t> block = status_.block();
  std::lock_guard lock(mutex_);
  // The block must have at least 14 bytes to hold all three fields; a shorter one, such as the
  // default of 4, is returned unchanged. A humidity of 0x0A5C puts 0x0A in byte 12 and 0x5C in
  // byte 13.
  if (block.size() > kHumidityByte + 1) {
    block[kShutterByte] = shutter_;
    block[kHumidityByte] = static_cast<uint8_t>(humidity_ >> 8);
    block[kHumidityByte + 1] = static_cast<uint8_t>(humidity_ & 0xFF);
  }
  return block;
}

// The message is recorded before it is acted on, so messages() and message_count() include those
// that change nothing.
void CcdProtocolModel::apply(const InterruptMessage& m) {
  std::lock_guard lock(mutex_);
  messages_.push_back(m);
  switch (m.kind) {
    case MessageKind::AbortAndReadout:
      // Some firmware ends a running exposure now (a frame already on its way is left alone);
      // the old CCD cameras drop the frame as on an abort.
      if (profile_.abort_reads_out) {
        readout_->end_exposure();
        break;
      }
      [[fallthrough]];
    case MessageKind::Abort:
      // cancel() cannot reach a frame that start_readout() is still building, so the counter marks
      // that one as dropped.
      ++cancels_;
      readout_->cancel();
      break;
    case MessageKind::StartExposure:  // the VitaCCD camera's [0xFF] ends its video
      vita_->stop();
      break;
    case MessageKind::VitaExposure:
      // A message without a value leaves the previous exposure time in place.
      if (!m.values.empty()) vita_exposure_ms_ = static_cast<uint32_t>(m.values[0]);
      break;
    default:
      status_.apply(m);  // the cooler's messages; the rest change nothing here
      break;
  }
}

// Until start_readout() has finished building, this still returns the previous image. Image and
// size are read under separate locks, so they belong together as long as no new frame is finished
// between the two calls.
std::vector<uint16_t> CcdProtocolModel::last_readout_image() const {
  std::lock_guard lock(mutex_);
  return last_readout_.image;
}

std::pair<uint32_t, uint32_t> CcdProtocolModel::last_readout_size() const {
  std::lock_guard lock(mutex_);
  return {last_readout_.width, last_readout_.height};
}

// Wheel position and drive byte live in status_, so these calls forward to it without taking
// mutex_.
uint8_t CcdProtocolModel::wheel_position() const { return status_.wheel_position(); }

void CcdProtocolModel::set_wheel_position(uint8_t position) { status_.set_wheel_position(position); }

void CcdProtocolModel::hold_drive_byte(std::optional<uint8_t> value) { status_.hold_drive_byte(value); }

void CcdProtocolModel::set_humidity(uint16_t raw) {
  std::lock_guard lock(mutex_);
  humidity_ = raw;
}

std::vector<std::vector<uint8_t>> CcdProtocolModel::serial_out() const {
  std::lock_guard lock(mutex_);
  std::vector<std::vector<uint8_t>> out;
  // Serial transfers have no list of their own; they are picked from the recorded messages by
  // endpoint, which keeps their order of arrival.
  for (const InterruptMessage& m : messages_)
    if (m.endpoint == kSerialEndpoint) out.push_back(m.bytes);
  return out;
}

void CcdProtocolModel::queue_serial_reply(std::span<const uint8_t> data, std::optional<uint16_t> length) {
  // The size is limited before it is narrowed, as 65536 would otherwise become 0. The length field
  // is not reduced to what fits: 600 bytes announce 0x0258 while 510 are carried.
  const auto n = length.value_or(static_cast<uint16_t>(std::min<size_t>(data.size(), 0xFFFF)));
  std::vector<uint8_t> message = {static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n & 0xFF)};
  message.insert(message.end(), data.begin(), data.end());
  // Pads a short message with zeros and cuts a long one, so every queued reply has the full
  // message size.
  message.resize(kSerialMessageBytes, 0);
  std::lock_guard lock(mutex_);
  serial_replies_.push_back(std::move(message));
}

size_t CcdProtocolModel::serial_replies_left() const {
  std::lock_guard lock(mutex_);
  return serial_replies_.size();
}

size_t CcdProtocolModel::message_count(MessageKind kind) const {
  std::lock_guard lock(mutex_);
  return static_cast<size_t>(std::ranges::count(messages_, kind, &InterruptMessage::kind));
}

// locked() returns a copy made under the mutex, so the caller can walk through it while requests
// keep arriving.
std::vector<std::array<uint8_t, 2>> CcdProtocolModel::guide_requests() const { return locked(guide_requests_); }

std::vector<uint8_t> CcdProtocolModel::shutter_requests() const { return locked(shutter_requests_); }

std::vector<RegisterPacketFields> CcdProtocolModel::register_packets() const { return locked(register_packets_); }

std::vector<VitaCcdFields> CcdProtocolModel::vita_packets() const { return locked(vita_packets_); }

std::vector<LowLevelCommand> CcdProtocolModel::low_level_commands() const { return locked(low_level_); }

std::vector<InterruptMessage> CcdProtocolModel::messages() const { return locked(messages_); }

// Empty until a register packet has been decoded; addressed packets and those of the VitaCCD
// dialect do not set it.
std::optional<uint64_t> CcdProtocolModel::frame_bytes() const { return locked(frame_bytes_); }

uint16_t CcdProtocolModel::sensor_register(uint8_t chip, uint16_t reg) const {
  return locked_value(sensor_, std::make_pair(chip, reg));
}

uint8_t CcdProtocolModel::burst_register(uint8_t reg) const { return locked_value(burst_, reg); }

uint16_t CcdProtocolModel::two_byte_register(uint16_t reg) const { return locked_value(two_byte_, reg); }

// Writes the same map as request 0xBB, so the host reads this value back through 0xB7 until either
// side overwrites it.
void CcdProtocolModel::set_two_byte_register(uint16_t reg, uint16_t value) {
  std::lock_guard lock(mutex_);
  two_byte_[reg] = value;
}

uint16_t CcdProtocolModel::fpga_register(uint16_t reg) const { return locked_value(fpga_, reg); }

uint16_t CcdProtocolModel::burst_bank_register(uint16_t reg) const { return locked_value(burst_bank_, reg); }

std::optional<bool> CcdProtocolModel::oled_on() const { return locked(oled_on_); }

std::optional<uint8_t> CcdProtocolModel::transfer_bits() const { return locked(transfer_bits_); }

// The two numbers are stored independently and neither is derived from the other; the caller has
// to keep them consistent.
void CcdProtocolModel::set_ddr_level(uint32_t units, uint32_t raw) {
  std::lock_guard lock(mutex_);
  ddr_units_ = units;
  ddr_raw_ = raw;
}

void CcdProtocolModel::set_wheel_answer(std::vector<uint8_t> answer) {
  std::lock_guard lock(mutex_);
  wheel_answer_ = std::move(answer);
}

std::vector<std::vector<uint8_t>> CcdProtocolModel::wheel_orders() const { return status_.wheel_orders(); }

std::optional<double> CcdProtocolModel::firmware_target_c() const { return cooler_.target_c(); }

std::optional<bool> CcdProtocolModel::firmware_auto() const { return cooler_.automatic(); }

}  // namespace zv::sim
