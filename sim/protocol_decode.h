// The camera's reading of the firmware protocol's packets and interrupt messages: what the
// firmware takes out of each byte. Written from the wire layouts, independently of the
// library's encoders, so that an encoder bug shows up as a mismatch.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace zv::sim {

// Reads `bytes` bytes at p, most significant first.
uint32_t read_be(const uint8_t* p, size_t bytes);

// The 64-byte register packet of the first-generation CCD cameras (request 0xB5).
struct RegisterPacketFields {
  uint8_t gain = 0, offset = 0;
  uint32_t exposure_ms = 0;  // 24 bits
  uint8_t hbin = 0, vbin = 0;
  uint16_t line_size = 0, vertical_size = 0, skip_top = 0, skip_bottom = 0;
  uint16_t reg15 = 0, reg19 = 0, reg29 = 0;
  uint8_t reg22 = 0, reg32 = 0, speed = 0, reg35 = 0, reg36 = 0, reg37 = 0, reg38 = 0, reg42 = 0, reg46 = 0;
  uint16_t extra_pixels = 0;
  uint8_t shutter = 0, reg52 = 0, reg53_low = 0, reg53_high = 0, reg57 = 0, reg58 = 0, reg63 = 0;
  uint16_t filler_low = 0, filler_high = 0;  // high half: the old form only

  // Image bytes the camera reads out: every line and the extra pixels, 16 bits each.
  uint64_t image_bytes() const { return (uint64_t{line_size} * vertical_size + extra_pixels) * 2; }
};
RegisterPacketFields decode_register_packet(std::span<const uint8_t> packet);

// The VitaCCD packet (same request): r0..r11 as the camera stores them.
struct VitaCcdFields {
  uint16_t r0 = 0, r2 = 0;
  uint8_t r4 = 0, r5 = 0, r6 = 0, r7 = 0, r8 = 0, r9 = 0, r10 = 0, r11 = 0;
};
VitaCcdFields decode_vita_ccd_packet(std::span<const uint8_t> packet);

// A low-level command (request 0xD1, 16 or 32 bytes, or a short packet of 2 or 6): the opcode and its arguments.
struct LowLevelCommand {
  uint8_t opcode = 0;
  std::vector<uint32_t> args;
  size_t length = 0;
  bool trailing_zero = true;  // every byte after the arguments is 0
};
// Empty for an unknown opcode or a packet too short for its arguments.
std::optional<LowLevelCommand> decode_low_level(std::span<const uint8_t> packet);

// Interrupt-out messages. One opcode means different things to different firmware.
enum class InterruptDialect : uint8_t {
  Ccd,          // abort, abort and read out, cooler PWM and target, trigger, serial port
  VitaCcd,      // start exposure, gain, exposures, digital gain, cooler PWM
  ViewWillowE,  // white balance, start-up, stop
};

enum class MessageKind : uint8_t {
  Abort,
  AbortAndReadout,
  StartExposure,
  CoolerPwm,     // values: pwm, flags (bit 7 cooler on, bit 0 the caller's flag)
  CoolerTarget,  // values: raw thermistor target (signed 16-bit, x 1.024 = mV)
  Trigger,
  SerialSpeed,
  SerialTransmit,  // values: the data bytes before the trailer
  VitaGain,
  VitaExposure,
  VitaLiveExposure,
  VitaDigitalGain,
  WhiteBalance,  // values: r, g, g, b
  StartUp,  // values: the command byte (0x0A)
  Unknown,
};

struct InterruptMessage {
  uint8_t endpoint = 0;
  MessageKind kind = MessageKind::Unknown;
  std::vector<int64_t> values;  // the message's fields after the opcode
  std::vector<uint8_t> bytes;
};

constexpr uint8_t kSerialEndpoint = 0x08;
InterruptMessage decode_interrupt_message(InterruptDialect dialect, uint8_t endpoint, std::span<const uint8_t> bytes);

const char* message_kind_name(MessageKind kind);

}  // namespace zv::sim
