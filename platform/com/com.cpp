/*
 * Keeps a process-wide table of class factories and a per-thread initialisation count, and builds
 * length-prefixed strings on the C heap. Creating an object checks the arguments and the thread's
 * count, looks the class up under the mutex and lets its factory make the object. The text
 * converters all allocate through SysAllocStringLen, whose pointer lies four bytes into the block,
 * so only SysFreeString can release it.
 */
#include "platform/com/com.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

namespace {

struct Registration {
  CLSID clsid;
  zv::com::ClassFactory factory;
};

std::mutex g_mutex;
std::vector<Registration> g_classes;
thread_local int t_initialised = 0;

zv::com::ClassFactory factory_of(const CLSID& clsid) {
  std::lock_guard lock(g_mutex);
  for (const Registration& r : g_classes) {
    if (r.clsid == clsid) return r.factory;
  }
  return nullptr;
}

}  // namespace

void VariantInit(VARIANT* v) {
  if (v != nullptr) std::memset(v, 0, sizeof(*v));
}

HRESULT CoInitializeEx(void* /*reserved*/, DWORD /*coinit*/) {
  // S_FALSE counts as an initialisation too, so each call needs its own CoUninitialize.
  return t_initialised++ == 0 ? S_OK : S_FALSE;
}

void CoUninitialize() {
  if (t_initialised > 0) --t_initialised;
}

HRESULT CoCreateInstance(const CLSID& clsid, void* outer, DWORD context, const IID& iid, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  if (t_initialised == 0) return CO_E_NOTINITIALIZED;
  if (outer != nullptr) return CLASS_E_NOAGGREGATION;
  if ((context & (CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER)) == 0) return REGDB_E_CLASSNOTREG;
  const zv::com::ClassFactory factory = factory_of(clsid);
  if (factory == nullptr) return REGDB_E_CLASSNOTREG;
  // The factory runs after factory_of has released the mutex, so it may itself register or create
  // classes.
  return factory(iid, object);
}

BSTR SysAllocStringLen(const OLECHAR* text, uint32_t length) {
  // Keeps prefix, text and terminator together within 32 bits, so the byte count cannot overflow.
  if (length > (UINT32_MAX - sizeof(uint32_t)) / sizeof(OLECHAR) - 1) return nullptr;
  auto* block = static_cast<uint8_t*>(std::malloc(sizeof(uint32_t) + (length + 1) * sizeof(OLECHAR)));
  if (block == nullptr) return nullptr;
  const uint32_t bytes = length * sizeof(OLECHAR);
  std::memcpy(block, &bytes, sizeof(bytes));
  // For "abc" the block is 4 + 4 * 2 = 12 bytes and the stored count is 6, without the terminator.
  BSTR s = reinterpret_cast<BSTR>(block + sizeof(uint32_t));
  if (text != nullptr) {
    std::memcpy(s, text, bytes);
  } else {
    std::memset(s, 0, bytes);
  }
  s[length] = 0;
  return s;
}

void SysFreeString(BSTR text) {
  if (text != nullptr) std::free(reinterpret_cast<uint8_t*>(text) - sizeof(uint32_t));
}

uint32_t SysStringLen(BSTR text) {
  if (text == nullptr) return 0;
  uint32_t bytes = 0;
  std::memcpy(&bytes, reinterpret_cast<uint8_t*>(text) - sizeof(uint32_t), sizeof(bytes));
  return bytes / sizeof(OLECHAR);
}

namespace _com_util {

BSTR ConvertStringToBSTR(const char* text) {
  return text == nullptr ? nullptr : zv::com::bytes_to_bstr(text, std::strlen(text));
}

}  // namespace _com_util

namespace zv::com {

void register_class(const CLSID& clsid, ClassFactory factory) {
  std::lock_guard lock(g_mutex);
  // Erasing first makes a second registration replace the earlier one, and a null factory just
  // remove it.
  std::erase_if(g_classes, [&](const Registration& r) { return r.clsid == clsid; });
  if (factory != nullptr) g_classes.push_back({clsid, factory});
}

BSTR bytes_to_bstr(const char* text, size_t length) {
  if (text == nullptr || length > UINT32_MAX / 4) return nullptr;
  BSTR s = SysAllocStringLen(nullptr, static_cast<uint32_t>(length));
  if (s == nullptr) return nullptr;
  // Through unsigned char, byte 0xE9 becomes 0x00E9; a signed char would extend to 0xFFE9.
  for (size_t i = 0; i < length; ++i) s[i] = static_cast<unsigned char>(text[i]);
  return s;
}

BSTR bounded_string_to_bstr(const char* text, size_t max_bytes) {
  return text == nullptr ? nullptr : bytes_to_bstr(text, strnlen(text, max_bytes));
}

void bstr_to_string(BSTR text, char* out, size_t out_bytes) {
  if (out_bytes == 0) return;
  const uint32_t length = SysStringLen(text);
  size_t n = 0;
  // One byte stays reserved for the zero: out_bytes of 4 takes at most 3 characters.
  for (; n < length && n + 1 < out_bytes; ++n) out[n] = text[n] <= 0xFF ? static_cast<char>(text[n]) : '?';
  out[n] = '\0';
}

}  // namespace zv::com
