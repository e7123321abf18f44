// The module's control surface over the simulator: the cameras it plugged, by serial.
#include "zvtest_control.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/win32/hooks.h"
#include "sim/trace.h"
#include "support/test_cam_type.h"
#include "support/usb3_test_camera.h"
#include "x2_test_camera.h"

namespace {

using zv::test::PluggedUsb3Camera;
using Serial = std::array<uint8_t, 16>;

// Guards the map and the cameras in it. It is not recursive, so code running under it must not
// call another control that takes it.
std::mutex g_cameras_mutex;
// Keyed by the serial's text as the harness passed it.
std::map<std::string, PluggedUsb3Camera> g_cameras;

// The sink takes only g_log_mutex; the sink is swapped under g_sink_mutex, which it never takes.
std::mutex g_log_mutex;
std::string g_log;
std::mutex g_sink_mutex;
// Set exactly while capture is on; it holds the sink to put back.
std::optional<zv::platform::DebugSink> g_previous_sink;

// The EEPROM bytes whose rendering in an id is the serial's digits: one digit per byte.
std::optional<Serial> parse_serial(const char* text) {
  // Just 16 characters of 0-9 and a-f pass. Upper case is refused, so a serial has one spelling as
  // a map key. "000000000000000a" gives fifteen zero bytes and then 10.
  if (text == nullptr || std::strlen(text) != 16) return std::nullopt;
  Serial serial{};
  for (size_t i = 0; i < serial.size(); ++i) {
    const char c = text[i];
    if (c >= '0' && c <= '9') {
      serial[i] = static_cast<uint8_t>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      serial[i] = static_cast<uint8_t>(c - 'a' + 10);
    } else {
      return std::nullopt;
    }
  }
  return serial;
}

// The camera plugged under the serial, or null; under g_cameras_mutex.
PluggedUsb3Camera* find_locked(const char* serial) {
  // Checked before the lookup, which would build a std::string from the null pointer.
  if (serial == nullptr) return nullptr;
  const auto it = g_cameras.find(serial);
  return it == g_cameras.end() ? nullptr : &it->second;
}

// Runs `apply` on the camera's model; 0, or -1 for a serial not plugged.
template <typename Apply>
int with_model(const char* serial, Apply apply) {
  // Held until `apply` returns, so the camera can't be detached and erased while it is in use.
  std::lock_guard lock(g_cameras_mutex);
  PluggedUsb3Camera* camera = find_locked(serial);
  if (camera == nullptr) return -1;
  apply(*camera);
  return 0;
}

// Returns the full length even when the copy is cut, so a call with a null buffer measures the
// text. "hello" into 3 bytes writes "he" and a terminator, and returns 5.
size_t copy_out(const std::string& text, char* buffer, size_t size) {
  if (buffer != nullptr && size > 0) {
    const size_t n = std::min(text.size(), size - 1);
    std::memcpy(buffer, text.data(), n);
    buffer[n] = 0;
  }
  return text.size();
}

// Writes one line in the form parse_wire_trace reads: decimal time, direction, then hex fields and
// data bytes. The two must change together.
std::string describe_control(const zv::sim::TraceEntry& e) {
  char head[64];
  std::snprintf(head, sizeof head, "%lld %s %02X %04X %04X", static_cast<long long>(e.time_us),
                e.setup.is_in() ? "IN" : "OUT", e.setup.request, e.setup.value, e.setup.index);
  std::string line = head;
  for (uint8_t byte : e.data) {
    // Room for a space, two hex digits and the terminator.
    char text[4];
    std::snprintf(text, sizeof text, " %02X", byte);
    line += text;
  }
  return line + "\n";
}

// The test camera's type, from the harness's call on: devices of its product are made by its class.
// Never destroyed: the factory's tables it leaves at its end may be gone by the process's exit.
std::mutex g_served_mutex;
const zv::test::ScopedTestCamType* g_served = nullptr;

// The first call registers the type; later calls repeat that outcome, so a failed registration is
// not tried again.
int serve_test_camera() {
  std::lock_guard lock(g_served_mutex);
  if (g_served == nullptr)
    g_served = new zv::test::ScopedTestCamType(zv::test::kX2TestType, &zv::ConstructCamera<zv::test::KITECOOLX2TEST>,
                                               zv::test::kX2TestProduct);
  return g_served->added() ? 0 : -1;
}

int attach_camera(const char* serial) {
  const std::optional<Serial> bytes = parse_serial(serial);
  if (!bytes) return -1;
  std::lock_guard lock(g_cameras_mutex);
  // Refused before anything is plugged: emplace would keep the old entry, and a second device
  // would already have been made.
  if (g_cameras.count(serial) != 0) return -1;
  // The sensor streams its whole frame until the harness sets the window the library reads, at
  // a pace that leaves a sanitizer build's reader time to spare.
  zv::sim::Usb3ModelProfile sim{.width = zv::test::kX2TestProfile.geometry.width,
                                .height = zv::test::kX2TestProfile.geometry.height,
                                .frame_interval_ms = 40};
  g_cameras.emplace(serial, zv::test::plug_usb3_camera(zv::test::kX2TestProduct, std::move(sim), *bytes));
  return 0;
}

int detach_camera(const char* serial) {
  std::lock_guard lock(g_cameras_mutex);
  PluggedUsb3Camera* camera = find_locked(serial);
  if (camera == nullptr) return -1;
  // Unplugged while the entry still exists; after the erase `camera` dangles.
  camera->device->unplug();
  g_cameras.erase(serial);
  return 0;
}

const char* id_prefix() { return zv::test::kX2TestType.idPrefix; }

void set_clock_scale(double scale) { zv::platform::set_time_scale(scale); }

int64_t library_time_us() { return zv::platform::now_us(); }

// Each call empties the log, turning capture off included, so the text has to be read before that.
// Repeating a call in the same state changes nothing else.
void capture_log(int on) {
  std::lock_guard sink(g_sink_mutex);
  {
    // Released again before the sink is swapped, because the sink takes this mutex for each line.
    std::lock_guard lock(g_log_mutex);
    g_log.clear();
  }
  // Without the second test, a repeated "on" would save the capturing sink as the previous one,
  // and "off" could no longer restore the original.
  if (on != 0 && !g_previous_sink) {
    g_previous_sink = zv::platform::set_debug_sink([](const char* line) {
      std::lock_guard lines(g_log_mutex);
      g_log += line;
      g_log += '\n';
    });
  } else if (on == 0 && g_previous_sink) {
    zv::platform::set_debug_sink(*g_previous_sink);
    g_previous_sink.reset();
  }
}

size_t captured_log(char* buffer, size_t size) {
  // Locked per call, so the log can grow between a measuring call and the filling one.
  std::lock_guard lock(g_log_mutex);
  return copy_out(g_log, buffer, size);
}

size_t request_trace(const char* serial, char* buffer, size_t size) {
  std::string text;
  // The result is ignored: an unknown serial gives an empty text, just like a camera with no
  // recorded requests.
  with_model(serial, [&](PluggedUsb3Camera& camera) {
    for (const zv::sim::TraceEntry& e : camera.device->trace().controls()) text += describe_control(e);
  });
  return copy_out(text, buffer, size);
}

void clear_request_trace(const char* serial) {
  with_model(serial, [](PluggedUsb3Camera& camera) { camera.device->trace().clear(); });
}

int set_stream_geometry(const char* serial, uint32_t width, uint32_t height) {
  // Refused before the lookup, so -1 means either a zero dimension or an unknown serial.
  if (width == 0 || height == 0) return -1;
  return with_model(serial, [&](PluggedUsb3Camera& camera) { camera.model->set_geometry(width, height); });
}

int set_frame_interval(const char* serial, double ms) {
  // Written as a negation so that NaN is refused too; `ms <= 0` would let it through.
  if (!(ms > 0)) return -1;
  return with_model(serial, [&](PluggedUsb3Camera& camera) { camera.model->stream().set_frame_interval_ms(ms); });
}

uint64_t next_frame_number(const char* serial) {
  // Also the answer for a serial that isn't plugged, as there is no separate error value.
  uint64_t next = 0;
  with_model(serial, [&](PluggedUsb3Camera& camera) { next = camera.model->stream().next_frame_number(); });
  return next;
}

int hold_cooler_status(const char* serial, double celsius, uint8_t power) {
  return with_model(serial, [&](PluggedUsb3Camera& camera) {
    camera.model->cooler().hold_temperature(celsius);
    camera.model->cooler().hold_power(power);
  });
}

int set_filter_wheel(const char* serial, char position, int travel) {
  // Checked before the cast below, so only 0, 1 and 2 become a WheelTravel.
  if (travel < 0 || travel > 2) return -1;
  return with_model(serial, [&](PluggedUsb3Camera& camera) {
    // Starts from a fresh setup, so anything besides position and travel returns to its default on
    // each call.
    zv::sim::WheelSetup setup;
    setup.position = position;
    setup.travel = static_cast<zv::sim::WheelTravel>(travel);
    camera.model->wheel().set_setup(setup);
  });
}

int set_firmware_date(const char* serial, uint8_t year, uint8_t month, uint8_t day) {
  return with_model(serial, [&](PluggedUsb3Camera& camera) {
    camera.device->set_firmware_date({year, month, day});
  });
}

// The functions above have internal linkage, so the harness reaches them through this table; a new
// control needs an entry here as well.
constexpr ZvTestControls kControls{
    .serve_test_camera = serve_test_camera,
    .attach_camera = attach_camera,
    .detach_camera = detach_camera,
    .id_prefix = id_prefix,
    .set_clock_scale = set_clock_scale,
    .library_time_us = library_time_us,
    .capture_log = capture_log,
    .captured_log = captured_log,
    .request_trace = request_trace,
    .clear_request_trace = clear_request_trace,
    .set_stream_geometry = set_stream_geometry,
    .set_frame_interval = set_frame_interval,
    .next_frame_number = next_frame_number,
    .hold_cooler_status = hold_cooler_status,
    .set_filter_wheel = set_filter_wheel,
    .set_firmware_date = set_firmware_date,
};

}  // namespace

// C linkage keeps the name unmangled, which lets dlsym find it. The table is static, so the
// pointer holds while the module stays loaded and the caller must not free it.
extern "C" const ZvTestControls* zvtest_controls(void) { return &kControls; }
