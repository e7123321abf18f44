// ZORCAM transfers over the two transports: vendor control requests, interrupt and bulk
// transfers, the single-shot frame read, the vendor kit's error recovery and device reset.
#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/log_level.h"
#include "platform/usb/cyapi.h"
#include "platform/usb/winusb.h"
#include "transport/command_packets.h"
#include "transport/kit_device_reset.h"
#include "transport/usb_status.h"
#include "transport/zorcam.h"
#include "zorvex.h"

namespace {

using zv::kLogLevel;
constexpr DWORD kPauseAfterPipeTransferMs = 10;
constexpr DWORD kRecoveryBeepHz = 4000;
constexpr DWORD kRecoveryBeepMs = 100;
constexpr uint16_t kRecoveryVendorId = 0x1618;
// Products whose firmware can wedge its control endpoint; a port reset brings them back.
constexpr uint16_t kRecoveryProductIds[] = {
    0xC184, 0xC175, 0xC168, 0x007D, 0xC248, 0xC166, 0xC164, 0xC129, 0xC368, 0xC179,
    0xC225, 0xC291, 0xC551, 0x2021, 0x4201, 0x6061, 0x4203, 0xC601, 0xC412, 0xC462,
    0xC414, 0xC269, 0x0205, 0xC36A, 0x4041, 0x0411, 0x0433, 0x0343,
};

CCyUSBDevice* kit_device(uint64_t handle) { return reinterpret_cast<CCyUSBDevice*>(static_cast<uintptr_t>(handle)); }

WINUSB_INTERFACE_HANDLE winusb_interface(uint64_t handle) {
  return reinterpret_cast<WINUSB_INTERFACE_HANDLE>(static_cast<uintptr_t>(handle));
}

// The endpoint object of an open kit device, or null.
CCyUSBEndPoint* kit_endpoint(uint64_t handle, uint8_t address) {
  CCyUSBDevice* device = kit_device(handle);
  return device != nullptr && device->IsOpen() ? device->EndPointOf(address) : nullptr;
}

// RAII holder of a critical section.
class SectionLock {
 public:
  explicit SectionLock(CRITICAL_SECTION* section) : section_(section) { EnterCriticalSection(section_); }
  ~SectionLock() { LeaveCriticalSection(section_); }
  SectionLock(const SectionLock&) = delete;
  SectionLock& operator=(const SectionLock&) = delete;

 private:
  CRITICAL_SECTION* section_;
};

}  // namespace

struct ZORCAM::ControlRequest {
  const char* op;  // the operation's name, for the log
  bool in;
  bool plain;  // vendTXD, vendRXD: wValue and wIndex 0, the request code logged
  uint8_t request;
  uint16_t value;
  uint16_t index;
  uint8_t* data;
  uint16_t length;
};

ZORCAM::ZORCAM() {
  InitializeCriticalSection(&iolock);
  InitializeCriticalSection(&pipelock);
  InitializeCriticalSection(&framepipelock);
}

ZORCAM::~ZORCAM() {
  DeleteCriticalSection(&iolock);
  DeleteCriticalSection(&pipelock);
  DeleteCriticalSection(&framepipelock);
}

int32_t ZORCAM::vendTXD(uint64_t handle, uint8_t request, uint8_t* data, uint16_t length) {
  return vendorControl(handle, {"vendTXD", false, true, request, 0, 0, data, length});
}

int32_t ZORCAM::vendRXD(uint64_t handle, uint8_t request, uint8_t* data, uint16_t length) {
  return vendorControl(handle, {"vendRXD", true, true, request, 0, 0, data, length});
}

int32_t ZORCAM::vendTXD_Ex(uint64_t handle, uint8_t request, uint16_t value, uint16_t index, uint8_t* data,
                           uint16_t length) {
  return vendorControl(handle, {"vendTXD_Ex", false, false, request, value, index, data, length});
}

int32_t ZORCAM::vendRXD_Ex(uint64_t handle, uint8_t request, uint16_t value, uint16_t index, uint8_t* data,
                           uint16_t length) {
  return vendorControl(handle, {"vendRXD_Ex", true, false, request, value, index, data, length});
}

