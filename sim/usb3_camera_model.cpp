/*
 * Turns register writes, vendor requests and direct calls into what the camera's bulk-in pipe
 * delivers: frames from the stream engine or frames held in DDR memory. Handlers change the
 * switches under mutex_ and then call apply_stream, which works out afresh which source feeds the
 * pipe and whether the engine runs. Changes of size, origin or depth reach the engine through
 * format(), and changes of timing through frame_interval_ms(). install sets device_, so it has to
 * come before anything that switches the source or adds a fault.
 */
#include "sim/usb3_camera_model.h"

#include <algorithm>

#include "sim/series_framing.h"

namespace zv::sim {
namespace {

constexpr uint8_t kStreamRequest = 0xD0;
constexpr uint8_t kWhiteBalanceFirst = 0xF5;  // F5 green, F6 blue, F7 red, F8 green
constexpr uint8_t kWhiteBalanceLast = 0xF8;
constexpr uint8_t kWhiteBalanceGreenByRed = 0xF5;
constexpr uint8_t kWhiteBalanceBlue = 0xF6;
constexpr uint8_t kWhiteBalanceRed = 0xF7;
constexpr uint8_t kWhiteBalanceGreenByBlue = 0xF8;

// FPGA registers with side effects.
constexpr uint8_t kRegReset = 1;
constexpr uint8_t kRegBits16 = 2;
constexpr uint8_t kRegVmaxFirst = 22;
constexpr uint8_t kRegHmaxLast = 29;
constexpr uint8_t kRegDdr = 30;
constexpr uint8_t kRegCapture = 35;
constexpr uint8_t kRegSingleMode = 36;
constexpr uint8_t kRegFramesHigh = 37;
constexpr uint8_t kRegFramesLow = 38;

Framing stream_framing(uint16_t product_id) {
  if (auto f = SeriesFraming(product_id)) return *f;
  Framing f;  // a product of no known series: the USB3 end block, image from the first byte
  f.transfer_size = kStreamTransferBytes;
  f.end_block = {0xEE, 0x11, 0xDD, 0x22};
  return f;
}

// The low 32 bits, most significant byte first: 258 gives 00 00 01 02. Higher bits are dropped, so
// a frame number starts again from 0 after 4294967295.
std::vector<uint8_t> be32(uint64_t v) {
  return {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8),
          static_cast<uint8_t>(v)};
}

}  // namespace

DeviceSpec Usb3CameraModel::device_spec(uint16_t product_id, bool super_speed) {
  DeviceSpec spec = DeviceSpec::vendor_kit(product_id);
  spec.super_speed = super_speed;
  spec.endpoints = {{0x81, usb::EndpointType::Bulk}};
  return spec;
}

// The other members read profile_, since the parameter has been moved from; profile_ must
// therefore stay declared before them. Without a GPS profile gps_ still exists with a default
// setup, and gps_on_ keeps it out of the frames.
Usb3CameraModel::Usb3CameraModel(Usb3ModelProfile profile)
    : profile_(std::move(profile)),
      thermal_(profile_.thermal),
      wheel_(profile_.wheel),
      gps_(profile_.gps.value_or(GpsSetup{})),
      ddr_(std::make_shared<DdrMemory>(profile_.ddr)),
      stream_(std::make_shared<StreamEngine>(FrameFormat{}, Framing{})),
      width_(profile_.width),
      height_(profile_.height),
      gps_on_(profile_.gps.has_value()),
      clock_us_(profile_.clock_us),
      bits_(profile_.bits),
      stream_on_(profile_.stream_at_power_up) {}

void Usb3CameraModel::install(SimDevice& device) {
  device_ = &device;
  stream_->set_format(format());
  stream_->set_framing(stream_framing(device.identity().product_id));
  stream_->set_frame_interval_ms(profile_.frame_interval_ms);
  // This callback and the handlers below capture this, so the model has to outlive their use.
  stream_->set_image_stamp([this](uint64_t frame, const FrameFormat&) { return stamp(frame); });
  device.set_in_source(profile_.bulk_in, stream_);
  apply_stream();

  fpga_.install(device, [this](uint8_t reg, uint8_t before, uint8_t value) { on_fpga_write(reg, before, value); });
  ddr_->install_level(device);
  cooler_.install(device);
  wheel_.install(device);
  guide_.install(device);
  // A first byte of 1 turns the stream on and any other value turns it off; a read or an empty
  // write stalls and changes nothing. The inner block releases mutex_ before apply_stream takes it
  // again.
  device.on_request(kStreamRequest, [this](const usb::ControlSetup& s, std::span<uint8_t> data) {
    if (s.is_in() || data.empty()) return ControlAnswer::stall();
    {
      std::lock_guard lock(mutex_);
      stream_on_ = data[0] == 1;
    }
    apply_stream();
    return ControlAnswer::ok(data.size());
  });
  for (uint8_t r = kWhiteBalanceFirst; r <= kWhiteBalanceLast; ++r) {
    device.on_request(r, [this, r](const usb::ControlSetup& s, std::span<uint8_t> data) {
      if (s.is_in() || data.empty()) return ControlAnswer::stall();
      std::lock_guard lock(mutex_);
      white_balance_[r - kWhiteBalanceFirst] = data[0];
      return ControlAnswer::ok(data.size());
    });
  }
  apply_stream();  // a stream that needs no 0xD0 runs from power-up
}

