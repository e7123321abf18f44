/*
 * Plays a camera steered by command packets and FPGA register writes on top of the shared USB3
 * model. Both paths edit one state under the mutex, release it, and then push the resulting live
 * format to the USB3 model. A single frame is started by a command or a register pulse, depending
 * on the model, and is captured into the DDR; live frames are made by an image writer while the
 * host reads. The helpers ending in _locked expect the mutex to be held, while the others take it
 * themselves, so they must not be called under it.
 */
#include "sim/lowlevel_camera.h"

#include <algorithm>
#include <cstring>

#include "platform/clock.h"

namespace zv::sim {
namespace {

// The opcodes that change state; a decoded packet with another opcode is still logged and
// accepted.
constexpr uint8_t kOpMode = 0xA0;
constexpr uint8_t kOpWindow = 0xA2;
constexpr uint8_t kOpExposure = 0xA3;
constexpr uint8_t kOpStart = 0xA6;
constexpr uint8_t kOpDepth = 0xA7;
constexpr uint8_t kOpDdr = 0xA9;

// Registers whose writes on_fpga_write() reacts to.
constexpr uint8_t kRegShortPacketDepth = 2;
constexpr uint8_t kRegDdr = 30;
constexpr uint8_t kRegCapture = 35;
constexpr uint8_t kRegOutputWidth = 96;
constexpr uint8_t kRegLive = 142;
constexpr uint8_t kRegExposurePulse = 57;
constexpr uint8_t kRegExposureArm = 98;

constexpr uint8_t kFiller = 0xA5;
constexpr uint8_t kHeaderFill = 0x3C;  // what a DDR frame header holds here

Usb3ModelProfile fpga_profile(const LowLevelModel& m) {
  Usb3ModelProfile u;
  u.width = m.width;
  u.height = m.height;
  u.bits = 8;
  u.bulk_in = m.bulk_in;
  u.fpga_sets_bits = false;
  u.ddr_in_single_mode_only = true;  // FPGA 30 alone does not take the stream into the DDR
  // A model whose stream is switched by register 142 stays silent until that register is written
  // with 1.
  u.stream_at_power_up = !m.streams_on_reg142;
  return u;
}

// Filler before the head so that the head ends where the knobs put it.
uint64_t lead_bytes(const LowLevelKnobs& k) {
  // Packets count from 1, and a knob of 0 is taken as 1.
  const uint64_t packet_end = uint64_t{std::max<uint32_t>(k.head_packet, 1)} * LowLevelCamera::kPacketBytes;
  if (!k.head) return packet_end;
  // The head takes 4 bytes, so the filler stops that far before the packet's end, or a whole piece
  // earlier still when the head is not to sit at the end.
  return packet_end - 4 - (k.head_at_packet_end ? 0 : LowLevelCamera::kPieceBytes);
}

}  // namespace

LowLevelCamera::LowLevelCamera(const LowLevelModel& model, LowLevelKnobs knobs)
    : model_(model), usb3_(fpga_profile(model)), knobs_(knobs) {}

void LowLevelCamera::install(SimDevice& device) {
  // Set before set_knobs() runs below, which applies the live format only when there is a device.
  device_ = &device;
  // This firmware buffers a frame on A6; FPGA 35 = 1 captures nothing into the DDR.
  usb3_.set_ddr_capture([](DdrMemory&, uint32_t) {});
  usb3_.set_fpga_listener([this](uint8_t reg, uint8_t, uint8_t value) { on_fpga_write(reg, value); });
  usb3_.set_image_writer([this](uint64_t frame, const FrameFormat&) { return live_image(frame); });
  usb3_.install(device);
  set_knobs(knobs_);
  sensor_.install(device, nullptr);
  device.on_request(kCommandRequest, [this](const usb::ControlSetup& s, std::span<uint8_t> data) {
    if (s.is_in()) return ControlAnswer::stall();
    return on_command(data);
  });
  device.on_request(kBurstRequest, [this](const usb::ControlSetup& s, std::span<uint8_t> data) {
    if (s.is_in()) return ControlAnswer::stall();
    std::lock_guard lock(mutex_);
    // Burst writes are recorded for inspection only; they leave the state as it is.
    burst_.push_back({s.index, s.value, platform::now_us()});
    return ControlAnswer::ok(data.size());
  });
  apply_live();
}

void LowLevelCamera::set_knobs(const LowLevelKnobs& knobs) {
  DdrLayout layout;
  {
    // The layout is worked out under the lock but handed over after it, since apply_live() takes
    // the same mutex.
    std::lock_guard lock(mutex_);
    knobs_ = knobs;
    layout = ddr_layout_locked();
  }
  usb3_.ddr().set_layout(layout);  // a level that lies does so at once
  if (device_ != nullptr) apply_live();  // a camera set up for another output streams it at once
}

ControlAnswer LowLevelCamera::on_command(std::span<const uint8_t> packet) {
  const auto command = decode_low_level(packet);
  // A packet that does not decode stalls and leaves no entry in the command log.
  if (!command) return ControlAnswer::stall();
  bool start = false;
  bool exposure_changed = false;
  const bool mode = command->opcode == kOpMode;
  {
    std::lock_guard lock(mutex_);
    commands_.push_back({*command, platform::now_us()});
    const auto& a = command->args;
    LowLevelState& s = state_;
    switch (command->opcode) {
      case kOpMode:
        s.single_frame = (a[0] & 1) != 0;
        // The mode resets the depth, so a depth command has to come after it to last. Models with
        // short packets take their depth from FPGA register 2 and keep it across a mode change.
        if (!model_.short_packets) s.bits = s.single_frame ? 16 : 8;
        // An argument of 3 therefore means single frame and wide, 1 single frame and narrow.
        if (model_.width_by_a0_bit1) s.wide = (a[0] & 2) != 0;
        break;
      case kOpWindow:
        // Once a window command has come, both values are present and shape_locked() uses them
        // where the model has a row window.
        s.window_rows = static_cast<uint16_t>(a[3]);
        s.window_start = static_cast<uint16_t>(a[4]);
        break;
      case kOpExposure:
        // Compared before it is stored, so that repeating the same exposure does not restart the
        // live frame under way.
        exposure_changed = a[0] != s.exposure_us;
        s.exposure_us = a[0];
        break;
      case kOpStart:
        // Ignored in live mode, and on models that start on the register pulse instead.
        start = s.single_frame && !model_.starts_on_register_pulse;
        break;
      case kOpDepth:
        s.bits = a[0] != 0 ? 16 : 8;
        break;
      case kOpDdr:
        s.ddr_switch = a[0] != 0;
        break;
      default:
        break;
    }
  }
  // The firmware sets itself up in the mode afresh: a capture the host stopped after its last
  // single frame runs again.
  if (mode) usb3_.resume_capture();
  // Called with the mutex released, because start_exposure() locks it again.
  if (start) start_exposure();
  apply_live();
  // The sensor starts the live frame under way afresh on a new exposure: no frame it sends after
  // the change was exposed before it.
  if (exposure_changed) usb3_.stream().restart_exposure();
  return ControlAnswer::ok(packet.size());
}

void LowLevelCamera::on_fpga_write(uint8_t reg, uint8_t value) {
  if (reg == kRegCapture && value == 0) {
    // Asked for before the mutex is taken, so the stream is not called with it held.
    const uint64_t next = usb3_.stream().next_frame_number();
    std::lock_guard lock(mutex_);
    frame_counter_ = 0;
    // Numbering starts over for both kinds of frame: the next single frame and the next live frame
    // are each number 1.
    live_base_ = next;
  }
  // On these models any value other than 1 stops the stream.
  if (reg == kRegLive && model_.streams_on_reg142) usb3_.set_streaming(value == 1);
  bool start = false;
  {
    std::lock_guard lock(mutex_);
    LowLevelState& s = state_;
    if (reg == kRegDdr) s.ddr_switch = value != 0;
    if (reg == kRegShortPacketDepth && model_.short_packets) s.bits = value != 0 ? 16 : 8;
    // The sense is inverted here: 0 selects the wide output.
    if (reg == kRegOutputWidth && model_.width_by_fpga96) s.wide = value == 0;
    if (reg == kRegExposureArm) s.fpga98 = value;
    if (reg == kRegExposurePulse) {
      // The start is the fall of register 57 from 1 to 0 while register 98 holds 1. Writing 98 =
      // 1, 57 = 1, 57 = 0 starts one exposure; another 0 starts none, as the stored value is then
      // 0 already.
      start = model_.starts_on_register_pulse && s.single_frame && s.fpga57 == 1 && value == 0 && s.fpga98 == 1;
      s.fpga57 = value;
    }
  }
  if (start) start_exposure();
  apply_live();
}

// Covers only what the model and the knobs fix; start_exposure() adds the exposure time and the
// trailing bytes, which depend on the frame.
DdrLayout LowLevelCamera::ddr_layout_locked() const {
  const LowLevelKnobs& k = knobs_;
  DdrLayout layout;
  layout.unit = model_.level_unit;
  layout.level_form = model_.level_form;
  layout.lead_bytes = lead_bytes(k);
  layout.lead_fill = kFiller;
  layout.head = k.head;
  layout.fill_bytes_per_ms = k.fill_bytes_per_ms;
  layout.extra_level_units = k.over_report_units;
  layout.fixed_level = k.garbage_level;
  layout.unreported_bytes = k.extra_pieces ? uint64_t{model_.extra_pieces} * kPieceBytes : 0;
  return layout;
}

// Fixes the shape, number and layout of a single frame under the lock, then gives the DDR a
// function that produces its bytes on demand.
void LowLevelCamera::start_exposure() {
  FrameShape shape;
  DdrLayout layout;
  uint32_t failed_packet = 0;
  {
    std::lock_guard lock(mutex_);
    shape = shape_locked(false);
    // The clamp stops the height at zero when more rows are to be missing than the frame has.
    shape.height -= std::min(shape.height, knobs_.missing_rows);
    shape.number = ++frame_counter_;
    // Unlike the frame number, this count is not reset when the capture register is cleared.
    ++state_.exposures;
    state_.frame_number = shape.number;
    layout = ddr_layout_locked();
    layout.frames_after_us = state_.exposure_us;
    // The FPGA writes the DDR in whole pieces (units, where a unit is larger): the frame's last
    // one is filled up with zeros.
    const uint64_t held = uint64_t{model_.ddr_header_bytes} + shape.bytes() + model_.ddr_padding_bytes;
    const uint64_t used = layout.lead_bytes + (layout.head ? 4 : 0) + held;
    const uint64_t block = std::max<uint64_t>(layout.unit, kPieceBytes);
    // With a block of 1024 and 2500 bytes used, 452 lie in the last block and 572 are added. The
    // outer modulo turns a full block into 0 when the data already ends on a boundary.
    layout.trailing_bytes = (block - used % block) % block;
    failed_packet = knobs_.failed_packet;
  }
  // The knob counts from 1 and the fault skips from 0: a value of 3 lets two transfers on the
  // endpoint pass and fails the third, once. It is added before the capture, so the count starts
  // ahead of this frame's data.
  if (failed_packet > 0) device_->add_fault(PipeFault{FaultKind::Fail, model_.bulk_in, failed_packet - 1, 1, 0});
  DdrMemory& ddr = usb3_.ddr();
  ddr.set_layout(layout);
  // Behind the head: the header, the frame, then the padding's zeros.
  auto frame = std::make_shared<WireFrame>(shape);
  const uint64_t header = model_.ddr_header_bytes;
  const uint64_t frame_end = header + frame->bytes();
  // The function shares ownership of the frame, which therefore outlives this call. The length
  // given leaves out the trailing bytes, as the layout already carries them.
  ddr.capture_frame(frame_end + model_.ddr_padding_bytes,
                    [frame, header, frame_end](uint64_t offset, uint8_t* dst, size_t n) {
                      // One read may cross regions, so each pass fills up to the end of the region
                      // it is in. With a 100-byte header and a 1000-byte frame, 1200 bytes from
                      // offset 50 come as 50 of header, 1000 of frame and 150 zeros.
                      while (n > 0) {
                        const uint64_t end = offset < header ? header : offset < frame_end ? frame_end : UINT64_MAX;
                        const auto k = static_cast<size_t>(std::min<uint64_t>(n, end - offset));
                        if (offset < header)
                          std::memset(dst, kHeaderFill, k);
                        else if (offset < frame_end)
                          frame->write(offset - header, dst, k);
                        else
                          std::memset(dst, 0, k);
                        dst += k;
                        offset += k;
                        n -= k;
                      }
                    });
}

FrameShape LowLevelCamera::shape_locked(bool live) const {
  const LowLevelState& s = state_;
  FrameShape shape;
  shape.model = &model_;
  // A narrow width of 0 marks a model with one width, whatever the wide flag says.
  shape.width = model_.narrow_width != 0 && !s.wide ? model_.narrow_width : model_.width;
  shape.height = model_.height;
  // The override counts only when both sides are given; one alone changes nothing.
  if (knobs_.output_width != 0 && knobs_.output_height != 0) {
    shape.width = knobs_.output_width;
    shape.height = knobs_.output_height;
  }
  shape.bits = s.bits;
  if (live && s.bits == 16 && model_.live_twelve_bits) shape.bits = 12;
  // Placed after the twelve-bit rule so that it wins: a short-packet model has 14 bits in live and
  // single frames alike.
  if (s.bits == 16 && model_.short_packets) shape.bits = 14;
  // The A2 start register counts from the model's origin for row 0 of the image.
  if (model_.row_window && s.window_rows && (live || !model_.window_live_only)) {
    const uint32_t origin = model_.window_start_origin;
    shape.height = *s.window_rows;
    // With an origin of 20, a start of 30 gives row 10; a start of 12 gives row 0 instead of
    // wrapping below zero. The window comes last, so its height also replaces an overridden one.
    shape.first_row = *s.window_start > origin ? *s.window_start - origin : 0;
  }
  return shape;
}

FrameShape LowLevelCamera::single_shape() const {
  std::lock_guard lock(mutex_);
  return shape_locked(false);
}

FrameShape LowLevelCamera::live_shape() const {
  std::lock_guard lock(mutex_);
  return shape_locked(true);
}

uint64_t LowLevelCamera::live_frame_number(uint64_t stream_frame) const {
  std::lock_guard lock(mutex_);
  // With a base of 120, stream frame 120 is number 1 and 125 is number 6. A frame from before the
  // base also gets 1, because the minimum keeps the subtraction from wrapping.
  return stream_frame - std::min(stream_frame, live_base_) + 1;
}

ImageWriter LowLevelCamera::live_image(uint64_t stream_frame) {
  FrameShape shape;
  {
    std::lock_guard lock(mutex_);
    // The shape is fixed here for the whole frame, so a command that arrives while the host reads
    // it does not alter its remaining bytes.
    shape = shape_locked(true);
  }
  shape.number = static_cast<uint32_t>(live_frame_number(stream_frame));
  // Made a run at a time as the host reads: a whole sensor's frame is never held at once.
  auto frame = std::make_shared<WireFrame>(shape);
  return [frame](uint64_t offset, uint8_t* dst, size_t length) { frame->write(offset, dst, length); };
}

// Derives the live settings from one snapshot of the state, so that depth, size and interval
// belong together, and passes them on after unlocking. It runs after each decoded command and each
// register write, whether or not anything changed.
void LowLevelCamera::apply_live() {
  FrameShape shape;
  bool single = false;
  double exposure_ms = 0;
  {
    std::lock_guard lock(mutex_);
    shape = shape_locked(true);
    single = state_.single_frame;
    // Dividing by a double keeps fractions of a millisecond: 2500 gives 2.5.
    exposure_ms = state_.exposure_us / 1000.0;
  }
  usb3_.set_firmware_ddr(single);
  usb3_.stream().set_frame_interval_ms(exposure_ms);  // a live frame every exposure
  usb3_.set_geometry(shape.width, shape.height);
  usb3_.set_sample_bits(static_cast<uint8_t>(shape.bits));
}

std::vector<ReceivedCommand> LowLevelCamera::commands() const {
  std::lock_guard lock(mutex_);
  return commands_;
}

std::vector<LowLevelCommand> LowLevelCamera::commands_of(uint8_t opcode) const {
  std::lock_guard lock(mutex_);
  std::vector<LowLevelCommand> out;
  for (const auto& c : commands_)
    if (c.command.opcode == opcode) out.push_back(c.command);
  return out;
}

std::vector<BurstWrite> LowLevelCamera::burst_writes() const {
  std::lock_guard lock(mutex_);
  return burst_;
}

LowLevelState LowLevelCamera::state() const {
  std::lock_guard lock(mutex_);
  return state_;
}

std::shared_ptr<SimDevice> make_lowlevel_camera(std::string_view name, LowLevelKnobs knobs) {
  const LowLevelModel* model = lowlevel_model(name);
  // An unknown model name yields a null pointer, which the caller has to check for.
  if (model == nullptr) return nullptr;
  DeviceSpec spec = Usb3CameraModel::device_spec(model->product_id);
  spec.endpoints = {{model->bulk_in, usb::EndpointType::Bulk}};
  // The serial: the camera type, then the product id, then a running part of its own.
  spec.serial = {static_cast<uint8_t>(model->camera_type >> 8), static_cast<uint8_t>(model->camera_type),
                 static_cast<uint8_t>(model->product_id >> 8), static_cast<uint8_t>(model->product_id),
                 'L', 'L', '-', '0', '0', '0', '1', 0, 0, 0, 0, 0};
  auto device = SimDevice::create(spec);
  device->set_series_block(8, 0, model->colour);
  const auto& d = model->firmware_date;
  device->set_firmware_date({d[0], d[1], d[2], 0, 0, 0, 0, 0, 0, 0});
  device->set_model(std::make_unique<LowLevelCamera>(*model, knobs));
  return device;
}

}  // namespace zv::sim
