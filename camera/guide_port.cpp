/*
 * Sends guide pulses by vendor request, after a lookup turns the direction into its codes. Relay
 * and USB2 pulses are timed here: one request starts the pulse, the calling thread sleeps, a
 * second ends it. The CCD and timed requests carry the duration in their data, and the timed one
 * still sleeps before its close.
 */
#include "camera/guide_port.h"

#include <array>

#include "platform/log_level.h"
#include "platform/win32/win32.h"
#include "transport/requests.h"
#include "zorvex.h"

namespace zv {
namespace {

constexpr uint8_t kRelayOff = 0x01;

// The OR yields an int, hence the cast back: relay(0x20, 0x80) gives index 0x20, on 0x80, off
// 0x81.
constexpr GuideRelay relay(uint16_t index, uint8_t on) { return {index, on, static_cast<uint8_t>(on | kRelayOff)}; }

// An entry's position is its direction, so reordering the table would switch the wrong relay.
constexpr std::array<GuideRelay, 4> kRelays{relay(0x20, 0x80), relay(0x40, 0x10), relay(0x10, 0x20),
                                            relay(0x80, 0x40)};

}  // namespace

std::optional<GuideRelay> guide_relay(uint32_t direction) {
  if (direction >= kRelays.size()) return std::nullopt;
  return kRelays[direction];
}

int32_t send_guide_pulse(ZORCAM& camera, uint64_t handle, uint32_t direction, uint16_t duration_ms) {
  const std::optional<GuideRelay> r = guide_relay(direction);
  if (!r) {
    OutputDebugPrintf(kLogLevel, "ZORVEX|KITEBASE|Send2GuiderPort|no guide direction %u", direction);
    return static_cast<int32_t>(ZORVEX_ERROR);
  }
  uint8_t code = r->on;
  const int32_t on = camera.vendTXD_Ex(handle, kRequestGuide, 0, r->index, &code, 1);
  Sleep(duration_ms);
  code = r->off;
  // Sent whatever the first request returned: a relay that switched on despite a reported failure
  // must not stay on.
  const int32_t off = camera.vendTXD_Ex(handle, kRequestGuide, 0, r->index, &code, 1);
  // Zero means both requests gave zero; two different error codes can blend into a value that is
  // neither.
  return on | off;
}

Usb2GuideLine usb2_guide_line(uint32_t direction) {
  constexpr std::array<Usb2GuideLine, 4> kLines{{{1, 0x80}, {2, 0x40}, {2, 0x20}, {1, 0x10}}};
  return direction < kLines.size() ? kLines[direction] : Usb2GuideLine{};
}

int32_t send_usb2_guide_pulse(ZORCAM& camera, uint64_t handle, uint32_t direction, uint16_t duration_ms) {
  const Usb2GuideLine line = usb2_guide_line(direction);
  uint8_t data[2] = {0, 0};
  const int32_t set = camera.vendTXD_Ex(handle, kRequestGuide, line.value, line.index, data, sizeof data);
  Sleep(duration_ms);
  uint8_t release[2] = {0, 0};
  const int32_t off = camera.vendTXD_Ex(handle, kRequestGuide, line.value, 0, release, sizeof release);
  return set | off;
}

std::array<uint8_t, 2> ccd_guide_bytes(uint32_t direction, uint32_t duration_ms) {
  constexpr std::array<uint8_t, 4> kCodes{0x20, 0x10, 0x40, 0x80};
  constexpr uint32_t kMsPerUnit = 10;
  constexpr uint32_t kLongest = 255;
  const uint8_t code = direction < kCodes.size() ? kCodes[direction] : 0;
  // The division drops the remainder, so 9 ms becomes 0 units. The clamp comes before the
  // narrowing: 3000 ms gives 300 units, sent as 255, where a bare cast would leave 44.
  const uint32_t units = duration_ms / kMsPerUnit;
  return {code, static_cast<uint8_t>(units < kLongest ? units : kLongest)};
}

int32_t send_ccd_guide_pulse(ZORCAM& camera, uint64_t handle, uint32_t direction, uint32_t duration_ms) {
  std::array<uint8_t, 2> data = ccd_guide_bytes(direction, duration_ms);
  return camera.vendTXD_Ex(handle, kRequestCcdGuide, 0, 0, data.data(), data.size());
}

TimedGuideRequest timed_guide_request(uint32_t direction, uint32_t duration_ms) {
  constexpr std::array<uint16_t, 4> kIndexes{0x10, 0x20, 0x40, 0x80};
  TimedGuideRequest request;
  // Index 0 also tells send_timed_guide_pulse that the direction was out of range, which selects
  // its close index, so no table entry may be 0.
  request.index = direction < kIndexes.size() ? kIndexes[direction] : 0;
  // 1000 ms is 0x3E8, so each half holds E8 03 00 00.
  for (size_t copy = 0; copy < 2; ++copy)
    for (size_t i = 0; i < 4; ++i) request.data[copy * 4 + i] = static_cast<uint8_t>(duration_ms >> (8 * i));
  return request;
}

int32_t send_timed_guide_pulse(ZORCAM& camera, uint64_t handle, uint32_t direction, uint32_t duration_ms,
                               TimedGuideClose close) {
  constexpr uint16_t kCloseIndex = 0x18;
  constexpr uint16_t kCloseOtherIndex = 0x22;
  TimedGuideRequest request = timed_guide_request(direction, duration_ms);
  int32_t r = camera.vendTXD_Ex(handle, kRequestTimedGuide, 0, request.index, request.data.data(),
                                static_cast<uint16_t>(request.data.size()));
  Sleep(duration_ms);
  if (close == TimedGuideClose::kReadBack)
    r |= camera.vendRXD_Ex(handle, kRequestTimedGuide, 0, request.index != 0 ? kCloseIndex : kCloseOtherIndex,
                           nullptr, 0);
  return r;
}

}  // namespace zv
