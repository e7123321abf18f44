// PHD2 dither client. The exports share one socket; they are meant to be called from one thread
// at a time, and a lock keeps a second caller from tearing the line stream of the first.
#include "sdk/dither_control.h"

#include <cjson/cJSON.h>

#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "platform/log_level.h"
#include "platform/net/winsock.h"
#include "platform/win32/win32.h"
#include "zorvex.h"

using namespace zv::winsock;

namespace zv::phd2 {
namespace {

using zv::kLogLevel;
constexpr uint32_t kSuccess = 0;
constexpr uint32_t kFailure = 1;

std::atomic<uint16_t> g_port{kDefaultPort};

std::mutex g_mutex;
SOCKET phd2Socket = INVALID_SOCKET;
bool g_started = false;  // this client holds one WSAStartup

void copy_bounded(char* out, size_t out_bytes, const char* text) {
  if (out_bytes == 0) return;
  out[0] = '\0';
  if (text == nullptr) return;
  std::snprintf(out, out_bytes, "%s", text);
}

enum class ReadResult { kLine, kTooLong, kFailed };

// Reads one line byte by byte, up to and including its line feed, so that nothing of the next
// line is taken from the socket. A line that does not fit is read to its end and reported as
// too long. Gives up at `deadline` (timeGetTime) even when the peer keeps talking.
ReadResult read_line(SOCKET s, char* line, size_t* length, DWORD deadline) {
  size_t n = 0;
  bool overflow = false;
  for (;;) {
    if (static_cast<int32_t>(timeGetTime() - deadline) >= 0) return ReadResult::kFailed;
    char c = 0;
    if (recv(s, &c, 1, 0) != 1) return ReadResult::kFailed;
    if (n + 1 < kLineBytes) {
      line[n++] = c;
    } else {
      overflow = true;
    }
    if (c == '\n') break;
  }
  line[n] = '\0';
  *length = n;
  return overflow ? ReadResult::kTooLong : ReadResult::kLine;
}

void log_parse_error(const char* function, const char* error_at) {
  OutputDebugPrintf(kLogLevel, "ZORVEX|DITHERCONTROL|%s|Error before: [%.64s]", function, error_at);
}

// Reads lines until `wanted` accepts one; lines that are too long or not JSON are skipped.
template <typename Wanted>
uint32_t read_until(const char* function, Wanted wanted) {
  char line[kLineBytes];
  const DWORD deadline = timeGetTime() + kReplyTimeoutMs;
  for (;;) {
    size_t length = 0;
    const ReadResult r = read_line(phd2Socket, line, &length, deadline);
    if (r == ReadResult::kFailed) {
      OutputDebugPrintf(kLogLevel, "ZORVEX|DITHERCONTROL|%s|receive failed %d", function, WSAGetLastError());
      return kFailure;
    }
    if (r == ReadResult::kTooLong) {
      OutputDebugPrintf(kLogLevel, "ZORVEX|DITHERCONTROL|%s|line longer than %zu bytes skipped", function,
                        kLineBytes - 1);
      continue;
    }
    FirstMember member;
    char error_at[kValueBytes];
    const LineKind kind = parse_line(line, length, &member, error_at, sizeof(error_at));
    if (kind == LineKind::kNotJson) {
      log_parse_error(function, error_at);
      continue;
    }
    if (kind == LineKind::kMember) {
      const int32_t result = wanted(member);
      if (result >= 0) return static_cast<uint32_t>(result);
    }
  }
}

void close_connection() {
  if (phd2Socket != INVALID_SOCKET) closesocket(phd2Socket);
  phd2Socket = INVALID_SOCKET;
  if (g_started) WSACleanup();
  g_started = false;
}

}  // namespace

void set_port(uint16_t p) { g_port.store(p); }
uint16_t port() { return g_port.load(); }

LineKind parse_line(const char* line, size_t length, FirstMember* member, char* error_at, size_t error_at_bytes) {
  *member = FirstMember{};
  copy_bounded(error_at, error_at_bytes, "");
  const char* end = nullptr;
  cJSON* json = cJSON_ParseWithLengthOpts(line, length, &end, 0);
  if (json == nullptr) {
    // The error position points into `line`, which need not be terminated: copy by length.
    if (end != nullptr && end >= line && end <= line + length && error_at_bytes > 0) {
      const size_t left = static_cast<size_t>(line + length - end);
      const size_t n = left < error_at_bytes - 1 ? left : error_at_bytes - 1;
      std::memcpy(error_at, end, n);
      error_at[n] = '\0';
    }
    return LineKind::kNotJson;
  }
  const cJSON* first = cJSON_IsObject(json) ? json->child : nullptr;
  if (first == nullptr) {
    cJSON_Delete(json);
    return LineKind::kNoMember;
  }
  copy_bounded(member->name, sizeof(member->name), first->string);
  if (cJSON_IsString(first)) {
    member->has_text = true;
    copy_bounded(member->text, sizeof(member->text), first->valuestring);
  } else if (cJSON_IsNumber(first)) {
    member->integer = first->valueint;
  }
  const cJSON* error = cJSON_GetObjectItemCaseSensitive(json, "error");
  if (error != nullptr) {
    member->error_reply = true;
    const cJSON* message = cJSON_GetObjectItemCaseSensitive(error, "message");
    if (cJSON_IsString(message)) copy_bounded(member->error_message, sizeof(member->error_message), message->valuestring);
  }
  cJSON_Delete(json);
  return LineKind::kMember;
}

}  // namespace zv::phd2

