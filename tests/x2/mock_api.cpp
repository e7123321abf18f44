/*
 * Stands in for the camera library: each exported function turns its arguments into text, records
 * it in one process-wide MockApi and answers from that object's script. Nearly all of them go
 * through answer(), which records first and then runs a small lambda on the script under the
 * mock's mutex. Tests set the script beforehand and afterwards compare the recorded text, so the
 * spelling of a call here is part of what they check. Debug output is kept in a separate list and
 * doesn't disturb the calls.
 */
#include "tests/x2/mock_api.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

// Small integer types widen to uint64_t here, so a uint8_t mode is written as a number and not as
// a character.
std::string u(uint64_t value) { return std::to_string(value); }

// %g drops trailing zeros, so 10.0 is recorded as "10" and -0.5 as "-0.5". It keeps six
// significant digits: 1234567 would become "1.23457e+06".
std::string number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

// Joins the parts with commas and no spaces; an empty list gives "Name()". Expected strings in the
// tests must match this exactly.
std::string call(const char* name, std::initializer_list<std::string> parts) {
  std::string text = std::string(name) + "(";
  bool first = true;
  for (const std::string& part : parts) {
    text += (first ? "" : ",") + part;
    first = false;
  }
  return text + ")";
}

// Building a std::string from a null pointer is undefined, so null gets a visible text of its own.
std::string text_of(const char* text) { return text != nullptr ? text : "(null)"; }

}  // namespace

namespace zv::test {

// A control without a case is recorded by its number, so a call that uses it still shows up and
// can be compared.
std::string control_name(CONTROL_ID control) {
  switch (control) {
    case CONTROL_WBRED: return "WBRED";
    case CONTROL_WBBLUE: return "WBBLUE";
    case CONTROL_WBGREEN: return "WBGREEN";
    case CONTROL_GAIN: return "GAIN";
    case CONTROL_OFFSET: return "OFFSET";
    case CONTROL_EXPOSETIME: return "EXPOSETIME";
    case CONTROL_SPEED: return "SPEED";
    case CONTROL_USBTRAFFIC: return "USBTRAFFIC";
    case CONTROL_COOLTEMP: return "COOLTEMP";
    case CONTROL_COOLPWM: return "COOLPWM";
    case CONTROL_MANUALPWM: return "MANUALPWM";
    case CONTROL_COOLER: return "COOLER";
    case CAM_GUIDERPORT: return "CAM_GUIDERPORT";
    case CAM_BAYERPATTERN: return "CAM_BAYERPATTERN";
    case CAM_BIN2X2MODE: return "CAM_BIN2X2MODE";
    case CAM_BIN3X3MODE: return "CAM_BIN3X3MODE";
    case CAM_BIN4X4MODE: return "CAM_BIN4X4MODE";
    case CAM_16BITMODE: return "CAM_16BITMODE";
    default: return std::to_string(static_cast<int>(control));
  }
}

// SetZORVEXParam records through this same function, so expected and recorded texts stay alike
// when the format changes.
std::string set_param(uint64_t handle, CONTROL_ID control, double value) {
  return call("SetZORVEXParam", {u(handle), control_name(control), number(value)});
}

std::vector<std::string> MockApi::calls() const {
  // The copy is made under the lock, so the caller can go through it while other threads go on
  // recording.
  std::lock_guard lock(mutex_);
  return calls_;
}

std::vector<std::string> MockApi::calls_of(const std::vector<std::string>& names) const {
  std::vector<std::string> kept;
  // calls() takes the lock and releases it before the filtering starts; holding the mutex here as
  // well would deadlock. The opening bracket is part of the match, so "GetZORVEXParam" doesn't
  // pick up "GetZORVEXParamMinMaxStep(...)". A name given twice would keep its calls twice.
  for (const std::string& c : calls())
    for (const std::string& name : names)
      if (c.compare(0, name.size() + 1, name + "(") == 0) kept.push_back(c);
  return kept;
}

int MockApi::count(const std::string& name) const { return static_cast<int>(calls_of({name}).size()); }

// Only the calls go; the log lines and the script stay as they are.
void MockApi::clear_calls() {
  std::lock_guard lock(mutex_);
  calls_.clear();
}

std::vector<std::string> MockApi::log_lines() const {
  std::lock_guard lock(mutex_);
  return log_;
}

void MockApi::record(std::string c) {
  std::lock_guard lock(mutex_);
  calls_.push_back(std::move(c));
}

void MockApi::record_log(std::string line) {
  std::lock_guard lock(mutex_);
  log_.push_back(std::move(line));
}

MockApi& mock_api() {
  // A local static is created once even if several threads arrive together. It is deliberately not
  // deleted, so static destruction can't remove it before the last call.
  static MockApi* instance = new MockApi;  // alive for any late call at exit
  return *instance;
}

}  // namespace zv::test

