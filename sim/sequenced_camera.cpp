/*
 * Models a camera whose frame size and timing follow from what the host has written to the FPGA
 * and sensor registers. install() hooks both register sets so that a write runs update(), which
 * works out a new state and passes origin, geometry and clock to the USB3 model. When a DDR
 * capture begins, capture() works the state out again for the frame's size and delay. Commands of
 * the low-level request have no effect on frames; they are recorded under mutex_, which guards
 * just those two lists.
 */
#include "sim/sequenced_camera.h"

#include <algorithm>
#include <iterator>

namespace zv::sim {
namespace {

constexpr uint8_t kLowLevelRequest = 0xD1;
constexpr uint8_t kRegPll = 11;
constexpr uint8_t kRegLongExposure = 54;
// Widths are counted in units of eight pixels: 4968 pixels are 621 units.
constexpr uint32_t kUnitPixels = 8;

using S = SequencedSensor;

// clang-format off
constexpr SequencedModelRow kRows[] = {
    {.name = "ACACIA", .chip = 129, .clocks = {{{3, 1 / 16.67}, {2, 0.04}}},
     .power_up_units = 4968 / kUnitPixels, .power_up_lines = 3378, .first_line = {11, 12},
     .crop_geometry = CropGeometry{.width = 4968, .count_low = 13, .count_high = 14, .extra_lines = 32},
     .wide_sample_bits = 16},
    {.name = "MIMOSA", .chip = 2, .clocks = {{{2, 1 / 37.5}}}, .power_up_units = 925, .power_up_lines = 4976},
    {.name = "HEMLOCK", .chip = 2, .clocks = {{{3, 1 / 33.3}}}, .power_up_units = 761, .power_up_lines = 4196,
     .first_line = {16, 17}},
    {.name = "BAOBAB", .chip = 2, .clocks = {{{3, 1 / 33.33}, {2, 0.02}}}, .power_up_units = 632,
     .power_up_lines = 3400},
    {.name = "WALNUT", .chip = 2, .clocks = {{{2, 1 / 37.5}}}, .power_up_units = 757, .power_up_lines = 4134},
};
// clang-format on
static_assert(std::size(kRows) == static_cast<size_t>(S::Walnut) + 1);

double clock_of(const SequencedModelRow& row, uint8_t code) {
  // The test for a positive clock skips unused entries of rows with a single clock. A code the row
  // does not list falls back to its first clock: for ACACIA, code 2 gives 0.04 and code 7 gives 1
  // / 16.67.
  const auto it = std::ranges::find_if(row.clocks, [code](const PllClock& c) { return c.code == code && c.clock_us > 0; });
  return it == row.clocks.end() ? row.clocks.front().clock_us : it->clock_us;
}

Usb3ModelProfile fpga_profile(const SequencedModelRow& row, uint8_t bulk_in) {
  Usb3ModelProfile u;
  // MIMOSA starts 925 * 8 = 7400 pixels wide.
  u.width = row.power_up_units * kUnitPixels;
  u.height = row.power_up_lines;
  u.bits = 16;
  u.wide_sample_bits = row.wide_sample_bits;
  u.bulk_in = bulk_in;
  u.clock_us = row.clocks.front().clock_us;
  u.streams_on_capture = true;
  u.ddr_in_single_mode_only = true;
  // The FPGA pads before each image head so that it ends one of the host's big packets.
  u.ddr.head_ends_packet = true;
  return u;
}

}  // namespace

// The enum value is the index, so the rows must stand in the order of the enum; the assertion on
// the table checks their number alone.
const SequencedModelRow& sequenced_model_row(SequencedSensor sensor) { return kRows[static_cast<size_t>(sensor)]; }

SequencedCamera::SequencedCamera(const SequencedModelRow& row, uint8_t bulk_in)
    : row_(row), usb3_(fpga_profile(row, bulk_in)) {}

void SequencedCamera::install(SimDevice& device) {
  // The register written is ignored: every write recomputes the whole state, so the host may write
  // the registers in any order.
  usb3_.set_fpga_listener([this](uint8_t, uint8_t, uint8_t) { update(); });
  usb3_.set_ddr_capture([this](DdrMemory& ddr, uint32_t) { capture(ddr); });
  usb3_.install(device);
  sensor_.install(device, [this](const SensorWrite&) { update(); });
  sensor_.install_bursts(device, [this](const SensorWrite&) { update(); });
  device.on_request(kLowLevelRequest, [this](const usb::ControlSetup& s, std::span<uint8_t> data) {
    if (s.is_in()) return ControlAnswer::stall();
    // Kept in a list of its own, because no low-level layout is one byte long and the decoder
    // would refuse it.
    if (data.size() == 1) {
      std::lock_guard lock(mutex_);
      one_byte_d1_.push_back(data[0]);
      return ControlAnswer::ok(1);
    }
    auto command = decode_low_level(data);
    if (!command) return ControlAnswer::stall();
    std::lock_guard lock(mutex_);
    low_level_.push_back(std::move(*command));
    return ControlAnswer::ok(data.size());
  });
  // Gives the USB3 model its geometry, origin and clock before the host has written a register.
  update();
}

// Computed from the registers on each call and never cached, so it cannot lag behind a write.
SequencedState SequencedCamera::state() const {
  const FpgaBank& fpga = usb3_.fpga();
  SequencedState s;
  if (row_.crop_geometry) {
    const CropGeometry& g = *row_.crop_geometry;
    const uint32_t count = sensor_.quantity(row_.chip, {g.count_low, g.count_high});
    s.frame_width = g.width;
    // The sensor counts fewer lines than it sends: with 32 extra lines, a count of 3000 gives a
    // height of 3032. A count of 0 stands for registers not yet written and gives the power-up
    // height without adding anything.
    s.frame_height = count == 0 ? row_.power_up_lines : count + g.extra_lines;
  } else {
    const uint32_t lines = fpga.quantity({45, 46});
    const uint32_t units = fpga.quantity({47, 48});
    // Lines and units fall back to their power-up values separately, so a host that has written
    // one of them gets the default for the other.
    s.frame_width = (units == 0 ? row_.power_up_units : units) * kUnitPixels;
    s.frame_height = lines == 0 ? row_.power_up_lines : lines;
  }
  s.vmax = fpga.quantity({22, 23, 24, 25});
  s.hmax = fpga.quantity({26, 27, 28, 29});
  s.pll = fpga.value(kRegPll);
  s.clock_us = clock_of(row_, s.pll);
  // Converted to double before multiplying, since the product of two 32-bit register values can
  // exceed 32 bits. 5000 * 1000 * 0.02 gives 100000 microseconds.
  s.frame_period_us = static_cast<double>(s.vmax) * s.hmax * s.clock_us;
  s.long_exposure = fpga.value(kRegLongExposure) == 1;
  s.sleep_frames = static_cast<uint16_t>(fpga.quantity({56, 57}));
  s.frames = static_cast<uint16_t>(fpga.quantity({37, 38}));
  // In long exposure the sleep frames come on top of the one frame that is read: 9 of them with a
  // period of 100000 give 1000000 microseconds. Otherwise their register is ignored.
  s.capture_delay_us = (s.long_exposure ? s.sleep_frames + 1.0 : 1.0) * s.frame_period_us;
  return s;
}

void SequencedCamera::update() {
  const SequencedState s = state();
  // The origin moves by rows alone; the column stays 0.
  usb3_.set_origin(0, sensor_.quantity(row_.chip, {row_.first_line[0], row_.first_line[1]}));
  usb3_.set_geometry(s.frame_width, s.frame_height);
  usb3_.set_clock_us(s.clock_us);
}

void SequencedCamera::capture(DdrMemory& ddr) {
  const SequencedState s = state();
  // Starts from the current format so that everything but the size, such as the sample width,
  // stays as the USB3 model has it.
  FrameFormat format = usb3_.format();
  format.width = s.frame_width;
  format.height = s.frame_height;
  // One exposed frame behind its image head; the layout's own delay (a test's) comes on top.
  ddr.capture(format, 1, static_cast<int64_t>(s.capture_delay_us));
}

std::array<uint8_t, SequencedCamera::kReplayLength> SequencedCamera::replay_list() const {
  std::array<uint8_t, kReplayLength> list{};
  // Collects consecutive FPGA registers from kReplayFirst on, with their values at the time of the
  // call.
  for (size_t i = 0; i < kReplayLength; ++i) list[i] = usb3_.fpga().value(static_cast<uint8_t>(kReplayFirst + i));
  return list;
}

std::vector<LowLevelCommand> SequencedCamera::low_level_commands() const {
  // The copy is made under the lock because a request may be adding a command at the same time.
  std::lock_guard lock(mutex_);
  return low_level_;
}

std::vector<uint8_t> SequencedCamera::one_byte_d1() const {
  std::lock_guard lock(mutex_);
  return one_byte_d1_;
}

}  // namespace zv::sim