using namespace zv::phd2;

uint32_t Connect2PHD2() {
  std::lock_guard lock(g_mutex);
  // A second connect replaces the first one instead of leaving it open.
  close_connection();
  WSADATA data;
  if (WSAStartup(MAKEWORD(2, 2), &data) != 0) {
    OutputDebugPrintf(kLogLevel, "ZORVEX|DITHERCONTROL|Connect2PHD2|WSAStartup failed");
    return kFailure;
  }
  g_started = true;
  phd2Socket = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (phd2Socket == INVALID_SOCKET) {
    OutputDebugPrintf(kLogLevel, "ZORVEX|DITHERCONTROL|Connect2PHD2|socket failed %d", WSAGetLastError());
    close_connection();
    return kFailure;
  }
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port());
  addr.sin_addr.s_addr = inet_addr("127.0.0.1");
  if (connect(phd2Socket, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) != 0) {
    OutputDebugPrintf(kLogLevel, "ZORVEX|DITHERCONTROL|Connect2PHD2|connect failed %d", WSAGetLastError());
    close_connection();
    return kFailure;
  }
  const DWORD timeout = kReplyTimeoutMs;
  setsockopt(phd2Socket, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout), sizeof(timeout));
  const uint32_t r = read_until("Connect2PHD2", [](const FirstMember& m) -> int32_t {
    return m.has_text && std::strcmp(m.text, "Version") == 0 ? static_cast<int32_t>(kSuccess) : -1;
  });
  if (r != kSuccess) close_connection();
  return r;
}

uint32_t DisConnect2PHD2() {
  std::lock_guard lock(g_mutex);
  close_connection();
  return kSuccess;
}

uint32_t CheckPHD2Status(char* out) {
  std::lock_guard lock(g_mutex);
  if (out == nullptr) return kFailure;
  out[0] = '\0';
  char line[kLineBytes];
  size_t length = 0;
  const ReadResult r = read_line(phd2Socket, line, &length, timeGetTime() + kReplyTimeoutMs);
  if (r != ReadResult::kLine) {
    OutputDebugPrintf(kLogLevel, "ZORVEX|DITHERCONTROL|CheckPHD2Status|no line (%d)", WSAGetLastError());
    return kFailure;
  }
  FirstMember member;
  char error_at[kValueBytes];
  const LineKind kind = parse_line(line, length, &member, error_at, sizeof(error_at));
  if (kind == LineKind::kNotJson) {
    log_parse_error("CheckPHD2Status", error_at);
    return kFailure;
  }
  // A line whose first member carries no text has no status to report.
  if (kind != LineKind::kMember || !member.has_text) return kFailure;
  std::memcpy(out, member.text, std::strlen(member.text) + 1);  // the name and its zero, no more
  return kSuccess;
}

uint32_t ControlPHD2Dither(uint32_t amount, double settlePixels) {
  // JSON has no NaN or infinity: PHD2 could not parse the request.
  if (!std::isfinite(settlePixels)) {
    OutputDebugPrintf(kLogLevel, "ZORVEX|DITHERCONTROL|ControlPHD2Dither|settle tolerance is not a number");
    return kFailure;
  }
  // One decimal with a point whatever the process locale: a decimal comma would break the JSON.
  char pixels[32];
  const std::to_chars_result settle =
      std::to_chars(pixels, pixels + sizeof(pixels) - 1, settlePixels, std::chars_format::fixed, 1);
  if (settle.ec != std::errc()) return kFailure;
  *settle.ptr = '\0';
  std::lock_guard lock(g_mutex);
  char request[256];
  const int length = std::snprintf(
      request, sizeof(request),
      "{\"method\": \"dither\", \"params\": [%u, false, {\"pixels\": %s, \"time\": 8, \"timeout\": 180}], "
      "\"id\": 42}\r\n",
      amount, pixels);
  if (length <= 0 || static_cast<size_t>(length) >= sizeof(request)) return kFailure;
  if (send(phd2Socket, request, length, 0) != length) {
    OutputDebugPrintf(kLogLevel, "ZORVEX|DITHERCONTROL|ControlPHD2Dither|send failed %d", WSAGetLastError());
    return kFailure;
  }
  return read_until("ControlPHD2Dither", [](const FirstMember& m) -> int32_t {
    if (std::strcmp(m.name, "jsonrpc") != 0) return -1;  // an event line
    if (m.error_reply) {
      OutputDebugPrintf(kLogLevel, "ZORVEX|DITHERCONTROL|ControlPHD2Dither|refused: %.63s", m.error_message);
      return static_cast<int32_t>(kFailure);
    }
    return static_cast<int32_t>(kSuccess);
  });
}

uint32_t PausePHD2Dither() { return kSuccess; }