int32_t ZORCAM::vendorControl(uint64_t handle, const ControlRequest& r) {
  if (r.plain) OutputDebugPrintf(kLogLevel, "ZORVEX|ZORCAM|%s|req:0x%x", r.op, r.request);
  SectionLock lock(&iolock);
  switch (usbtype) {
    case ZORVEX_USBTYPE_CYUSB:
      return controlOverVendorKit(handle, r);
    case ZORVEX_USBTYPE_WINUSB:
      return controlOverWinUsb(handle, r);
    default:
      OutputDebugPrintf(kLogLevel, "ZORVEX|ZORCAM|%s|unknown usbtype %d", r.op, usbtype);
      return -1;
  }
}

bool ZORCAM::deviceOpen(uint64_t handle) const {
  if (usbtype != ZORVEX_USBTYPE_CYUSB) return handle == 0 || gonehandle_.load() != handle;
  const CCyUSBDevice* device = kit_device(handle);
  return device != nullptr && device->IsOpen();
}

void ZORCAM::noteGone(uint64_t handle, zv::usb::Status status) {
  if (status == zv::usb::Status::Gone && handle != 0) gonehandle_.store(handle);
}

int32_t ZORCAM::controlOverVendorKit(uint64_t handle, const ControlRequest& r) {
  CCyUSBDevice* device = kit_device(handle);
  if (device == nullptr || !device->IsOpen()) {
    if (!r.in && !r.plain) OutputDebugPrintf(kLogLevel, "ZORVEX|ZORCAM|vendTXD_Ex|vendTXD_Ex dev_handle->IsOpen()");
    return -1;
  }
  CCyControlEndPoint* ep = device->ControlEndPt;
  if (ep == nullptr) {
    OutputDebugPrintf(kLogLevel, "ZORVEX|ZORCAM|%s|no control endpoint", r.op);
    return -1;
  }
  ep->Target = TGT_DEVICE;
  ep->ReqType = REQ_VENDOR;
  ep->Direction = r.in ? DIR_FROM_DEVICE : DIR_TO_DEVICE;
  ep->ReqCode = r.request;
  ep->Value = r.value;
  ep->Index = r.index;
  LONG length = r.length;
  if (r.in ? ep->Read(r.data, length) : ep->Write(r.data, length)) return 0;
  if (!r.in) {
    OutputDebugPrintf(kLogLevel, "ZORVEX|ZORCAM|vendTXD_Ex|TXD Transfer Error CODE=%d ", static_cast<int>(GetLastError()));
    return -1;
  }
  OutputDebugPrintf(kLogLevel, "ZORVEX|ZORCAM|%s|RXD Transfer Error CODE=%d ", r.op, static_cast<int>(GetLastError()));
  // Only the plain read recovers the device; the read itself has still failed.
  if (r.plain) vendErrorRecovery(handle);
  return -1;
}

int32_t ZORCAM::controlOverWinUsb(uint64_t handle, const ControlRequest& r) {
  const WINUSB_SETUP_PACKET setup{static_cast<UCHAR>(r.in ? 0xC0 : 0x40), r.request, r.value, r.index, r.length};
  ULONG transferred = 0;
  if (WinUsb_ControlTransfer(winusb_interface(handle), setup, r.data, r.length, &transferred, nullptr)) return 0;
  noteGone(handle, zv::LastTransferStatus());
  const char* call = r.in ? (r.plain ? "WinUsb_ControlTransfer_Read" : "WinUsb_ControlTransfer_Read_Ex")
                          : (r.plain ? "WinUsb_ControlTransfer_Write" : "WinUsb_ControlTransfer_Write_Ex");
  OutputDebugPrintf(kLogLevel, "ZORVEX|ZORCAM|%s|%s %d", r.op, call, static_cast<int>(GetLastError()));
  return -1;
}

namespace {

// The status a failed transfer left for this thread; a failure that named none is Failed.
zv::usb::TransferResult failed_transfer() {
  const zv::usb::Status status = zv::LastTransferStatus();
  return {status == zv::usb::Status::Ok ? zv::usb::Status::Failed : status, 0};
}

}  // namespace

