// The PHD2 dither client behind Connect2PHD2, DisConnect2PHD2, CheckPHD2Status and
// ControlPHD2Dither: one JSON object per line over TCP to the guiding program on this machine.
// Everything the peer sends is outside input: lines are read into a bounded buffer, parsed
// bounded, and only short bounded copies of names and values are kept.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zv::phd2 {

constexpr uint16_t kDefaultPort = 4400;
constexpr size_t kLineBytes = 4096;   // one line with its line feed; longer lines are skipped
constexpr size_t kValueBytes = 64;    // kept of a member name or string value, zero included
constexpr uint32_t kReplyTimeoutMs = 30000;  // longest a call waits for the lines it needs

// The port the client connects to; tests point it at their own server.
void set_port(uint16_t port);
uint16_t port();

// What the client reads of one line: the first member of the object.
struct FirstMember {
  char name[kValueBytes] = {};
  char text[kValueBytes] = {};  // the string value, cut to fit; empty when not a string
  bool has_text = false;
  int32_t integer = 0;           // the integer value of a number, else 0
  bool error_reply = false;      // the object carries an "error" member (a refused request)
  char error_message[kValueBytes] = {};
};

enum class LineKind {
  kNotJson,   // error_at holds the text where parsing stopped, cut to fit
  kNoMember,  // JSON, but not an object with at least one member
  kMember,
};

// Parses the first JSON value of `line` (`length` bytes, need not be terminated); what follows
// the value is ignored.
LineKind parse_line(const char* line, size_t length, FirstMember* member, char* error_at,
                    size_t error_at_bytes);

}  // namespace zv::phd2
