// Byte layouts of the firmware's command packets: the first-generation register packet, the
// VitaCCD packet and the low-level command packet. Multi-byte values go most significant byte
// first.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "transport/requests.h"
#include "transport/zorcam.h"

namespace zv {

constexpr uint8_t kSensorBusAddress = 0x81;
constexpr uint8_t kBeginVideoByte = 100;

// Writes the low `bytes` bytes of v at p, most significant first.
void put_be(uint8_t* p, uint32_t v, size_t bytes);

constexpr size_t kRegisterPacketBytes = 64;
using RegisterPacket = std::array<uint8_t, kRegisterPacketBytes>;

// Old: the first-generation form (filler in bytes, its high half in 59-60). New: the filler in
// 16-bit words plus 16, bytes 59-60 left 0.
enum class RegisterForm { Old, New };

struct PacketCounts {
  uint32_t totalp;
  uint32_t filler;
};
// Packets of psize bytes (1024 when 0) for one frame of the block's geometry, and the filler.
PacketCounts register_packet_counts(const CCDREG& reg, uint32_t psize, RegisterForm form);
RegisterPacket build_register_packet(const CCDREG& reg, uint32_t filler, RegisterForm form);
RegisterPacket build_vita_ccd_packet(const uint8_t* block);

// Low-level command packet: opcode in byte 0, arguments from byte 1, the rest 0.
class LowLevelPacket {
 public:
  static constexpr size_t kShortBytes = 16;
  static constexpr size_t kLongBytes = 32;

  explicit LowLevelPacket(uint8_t opcode, size_t size = kShortBytes);
  LowLevelPacket& u8(uint8_t v) { return put(v, 1); }
  LowLevelPacket& u16(uint16_t v) { return put(v, 2); }
  LowLevelPacket& u32(uint32_t v) { return put(v, 4); }

  uint8_t* data() { return bytes_.data(); }
  uint16_t size() const { return static_cast<uint16_t>(size_); }

 private:
  LowLevelPacket& put(uint32_t v, size_t bytes);
  std::array<uint8_t, kLongBytes> bytes_{};
  size_t size_;
  size_t pos_ = 1;
};

// Interrupt message [0x01, pwm, flags]: bit 7 when pwm is not 0, bit 0 the caller's flag.
std::array<uint8_t, 3> cooler_pwm_message(uint8_t pwm, uint8_t flag);

}  // namespace zv