using zv::test::mock_api;
using zv::test::MockApi;

namespace {

// Records the call and reads the script under the mock's lock.
template <typename Answer>
auto answer(std::string c, Answer answer_from) {
  MockApi& m = mock_api();
  // record() takes and releases the mutex itself, so it must come before the lock below;
  // std::mutex can't be locked twice by one thread. For the same reason a lambda must not call
  // record(), calls() or count(). Between the two locks another thread may slip in, so calls from
  // several threads can be recorded in one order and answered in another.
  m.record(std::move(c));
  std::lock_guard lock(m.mutex());
  return answer_from(m.script);
}

}  // namespace

void OutputDebugPrintf(uint32_t, const char* format, ...) {
  // A null format is dropped without a log line, since vsnprintf can't take one.
  if (format == nullptr) return;
  char line[4096];
  va_list list;
  va_start(list, format);
  // Writes at most 4095 characters and a terminator, so a longer line is cut, not overrun.
  std::vsnprintf(line, sizeof line, format, list);
  va_end(list);
  mock_api().record_log(line);
}

// A fixed text keeps log lines the same from run to run.
const char* GetTimeStamp(void) { return "T"; }

uint32_t InitZORVEXResource(void) {
  return answer(call("InitZORVEXResource", {}), [](auto&) { return 0u; });
}

uint32_t ScanZORVEX(void) {
  // The count is scripted apart from the ids, so a test can let a scan find nothing while the ids
  // stay listed.
  return answer(call("ScanZORVEX", {}), [](auto& s) { return s.scan_result; });
}

uint32_t GetZORVEXId(uint32_t index, char* id) {
  return answer(call("GetZORVEXId", {u(index)}), [&](auto& s) {
    // The index is checked before the list is read, and on an error the caller's buffer is left
    // alone.
    if (index >= s.ids.size() || s.ids[index].empty() || id == nullptr) return ZORVEX_ERROR;
    // The library copies 32 bytes whatever the id's length.
    char copy[32] = {};
    // "KITE-1" is copied as 6 characters followed by 26 zeros. The caller's buffer must hold 32
    // bytes, and an id of 32 or more characters arrives without a terminator.
    std::memcpy(copy, s.ids[index].data(), std::min<size_t>(s.ids[index].size(), sizeof copy));
    std::memcpy(id, copy, sizeof copy);
    return 0u;
  });
}

uint64_t OpenZORVEX(const char* id) {
  return answer(call("OpenZORVEX", {text_of(id)}), [&](auto& s) {
    // Only a listed id gets the scripted handle; a null or unknown id gets 0, just like a scripted
    // failure. The null test comes first because the comparison builds a string from the pointer.
    const bool known = id != nullptr && std::find(s.ids.begin(), s.ids.end(), std::string(id)) != s.ids.end();
    return known ? s.open_handle : uint64_t{0};
  });
}

uint16_t SetZORVEXReadMode(uint64_t handle, uint32_t mode) {
  return answer(call("SetZORVEXReadMode", {u(handle), u(mode)}), [](auto& s) { return s.read_mode_result; });
}

uint32_t SetZORVEXStreamMode(uint64_t handle, uint8_t mode) {
  return answer(call("SetZORVEXStreamMode", {u(handle), u(mode)}), [](auto& s) { return s.stream_mode_result; });
}

uint32_t InitZORVEX(uint64_t handle) {
  return answer(call("InitZORVEX", {u(handle)}), [](auto& s) { return s.init_result; });
}

uint32_t CloseZORVEX(uint64_t handle) {
  return answer(call("CloseZORVEX", {u(handle)}), [](auto&) { return 0u; });
}

uint32_t IsZORVEXControlAvailable(uint64_t handle, CONTROL_ID id) {
  return answer(call("IsZORVEXControlAvailable", {u(handle), zv::test::control_name(id)}), [&](auto& s) {
    const auto found = s.available.find(id);
    // A control is absent unless the script lists it, so a new script describes a camera with no
    // optional features.
    return found == s.available.end() ? ZORVEX_ERROR : found->second;
  });
}

