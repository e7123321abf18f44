/*
 * Keeps the three register banks as they are written and makes a frame when a byte write starts an
 * exposure. begin_video() arms the camera; a starting value in the start register then disarms it
 * and has expose() build the image and its wire bytes from the registers and the spec. One
 * begin_video() therefore gives at most one frame.
 */
#include "sim/ccd_register_readout.h"

namespace zv::sim {
namespace {

constexpr uint8_t kStartRegister = 0;
constexpr uint8_t kBinRegister = 1;
constexpr uint8_t kBinnedBin = 4;
constexpr uint8_t kStartValue = 1;
constexpr uint8_t kFullMode = 0, kBinnedMode = 1;

// Zero for a register never written, found without adding an entry, so it works on the const maps.
template <typename Map>
typename Map::mapped_type value_of(const Map& map, uint8_t reg) {
  const auto it = map.find(reg);
  return it == map.end() ? typename Map::mapped_type{} : it->second;
}

}  // namespace

uint8_t ccd_register_scene(uint32_t x, uint32_t y, uint64_t frame) {
  // A step right adds 5 and a step down 67, which is 6 modulo 61, so direct neighbours differ: (0,
  // 0) in frame 0 gives 1, (0, 1) gives 7.
  return static_cast<uint8_t>(1 + (5 * uint64_t{x} + 67 * uint64_t{y} + 97 * frame) % 61);
}

bool CcdRegisterReadout::gain_write(std::span<const uint8_t> data) {
  if (data.size() != 2) return false;
  gain_[data[0]] = data[1];
  return true;
}

bool CcdRegisterReadout::word_write(std::span<const uint8_t> data) {
  if (data.size() != 3) return false;
  words_[data[0]] = static_cast<uint16_t>(data[1] << 8 | data[2]);
  return true;
}

std::optional<CcdRegisterFrame> CcdRegisterReadout::byte_write(std::span<const uint8_t> data, uint64_t frame) {
  if (data.size() != 2) return std::nullopt;
  const uint8_t reg = data[0], v = data[1];
  bytes_[reg] = v;
  if (reg != kStartRegister || !armed_) return std::nullopt;
  if (spec_.start == CcdRegisterReadoutSpec::Start::ModeAfterBegin) {
    // Another value leaves the camera armed, so a later write can still start the exposure.
    if (v != kFullMode && v != kBinnedMode) return std::nullopt;
    armed_ = false;
    return expose(v == kBinnedMode, frame);
  }
  if (v != kStartValue) return std::nullopt;
  armed_ = false;
  return expose(value_of(bytes_, kBinRegister) == kBinnedBin, frame);
}

CcdRegisterFrame CcdRegisterReadout::expose(bool binned, uint64_t frame) const {
  CcdRegisterFrame f;
  f.width = spec_.line_bytes;
  f.height = binned ? spec_.binned_lines : spec_.full_lines;
  // High 1 and low 44 make 300 ms.
  f.exposure_ms = uint32_t{value_of(bytes_, spec_.exposure_high)} << 8 | value_of(bytes_, spec_.exposure_low);
  const size_t w = f.width;
  f.image.resize(w * f.height);
  f.bytes.resize(w * f.height);
  for (uint32_t y = 0; y < f.height; ++y) {
    uint16_t* row = f.image.data() + y * w;
    uint8_t* line = f.bytes.data() + y * w;
    for (uint32_t x = 0; x < f.width; ++x) row[x] = ccd_register_scene(x, y, frame);
    if (!spec_.two_outputs) {
      for (size_t x = 0; x < w; ++x) line[x] = static_cast<uint8_t>(row[x]);
      continue;
    }
    // Pairs are taken from both ends toward the middle: columns 0 .. 5 leave as 5, 0, 4, 1, 3, 2.
    for (size_t i = 0; i < w / 2; ++i) {
      line[2 * i + 1] = static_cast<uint8_t>(row[i]);
      line[2 * i] = static_cast<uint8_t>(row[w - 1 - i]);
    }
  }
  return f;
}

uint8_t CcdRegisterReadout::gain_register(uint8_t reg) const { return value_of(gain_, reg); }
uint8_t CcdRegisterReadout::byte_register(uint8_t reg) const { return value_of(bytes_, reg); }
uint16_t CcdRegisterReadout::word_register(uint8_t reg) const { return value_of(words_, reg); }

}  // namespace zv::sim
