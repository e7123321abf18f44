/*
 * Derives the camera's whole state afresh from the sensor and FPGA registers whenever one of them
 * is written, then passes the frame geometry, clock and scene on to the USB3 model. A DDR capture
 * takes its exposure from that state but uses a fixed frame size. mutex_ guards the state, the
 * scene and the stated line count.
 */
#include "sim/dogwood_model.h"

#include <algorithm>
#include <array>
#include <iterator>

namespace zv::sim {
namespace {

constexpr uint32_t kSensorLines = 3692;  // what wincut halves
constexpr uint32_t kFrameExtraLines = 18;
constexpr uint8_t kFpgaPll = 11;

// The gain codes of 0, 1, ... 54 dB.
constexpr std::array<uint16_t, 55> kGainCodes = {
    1,    222,  263,  343,  894,  1019, 1130, 1230, 1318, 1397, 1468, 1530, 1586, 1636,
    1680, 1720, 1755, 1786, 1814, 1839, 1861, 1881, 1899, 1915, 1929, 1941, 1952, 1962,
    1979, 1986, 1992, 1998, 2003, 2007, 2011, 2015, 2018, 2023, 2025, 2027, 2029, 2031,
    2032, 2033, 2034, 2035, 2036, 2037, 2038, 2039, 2040, 2041, 2042, 2043, 2044};

// The gain of a code: a listed code gives its dB, one between two listed codes the gain in
// between, one outside the list the nearer end.
double gain_db_of(uint16_t code) {
  // Needs the table strictly ascending, which also keeps the divisor below from being 0. Code 300
  // lies between 263 (2 dB) and 343 (3 dB): 3 - 43 / 80 = 2.46 dB.
  const auto above = std::lower_bound(kGainCodes.begin(), kGainCodes.end(), code);
  if (above == kGainCodes.begin()) return 0;
  if (above == kGainCodes.end()) return static_cast<double>(kGainCodes.size() - 1);
  const auto db = static_cast<double>(std::distance(kGainCodes.begin(), above));
  const uint16_t high = *above, low = *std::prev(above);
  return db - static_cast<double>(high - code) / (high - low);
}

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

// usb3_ is built from profile_, so profile_ must stay declared before it.
DogwoodModel::DogwoodModel(DogwoodProfile profile) : profile_(profile), usb3_(fpga_profile(profile_)) {}

void DogwoodModel::install(SimDevice& device) {
  usb3_.set_fpga_listener([this](uint8_t, uint8_t, uint8_t) { update(); });
  usb3_.set_ddr_capture([this](DdrMemory& ddr, uint32_t) { capture(ddr); });
  usb3_.install(device);
  sensor_.install(device, [this](const SensorWrite&) { update(); });
  // Fills the state from the registers as they stand, before any write arrives.
  update();
}

void DogwoodModel::state_window_lines(uint32_t lines) {
  {
    std::lock_guard lock(mutex_);
    stated_lines_ = lines;
  }
  // update() locks mutex_ itself, so the lock above has to be released first.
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
  // Register values 0x57 and 0x01 make 0x157 = 343, which is 3 dB.
  s.gain_code = static_cast<uint16_t>(sensor_.value(kSensorChip, 9) | (sensor_.value(kSensorChip, 10) & 0x07) << 8);
  s.gain_db = gain_db_of(s.gain_code);
  // The comparison keeps the unsigned difference from wrapping; 1000 lines x 500 x 0.02 us give
  // 10000 us.
  s.exposure_us = s.vmax > s.shr ? static_cast<double>(s.vmax - s.shr) * s.hmax * s.clock_us : 0;
  s.window_lines = 2 * s.wincut <= kSensorLines ? kSensorLines - 2 * s.wincut : 0;
  {
    std::lock_guard lock(mutex_);
    // A stated 2001 halves to wincut 845, which alone would give 2002. A statement that does not
    // match the current wincut is ignored.
    if (stated_lines_ && *stated_lines_ <= kSensorLines && (kSensorLines - *stated_lines_) / 2 == s.wincut)
      s.window_lines = *stated_lines_;
    s.frame_width = kFrameWidth;
    s.frame_height = s.window_lines + kFrameExtraLines;
    state_ = s;
    // Runs with mutex_ held, so it must not lead back into update() or state().
    if (scene_) usb3_.set_scene(exposed_scene(scene_->scene, {s.exposure_us, s.gain_db}, scene_->reference));
  }
  usb3_.set_origin(0, s.winpv);
  usb3_.set_geometry(s.frame_width, s.frame_height);
  usb3_.set_clock_us(s.clock_us);
}

void DogwoodModel::capture(DdrMemory& ddr) {
  const FrameFormat live = usb3_.format();
  DdrLayout layout;
  layout.unit = profile_.ddr_unit;
  // Fixed at 21504000 bytes whatever the profile's unit: with 2048-byte units the level shows
  // 10500.
  layout.lead_bytes = uint64_t{kPartLevelUnits} * 1024;
  layout.lead_fill = 0x5A;
  layout.frames_after_us = static_cast<int64_t>(state().exposure_us);
  // Has to precede the capture, which copies the layout when it starts.
  ddr.set_layout(layout);
  ddr.capture({kFrameWidth, kSingleFrameHeight, live.bytes_per_pixel, true}, profile_.frames_per_capture);
}

void DogwoodModel::set_scene(std::optional<DogwoodScene> scene) {
  {
    std::lock_guard lock(mutex_);
    scene_ = std::move(scene);
  }
  // update() sets a scene but does not remove one, so the old scene is cleared here.
  usb3_.set_scene(std::nullopt);
  update();
}

DogwoodState DogwoodModel::state() const {
  std::lock_guard lock(mutex_);
  return state_;
}

}  // namespace zv::sim