zv::usb::TransferResult ZORCAM::pipeTransfer(uint64_t handle, uint8_t endpoint, uint8_t* data, uint32_t length,
                                             uint32_t timeout_ms, const char* op, bool log_timeout) {
  const bool in = (endpoint & 0x80) != 0;
  SetLastError(ERROR_SUCCESS);
  if (usbtype == ZORVEX_USBTYPE_CYUSB) {
    CCyUSBEndPoint* ep = kit_endpoint(handle, endpoint);
    if (ep == nullptr) {
      OutputDebugPrintf(kLogLevel, "ZORVEX|ZORCAM|%s|no endpoint 0x%x", op, endpoint);
      return {zv::usb::Status::Gone, 0};
    }
    ep->SetXferSize(length);
    ep->TimeOut = timeout_ms;
    LONG moved = static_cast<LONG>(length);
    const bool ok = ep->XferData(data, moved);
    if (!in) ep->XferMode = XMODE_DIRECT;
    if (ok) return {zv::usb::Status::Ok, static_cast<size_t>(moved)};
    const zv::usb::TransferResult failed = failed_transfer();
    if (log_timeout || failed.status != zv::usb::Status::Timeout)
      OutputDebugPrintf(kLogLevel, "ZORVEX|ZORCAM|%s|XferData endpoint 0x%x failed: %s", op, endpoint,
                        zv::usb::status_name(failed.status));
    return failed;
  }
  if (usbtype == ZORVEX_USBTYPE_WINUSB) {
    WINUSB_INTERFACE_HANDLE h = winusb_interface(handle);
    ULONG timeout = timeout_ms;
    WinUsb_SetPipePolicy(h, endpoint, PIPE_TRANSFER_TIMEOUT, sizeof timeout, &timeout);
    ULONG moved = 0;
    if (in ? WinUsb_ReadPipe(h, endpoint, data, length, &moved, nullptr)
           : WinUsb_WritePipe(h, endpoint, data, length, &moved, nullptr))
      return {zv::usb::Status::Ok, moved};
    const DWORD error = GetLastError();
    const zv::usb::TransferResult failed = failed_transfer();
    noteGone(handle, failed.status);
    if (log_timeout || failed.status != zv::usb::Status::Timeout)
      OutputDebugPrintf(kLogLevel, "ZORVEX|ZORCAM|%s|%s %d", op, in ? "WinUsb_ReadPipe" : "WinUsb_WritePipe",
                        static_cast<int>(error));
    return failed;
  }
  OutputDebugPrintf(kLogLevel, "ZORVEX|ZORCAM|%s|unknown usbtype %d", op, usbtype);
  return {zv::usb::Status::Failed, 0};
}

zv::usb::Status ZORCAM::interruptTransfer(uint64_t handle, uint8_t* data, uint32_t length, uint8_t endpoint,
                                          const char* op) {
  SectionLock lock(&iolock);
  const zv::usb::TransferResult r = pipeTransfer(handle, endpoint, data, length, pipetimeoutms, op);
  // Keeps consecutive messages of one camera at least 10 ms apart, whoever sends them.
  Sleep(kPauseAfterPipeTransferMs);
  return r.status;
}

zv::usb::Status ZORCAM::pipeIo(uint64_t handle, uint8_t* data, uint32_t length, uint8_t endpoint) {
  return interruptTransfer(handle, data, length, endpoint, (endpoint & 0x80) != 0 ? "iRXD_Ex" : "iTXD_Ex");
}

int32_t ZORCAM::iTXD_Ex(uint64_t handle, uint8_t* data, uint32_t length, uint8_t endpoint) {
  return interruptTransfer(handle, data, length, endpoint, "iTXD_Ex") == zv::usb::Status::Ok ? 0 : -1;
}

int32_t ZORCAM::iRXD_Ex(uint64_t handle, uint8_t* data, uint32_t length, uint8_t endpoint) {
  return interruptTransfer(handle, data, length, endpoint, "iRXD_Ex") == zv::usb::Status::Ok ? 0 : -1;
}

