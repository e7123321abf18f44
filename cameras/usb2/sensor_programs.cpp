/*
 * Builds the sensor start-up programs as compile-time arrays and hands them out as read-only
 * spans. Two are plain lists; LARK's is joined from a reset list, the sequencer words and a
 * settings list, in that order. play_sensor_program runs the steps in array order, goes on after a
 * failed write and answers the last write's result alone, so a step's place matters as much as its
 * value.
 */
#include "cameras/usb2/sensor_programs.h"

#include <array>

namespace zv::usb2 {
namespace {

// The array size must match the steps listed: one too many does not compile, but a missing one is
// filled with a default SensorStep, which writes 0 to register 0.
constexpr std::array<SensorStep, 9> kEgretInit = {{
    write_step(0x302A, 14), write_step(0x302C, 1), write_step(0x302E, 3), write_step(0x3030, 65),
    write_step(0x3082, 0x29), write_step(0x30B0, 0x1330), write_step(0x305E, 255), write_step(0x3012, 32),
    write_step(0x3064, 0x1802),
}};

// Some registers come more than once (0x0040, 0xC972, 0x9427), so the list is a sequence to play,
// not a set of final values to sort or merge.
constexpr std::array<SensorStep, 56> kMartinInit = {{
    write_step(0x001A, 0x0026), pause_step(20),
    write_step(0x0040, 0x8101), write_step(0xC972, 0x0005), write_step(0x098E, 0x4802), write_step(0xC802, 0x0000),
    write_step(0xC800, 0x0000), write_step(0xC806, 0x02D7), write_step(0xC804, 0x01FF), write_step(0xC80C, 0x00A4),
    write_step(0xC80E, 0x01B2), write_step(0xC810, 0x0355), write_step(0xC812, 0x0212), write_step(0xC814, 0x0031),
    write_step(0xC816, 0x0202), write_step(0xC806, 0x02D7), write_step(0xC86C, 0x0000), write_step(0xC882, 0x3C00),
    write_step(0xC884, 0x3C00), write_step(0xC968, 0x02D8), write_step(0xC96A, 0x0200), write_step(0xC96C, 0x0200),
    write_step(0x098E, 0x4960), write_step(0xC960, 0x0000), write_step(0xC8FF, 0x0000), write_step(0xA804, 0x0000),
    write_step(0xFC00, 0x0000), write_step(0x0040, 0x8606), write_step(0xC864, 0x0001), write_step(0xC858, 0x0011),
    write_step(0xC972, 0x0025), write_step(0xC972, 0x0025), write_step(0xC858, 0x0011), write_step(0xC83D, 0x0002),
    write_step(0xC83A, 0x0020), write_step(0xC83C, 0x0000), write_step(0x9427, 0x0000), write_step(0x9427, 0x0000),
    write_step(0x9427, 0x0000), write_step(0xC850, 0x0000), write_step(0x001E, 0x0302), write_step(0xFC00, 0x2800),
    write_step(0x0040, 0x8100), write_step(0x0040, 0x8101), write_step(0x3056, 0x101F), write_step(0x305C, 0x101F),
    write_step(0x305A, 0x101F), write_step(0x3058, 0x103B), pause_step(20),
    write_step(0x305A, 0x101F), write_step(0x3058, 0x103B), write_step(0x301E, 0x0020), write_step(0x300C, 0x01D5),
    write_step(0x3012, 0x0033), write_step(0x3040, 0x0041), write_step(0x3015, 0x0000),
}};

// The words of LARK's sequencer program that are known, by their place (0-based); the others are
// not known and go as 0.
constexpr std::array<uint16_t, 8> kLarkSequencerHead = {0x0025, 0x5050, 0x2D26, 0x0828,
                                                         0x0D17, 0x0926, 0x0028, 0x0526};
constexpr std::array<uint16_t, 9> kLarkSequencerTail = {0x2004, 0x1400, 0x5022, 0x0314, 0x0020,
                                                         0x0314, 0x0050, 0x2C2C, 0x2C2C};
constexpr uint16_t kLarkSequencerPort = 0x3086;

// The 0x3088 write has to stay last, because kLarkInit puts the sequencer words straight after
// this list.
constexpr std::array<SensorStep, 5> kLarkReset = {{
    write_step(0x30D4, 0xE00F), write_step(0x301A, 0x0001), write_step(0x301A, 0x10D8), pause_step(100),
    write_step(0x3088, 0x8000),  // the sequencer load starts at word 0
}};

// 0x3EE6 is written twice and ends at 0x8303. The closing 0x30BA write comes after the 200 ms
// pause, and its result is what playing the whole program answers.
constexpr std::array<SensorStep, 22> kLarkSettings = {{
    write_step(0x309E, 0x018A), write_step(0x301A, 0x10D8), write_step(0x3082, 0x0029), write_step(0x301E, 0x00C8),
    write_step(0x3EDA, 0x0F03), write_step(0x3EDE, 0xC007), write_step(0x3ED8, 0x01EF), write_step(0x3EE2, 0xA46B),
    write_step(0x3EE0, 0x067D), write_step(0x3EDC, 0x0070), write_step(0x3044, 0x0404), write_step(0x3EE6, 0x4303),
    write_step(0x3EE4, 0xD208), write_step(0x3ED6, 0x00BD), write_step(0x3EE6, 0x8303), write_step(0x30E4, 0x6372),
    write_step(0x30E2, 0x7253), write_step(0x30E0, 0x5470), write_step(0x30E6, 0xC4CC), write_step(0x30E8, 0x8050),
    pause_step(200), write_step(0x30BA, 0x000A),
}};

// Joined at compile time: 5 reset steps, 276 words and 22 settings fill 303 places, and i carries
// the position across the three loops.
constexpr auto kLarkInit = [] {
  std::array<SensorStep, kLarkReset.size() + kLarkSequencerWords + kLarkSettings.size()> program{};
  size_t i = 0;
  for (const SensorStep& s : kLarkReset) program[i++] = s;
  // 276 - 9 = 267, so the tail fills words 267..275, the head words 0..7, and words 8..266 keep
  // the 0. Each word is written even when 0, since the port has no index and a skipped word would
  // shift the later ones.
  const size_t tail_start = kLarkSequencerWords - kLarkSequencerTail.size();
  for (size_t word = 0; word < kLarkSequencerWords; ++word) {
    uint16_t value = 0;
    if (word < kLarkSequencerHead.size()) value = kLarkSequencerHead[word];
    if (word >= tail_start) value = kLarkSequencerTail[word - tail_start];
    program[i++] = write_step(kLarkSequencerPort, value);
  }
  for (const SensorStep& s : kLarkSettings) program[i++] = s;
  return program;
}();

}  // namespace

// The spans view constants with static storage, so callers may keep them for the life of the
// program.
std::span<const SensorStep> egret_init_program() { return kEgretInit; }
std::span<const SensorStep> martin_c_init_program() { return kMartinInit; }
std::span<const SensorStep> lark_init_program() { return kLarkInit; }

}  // namespace zv::usb2
