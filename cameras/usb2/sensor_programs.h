// The sensor programs the AR-type cameras load at start-up, as constant data played through one
// small player: a step writes a register or pauses. LARK's sequencer program is known only in
// part; its unknown words go as 0 in their places, so that the known ones land where they belong
// (the sensor takes the program's words one after another).
#pragma once

#include <cstdint>
#include <span>

namespace zv::usb2 {

struct SensorStep {
  enum class Kind : uint8_t { write, pause };
  Kind kind = Kind::write;
  uint16_t reg = 0;    // write: the register
  uint16_t value = 0;  // write: the value; pause: milliseconds
  bool operator==(const SensorStep&) const = default;
};
constexpr SensorStep write_step(uint16_t reg, uint16_t value) { return {SensorStep::Kind::write, reg, value}; }
constexpr SensorStep pause_step(uint16_t ms) { return {SensorStep::Kind::pause, 0, ms}; }

// EGRET's sensor setup: nine writes.
std::span<const SensorStep> egret_init_program();
// MARTIN_C's processor setup: 54 writes with two 20 ms pauses.
std::span<const SensorStep> martin_c_init_program();
// LARK's start-up: reset (3 writes, 100 ms), the sequencer load (0x3088 = 0x8000, then 276
// words to 0x3086, words 9..267 unknown and 0), twenty settings, 200 ms, 0x30BA.
std::span<const SensorStep> lark_init_program();
// The number of words of LARK's sequencer program, known and unknown.
inline constexpr uint32_t kLarkSequencerWords = 276;

// Plays a program: `write(reg, value)` for each write (int32_t result), `pause(ms)` for each
// pause. Answers the last write's result (0 when nothing was written).
template <typename Write, typename Pause>
int32_t play_sensor_program(std::span<const SensorStep> program, Write write, Pause pause) {
  int32_t result = 0;
  for (const SensorStep& step : program) {
    switch (step.kind) {
      case SensorStep::Kind::write: result = write(step.reg, step.value); break;
      case SensorStep::Kind::pause: pause(step.value); break;
    }
  }
  return result;
}

}  // namespace zv::usb2
