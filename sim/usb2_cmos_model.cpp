/*
 * Simulates a USB2 camera whose host sets the window, sample depth, speed and exposure through
 * register writes and vendor requests. The handlers store what arrives under mutex_, then work out
 * the frame format and frame interval again from the registers and the stored bytes, and hand both
 * to the stream. Frames are a computed pattern with the dark columns laid over it, and sample8 and
 * sample12 give the same values per pixel, so received frames can be checked against them. The
 * helpers ending in _locked expect the caller to hold mutex_.
 */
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
constexpr uint8_t kSpeedAlternate = 0xC9;
constexpr uint16_t kSequencerLoad = 0x8000;
constexpr uint8_t kCoolerMessagesOut = 0x01;
constexpr CoolerWheelSpec kCooledStatus{.status_length = 64, .status_in = 0x81,
                                        .wheel_orders = WheelOrderForm::SlotCharacter};

// The 8-bit sample of a lit sensor pixel: its position, with a product term so that the
// differences within a frame differ from place to place, as a real sensor's do, and the frame
// number's term added to every pixel alike.
uint8_t lit8(uint32_t column, uint32_t row, uint64_t frame) {
  // The sum may wrap freely, as only its low eight bits are kept. Column 2, row 1 of frame 1 gives
  // 2 + 3 + 2 + 29 = 36.
  return static_cast<uint8_t>((column + 3u * row + column * row + 29u * frame) & 0xFFu);
}

// The 8-bit image of a frame; its dark columns go over it as patches.
ImageWriter lit8_writer(uint64_t frame, const FrameFormat& format) {
  return [frame, format](uint64_t offset, uint8_t* dst, size_t n) {
    // A window that misses the sensor array has width 0, which would divide by zero below.
    if (format.width == 0) return;
    // One division a run; the position steps along the rows from there.
    uint32_t x = static_cast<uint32_t>(offset % format.width);
    // The offset counts bytes, which equal pixels only at one byte per sample. Adding the origin
    // ties the pattern to sensor positions, so moving the window shows another part of the same
    // scene.
    auto y = static_cast<uint32_t>(format.origin_y + offset / format.width);
    for (size_t i = 0; i < n; ++i) {
      dst[i] = lit8(format.origin_x + x, y, frame);
      if (++x == format.width) x = 0, ++y;
    }
  };
}

// The span [first, last] of register addresses, cut to the array [offset, offset + size - 1]:
// its first array index and its length (0 when nothing of it lies on the array).
struct ArWindowSpan {
  uint32_t first = 0, length = 0;
};
// With offset 16 and size 1000, registers 116 to 215 give index 100 and length 100, while 0 to 15
// lie wholly before the array and give length 0. The early return for size 0 keeps offset + size -
// 1 from naming an address before the array.
ArWindowSpan ar_window_span(uint32_t first, uint32_t last, uint32_t offset, uint32_t size) {
  if (size == 0) return {};
  const uint32_t from = std::max(first, offset);
  const uint32_t to = std::min(last, offset + size - 1);
  if (from > to) return {};
  return {from - offset, to - from + 1};
}

}  // namespace

Usb2CmosModel::Usb2CmosModel(Usb2SensorProfile profile)
    : profile_(profile),
      stream_(std::make_shared<StreamEngine>(FrameFormat{}, Framing{})),
      exposing_(ExposingStream::create(stream_)),
      cooler_wheel_(profile.cooler_and_wheel ? std::make_unique<CoolerWheelStatus>(kCooledStatus) : nullptr) {
  // The power-up values must be in place before install, which derives the first format and frame
  // interval from them.
  registers_.preset(profile_.power_up);
}

