// The device table: eight camera records, the count of cameras present, and the handle lookup.
// A record is the library's whole knowledge of one attached camera. The table is built when
// the library loads and destroyed when it unloads.
//
// Fields that one thread writes while another polls them are atomics; the rest belong to the
// thread that owns the record's current phase (scan, open, reader, release).
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstdint>

#include "platform/win32/win32.h"
#include "transport/stream_port.h"
#include "transport/zorcam.h"  // ZORVEX_USBTYPE_CYUSB, ZORVEX_USBTYPE_WINUSB
#include "zorvex.h"

class ZORBASE;
namespace cv {
class Mat;
}

constexpr uint32_t kDeviceRecords = 8;
constexpr uint32_t kControlCount = 61;

// What a record is busy with (CyDev::state).
constexpr uint32_t kStateIdle = 0;
constexpr uint32_t kStateJustOpened = 2;
constexpr uint32_t kStateSingleRead = 7;
constexpr uint32_t kStateLiveRead = 8;

struct CyDev {
  CyDev() = default;
  CyDev(const CyDev&) = delete;
  CyDev& operator=(const CyDev&) = delete;

  HANDLE winusbFile = nullptr;
  uint64_t handle = 0;  // the camera handle; 0 = record free
  uint8_t usbType = 0;
  uint8_t streamMode = 0;  // 1 single frames, 2 live
  uint8_t present = 0;
  uint16_t vid = 0;
  uint16_t pid = 0;
  std::atomic<uint8_t> isopen{0};
  char camid[64] = {};
  // WinUSB: the product code whose interface class found the camera. The hot-plug check knows
  // the camera by it; its id prefix need not contain the code.
  char winusbCode[16] = {};
  ZORBASE* camera = nullptr;
  std::atomic<uint16_t> asyncRequest{0};
  double singleStartMs = 0;
  double singleNowMs = 0;
  uint8_t vcamOn = 0;
  double AGC_POS = 0;
  double AEC_POS = 0;
  cv::Mat* maskImageA = nullptr;
  cv::Mat* maskImageB = nullptr;
  void* vcam = nullptr;  // the virtual-webcam object

  // The stream reader of the record: ring, thread, framing, frame queue (owned; the camera
  // holds a pointer to it).
  zv::StreamPort port;
  uint8_t* rawBuffer = nullptr;  // owned; the reader assembles frames in its queue instead
  std::atomic<uint8_t> exposureThreadRunning{0};
  uint8_t controlAvailable[kControlCount] = {};
  ParamRange controlRange[kControlCount] = {};
  CallbackFrame callbackFrame = {};
  std::atomic<uint32_t> status{0};
  std::atomic<uint32_t> state{kStateIdle};
};

extern CyDev cydev[kDeviceRecords];
extern std::atomic<uint32_t> numdev;

// Index of the first record holding `handle`; -1 for 0 or no match.
int32_t ZORVEX_handle2index(uint64_t handle);
// Forgets the record (frees and closes nothing); the port with its ring, its events, its queue
// and its reader's running mark stays.
void ResetCyDev(uint32_t index);
// Release of one record or of all counted ones (sdk/release.cpp).
int32_t ReleaseZORVEXResourceOne(int32_t index);
int32_t ReleaseZORVEXResourceInside();
// Releases a record that was filled but never counted in numdev (a refused or duplicate camera).
void ReleaseUncountedRecord(uint32_t index);

// The vendor-kit device object behind a record's camera handle, and back.
CCyUSBDevice* CyDeviceOfHandle(uint64_t handle);
uint64_t HandleOfCyDevice(const CCyUSBDevice* device);
