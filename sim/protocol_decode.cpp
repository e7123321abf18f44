/*
 * Decodes raw packet bytes into plain structs in two ways. The two register packets are read at
 * fixed offsets from a zero-padded copy, while low-level commands and interrupt messages are
 * matched against tables of opcodes and field widths. The tables are built on first use and only
 * read afterwards, so the decoders share no changing state. Input that fits no layout gives an
 * empty optional for a low-level command and the kind Unknown, with the raw bytes kept, for an
 * interrupt message.
 */
#include "sim/protocol_decode.h"

#include <algorithm>
#include <array>

namespace zv::sim {
namespace {

// Size of the zero-filled copy that both register packet decoders read. It keeps the highest
// offset, 63, in range however short the packet is.
constexpr size_t kRegisterPacketBytes = 64;

// Argument widths of each low-level opcode, in bytes, from byte 1 on.
struct OpcodeLayout {
  uint8_t opcode;
  // The whole packet, opcode included. It is part of the lookup key, because one opcode can have
  // several layouts: 0xA4 comes in 6, 16 and 32 bytes.
  size_t packet_length;
  // The widths plus the opcode byte must fit in packet_length, since the decoder does not check
  // again, and no width may exceed the 4 bytes read_be can return.
  std::vector<size_t> widths;
};

const std::vector<OpcodeLayout>& opcode_layouts() {
  static const std::vector<OpcodeLayout> layouts = {
      {0xA0, 16, {1, 2, 2}},                  // mode, p1, p2
      {0xA1, 16, {1}},                        // speed
      {0xA2, 16, {1, 2, 2, 2, 2}},            // mode, readout window
      {0xA3, 16, {4}},                        // exposure in microseconds
      {0xA4, 16, {2, 2, 2, 2, 2, 2}},         // six gains
      {0xA4, 32, {2, 2, 2, 2, 2, 2, 2, 2}},   // eight gains
      {0xA5, 16, {1}},                        // USB traffic
      {0xA6, 16, {1}},                        // start a single exposure
      {0xA7, 16, {1}},                        // 8 or 16 bits
      {0xA8, 16, {2, 2, 2, 2, 2, 2}},         // six offsets
      {0xA9, 16, {1, 4}},                     // DDR buffering flag, value
      // The short packets of the cameras that take them (2 or 6 bytes, the rest 0).
      {0xA0, 2, {1}},           // start-up, 0
      {0xA3, 6, {4}},           // exposure in microseconds
      {0xA4, 6, {1, 1, 1, 1}},  // 0, coarse gain, 0, fine gain
      {0xA7, 2, {1}},           // 0: 8 bits, 1: 16 bits
      {0xA8, 6, {2}},           // offset
  };
  return layouts;
}

}  // namespace

uint32_t read_be(const uint8_t* p, size_t bytes) {
  // Each step moves the earlier bytes up by eight bits, so 01 02 03 gives 0x010203. More than four
  // bytes would push the first ones out of the result, and zero bytes give 0.
  uint32_t v = 0;
  for (size_t i = 0; i < bytes; ++i) v = (v << 8) | p[i];
  return v;
}

RegisterPacketFields decode_register_packet(std::span<const uint8_t> packet) {
  std::array<uint8_t, kRegisterPacketBytes> b{};
  // A longer packet is cut at 64 bytes and a shorter one leaves zeros behind it, so fields past
  // its end decode as 0.
  std::copy_n(packet.begin(), std::min(packet.size(), b.size()), b.begin());
  RegisterPacketFields f;
  f.gain = b[0];
  f.offset = b[1];
  // Three bytes, so 00 03 E8 is 1000 ms.
  f.exposure_ms = read_be(&b[2], 3);
  f.hbin = b[5];
  f.vbin = b[6];
  f.line_size = static_cast<uint16_t>(read_be(&b[7], 2));
  f.vertical_size = static_cast<uint16_t>(read_be(&b[9], 2));
  f.skip_top = static_cast<uint16_t>(read_be(&b[11], 2));
  f.skip_bottom = static_cast<uint16_t>(read_be(&b[13], 2));
  f.reg15 = static_cast<uint16_t>(read_be(&b[15], 2));
  f.filler_low = static_cast<uint16_t>(read_be(&b[17], 2));
  f.reg19 = static_cast<uint16_t>(read_be(&b[19], 2));
  f.reg22 = b[22];
  f.reg29 = static_cast<uint16_t>(read_be(&b[29], 2));
  f.reg32 = b[32];
  f.speed = b[33];
  f.reg35 = b[35];
  f.reg36 = b[36];
  f.reg37 = b[37];
  f.reg38 = b[38];
  f.reg42 = b[42];
  f.reg46 = b[46];
  f.extra_pixels = static_cast<uint16_t>(read_be(&b[47], 2));
  f.shutter = b[51];
  f.reg52 = b[52];
  // Byte 53 holds two 4-bit fields: 0xA3 gives 3 for the low one and 10 for the high one.
  f.reg53_low = b[53] & 0x0F;
  f.reg53_high = b[53] >> 4;
  f.reg57 = b[57];
  f.reg58 = b[58];
  f.filler_high = static_cast<uint16_t>(read_be(&b[59], 2));
  f.reg63 = b[63];
  return f;
}

VitaCcdFields decode_vita_ccd_packet(std::span<const uint8_t> packet) {
  std::array<uint8_t, kRegisterPacketBytes> b{};
  std::copy_n(packet.begin(), std::min(packet.size(), b.size()), b.begin());
  VitaCcdFields f;
  // The offsets mean something else than in decode_register_packet: bytes 59 and 60, one 16-bit
  // filler there, are r11 and r9 here.
  f.r0 = static_cast<uint16_t>(read_be(&b[7], 2));
  f.r2 = static_cast<uint16_t>(read_be(&b[17], 2));
  f.r4 = b[32];
  f.r5 = b[36];
  f.r6 = b[58];
  f.r7 = b[33];
  f.r8 = b[42];
  f.r9 = b[60];
  f.r10 = b[61];
  f.r11 = b[59];
  return f;
}

std::optional<LowLevelCommand> decode_low_level(std::span<const uint8_t> packet) {
  if (packet.empty()) return std::nullopt;
  const auto& layouts = opcode_layouts();
  const auto layout = std::find_if(layouts.begin(), layouts.end(), [&](const OpcodeLayout& l) {
    // Opcode and length must both match exactly. A 0xA4 packet of 16 bytes has six arguments and
    // one of 32 bytes eight, while one of 8 bytes is refused.
    return l.opcode == packet[0] && l.packet_length == packet.size();
  });
  if (layout == layouts.end()) return std::nullopt;
  LowLevelCommand c;
  c.opcode = packet[0];
  c.length = packet.size();
  // For 0xA9 with widths 1 and 4, the arguments come from byte 1 and bytes 2 to 5; pos ends at 6,
  // and bytes 6 to 15 are then tested for zero.
  size_t pos = 1;
  for (size_t width : layout->widths) {
    c.args.push_back(read_be(&packet[pos], width));
    pos += width;
  }
  // A packet its arguments fill completely, such as the 2-byte 0xA0, leaves an empty range here,
  // which counts as all zero.
  c.trailing_zero = std::all_of(packet.begin() + static_cast<ptrdiff_t>(pos), packet.end(),
                                [](uint8_t b) { return b == 0; });
  return c;
}

namespace {

// The serial port's data ends with this trailer.
constexpr std::array<uint8_t, 5> kSerialTrailer = {0xEE, 0x44, 0x88, 0x00, 0x33};

// Field of a message: n > 0 is an n-byte big-endian value; kLittle16 a signed 16-bit
// little-endian one.
constexpr int kLittle16 = -2;

struct MessageLayout {
  uint8_t opcode;
  MessageKind kind;
  std::vector<int> fields;
};

// The dialect has to be known first because opcodes overlap: 0x02 is a cooler target in one table
// and a gain in another. Within one table each opcode appears once.
const std::vector<MessageLayout>& layouts_of(InterruptDialect dialect) {
  static const std::vector<MessageLayout> ccd = {
      {0x00, MessageKind::Abort, {}},
      {0xFF, MessageKind::AbortAndReadout, {}},
      {0x01, MessageKind::CoolerPwm, {1, 1}},
      {0x02, MessageKind::CoolerTarget, {kLittle16}},  // unlike everything else on this wire
      {0xFE, MessageKind::Trigger, {1}},
      {0x31, MessageKind::SerialSpeed, {1}},
  };
  static const std::vector<MessageLayout> vita = {
      {0xFF, MessageKind::StartExposure, {}},  {0x01, MessageKind::CoolerPwm, {1, 1}},
      {0x02, MessageKind::VitaGain, {2}},      {0x04, MessageKind::VitaExposure, {3}},
      {0x05, MessageKind::VitaLiveExposure, {2}}, {0x06, MessageKind::VitaDigitalGain, {1}},
  };
  static const std::vector<MessageLayout> willow = {
      {0x03, MessageKind::WhiteBalance, {1, 1, 1, 1}},
      {0x04, MessageKind::StartUp, {1}},
      {0x00, MessageKind::Abort, {}},  // the sensor stops for a window change
  };
  switch (dialect) {
    case InterruptDialect::VitaCcd:
      return vita;
    case InterruptDialect::ViewWillowE:
      return willow;
    // Leaves the switch for the final return, which then also serves a value outside the enum.
    case InterruptDialect::Ccd:
      break;
  }
  return ccd;
}

void decode_serial(InterruptMessage& m, std::span<const uint8_t> b) {
  // The size is tested first so that the end minus five bytes stays inside the span. Data without
  // the trailer leaves the message Unknown; the trailer alone gives SerialTransmit with no values.
  if (b.size() < kSerialTrailer.size() || !std::equal(kSerialTrailer.begin(), kSerialTrailer.end(),
                                                      b.end() - kSerialTrailer.size()))
    return;
  m.kind = MessageKind::SerialTransmit;
  m.values.assign(b.begin(), b.end() - kSerialTrailer.size());
}

void decode_fields(InterruptMessage& m, const MessageLayout& layout, std::span<const uint8_t> b) {
  size_t pos = 1;
  // Collected apart from m, so a message that turns out too short leaves m Unknown and without
  // half its values. Bytes beyond the last field are ignored.
  std::vector<int64_t> values;
  for (int field : layout.fields) {
    const size_t width = field == kLittle16 ? 2 : static_cast<size_t>(field);
    if (pos + width > b.size()) return;  // too short: not this message
    // The cast to 16 bits restores the sign: 18 FC reads as 0xFC18, which is -1000. The big-endian
    // fields stay unsigned.
    values.push_back(field == kLittle16 ? int16_t(b[pos] | (b[pos + 1] << 8)) : int64_t{read_be(&b[pos], width)});
    pos += width;
  }
  m.kind = layout.kind;
  m.values = std::move(values);
}

}  // namespace

InterruptMessage decode_interrupt_message(InterruptDialect dialect, uint8_t endpoint, std::span<const uint8_t> bytes) {
  InterruptMessage m{endpoint, MessageKind::Unknown, {}, {bytes.begin(), bytes.end()}};
  if (bytes.empty()) return m;
  // Must come before the table lookup: serial data has no opcode, and its first byte could equal
  // one by chance.
  if (dialect == InterruptDialect::Ccd && endpoint == kSerialEndpoint) {
    decode_serial(m, bytes);
    return m;
  }
  for (const MessageLayout& layout : layouts_of(dialect))
    if (layout.opcode == bytes[0]) decode_fields(m, layout, bytes);
  return m;
}

const char* message_kind_name(MessageKind kind) {
  // Indexed directly by the enum value, so the names must keep the order of MessageKind, and a new
  // kind needs its name at the same position.
  static const char* const names[] = {
      "Abort",    "AbortAndReadout", "StartExposure", "CoolerPwm",        "CoolerTarget",    "Trigger",
      "SerialSpeed", "SerialTransmit", "VitaGain",  "VitaExposure", "VitaLiveExposure", "VitaDigitalGain",
      "WhiteBalance", "StartUp",       "Unknown",
  };
  return names[static_cast<size_t>(kind)];
}

}  // namespace zv::sim