uint32_t SetZORVEXBitsMode(uint64_t handle, uint32_t bits) {
  return answer(call("SetZORVEXBitsMode", {u(handle), u(bits)}), [](auto&) { return 0u; });
}

uint32_t GetZORVEXChipInfo(uint64_t handle, double* chipw, double* chiph, uint32_t* imagew, uint32_t* imageh,
                           double* pixelw, double* pixelh, uint32_t* bpp) {
  // The chip size is pixels times pixel size over 1000: 640 * 3.76 / 1000 = 2.4064. All seven
  // outputs are written without a test, so each pointer must be valid.
  return answer(call("GetZORVEXChipInfo", {u(handle)}), [&](auto& s) {
    *chipw = s.chip.width * s.chip.pixel_width / 1000.0;
    *chiph = s.chip.height * s.chip.pixel_height / 1000.0;
    *imagew = s.chip.width;
    *imageh = s.chip.height;
    *pixelw = s.chip.pixel_width;
    *pixelh = s.chip.pixel_height;
    *bpp = s.chip.bits;
    return 0u;
  });
}

uint32_t GetZORVEXMemLength(uint64_t handle) {
  // GetZORVEXSingleFrame uses this same length as the upper bound of its copy, so a script that
  // changes it changes both.
  return answer(call("GetZORVEXMemLength", {u(handle)}), [](auto& s) { return s.mem_length; });
}

uint32_t SetZORVEXParam(uint64_t handle, CONTROL_ID id, double value) {
  return answer(zv::test::set_param(handle, id, value), [](auto&) { return 0u; });
}

double GetZORVEXParam(uint64_t handle, CONTROL_ID id) {
  return answer(call("GetZORVEXParam", {u(handle), zv::test::control_name(id)}), [&](auto& s) {
    const auto found = s.params.find(id);
    // A parameter that isn't scripted reads as 4294967295, which is 2^32 - 1 as a double.
    return found == s.params.end() ? 4294967295.0 : found->second;
  });
}

uint32_t GetZORVEXParamMinMaxStep(uint64_t handle, CONTROL_ID id, double* min, double* max, double* step) {
  return answer(call("GetZORVEXParamMinMaxStep", {u(handle), zv::test::control_name(id)}), [&](auto& s) {
    const auto found = s.ranges.find(id);
    // A missing range leaves the three outputs as the caller set them.
    if (found == s.ranges.end()) return ZORVEX_ERROR;
    *min = found->second.min;
    *max = found->second.max;
    *step = found->second.step;
    return 0u;
  });
}

uint32_t CancelZORVEXExposingAndReadout(uint64_t handle) {
  return answer(call("CancelZORVEXExposingAndReadout", {u(handle)}), [](auto&) { return 0u; });
}

uint32_t SetZORVEXBinMode(uint64_t handle, uint32_t xbin, uint32_t ybin) {
  return answer(call("SetZORVEXBinMode", {u(handle), u(xbin), u(ybin)}), [](auto&) { return 0u; });
}

uint32_t SetZORVEXResolution(uint64_t handle, uint32_t x, uint32_t y, uint32_t xsize, uint32_t ysize) {
  return answer(call("SetZORVEXResolution", {u(handle), u(x), u(y), u(xsize), u(ysize)}), [](auto&) { return 0u; });
}

uint32_t ExpZORVEXSingleFrame(uint64_t handle) {
  return answer(call("ExpZORVEXSingleFrame", {u(handle)}), [](auto& s) { return s.exposure_result; });
}

uint32_t GetZORVEXSingleFrame(uint64_t handle, uint32_t* w, uint32_t* h, uint32_t* bpp, uint32_t* channels,
                              uint8_t* buffer) {
  // Built from the incoming sizes, as the answer may overwrite them; the record thus shows what
  // was asked for, such as "640x480".
  const std::string request = u(*w) + "x" + u(*h);
  return answer(call("GetZORVEXSingleFrame", {u(handle), request}), [&](auto& s) {
    const zv::test::FrameAnswer& f = s.frame;
    // A scripted failure returns before any output is written, so the caller's sizes and buffer
    // keep their old contents.
    if (f.result != 0) return f.result;
    if (f.width != 0) *w = f.width;
    if (f.height != 0) *h = f.height;
    *bpp = f.bits;
    *channels = f.channels;
    // The caller's buffer must hold the smaller of the data size and the memory length. With no
    // data scripted it isn't touched at all, though the call succeeds.
    if (!f.data.empty()) std::memcpy(buffer, f.data.data(), std::min<size_t>(f.data.size(), s.mem_length));
    return 0u;
  });
}

