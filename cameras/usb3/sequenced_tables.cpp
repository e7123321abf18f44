/*
 * Builds the start-up tables at compile time and hands them out as spans over static constants, so
 * the views stay valid for the whole program. Writes appends at count: run() numbers consecutive
 * registers itself, pairs() takes them as given. The order of entries is part of the data, as some
 * registers are written twice.
 */
#include "cameras/usb3/sequenced_tables.h"

#include <initializer_list>

namespace zv::sequenced {

namespace {

// Runs of consecutive registers laid out as (register, value) writes.
template <size_t N>
struct Writes {
  std::array<RegisterByte, N> items{};
  size_t count = 0;
  constexpr Writes& run(uint16_t first, std::initializer_list<uint8_t> values) {
    for (uint8_t v : values) items[count++] = {first++, v};
    return *this;
  }
  constexpr Writes& pairs(std::initializer_list<RegisterByte> list) {
    for (const RegisterByte& p : list) items[count++] = p;
    return *this;
  }
};

constexpr auto kLargeSensorStartup = Writes<68>{}
    .run(0, {0x04, 0x02})
    .run(30, {0x48})
    .run(69, {0x07, 0x62, 0x00, 0x6F, 0x60, 0x55, 0xD7, 0x44, 0x01, 0x13, 0x05, 0x73, 0x0A, 0x0F, 0x30, 0x1C, 0x26,
              0x00, 0x03, 0x30})
    .run(100, {0xAE, 0x00, 0x00, 0x00, 0x00, 0x08, 0x00, 0x04, 0x31, 0x83, 0xE0, 0xCB, 0xB0, 0x31, 0x26, 0x0A, 0xF6,
               0xFF, 0x4C, 0x28, 0x04, 0x4B, 0x00, 0xC0, 0x01})
    .run(159, {0x40, 0x45, 0x1C, 0x02, 0x00, 0x86, 0x99, 0xA6, 0x58, 0xC2, 0x92, 0x28, 0x80, 0xCA, 0x01, 0x26, 0x59,
               0x80, 0xCA})
    .run(248, {0x10});
// The whole array is handed out, not just count entries, so a missing value would become a write
// of 0 to register 0. Too many values already fail in constant evaluation.
static_assert(kLargeSensorStartup.count == 68);

// Register 0 takes 0 and then 1, so these cannot be sorted or merged.
constexpr RegisterByte kLargeSensorFpgaPreamble[] = {{36, 0}, {11, 2}, {1, 0}, {30, 1}, {0, 0}, {0, 1}, {2, 1}};
// 4956 lines of 925 units, high bytes first.
constexpr RegisterByte kLargeSensorFpgaWindow[] = {{45, 0x13}, {46, 0x5C}, {47, 0x03}, {48, 0x9D}};

constexpr std::array<uint8_t, 256> kAcaciaBlock{0x00, 0x80, 0x00, 0x00, 0x00, 0x01, 0xC0, 0x00, 0x0C,
                                                0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x38};

constexpr size_t kAcaciaPairCount = 62;
constexpr auto kAcaciaPairs = [] {
  Writes<kAcaciaPairCount> w;
  w.pairs({{6, 0}, {7, 0}, {8, 32}, {9, 0}, {10, 2}, {35, 255}, {36, 3}});
  w.pairs({{0, 14}, {46, 255}, {252, 226}, {254, 193}, {0, 12}, {46, 31}, {252, 225}, {254, 129}, {75, 229}, {243, 16}});
  // Moves from entry 17 to entry 52; registers 50 to 58 and the pair (1, 2) then fill the last ten
  // places.
  w.count = kAcaciaPairCount - 10;  // the unknown pairs stay (0, 0)
  w.run(50, {0, 0, 0, 0, 0, 0, 0, 0, 0});
  w.pairs({{1, 2}});
  return w;
}();
static_assert(kAcaciaPairs.count == kAcaciaPairCount);

}  // namespace

std::span<const RegisterByte> large_sensor_fpga_preamble() { return kLargeSensorFpgaPreamble; }
std::span<const RegisterByte> large_sensor_fpga_window() { return kLargeSensorFpgaWindow; }
std::span<const RegisterByte> large_sensor_startup() { return kLargeSensorStartup.items; }
std::span<const uint8_t, 256> acacia_block() { return kAcaciaBlock; }
std::span<const RegisterByte> acacia_pairs() { return kAcaciaPairs.items; }

}  // namespace zv::sequenced
