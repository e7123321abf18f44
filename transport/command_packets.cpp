/*
 * Lays out camera command packets as byte arrays; nothing here sends them. Multi-byte fields go
 * through put_be, so host byte order never reaches a packet. register_packet_counts supplies the
 * filler that build_register_packet takes, so both need the same RegisterForm.
 */
#include "transport/command_packets.h"

#include <algorithm>
#include <cstring>

namespace zv {

// bytes is at most 4, since a shift by 32 or more is undefined; 0x012345 with bytes 3 gives 01 23
// 45.
void put_be(uint8_t* p, uint32_t v, size_t bytes) {
  for (size_t i = 0; i < bytes; ++i) p[i] = static_cast<uint8_t>(v >> (8 * (bytes - 1 - i)));
}

// With LineSize 100, VericalSize 10, no extra pixels and p 1024, total is 2000, totalp 2 and pad
// 48: Old returns 48, New 48 / 2 + 16 = 40.
PacketCounts register_packet_counts(const CCDREG& reg, uint32_t psize, RegisterForm form) {
  const uint32_t p = psize != 0 ? psize : 1024;
  const uint32_t total = (uint32_t{reg.LineSize} * reg.VericalSize + reg.ExtraPixels) * 2;
  const uint32_t totalp = total / p + (total % p != 0 ? 1 : 0);
  const uint32_t pad = totalp * p - total;
  return {totalp, form == RegisterForm::Old ? pad : pad / 2 + 16};
}

RegisterPacket build_register_packet(const CCDREG& c, uint32_t filler, RegisterForm form) {
  RegisterPacket b{};
  b[0] = c.Gain;
  b[1] = c.Offset;
  put_be(&b[2], c.ExpTime, 3);
  b[5] = c.HBIN;
  b[6] = c.VBIN;
  put_be(&b[7], c.LineSize, 2);
  put_be(&b[9], c.VericalSize, 2);
  put_be(&b[11], c.SKIP_TOP, 2);
  put_be(&b[13], c.SKIP_BOTTOM, 2);
  put_be(&b[15], c.Reg15, 2);
  put_be(&b[17], filler & 0xFFFF, 2);
  put_be(&b[19], c.Reg19, 2);
  b[22] = c.Reg22;
  put_be(&b[29], c.Reg29, 2);
  b[32] = c.Reg32;
  b[33] = c.Speed;
  b[35] = c.Reg35;
  b[36] = c.Reg36;
  b[37] = c.Reg37;
  b[38] = c.Reg38;
  b[42] = c.Reg42;
  b[46] = c.Reg46;
  put_be(&b[47], c.ExtraPixels, 2);
  b[51] = c.ShutterMode;
  b[52] = c.Reg52;
  b[53] = static_cast<uint8_t>(((c.Reg53High & 0x0F) << 4) | (c.Reg53Low & 0x0F));
  b[57] = c.Reg57;
  b[58] = c.Reg58;
  if (form == RegisterForm::Old) put_be(&b[59], filler >> 16, 2);
  b[63] = c.Reg63;
  return b;
}

// Reads 12 bytes of block; memcpy takes the two leading words at any alignment.
RegisterPacket build_vita_ccd_packet(const uint8_t* block) {
  uint16_t r0, r2;  // host order in the block
  std::memcpy(&r0, block, 2);
  std::memcpy(&r2, block + 2, 2);
  RegisterPacket b{};
  put_be(&b[7], r0, 2);
  put_be(&b[17], r2, 2);
  b[32] = block[4];
  b[36] = block[5];
  b[58] = block[6];
  b[33] = block[7];
  b[42] = block[8];
  b[60] = block[9];
  b[61] = block[10];
  b[59] = block[11];
  return b;
}

LowLevelPacket::LowLevelPacket(uint8_t opcode, size_t size) : size_(std::min(size, kLongBytes)) {
  bytes_[0] = opcode;
}

// A value that would pass size_ is dropped whole and pos_ stays: in 16 bytes a fourth u32 (13 + 4
// > 16) is left out.
LowLevelPacket& LowLevelPacket::put(uint32_t v, size_t bytes) {
  if (pos_ + bytes <= size_) {
    put_be(&bytes_[pos_], v, bytes);
    pos_ += bytes;
  }
  return *this;
}

std::array<uint8_t, 3> cooler_pwm_message(uint8_t pwm, uint8_t flag) {
  const uint8_t flags = static_cast<uint8_t>((pwm != 0 ? 0x80 : 0) | (flag != 0 ? 0x01 : 0));
  return {0x01, pwm, flags};
}

}  // namespace zv
