// The driver object: construction, destruction, the interface table and the identity and
// constant operations.
#include "x2/x2camera.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "x2/camera_list.h"
#include "x2/host_lock.h"
#include "x2/performance_counter.h"
#include "x2/status.h"
#include "x2/x2_log.h"

using namespace zv::x2;

namespace {

// Passing null for %s in a printf-style call is undefined, so a null selection is logged as an
// empty string.
const char* text_or_empty(const char* text) { return text != nullptr ? text : ""; }

// Takes the pointer by reference so the member itself becomes null after the delete. A service the
// host did not supply is skipped without a log line; getter serves only as the name in the log.
template <typename Service>
void delete_service(Service*& service, const char* getter) {
  if (service == nullptr) return;
  delete service;
  service = nullptr;
  X2_LOG("ZORVEX|X2CAMERA|~X2Camera|%s: X2Camera  delete %s called... ", GetTimeStamp(), getter);
}

}  // namespace

// The initialiser list stores the services before the body runs, which matters because setCameraId
// already locks through mutex_. The last exposure time starts as NaN, which compares unequal to
// every number, so no requested time can match it before a real one is stored.
X2Camera::X2Camera(const char* selection, int instanceIndex, SerXInterface* serX,
                   TheSkyXFacadeForDriversInterface* facade, SleeperInterface* sleeper, BasicIniUtilInterface* ini,
                   LoggerInterface* logger, MutexInterface* mutex, TickCountInterface* tickCount)
    : serx_(serX),
      facade_(facade),
      sleeper_(sleeper),
      ini_(ini),
      logger_(logger),
      mutex_(mutex),
      tick_count_(tickCount),
      last_exposure_seconds_(std::nan("")) {
  counter_frequency_ = performance_frequency();
  // Gives the exposure clock a real reading before any exposure has started.
  exposure_start_count_ = performance_counter();
  X2_LOG("ZORVEX|X2CAMERA|X2Camera| BEGIN %s", text_or_empty(selection));
  // Instance 0 is the imager; any other index, such as 1, is the guider.
  std::snprintf(device_type_, sizeof device_type_, "%s", instanceIndex != 0 ? "Guide Camera" : "CCD/CMOS Imager");
  setCameraId(10000);
  ensure_library_started();
  scan_if_none_found();
}

// Exchanging the flag and the handle means the camera is closed at most once, and this happens
// before the services go.
X2Camera::~X2Camera() {
  X2_LOG("ZORVEX|X2CAMERA|~X2Camera|--------------------------------------------------");
  X2_LOG("ZORVEX|X2CAMERA|~X2Camera|%s: X2Camera::~X2Camera() BEGIN ", GetTimeStamp());
  // The mutex is not taken: it is one of the services deleted here.
  if (linked_.exchange(false)) CloseZORVEX(handle_.exchange(0));
  delete_service(serx_, "GetSerX()");
  delete_service(facade_, "GetTheSkyXFacadeForDrivers()");
  delete_service(sleeper_, "GetSleeper()");
  delete_service(ini_, "GetBasicIniUtil()");
  delete_service(logger_, "GetLogger()");
  delete_service(mutex_, "GetMutex()");
  delete_service(tick_count_, "GetTickCountInterface()");
  // Released by hand so that the log can record it; the unique_ptr would otherwise free it after
  // this body.
  if (image_buffer_) {
    image_buffer_.reset();
    X2_LOG("ZORVEX|X2CAMERA|~X2Camera|%s: X2Camera  delete m_pImageBuffer called... ", GetTimeStamp());
  }
  X2_LOG("ZORVEX|X2CAMERA|~X2Camera|%s: X2Camera::~X2Camera() end... ", GetTimeStamp());
}

int X2Camera::deviceType() { return kDeviceKindCamera; }

// Each interface is a separate base with its own address inside the object, so the cast must come
// before the conversion to void*. An unknown name leaves *out untouched and still returns 0, so
// the result code cannot tell the caller whether the interface exists.
int X2Camera::queryAbstraction(const char* name, void** out) {
  HostLock lock(mutex_);
  if (name == nullptr || out == nullptr) return 0;
  if (std::strcmp(name, kModalSettingsDialogInterfaceName) == 0)
    *out = static_cast<ModalSettingsDialogInterface*>(this);
  else if (std::strcmp(name, kX2GUIEventInterfaceName) == 0)
    *out = static_cast<X2GUIEventInterface*>(this);
  else if (std::strcmp(name, kSubframeInterfaceName) == 0)
    *out = static_cast<SubframeInterface*>(this);
  else if (std::strcmp(name, kNoShutterInterfaceName) == 0)
    *out = static_cast<NoShutterInterface*>(this);
  else if (std::strcmp(name, kPixelSizeInterfaceName) == 0)
    *out = static_cast<PixelSizeInterface*>(this);
  else if (std::strcmp(name, kFilterWheelMoveToInterfaceName) == 0)
    *out = static_cast<FilterWheelMoveToInterface*>(this);
  else if (std::strcmp(name, kExtendedCameraInterfaceName) == 0)
    *out = static_cast<ExtendedCameraInterface*>(this);
  else if (std::strcmp(name, kAddFITSKeyInterfaceName) == 0)
    *out = static_cast<AddFITSKeyInterface*>(this);
  return 0;
}

int X2Camera::cameraId() {
  HostLock lock(mutex_);
  return camera_id_;
}

int X2Camera::setCameraId(int id) {
  X2_LOG("ZORVEX|X2CAMERA|setCameraId|%d", id);
  HostLock lock(mutex_);
  camera_id_ = id;
  return kOk;
}

bool X2Camera::isLinked() { return linked_; }

// Changes the flag alone; the handle and the camera stay as they are.
void X2Camera::setLinked(bool linked) { linked_ = linked; }

int X2Camera::firstReservedConstant() { return 6; }

int X2Camera::lastReservedConstant() { return firstReservedConstant(); }

int X2Camera::readoutMode() {
  HostLock lock(mutex_);
  return 1;
}

// Writes nothing to the path buffer; the result reflects only the link state, 0 when linked and
// 215 when not.
int X2Camera::pathTo_rm_FitsOnDisk(char*, int) {
  HostLock lock(mutex_);
  X2_LOG("ZORVEX|X2CAMERA|pathTo_rm_FitsOnDisk|%s: X2Camera::pathTo_rm_FitsOnDisk() not implemented... ",
         GetTimeStamp());
  return linked_ ? kOk : kNoLink;
}

int X2Camera::CCSettings(int, int) { return kNotOffered; }

int X2Camera::CCHasShutter(bool& hasShutter) {
  hasShutter = false;
  return kOk;
}