// Sets up the stream fully, with framing, pace, image and format, before offering it as the
// bulk-in source, then registers the request handlers. The callbacks hold this, so the model has
// to outlive their use by the device and the stream.
void Usb2CmosModel::install(SimDevice& device) {
  stream_->set_framing(*SeriesFraming(profile_.product, static_cast<uint8_t>(profile_.temperature)));
  apply_pace();
  stream_->set_image_stamp([this](uint64_t, const FrameFormat& format) { return dark_patches(format); });
  // 12-bit samples are the 16-bit pattern's high bits, which the engine sends itself.
  stream_->set_image_writer([](uint64_t frame, const FrameFormat& format) {
    return format.bytes_per_pixel == 1 ? lit8_writer(frame, format) : ImageWriter{};
  });
  apply_format();
  device.set_in_source(profile_.bulk_in, exposing_);
  if (cooler_wheel_ != nullptr) {
    cooler_wheel_->install(device);
    cooler_wheel_->install_cooler_messages(device, kCoolerMessagesOut);
  }

  // The pace is worked out again after any register write, not just a window write, because line
  // length, blanking, integration and PLL registers all feed the exposure.
  registers_.install(device, [this](const WordWrite& w) {
    if (is_window_register(w.reg)) apply_format();
    if (profile_.layout == Usb2WindowLayout::ArType) record_sequencer(w);
    apply_pace();
  });
  device.on_request(kStreamStart, [this](const usb::ControlSetup& s, std::span<uint8_t> data) {
    // An IN request or an empty payload is stalled. A first byte other than the start byte is
    // acknowledged but changes nothing.
    if (s.is_in() || data.empty()) return ControlAnswer::stall();
    bool start = false;
    if (data[0] == kStreamStartByte) {
      std::lock_guard lock(mutex_);
      // Deciding under the lock lets only one of two concurrent requests see streaming_ false, so
      // start() is called once. The call itself is made after the lock is released.
      start = !streaming_;
      streaming_ = true;
    }
    // Once started the camera streams on; a second start changes nothing.
    if (start) exposing_->start();
    return ControlAnswer::ok(data.size());
  });
  device.on_request(kDepth, [this](const usb::ControlSetup& s, std::span<uint8_t> data) {
    if (s.is_in() || data.empty()) return ControlAnswer::stall();
    {
      std::lock_guard lock(mutex_);
      depth_byte_ = data[0];
    }
    // The depth changes both the bytes per sample and the pixel clock, so format and pace are both
    // renewed. Each takes mutex_ itself, hence the closed block above.
    apply_format();
    apply_pace();
    return ControlAnswer::ok(data.size());
  });
  device.on_request(kTimer, [this](const usb::ControlSetup& s, std::span<uint8_t> data) {
    if (s.is_in() || data.size() != kTimerBytes) return ControlAnswer::stall();
    // The first byte is not used; the other three are the milliseconds, high byte first. Bytes 00
    // 01 86 A0 (hex) mean 100000 ms.
    const uint32_t ms = uint32_t{data[1]} << 16 | uint32_t{data[2]} << 8 | data[3];
    {
      std::lock_guard lock(mutex_);
      timers_.push_back({ms, platform::now_us()});
      timer_ms_ = ms;
    }
    apply_pace();
    return ControlAnswer::ok(data.size());
  });
  device.on_request(kGuide, [this](const usb::ControlSetup& s, std::span<uint8_t> data) {
    if (s.is_in()) return ControlAnswer::stall();
    std::lock_guard lock(mutex_);
    // Guide requests are only recorded, with their time; they do not touch the format or the pace.
    guides_.push_back({s.value, s.index, {data.begin(), data.end()}, platform::now_us()});
    return ControlAnswer::ok(data.size());
  });
  // Both request codes set the same speed_, and the later one wins. The code is stored with the
  // byte so the record shows which request was used.
  for (const uint8_t request : {kSpeed, kSpeedAlternate}) {
    device.on_request(request, [this, request](const usb::ControlSetup& s, std::span<uint8_t> data) {
      if (s.is_in() || data.empty()) return ControlAnswer::stall();
      {
        std::lock_guard lock(mutex_);
        speeds_.push_back({data[0], platform::now_us(), request});
        speed_ = data[0];
      }
      apply_pace();
      return ControlAnswer::ok(data.size());
    });
  }
}

// For the layout other than ArType, every address from kRegFirstRow to kRegColumnsMinus1 counts as
// a window register, so those bounds must enclose all four that format_locked reads.
bool Usb2CmosModel::is_window_register(uint16_t reg) const {
  if (profile_.layout == Usb2WindowLayout::ArType)
    return reg == kArFirstRow || reg == kArFirstColumn || reg == kArLastRow || reg == kArLastColumn;
  return reg >= kRegFirstRow && reg <= kRegColumnsMinus1;
}

