// The COM names the library uses: creating an object of a registered class, BSTR strings and
// VARIANTs. Objects are used through their C binding (a pointer to a table of functions), so
// that each operation's slot in the interface is fixed and checked at compile time.
//
// No class is registered by default, as on a machine without the component: CoCreateInstance
// fails with REGDB_E_CLASSNOTREG. Tests register a class of their own. CoCreateInstance needs
// CoInitializeEx on the calling thread, as on Windows.
#pragma once

#include <cstdint>

#include "platform/win32/win32.h"

typedef int32_t HRESULT;
constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003u);
constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);
constexpr HRESULT CLASS_E_NOAGGREGATION = static_cast<HRESULT>(0x80040110u);
constexpr HRESULT REGDB_E_CLASSNOTREG = static_cast<HRESULT>(0x80040154u);
constexpr HRESULT CO_E_NOTINITIALIZED = static_cast<HRESULT>(0x800401F0u);
// No SUCCEEDED/FAILED: the vendor USB kit has an enumerator named FAILED. Failure is hr < 0.

typedef GUID CLSID;  // GUID and its comparison come with the kernel names
typedef GUID IID;

constexpr DWORD CLSCTX_INPROC_SERVER = 0x1;
constexpr DWORD CLSCTX_INPROC_HANDLER = 0x2;
constexpr DWORD COINIT_MULTITHREADED = 0x0;
constexpr DWORD COINIT_APARTMENTTHREADED = 0x2;

// UTF-16 text after a 32-bit byte count, as Windows lays it out.
typedef char16_t OLECHAR;
typedef OLECHAR* BSTR;

typedef int16_t VARIANT_BOOL;
constexpr VARIANT_BOOL VARIANT_TRUE = -1;  // 0xFFFF
constexpr VARIANT_BOOL VARIANT_FALSE = 0;

typedef uint16_t VARTYPE;
constexpr VARTYPE VT_EMPTY = 0;

struct VARIANT {
  VARTYPE vt;
  WORD wReserved1;
  WORD wReserved2;
  WORD wReserved3;
  union {
    int64_t llVal;
    double dblVal;
    BSTR bstrVal;
    void* byref;
    struct {
      void* pvRecord;
      void* pRecInfo;
    } record;
  };
};
static_assert(sizeof(VARIANT) == 24, "a VARIANT is 24 bytes on 64-bit Windows");

void VariantInit(VARIANT* v);

HRESULT CoInitializeEx(void* reserved, DWORD coinit);
void CoUninitialize();
// outer must be null: no class here supports aggregation.
HRESULT CoCreateInstance(const CLSID& clsid, void* outer, DWORD context, const IID& iid, void** object);

BSTR SysAllocStringLen(const OLECHAR* text, uint32_t length);
void SysFreeString(BSTR text);
uint32_t SysStringLen(BSTR text);

// The 8-bit string as a BSTR (each byte one character); null for null. Free with SysFreeString.
namespace _com_util {
BSTR ConvertStringToBSTR(const char* text);
}

namespace zv::com {

// Makes an object of a registered class with the interface iid, or fails.
typedef HRESULT (*ClassFactory)(const IID& iid, void** object);
// Test controls: registers (or, with null, removes) the class behind clsid.
void register_class(const CLSID& clsid, ClassFactory factory);
// `length` bytes of text as a BSTR (each byte one character); null for null text.
BSTR bytes_to_bstr(const char* text, size_t length);
// ConvertStringToBSTR for a caller's text: reads up to its zero or max_bytes, never further.
BSTR bounded_string_to_bstr(const char* text, size_t max_bytes);
// Back to an 8-bit string, for tests and logs: characters above 255 become '?'.
void bstr_to_string(BSTR text, char* out, size_t out_bytes);

}  // namespace zv::com
