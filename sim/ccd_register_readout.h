// The camera side of the large CCD cameras that take their settings as single register writes
// (JADE, MICAAD): a gain bank written with 0xB4 [register, value]; byte registers written with
// 0xB5 [register, value] (wValue 2, wIndex 120); 16-bit registers with 0xB6 [register, high, low]
// (wValue 3, wIndex 120). Two exposure registers hold the exposure in milliseconds. After the
// start request (0xB3 [100]) the camera exposes once register 0 is written:
//
//   - mode after begin (JADE): register 0 = 0 reads the full frame, 1 the binned one;
//   - bin before begin (MICAAD): register 1 holds the bin (4: binned, else full); register 0 = 1
//     starts; 0xFF (after every read) changes nothing.
//
// The frame is 8-bit samples, whole lines, sent as one stream. A two-output sensor sends each line
// with its halves interleaved: byte 2i + 1 is column i of the left half, byte 2i is column
// (width - 1 - i) of the right half.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <vector>

namespace zv::sim {

struct CcdRegisterReadoutSpec {
  enum class Start : uint8_t { ModeAfterBegin, BinBeforeBegin };
  uint32_t line_bytes = 0;
  uint32_t full_lines = 0;
  uint32_t binned_lines = 0;
  uint8_t exposure_high = 0, exposure_low = 0;
  Start start = Start::ModeAfterBegin;
  bool two_outputs = false;
};

// JADE: 4960 x 3328, its binned mode 560 lines; exposure registers 24 (high) and 25.
inline constexpr CcdRegisterReadoutSpec kJadeRegisterReadout{.line_bytes = 4960,
                                                             .full_lines = 3328,
                                                             .binned_lines = 560,
                                                             .exposure_high = 24,
                                                             .exposure_low = 25};
// MICAAD: 5120 x 3328 from two outputs, binned 832 lines; exposure registers 20 (high) and 21.
inline constexpr CcdRegisterReadoutSpec kMicaadRegisterReadout{.line_bytes = 5120,
                                                               .full_lines = 3328,
                                                               .binned_lines = 832,
                                                               .exposure_high = 20,
                                                               .exposure_low = 21,
                                                               .start = CcdRegisterReadoutSpec::Start::BinBeforeBegin,
                                                               .two_outputs = true};

// One exposure the registers started: its image (host order, one 8-bit sample a pixel), the bytes
// as sent, and the exposure time.
struct CcdRegisterFrame {
  std::vector<uint16_t> image;
  std::vector<uint8_t> bytes;
  uint32_t width = 0, height = 0;
  uint32_t exposure_ms = 0;
};

// The scene of the n-th exposure at (x, y): 1 .. 61, so that four of them add without clipping.
uint8_t ccd_register_scene(uint32_t x, uint32_t y, uint64_t frame);

class CcdRegisterReadout {
 public:
  explicit CcdRegisterReadout(const CcdRegisterReadoutSpec& spec) : spec_(spec) {}

  // The writes; a frame when the write starts an exposure (number `frame`). False: a malformed write.
  bool gain_write(std::span<const uint8_t> data);
  bool word_write(std::span<const uint8_t> data);
  std::optional<CcdRegisterFrame> byte_write(std::span<const uint8_t> data, uint64_t frame);
  void begin_video() { armed_ = true; }

  // The registers as written (0 for one never written).
  uint8_t gain_register(uint8_t reg) const;
  uint8_t byte_register(uint8_t reg) const;
  uint16_t word_register(uint8_t reg) const;

 private:
  CcdRegisterFrame expose(bool binned, uint64_t frame) const;

  const CcdRegisterReadoutSpec spec_;
  bool armed_ = false;
  std::map<uint8_t, uint8_t> gain_;
  std::map<uint8_t, uint8_t> bytes_;
  std::map<uint8_t, uint16_t> words_;
};

}  // namespace zv::sim