// Follows a load as a sequence: the load address opens it and empties the old program, then each
// data write appends a word. Another address closes it but keeps the words gathered so far, and
// data written while closed is dropped.
void Usb2CmosModel::record_sequencer(const WordWrite& write) {
  std::lock_guard lock(mutex_);
  if (write.reg == kArSequencerAddress) {
    // Only a load from word 0 is modelled; any other address ends the load.
    sequencer_open_ = write.value == kSequencerLoad;
    if (sequencer_open_) {
      ++sequencer_loads_;
      sequencer_.clear();
    }
  } else if (write.reg == kArSequencerData && sequencer_open_) {
    sequencer_.push_back(write.value);
  }
}

std::vector<uint16_t> Usb2CmosModel::sequencer_program() const {
  std::lock_guard lock(mutex_);
  return sequencer_;
}

unsigned Usb2CmosModel::sequencer_loads() const {
  std::lock_guard lock(mutex_);
  return sequencer_loads_;
}

FrameFormat Usb2CmosModel::format_locked() const {
  // Any nonzero depth byte selects 12-bit samples, sent in two bytes.
  const bool twelve = depth_byte_ != 0;
  FrameFormat format{.bytes_per_pixel = static_cast<uint8_t>(twelve ? 2 : 1),
                     .big_endian = true,
                     .layout = twelve ? SampleLayout::Split12 : SampleLayout::Word16};
  if (profile_.layout == Usb2WindowLayout::ArType) {
    const ArWindowSpan columns = ar_window_span(registers_.value(kArFirstColumn), registers_.value(kArLastColumn),
                                                profile_.array_offset, profile_.array_columns);
    const ArWindowSpan rows = ar_window_span(registers_.value(kArFirstRow), registers_.value(kArLastRow),
                                             profile_.array_offset, profile_.array_rows);
    // The span gives the origin as an array index, counted from array_offset, not as a register
    // address.
    format.width = columns.length;
    format.height = rows.length;
    format.origin_x = columns.first;
    format.origin_y = rows.first;
    return format;
  }
  // These registers hold the count less one, so 1279 means 1280 columns. Widening first lets
  // 0xFFFF give 65536 instead of 0.
  format.width = uint32_t{registers_.value(kRegColumnsMinus1)} + 1;
  format.height = uint32_t{registers_.value(kRegRowsMinus1)} + 1;
  format.origin_x = registers_.value(kRegFirstColumn);
  format.origin_y = registers_.value(kRegFirstRow);
  return format;
}

void Usb2CmosModel::apply_format() {
  // Under the model's lock, so that concurrent changes reach the engine in the order they came.
  std::lock_guard lock(mutex_);
  exposing_->set_format(format_locked());
}

// The clock is in MHz, so clocks divided by it are microseconds. With no clock function or a clock
// of zero the row time is 0, which leaves the exposure to the timer alone.
double Usb2CmosModel::row_us_locked() const {
  const Usb2Exposure& e = profile_.exposure;
  const double clock = e.pixel_clock_mhz != nullptr ? e.pixel_clock_mhz(speed_, depth_byte_ != 0 ? 12 : 8) : 0.0;
  if (clock <= 0.0) return 0.0;
  if (profile_.layout == Usb2WindowLayout::ArType) {
    // The PLL's multiplier runs the pixel clock at multiplier / 42 of the clock the speed selects.
    const uint16_t multiplier = registers_.value(kArPllMultiplier);
    // A multiplier of 0 counts as a ratio of 1, which avoids dividing by zero below. At multiplier
    // 42 and 48 MHz, a line length of 840 takes 17.5 us.
    const double pll = multiplier != 0 ? multiplier / kArPllReference : 1.0;
    return registers_.value(kArLineLength) / (clock * pll);
  }
  const uint32_t columns = uint32_t{registers_.value(kRegColumnsMinus1)} + 1;
  // A blanking value below the sensor's minimum is raised to it. With 1280 columns, blanking 100,
  // overhead 20 and 14 MHz, a row takes 1400 / 14 = 100 us.
  const uint32_t blanking = std::max<uint32_t>(registers_.value(kRegBlanking), e.least_blanking);
  return (columns + blanking + e.row_overhead) / clock;
}