int32_t ZORCAM::iTXD(uint64_t handle, uint8_t length, uint8_t* data) { return iTXD_Ex(handle, data, length, intoutep); }

int32_t ZORCAM::iRXD(uint64_t handle, uint8_t length, uint8_t* data) { return iRXD_Ex(handle, data, length, intinep); }

int32_t ZORCAM::sendAbortCommand(uint64_t handle) {
  uint8_t abort = 0x00;
  return iTXD_Ex(handle, &abort, 1, intoutep);
}

int32_t ZORCAM::beginVideo(uint64_t handle) {
  OutputDebugPrintf(kLogLevel, "ZORVEX|ZORCAM|beginVideo|beginVideo");
  uint8_t start = zv::kBeginVideoByte;
  return vendTXD(handle, zv::kRequestBeginVideo, &start, 1);
}

int32_t ZORCAM::readUSB2B(uint64_t handle, uint8_t* buffer, uint32_t packet_size, uint32_t count,
                          std::atomic<uint32_t>* progress, uint32_t timeout_ms, uint32_t first_timeout_ms,
                          const std::atomic<uint8_t>* give_up) {
  return readFrame(handle, buffer, packet_size, count, progress, timeout_ms, first_timeout_ms, give_up) ==
                 zv::usb::Status::Ok
             ? 0
             : -1;
}

zv::usb::TransferResult ZORCAM::awaitPacket(uint64_t handle, uint8_t* data, uint32_t length, DWORD from,
                                            uint32_t bound_ms, uint32_t slice_ms,
                                            const std::atomic<uint8_t>* give_up) {
  // One transfer may wait less than an exposure lasts (the USB layer bounds each), and a caller
  // who gives up must not wait the exposure out: the wait is cut into transfers. The first is
  // asked however late the thread comes to it, so a packet that is there is taken; after it none
  // is asked with no time left (a timeout of 0 means none at all to WinUSB).
  for (DWORD waited = timeGetTime() - from;;) {
    const uint32_t left = waited < bound_ms ? bound_ms - waited : 1;
    const uint32_t slice = slice_ms == 0 ? left : std::min(left, slice_ms);
    const zv::usb::TransferResult r = pipeTransfer(handle, bulkinep, data, length, slice, "readUSB2B", false);
    if (r.status != zv::usb::Status::Timeout) return r;
    waited = timeGetTime() - from;
    const bool gave_up = give_up != nullptr && give_up->load() != 0;
    if (gave_up || waited >= bound_ms) {
      OutputDebugPrintf(kLogLevel, "ZORVEX|ZORCAM|readUSB2B|no packet in %u ms%s", static_cast<unsigned>(waited),
                        gave_up ? ", given up" : "");
      return r;
    }
  }
}

