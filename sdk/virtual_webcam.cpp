// The virtual-webcam exports: each finds the camera's record and passes its arguments to the
// outside component held there. The component's own results are not examined; only a missing
// record or component (-1) and a failed creation (-1) are reported.
#include <mutex>  // CyDev::vcamLock: frames are played from the reader while the application releases

#include "platform/com/com.h"
#include "platform/com/virtual_cam_component.h"
#include "platform/log_level.h"
#include "sdk/device_table.h"
#include "zorvex.h"

namespace {

using zv::kLogLevel;
constexpr int32_t kDone = 0;
constexpr int32_t kNone = -1;
constexpr char kDeviceName[] = "ZORVEX Camera(WDM)";
constexpr uint32_t kOverlayWidth = 10;
constexpr uint32_t kOverlayHeight = 10;
// The most VirualCamAddText reads of a caller's text and font name (zorvex.h).
constexpr size_t kTextBytes = 256;
constexpr size_t kFontBytes = 32;

IZorvexVirtualCam* component_of(const CyDev& d) { return static_cast<IZorvexVirtualCam*>(d.vcam); }

void release_component(CyDev& d) {
  IZorvexVirtualCam* vcam = component_of(d);
  d.vcam = nullptr;
  d.vcamOn = 0;
  if (vcam != nullptr) vcam->lpVtbl->Release(vcam);
}

// Runs `call` on the record's component under the record's lock: kDone, or kNone without one.
template <typename Call>
int32_t with_component(uint64_t handle, Call call) {
  const int32_t index = ZORVEX_handle2index(handle);
  if (index < 0) return kNone;
  std::lock_guard lock(cydev[index].vcamLock);
  IZorvexVirtualCam* vcam = component_of(cydev[index]);
  if (vcam == nullptr) return kNone;
  call(vcam);
  return kDone;
}

// A BSTR for the duration of one call, of at most max_bytes of the text.
class ScopedBstr {
 public:
  ScopedBstr(const char* text, size_t max_bytes) : s_(zv::com::bounded_string_to_bstr(text, max_bytes)) {}
  ~ScopedBstr() { SysFreeString(s_); }
  ScopedBstr(const ScopedBstr&) = delete;
  ScopedBstr& operator=(const ScopedBstr&) = delete;
  BSTR get() const { return s_; }

 private:
  BSTR s_;
};

}  // namespace

int32_t VirutalCamInit(uint64_t handle) {
  const int32_t index = ZORVEX_handle2index(handle);
  if (index < 0) return kNone;
  CyDev& d = cydev[index];
  std::lock_guard lock(cydev[index].vcamLock);
  release_component(d);  // a second init replaces the component instead of leaking it
  void* object = nullptr;
  const HRESULT hr = CoCreateInstance(CLSID_ZorvexVirtualCam, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER,
                                      IID_IZorvexVirtualCam, &object);
  if (hr < 0 || object == nullptr) {
    OutputDebugPrintf(kLogLevel, "ZORVEX|VirutalCamInit|CoCreateInstance failed 0x%08x", static_cast<unsigned>(hr));
    return kNone;
  }
  d.vcam = object;
  d.vcamOn = 1;
  IZorvexVirtualCam* vcam = component_of(d);
  const ScopedBstr name(kDeviceName, sizeof kDeviceName);
  vcam->lpVtbl->SetDeviceName(vcam, name.get());
  return kDone;
}

int32_t VirualCamRelease(uint64_t handle) {
  const int32_t index = ZORVEX_handle2index(handle);
  if (index < 0) return kNone;
  std::lock_guard lock(cydev[index].vcamLock);
  if (cydev[index].vcam == nullptr) return kNone;
  release_component(cydev[index]);
  return kDone;
}

int32_t VirualCamPlayVideoDevice(uint64_t handle, uint32_t device) {
  return with_component(handle, [&](IZorvexVirtualCam* v) { v->lpVtbl->PlayVideoDevice(v, device); });
}

int32_t VirualCamPlayBuffer(uint64_t handle, uint8_t* rgb, uint32_t width, uint32_t height) {
  return with_component(handle, [&](IZorvexVirtualCam* v) { v->lpVtbl->PlayBuffer(v, rgb, width, height); });
}

int32_t VirualCamPlayBufferEx(uint64_t handle, const void* buffer, uint32_t width, uint32_t height) {
  // The caller's VARIANT goes over as a copy; without one the component gets an empty VARIANT.
  VARIANT copy;
  VariantInit(&copy);
  if (buffer != nullptr) copy = *static_cast<const VARIANT*>(buffer);
  return with_component(handle, [&](IZorvexVirtualCam* v) { v->lpVtbl->PlayBufferEx(v, copy, width, height); });
}

int32_t VirualCamAddOverlay(uint64_t handle, int8_t enable, void* /*overlay*/, uint32_t a, uint32_t b) {
  return with_component(handle, [&](IZorvexVirtualCam* v) {
    if (enable == 0) return;
    VARIANT overlay;
    VariantInit(&overlay);
    v->lpVtbl->AddOverlay(v, overlay, a, b, kOverlayWidth, kOverlayHeight, 0);
  });
}

int32_t VirualCamAddText(uint64_t handle, int8_t enable, const char* text, const char* font, uint32_t p1,
                         uint32_t p2, uint32_t p3, uint32_t p4, uint32_t p5, uint32_t p6, uint32_t p7, uint32_t p8) {
  return with_component(handle, [&](IZorvexVirtualCam* v) {
    if (enable == 0) {
      v->lpVtbl->AddText(v, nullptr, nullptr, 0, 0, 0, 0, 0, 0, 0, 0);
      return;
    }
    const ScopedBstr t(text, kTextBytes);
    const ScopedBstr f(font, kFontBytes);
    v->lpVtbl->AddText(v, t.get(), f.get(), p1, p2, p3, p4, p5, p6, p7, p8);
  });
}

int32_t VirualCamStopPlay(uint64_t handle) {
  return with_component(handle, [&](IZorvexVirtualCam* v) {
    v->lpVtbl->StopPlay(v);
    v->lpVtbl->StopBufferPlay(v);
  });
}

int32_t VirualCamChnageDefaultSettings(uint64_t handle, uint32_t setting, uint8_t flag) {
  return with_component(handle, [&](IZorvexVirtualCam* v) {
    v->lpVtbl->SetDefaultFlag(v, flag);
    v->lpVtbl->SetDefaultSetting(v, setting);
  });
}

// The component writes through the caller's pointer: without one there is nowhere to answer.
int32_t VirtualCamGet_CurrentVideoDuration(uint64_t handle, double* duration) {
  if (duration == nullptr) return kNone;
  return with_component(handle, [&](IZorvexVirtualCam* v) { v->lpVtbl->GetCurrentVideoDuration(v, duration); });
}

int32_t VirtualCamGet_CurrentVideoPosition(uint64_t handle, double* position) {
  if (position == nullptr) return kNone;
  return with_component(handle, [&](IZorvexVirtualCam* v) { v->lpVtbl->GetCurrentVideoPosition(v, position); });
}

int32_t VirtualCamGet_IsPlaying(uint64_t handle, uint8_t* playing) {
  return with_component(handle, [&](IZorvexVirtualCam* v) {
    VARIANT_BOOL value = VARIANT_FALSE;
    v->lpVtbl->IsPlaying(v, &value);
    if (playing != nullptr) *playing = value == VARIANT_TRUE ? 1 : 0;
  });
}