double Usb2CmosModel::exposure_us_locked() const {
  const Usb2Exposure& e = profile_.exposure;
  const double row_us = row_us_locked();
  double integration = registers_.value(e.integration_register) * row_us;
  // A positive row time proves that pixel_clock_mhz is set and returned more than zero, so the
  // call and the division below need no check of their own. The fine register counts pixel clocks,
  // not rows.
  if (e.fine_register != 0 && row_us > 0.0) {
    const double clock = e.pixel_clock_mhz(speed_, depth_byte_ != 0 ? 12 : 8);
    integration += registers_.value(e.fine_register) / clock;
  }
  const double timer_us = timer_ms_ * 1000.0;
  // The profile decides how the two combine: 50 ms of integration with a 2000 ms timer gives 2000
  // ms if the timer covers the whole exposure, otherwise 2050 ms.
  return e.timer_times_whole_exposure ? std::max(integration, timer_us) : integration + timer_us;
}

double Usb2CmosModel::exposure_us() const {
  std::lock_guard lock(mutex_);
  return exposure_us_locked();
}

void Usb2CmosModel::apply_pace() {
  // Under the model's lock, so that concurrent changes reach the engine in the order they came.
  std::lock_guard lock(mutex_);
  // An interval set by the caller overrides everything. Otherwise the longer time wins: a 33 ms
  // profile interval with a 100 ms exposure sends a frame every 100 ms.
  stream_->set_frame_interval_ms(paced_ms_ ? *paced_ms_
                                           : std::max(profile_.frame_interval_ms, exposure_us_locked() / 1000.0));
}

// The value stays in force over later register, depth, timer and speed changes, since apply_pace
// looks at it first.
void Usb2CmosModel::set_frame_interval_ms(double ms) {
  {
    std::lock_guard lock(mutex_);
    paced_ms_ = ms;
  }
  apply_pace();
}

// Builds one patch per row for each dark range that crosses the window. With origin 100 and width
// 200, dark columns 90 to 109 are cut to 100 to 109, so each row starts with ten dark samples.
std::vector<ImagePatch> Usb2CmosModel::dark_patches(const FrameFormat& format) const {
  std::vector<ImagePatch> patches;
  const uint64_t first = format.origin_x, end = first + format.width;
  for (const DarkColumns& d : profile_.dark_columns) {
    // The last dark column is inclusive, so one is added to get an end, in 64 bits so that it
    // cannot wrap.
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

// Gives the window the registers describe now, after cutting to the array on the ArType layout, so
// it can be smaller than what the host wrote.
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
  // Only the end block is replaced, leaving the rest of the framing alone. The signed value
  // travels as its byte pattern: -10 becomes 246.
  stream_->set_end_block(SeriesFraming(profile_.product, static_cast<uint8_t>(celsius))->end_block);
}

bool Usb2CmosModel::dark(uint32_t column) const {
  return std::ranges::any_of(profile_.dark_columns,
                             [column](const DarkColumns& d) { return column >= d.first && column <= d.last; });
}

// Column and row are sensor positions, so a caller comparing a received frame adds the window's
// origin first. It uses lit8 and the dark level just as the stream does, and must change along
// with them.
uint8_t Usb2CmosModel::sample8(uint32_t column, uint32_t row, uint64_t frame) const {
  return dark(column) ? profile_.dark_level : lit8(column, row, frame);
}

uint16_t Usb2CmosModel::sample12(uint32_t column, uint32_t row, uint64_t frame) const {
  // The shift keeps the high 12 bits of the 16-bit pattern: 0xABCD becomes 0xABC. The dark level
  // is an 8-bit value, so it is scaled up to 12 bits: 10 becomes 160.
  return dark(column) ? static_cast<uint16_t>(profile_.dark_level << 4) : pattern16(column, row, frame) >> 4;
}

}  // namespace zv::sim