zv::usb::Status ZORCAM::readFrame(uint64_t handle, uint8_t* buffer, uint32_t packet_size, uint32_t count,
                                  std::atomic<uint32_t>* progress, uint32_t timeout_ms, uint32_t first_timeout_ms,
                                  const std::atomic<uint8_t>* give_up) {
  // The first packet's bound counts from here: the wait for the pipe and the scratch buffer are
  // part of it.
  const DWORD called = timeGetTime();
  progress->store(0);
  OutputDebugPrintf(kLogLevel, "ZORVEX|ZORCAM|readUSB2B|readUSB2B p_size=%d p_num=%d", static_cast<int>(packet_size),
                    static_cast<int>(count));
  if (packet_size == 0 && count != 0) {
    OutputDebugPrintf(kLogLevel, "ZORVEX|ZORCAM|readUSB2B|no packet size");
    return zv::usb::Status::Failed;
  }
  SectionLock pipe(&framepipelock);
  // A packet is read into scratch first, so a failed read leaves the frame untouched from there on.
  // Kept from frame to frame: a frame read in one packet would allocate and clear a frame's size.
  std::vector<uint8_t>& scratch = framescratch;
  scratch.resize(packet_size);
  zv::usb::Status result = zv::usb::Status::Ok;
  // Packet i as it came into the frame; false, with the failure in result, when it did not come.
  const auto keep = [&](uint32_t i, const zv::usb::TransferResult& r) {
    if (!r.ok()) {
      result = r.status;
      return false;
    }
    if (r.transferred < packet_size) {
      // The unread tail must not carry bytes of the previous packet into the frame.
      std::fill(scratch.begin() + static_cast<ptrdiff_t>(r.transferred), scratch.end(), 0);
      OutputDebugPrintf(kLogLevel, "ZORVEX|ZORCAM|readUSB2B|short packet %d: %d of %d bytes", static_cast<int>(i),
                        static_cast<int>(r.transferred), static_cast<int>(packet_size));
    }
    std::memcpy(buffer + static_cast<size_t>(i) * packet_size, scratch.data(), packet_size);
    progress->store(i);
    return true;
  };
  uint32_t next = 0;
  // An exposure is waited out without iolock: a cooler step, a status poll or a cancel goes
  // through meanwhile. The readout that follows holds it.
  if (first_timeout_ms != 0 && count != 0) {
    OutputDebugPrintf(kLogLevel, "ZORVEX|ZORCAM|readUSB2B|0");
    if (keep(0, awaitPacket(handle, scratch.data(), packet_size, called, first_timeout_ms, timeout_ms, give_up))) next = 1;
  }
  if (result == zv::usb::Status::Ok) {
    SectionLock lock(&iolock);
    for (uint32_t i = next; i < count; ++i) {
      OutputDebugPrintf(kLogLevel, "ZORVEX|ZORCAM|readUSB2B|%d", static_cast<int>(i));
      if (!keep(i, pipeTransfer(handle, bulkinep, scratch.data(), packet_size, timeout_ms, "readUSB2B"))) break;
    }
  }
  if (result == zv::usb::Status::Ok) progress->store(count);
  OutputDebugPrintf(kLogLevel, "ZORVEX|ZORCAM|readUSB2B|Finished");
  return result;
}

int32_t ZORCAM::ResetUSBPipe(uint64_t handle) {
  OutputDebugPrintf(kLogLevel, "ZORVEX|ZORCAM|ResetUSBPipe|Start");
  if (usbtype != ZORVEX_USBTYPE_CYUSB) return 0;
  SectionLock lock(&pipelock);
  CCyUSBEndPoint* ep = kit_endpoint(handle, bulkinep);
  if (ep == nullptr) {
    OutputDebugPrintf(kLogLevel, "ZORVEX|ZORCAM|ResetUSBPipe|no endpoint 0x%x", bulkinep);
    return 0;
  }
  ep->Abort();
  return 0;
}

int32_t ZORCAM::vendErrorRecovery(uint64_t handle) {
  CCyUSBDevice* device = kit_device(handle);
  const bool listed = device != nullptr && device->VendorID == kRecoveryVendorId &&
                      std::find(std::begin(kRecoveryProductIds), std::end(kRecoveryProductIds),
                                device->ProductID) != std::end(kRecoveryProductIds);
  if (listed) {
    Beep(kRecoveryBeepHz, kRecoveryBeepMs);
    OutputDebugPrintf(kLogLevel, "ZORVEX|ZORCAM|vendErrorRecovery|run recovery");
    device->Reset();
    Beep(kRecoveryBeepHz, kRecoveryBeepMs);
  }
  for (int i = 0; i < 5; ++i) OutputDebugPrintf(kLogLevel, "****************************************");
  // The failed read filled nothing, whether or not the device was recovered.
  return -1;
}

bool zv::reset_kit_device(ZORCAM& camera, uint64_t handle) {
  CCyUSBDevice* device = kit_device(handle);
  if (camera.usbtype != ZORVEX_USBTYPE_CYUSB || device == nullptr || !device->IsOpen()) {
    OutputDebugPrintf(kLogLevel, "ZORVEX|ZORCAM|reset_kit_device|no vendor-kit device open, no reset");
    return false;
  }
  OutputDebugPrintf(kLogLevel, "ZORVEX|ZORCAM|reset_kit_device|reset");
  device->Reset();
  return true;
}

int32_t ZORCAM::closeCamera(uint64_t) {
  OutputDebugPrintf(kLogLevel, "ZORVEX|ZORCAM|closeCamera");
  return 0;
}