void Usb3CameraModel::set_fpga_listener(FpgaBank::SideEffect listener) { fpga_listener_ = std::move(listener); }

void Usb3CameraModel::set_ddr_capture(DdrCapture capture) { ddr_capture_ = std::move(capture); }

void Usb3CameraModel::set_image_writer(ImageWriterSource source) { stream_->set_image_writer(std::move(source)); }

void Usb3CameraModel::set_firmware_ddr(bool on) {
  {
    std::lock_guard lock(mutex_);
    firmware_ddr_ = on;
  }
  apply_stream();
}

void Usb3CameraModel::set_streaming(bool on) {
  {
    std::lock_guard lock(mutex_);
    stream_on_ = on;
  }
  apply_stream();
}

void Usb3CameraModel::resume_capture() {
  {
    std::lock_guard lock(mutex_);
    capture_stopped_ = false;
  }
  apply_stream();
}

// The caller holds mutex_. The firmware switch alone is enough; otherwise the DDR register must be
// on, and single mode too where the profile asks for it.
bool Usb3CameraModel::ddr_takes_frames_locked() const {
  return firmware_ddr_ || (ddr_on_ && (!profile_.ddr_in_single_mode_only || single_mode_));
}

void Usb3CameraModel::on_fpga_write(uint8_t reg, uint8_t before, uint8_t value) {
  // Only the step from 1 to 0 counts, so writing 0 again does not empty the memory a second time.
  if (reg == kRegReset && before == 1 && value == 0) {
    if (profile_.reset_keeps_capture)
      ddr_->drop_held();
    else
      ddr_->clear();
  }
  if (reg == kRegBits16 && profile_.fpga_sets_bits) set_sample_bits(value != 0 ? 16 : 8);
  // Each byte of the two counts sets the pace anew, so a host writing them one by one passes
  // through intermediate intervals until the last byte is in.
  if (reg >= kRegVmaxFirst && reg <= kRegHmaxLast) stream_->set_frame_interval_ms(frame_interval_ms());
  if (reg == kRegDdr || reg == kRegSingleMode) {
    std::lock_guard lock(mutex_);
    (reg == kRegDdr ? ddr_on_ : single_mode_) = value != 0;
  }
  // The DDR and single mode registers must be set before this one: a capture started while DDR is
  // off fills nothing, and turning DDR on later only switches the source.
  if (reg == kRegCapture) {
    bool ddr = false;
    {
      std::lock_guard lock(mutex_);
      capture_stopped_ = value == 0;
      ddr = ddr_takes_frames_locked();
    }
    if (ddr && value == 0) ddr_->stop_filling();
    if (ddr && value != 0) {
      // A frame count of 0 still captures one frame. This runs after mutex_ is released because
      // format() locks it.
      const uint32_t frames = fpga_.quantity({kRegFramesHigh, kRegFramesLow});
      if (ddr_capture_)
        ddr_capture_(*ddr_, frames);
      else
        ddr_->capture(format(), frames == 0 ? 1 : frames);
    }
  }
  apply_stream();
  // Called last and without mutex_ held, so the listener finds the stream already updated and may
  // call back into the model.
  if (fpga_listener_) fpga_listener_(reg, before, value);
}

// Decides under mutex_ and acts after releasing it. The comparison with the previous state makes
// repeated calls harmless: the engine is started or stopped, and the source replaced, only on a
// change. For example, turning DDR on during a live stream hands the pipe to ddr_ and then stops
// the engine.
void Usb3CameraModel::apply_stream() {
  bool run = false, change_run = false, change_source = false, ddr_source = false;
  {
    std::lock_guard lock(mutex_);
    const bool ddr = ddr_takes_frames_locked();
    run = (stream_on_ || profile_.streams_on_capture) && !capture_stopped_ && !ddr;
    change_run = run != engine_running_;
    engine_running_ = run;
    change_source = ddr != ddr_source_;
    ddr_source = ddr_source_ = ddr;
  }
  if (change_source) {
    if (ddr_source)
      device_->set_in_source(profile_.bulk_in, ddr_);
    else
      device_->set_in_source(profile_.bulk_in, stream_);
  }
  if (!change_run) return;
  if (run)
    stream_->start();
  else
    stream_->stop();
}

