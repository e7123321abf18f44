/*
 * Implements the IZorvexVirtualCam interface with plain functions in a static table and logs calls
 * as text. Registering the class makes create() the factory; each object it returns shares kVtbl,
 * and the functions behind it write to one global log. The log, the living count and the playing
 * flag are shared by the whole process and outlast a FakeVirtualCamClass, so a test that needs an
 * empty log calls clear_calls() first.
 */
#include "tests/support/fake_virtual_cam.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <mutex>

#include "platform/com/virtual_cam_component.h"

namespace zv::test {
namespace {

std::mutex g_mutex;
std::vector<std::string> g_calls;
std::atomic<int> g_living{0};
std::atomic<VARIANT_BOOL> g_playing{VARIANT_FALSE};

// The table's functions get only the interface pointer and cast it back to this struct, which
// works only while iface stays the first member.
struct FakeObject {
  IZorvexVirtualCam iface;  // first: the interface pointer is the object's address
  std::atomic<ULONG> refs{1};
};

// Declared apart from its definition to carry the attribute, which has the compiler check the
// arguments against the format.
void record(const char* format, ...) __attribute__((format(printf, 1, 2)));
void record(const char* format, ...) {
  // vsnprintf cuts a longer line to 511 characters.
  char line[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof(line), format, args);
  va_end(args);
  std::lock_guard lock(g_mutex);
  g_calls.emplace_back(line);
}

std::string text_of(BSTR s) {
  if (s == nullptr) return "(null)";
  char out[1024];  // longer than any text the exports pass on
  com::bstr_to_string(s, out, sizeof(out));
  return out;
}

// Knows a single interface id and refuses the rest. Success adds a reference that the caller must
// release.
HRESULT query_interface(IZorvexVirtualCam* self, const IID& iid, void** object) {
  if (!(iid == IID_IZorvexVirtualCam)) return E_NOINTERFACE;
  self->lpVtbl->AddRef(self);
  *object = self;
  return S_OK;
}
ULONG add_ref(IZorvexVirtualCam* self) { return ++reinterpret_cast<FakeObject*>(self)->refs; }
// The number that starts a log line is the function's slot in the table, counted from 0:
// QueryInterface is 0, AddRef 1, Release 2. The first two leave no line.
ULONG release(IZorvexVirtualCam* self) {
  record("2");
  auto* object = reinterpret_cast<FakeObject*>(self);
  // Kept in a local because the object may be gone by the time the count is returned.
  const ULONG left = --object->refs;
  if (left == 0) {
    delete object;
    g_living.fetch_sub(1);
  }
  return left;
}
// Logs the pointer but writes nothing through it, so the caller's variable keeps its value.
HRESULT position(IZorvexVirtualCam*, double* p) {
  record("9 %p", static_cast<void*>(p));
  return S_OK;
}
HRESULT duration(IZorvexVirtualCam*, double* d) {
  record("11 %p", static_cast<void*>(d));
  return S_OK;
}
HRESULT play_device(IZorvexVirtualCam*, uint32_t device) {
  record("12 %u", device);
  return S_OK;
}
HRESULT is_playing(IZorvexVirtualCam*, VARIANT_BOOL* playing) {
  record("13");
  *playing = g_playing.load();
  return S_OK;
}
HRESULT stop_play(IZorvexVirtualCam*) {
  record("14");
  return S_OK;
}
HRESULT play_buffer(IZorvexVirtualCam*, uint8_t* rgb, uint32_t w, uint32_t h) {
  record("15 %p %u %u", static_cast<void*>(rgb), w, h);
  return S_OK;
}
HRESULT play_buffer_ex(IZorvexVirtualCam*, VARIANT v, uint32_t w, uint32_t h) {
  // Logs the variant's 64-bit member whatever type vt names.
  record("16 vt=%u %lld %u %u", v.vt, static_cast<long long>(v.llVal), w, h);
  return E_INVALIDARG;  // the glue ignores the component's results
}
HRESULT stop_buffer(IZorvexVirtualCam*) {
  record("18");
  return S_OK;
}
HRESULT set_setting(IZorvexVirtualCam*, uint32_t setting) {
  record("19 %u", setting);
  return S_OK;
}
HRESULT set_flag(IZorvexVirtualCam*, uint8_t flag) {
  record("20 %u", flag);
  return S_OK;
}
HRESULT set_name(IZorvexVirtualCam*, BSTR name) {
  record("21 %s", text_of(name).c_str());
  return S_OK;
}
HRESULT add_overlay(IZorvexVirtualCam*, VARIANT v, uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t e) {
  record("22 vt=%u %u %u %u %u %u", v.vt, a, b, c, d, e);
  return S_OK;
}
HRESULT add_text(IZorvexVirtualCam*, BSTR text, BSTR font, uint32_t p1, uint32_t p2, uint32_t p3, uint32_t p4,
                 uint32_t p5, uint32_t p6, uint32_t p7, uint32_t p8) {
  record("23 %s %s %u %u %u %u %u %u %u %u", text_of(text).c_str(), text_of(font).c_str(), p1, p2, p3, p4, p5, p6,
         p7, p8);
  return S_OK;
}

// The order must match the slots, since the logged numbers rely on it: six unused entries after
// Release put GetCurrentVideoPosition at 9, and AddText ends at 23. Slots 10 and 17 are null and
// cannot be called.
const IZorvexVirtualCamVtbl kVtbl = {
    .QueryInterface = query_interface,
    .AddRef = add_ref,
    .Release = release,
    .unused3to8 = {},
    .GetCurrentVideoPosition = position,
    .unused10 = nullptr,
    .GetCurrentVideoDuration = duration,
    .PlayVideoDevice = play_device,
    .IsPlaying = is_playing,
    .StopPlay = stop_play,
    .PlayBuffer = play_buffer,
    .PlayBufferEx = play_buffer_ex,
    .unused17 = nullptr,
    .StopBufferPlay = stop_buffer,
    .SetDefaultSetting = set_setting,
    .SetDefaultFlag = set_flag,
    .SetDeviceName = set_name,
    .AddOverlay = add_overlay,
    .AddText = add_text,
};

// A new object starts with one reference, which belongs to the caller; the living count falls
// again when the last one is released.
HRESULT create(const IID& iid, void** object) {
  if (!(iid == IID_IZorvexVirtualCam)) return E_NOINTERFACE;
  auto* fake = new FakeObject;
  fake->iface.lpVtbl = &kVtbl;
  g_living.fetch_add(1);
  *object = &fake->iface;
  return S_OK;
}

}  // namespace

FakeVirtualCamClass::FakeVirtualCamClass() { com::register_class(CLSID_ZorvexVirtualCam, create); }
// Registering a null factory takes the class away; objects already created live on until they are
// released.
FakeVirtualCamClass::~FakeVirtualCamClass() { com::register_class(CLSID_ZorvexVirtualCam, nullptr); }

std::vector<std::string> FakeVirtualCamClass::calls() {
  std::lock_guard lock(g_mutex);
  // Returns a copy made under the lock, so later calls do not change what the test holds.
  return g_calls;
}
void FakeVirtualCamClass::clear_calls() {
  std::lock_guard lock(g_mutex);
  g_calls.clear();
}
int FakeVirtualCamClass::living() { return g_living.load(); }
void FakeVirtualCamClass::set_playing(VARIANT_BOOL value) { g_playing.store(value); }

}  // namespace zv::test