uint32_t ControlZORVEXTemp(uint64_t handle, double target) {
  return answer(call("ControlZORVEXTemp", {u(handle), number(target)}), [](auto&) { return 0u; });
}

uint32_t ControlZORVEXGuide(uint64_t handle, uint32_t direction, uint16_t duration) {
  return answer(call("ControlZORVEXGuide", {u(handle), u(direction), u(duration)}), [](auto&) { return 0u; });
}

uint32_t SendOrder2ZORVEXCFW(uint64_t handle, char* order, uint32_t length) {
  // The order needs no terminator: strnlen stops at the given length or at an earlier zero. The
  // length is recorded as well, so a shortened text can be told from a short order.
  const std::string sent = order != nullptr ? std::string(order, strnlen(order, length)) : "(null)";
  return answer(call("SendOrder2ZORVEXCFW", {u(handle), sent, u(length)}), [](auto&) { return 0u; });
}

uint32_t GetZORVEXCFWStatus(uint64_t handle, char* status) {
  return answer(call("GetZORVEXCFWStatus", {u(handle)}), [&](auto& s) {
    zv::test::StatusAnswer a = s.wheel_after;
    // Each call uses up one queued answer, failures included, and the script itself shrinks. With
    // two queued, the third call and those after it get wheel_after.
    if (!s.wheel.empty()) {
      a = s.wheel.front();
      s.wheel.pop_front();
    }
    if (a.result == 0) status[0] = a.slot;  // the library writes one character
    return a.result;
  });
}

uint32_t GetZORVEXFWVersion(uint64_t handle, uint8_t* buf) {
  return answer(call("GetZORVEXFWVersion", {u(handle)}), [&](auto& s) {
    // On a scripted error the two bytes of the buffer stay untouched.
    if (s.firmware_result != 0) return s.firmware_result;
    buf[0] = s.firmware[0];
    buf[1] = s.firmware[1];
    return 0u;
  });
}

uint32_t GetZORVEXSDKVersion(uint32_t* major, uint32_t* minor, uint32_t* build, uint32_t* revision) {
  return answer(call("GetZORVEXSDKVersion", {}), [&](auto& s) {
    *major = s.sdk_version[0];
    *minor = s.sdk_version[1];
    *build = s.sdk_version[2];
    *revision = s.sdk_version[3];
    return 0u;
  });
}

uint32_t GetZORVEXBeforeOpenParam(ParamRange* range, CONTROL_ID id) {
  const std::string camid = range != nullptr ? text_of(range->camid) : "(null)";
  return answer(call("GetZORVEXBeforeOpenParam", {camid, zv::test::control_name(id)}), [&](auto& s) {
    // Any control other than gain selects the offset table here; the check below then refuses
    // those that aren't the offset, so the choice has no effect for them.
    const auto& table = id == CONTROL_GAIN ? s.gain_ranges : s.offset_ranges;
    const auto found = table.find(camid);
    // A null range is looked up as "(null)" without being read, and is refused here before the
    // first write through it.
    if (range == nullptr || (id != CONTROL_GAIN && id != CONTROL_OFFSET) || found == table.end()) return ZORVEX_ERROR;
    range->min = found->second.min;
    range->max = found->second.max;
    range->step = found->second.step;
    return 0u;
  });
}

uint32_t GetZORVEXBeforeOpenReadMode(ReadModeList* list) {
  const std::string camid = list != nullptr ? text_of(list->camid) : "(null)";
  return answer(call("GetZORVEXBeforeOpenReadMode", {camid}), [&](auto& s) {
    const auto found = s.read_modes.find(camid);
    if (list == nullptr || found == s.read_modes.end()) return ZORVEX_ERROR;
    const std::vector<std::string>& names = found->second;  // stable while the script is unchanged
    list->count = static_cast<int32_t>(names.size());
    // The pointers lead into the script's own strings, so they hold only until the read modes are
    // changed. All eight slots are written: with one name, seven become null. The const_cast is
    // needed because the slots are pointers to plain char.
    for (size_t i = 0; i < 8; ++i) list->names[i] = i < names.size() ? const_cast<char*>(names[i].c_str()) : nullptr;
    return 0u;
  });
}