std::vector<uint8_t> Usb3CameraModel::scene_image_locked() const {
  const BayerScene& scene = *scene_;
  const double unity = std::max<uint8_t>(scene.unity_gain, 1);
  // Gains are relative to the scene's unity gain: with unity 64, a byte of 96 gives 1.5, and a
  // channel not yet written gives 1. The floor of 1 on unity avoids a division by zero.
  const auto gain = [&](uint8_t request) {
    return white_balance_[request - kWhiteBalanceFirst].value_or(scene.unity_gain) / unity;
  };
  const PhotositeGains gains{.red = gain(kWhiteBalanceRed),
                             .green_by_red = gain(kWhiteBalanceGreenByRed),
                             .green_by_blue = gain(kWhiteBalanceGreenByBlue),
                             .blue = gain(kWhiteBalanceBlue)};
  return render_bayer_scene(scene, gains, width_, height_, bits_ > 8 ? 2 : 1);
}

std::vector<ImagePatch> Usb3CameraModel::stamp(uint64_t frame) const {
  std::vector<ImagePatch> patches;
  {
    // The scene is the image; what the camera writes over its image comes after it.
    std::lock_guard lock(mutex_);
    if (scene_) patches.push_back({0, scene_image_locked()});
  }
  // The counter replaces the first four bytes of the image, so it must follow the scene, which
  // would otherwise cover it.
  if (profile_.frame_counter) patches.push_back({0, be32(frame)});
  if (gps_on_) {
    auto rows = gps_.patches(frame, width_, height_);
    patches.insert(patches.end(), rows.begin(), rows.end());
  }
  return patches;
}

void Usb3CameraModel::set_geometry(uint32_t width, uint32_t height) {
  width_ = width;
  height_ = height;
  stream_->set_format(format());
}

void Usb3CameraModel::set_origin(uint32_t x, uint32_t y) {
  origin_x_ = x;
  origin_y_ = y;
  stream_->set_format(format());
}

void Usb3CameraModel::set_gps(bool on) { gps_on_ = on; }

void Usb3CameraModel::set_sample_bits(uint8_t bits) {
  {
    std::lock_guard lock(mutex_);
    // Depths above 8 all become 16, so 12 is stored as 16.
    bits_ = bits > 8 ? 16 : 8;
  }
  stream_->set_format(format());
}

void Usb3CameraModel::set_clock_us(double clock_us) {
  clock_us_ = clock_us;
  stream_->set_frame_interval_ms(frame_interval_ms());
}

// Tells what was last asked for, not whether the engine runs: it stays true while DDR takes the
// frames or the capture is stopped.
bool Usb3CameraModel::streaming() const {
  std::lock_guard lock(mutex_);
  return stream_on_;
}

// Locks mutex_, so callers must not hold it. The 14-bit layout applies only to two-byte samples.
FrameFormat Usb3CameraModel::format() const {
  std::lock_guard lock(mutex_);
  const bool wide = bits_ > 8;
  FrameFormat f{width_, height_, static_cast<uint8_t>(wide ? 2 : 1), true, origin_x_, origin_y_};
  if (wide && profile_.wide_sample_bits == 14) f.layout = SampleLayout::Word14;
  return f;
}

double Usb3CameraModel::frame_interval_ms() const {
  const uint32_t vmax = fpga_.quantity({22, 23, 24, 25});
  const uint32_t hmax = fpga_.quantity({26, 27, 28, 29});
  if (vmax == 0 || hmax == 0) return profile_.frame_interval_ms;
  // With vmax 1000, hmax 500 and a clock of 0.02 us the interval is 10 ms. Converting to double
  // first keeps large products from overflowing 32 bits. While either count is 0, the profile's
  // interval holds.
  return static_cast<double>(vmax) * hmax * clock_us_ / 1000.0;
}

// The range check guards the array index; nullopt means either a request outside F5 to F8 or a
// gain not yet written.
std::optional<uint8_t> Usb3CameraModel::white_balance(uint8_t request) const {
  if (request < kWhiteBalanceFirst || request > kWhiteBalanceLast) return std::nullopt;
  std::lock_guard lock(mutex_);
  return white_balance_[request - kWhiteBalanceFirst];
}

void Usb3CameraModel::set_scene(std::optional<BayerScene> scene) {
  std::lock_guard lock(mutex_);
  scene_ = std::move(scene);
}

void Usb3CameraModel::send_wrong_length(uint64_t frames, int64_t image_bytes_delta) {
  stream_->distort_next_frames(frames, {image_bytes_delta, false});
}

void Usb3CameraModel::send_without_marker(uint64_t frames) { stream_->distort_next_frames(frames, {0, true}); }

void Usb3CameraModel::fail_bulk_transfers(uint32_t skip, uint32_t count) {
  device_->add_fault(PipeFault{FaultKind::Fail, profile_.bulk_in, skip, count, 0});
}

}  // namespace zv::sim
