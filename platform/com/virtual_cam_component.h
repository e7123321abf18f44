// The outside virtual-webcam component as the library sees it: a COM class created by class id,
// driven through one interface. Only the operations the library calls are named; the others
// keep their slots. What each operation does is the component's business.
#pragma once

#include <cstddef>

#include "platform/com/com.h"

// {61E348C4-CEA8-48B6-A7AE-87B6D04590AE}
constexpr CLSID CLSID_ZorvexVirtualCam = {0x61E348C4, 0xCEA8, 0x48B6, {0xA7, 0xAE, 0x87, 0xB6, 0xD0, 0x45, 0x90, 0xAE}};
// {7DA47CCB-2362-48AA-9896-520CBE44EFF7}
constexpr IID IID_IZorvexVirtualCam = {0x7DA47CCB, 0x2362, 0x48AA, {0x98, 0x96, 0x52, 0x0C, 0xBE, 0x44, 0xEF, 0xF7}};

struct IZorvexVirtualCam;
// Fills a position in the table and nothing more. The type carries only self, so it says nothing
// about the arguments an operation in that position takes.
typedef HRESULT (*UnusedSlot)(IZorvexVirtualCam* self);

// The order of the members is the binary contract: a call finds its function by position alone.
// Adding, removing or moving a member shifts every later one, and the call would then land in
// another operation with the wrong arguments. The first three are the IUnknown methods that open
// every COM interface.
struct IZorvexVirtualCamVtbl {
  HRESULT (*QueryInterface)(IZorvexVirtualCam* self, const IID& iid, void** object);  // 0
  ULONG (*AddRef)(IZorvexVirtualCam* self);                                          // 1
  ULONG (*Release)(IZorvexVirtualCam* self);                                         // 2
  // Six pointers take positions 3 to 8, so the next member falls on 3 + 6 = 9.
  UnusedSlot unused3to8[6];
  HRESULT (*GetCurrentVideoPosition)(IZorvexVirtualCam* self, double* position);  // 9
  UnusedSlot unused10;
  HRESULT (*GetCurrentVideoDuration)(IZorvexVirtualCam* self, double* duration);  // 11
  HRESULT (*PlayVideoDevice)(IZorvexVirtualCam* self, uint32_t device);           // 12
  HRESULT (*IsPlaying)(IZorvexVirtualCam* self, VARIANT_BOOL* playing);           // 13
  HRESULT (*StopPlay)(IZorvexVirtualCam* self);                                   // 14
  HRESULT (*PlayBuffer)(IZorvexVirtualCam* self, uint8_t* rgb, uint32_t width, uint32_t height);  // 15
  // The VARIANT goes by value here, where slot 15 takes a bare pointer, so its size and layout are
  // part of the call as well.
  HRESULT (*PlayBufferEx)(IZorvexVirtualCam* self, VARIANT buffer, uint32_t width, uint32_t height);  // 16
  UnusedSlot unused17;
  HRESULT (*StopBufferPlay)(IZorvexVirtualCam* self);                   // 18
  HRESULT (*SetDefaultSetting)(IZorvexVirtualCam* self, uint32_t setting);  // 19
  HRESULT (*SetDefaultFlag)(IZorvexVirtualCam* self, uint8_t flag);         // 20
  HRESULT (*SetDeviceName)(IZorvexVirtualCam* self, BSTR name);             // 21
  HRESULT (*AddOverlay)(IZorvexVirtualCam* self, VARIANT overlay, uint32_t a, uint32_t b, uint32_t c, uint32_t d,
                        uint32_t e);  // 22
  HRESULT (*AddText)(IZorvexVirtualCam* self, BSTR text, BSTR font, uint32_t p1, uint32_t p2, uint32_t p3,
                     uint32_t p4, uint32_t p5, uint32_t p6, uint32_t p7, uint32_t p8);  // 23
};

// A COM object begins with the pointer to its table. From C-style code the object is passed again
// as self, as in cam->lpVtbl->StopPlay(cam).
struct IZorvexVirtualCam {
  const IZorvexVirtualCamVtbl* lpVtbl;
};

// The slots the component answers in, fixed by its interface.
#define ZORVEX_VCAM_SLOT(member, slot) \
  static_assert(offsetof(IZorvexVirtualCamVtbl, member) == (slot) * sizeof(void*), #member " is slot " #slot)
// Checked while compiling: with 8-byte pointers Release must sit at offset 2 * 8 = 16 and
// GetCurrentVideoPosition at 9 * 8 = 72. The checks cover position only; a wrong parameter list
// still compiles.
ZORVEX_VCAM_SLOT(Release, 2);
ZORVEX_VCAM_SLOT(GetCurrentVideoPosition, 9);
ZORVEX_VCAM_SLOT(GetCurrentVideoDuration, 11);
ZORVEX_VCAM_SLOT(PlayVideoDevice, 12);
ZORVEX_VCAM_SLOT(IsPlaying, 13);
ZORVEX_VCAM_SLOT(StopPlay, 14);
ZORVEX_VCAM_SLOT(PlayBuffer, 15);
ZORVEX_VCAM_SLOT(PlayBufferEx, 16);
ZORVEX_VCAM_SLOT(StopBufferPlay, 18);
ZORVEX_VCAM_SLOT(SetDefaultSetting, 19);
ZORVEX_VCAM_SLOT(SetDefaultFlag, 20);
ZORVEX_VCAM_SLOT(SetDeviceName, 21);
ZORVEX_VCAM_SLOT(AddOverlay, 22);
ZORVEX_VCAM_SLOT(AddText, 23);
#undef ZORVEX_VCAM_SLOT
