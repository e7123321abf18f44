// The vendor USB kit's device and endpoint objects (CyAPI shape), over the USB backend.
// A device object opens one attached device of the kit's driver by index; several objects may
// be open on one device. Objects stay valid after an unplug: their transfers then fail.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/usb/usb_backend.h"
#include "platform/win32/win32.h"

// The kit driver's device-interface class.
extern const GUID CYUSBDRV_GUID;

enum CTL_XFER_TGT_TYPE : uint8_t { TGT_DEVICE = 0, TGT_INTFC = 1, TGT_ENDPT = 2, TGT_OTHER = 3 };
enum CTL_XFER_REQ_TYPE : uint8_t { REQ_STD = 0, REQ_CLASS = 1, REQ_VENDOR = 2 };
enum CTL_XFER_DIR_TYPE : uint8_t { DIR_TO_DEVICE = 0, DIR_FROM_DEVICE = 1 };
enum XFER_MODE_TYPE : uint8_t { XMODE_BUFFERED = 0, XMODE_DIRECT = 1 };

class CCyUSBDevice;

class CCyUSBEndPoint {
 public:
  virtual ~CCyUSBEndPoint();
  CCyUSBEndPoint(const CCyUSBEndPoint&) = delete;
  CCyUSBEndPoint& operator=(const CCyUSBEndPoint&) = delete;

  UCHAR Address = 0;
  ULONG TimeOut = 10000;  // milliseconds; 0xFFFFFFFF: no limit of its own, the USB layer's wait ceiling ends it
  XFER_MODE_TYPE XferMode = XMODE_DIRECT;

  void SetXferSize(ULONG size) { xfer_size_ = size; }
  ULONG GetXferSize() const { return xfer_size_; }

  // Synchronous transfer of length bytes; length becomes the count moved.
  bool XferData(PUCHAR buffer, LONG& length);

  // Overlapped transfers: queued and served strictly in queue order. The event of the
  // overlapped block (manual reset) is set when the transfer completes.
  PUCHAR BeginDataXfer(PUCHAR buffer, LONG length, OVERLAPPED* overlapped);
  bool WaitForXfer(OVERLAPPED* overlapped, ULONG timeout_ms);
  // Completes the transfer: false when it failed, was aborted or is still pending (then it
  // is cancelled, so no late completion writes into the buffer).
  bool FinishDataXfer(PUCHAR buffer, LONG& length, OVERLAPPED* overlapped, PUCHAR context);

  // Fails every pending transfer of this endpoint and wakes their waiters.
  bool Abort();
  bool Reset();

  // Transfers queued with BeginDataXfer and not yet finished.
  size_t PendingTransfers() const;

  struct Impl;  // internal to platform/usb: backend binding and the queue of overlapped transfers

 protected:
  friend class CCyUSBDevice;
  CCyUSBEndPoint(CCyUSBDevice* device, UCHAR address);
  CCyUSBDevice* device_;
  ULONG xfer_size_ = 0;
  std::unique_ptr<Impl> impl_;
};

class CCyBulkEndPoint : public CCyUSBEndPoint {
  using CCyUSBEndPoint::CCyUSBEndPoint;
  friend class CCyUSBDevice;
};
class CCyInterruptEndPoint : public CCyUSBEndPoint {
  using CCyUSBEndPoint::CCyUSBEndPoint;
  friend class CCyUSBDevice;
};
class CCyIsocEndPoint : public CCyUSBEndPoint {
  using CCyUSBEndPoint::CCyUSBEndPoint;
  friend class CCyUSBDevice;
};

class CCyControlEndPoint : public CCyUSBEndPoint {
 public:
  CTL_XFER_TGT_TYPE Target = TGT_DEVICE;
  CTL_XFER_REQ_TYPE ReqType = REQ_VENDOR;
  CTL_XFER_DIR_TYPE Direction = DIR_TO_DEVICE;
  UCHAR ReqCode = 0;
  WORD Value = 0;
  WORD Index = 0;

  // Synchronous control transfers of length bytes; length becomes the count moved.
  bool Read(PUCHAR buffer, LONG& length);
  bool Write(PUCHAR buffer, LONG& length);

 private:
  friend class CCyUSBDevice;
  using CCyUSBEndPoint::CCyUSBEndPoint;
};

class CCyUSBDevice {
 public:
  // Makes a device object for the driver class and opens device 0 when there is one.
  CCyUSBDevice(HANDLE window = nullptr, GUID guid = CYUSBDRV_GUID);
  virtual ~CCyUSBDevice();
  CCyUSBDevice(const CCyUSBDevice&) = delete;
  CCyUSBDevice& operator=(const CCyUSBDevice&) = delete;

  UCHAR DeviceCount();
  // Opens device index of the class; false when there is none or it is busy.
  bool Open(UCHAR index);
  void Close();
  bool IsOpen() const;

  // Reset of the parent port.
  bool Reset();

  // The endpoint with this address, or null when the open device has none.
  CCyUSBEndPoint* EndPointOf(UCHAR address);

  USHORT VendorID = 0;
  USHORT ProductID = 0;
  bool bSuperSpeed = false;
  bool bHighSpeed = false;
  CCyControlEndPoint* ControlEndPt = nullptr;
  CCyBulkEndPoint* BulkInEndPt = nullptr;
  CCyBulkEndPoint* BulkOutEndPt = nullptr;

  // The backend device behind an open object (null when closed).
  std::shared_ptr<zv::usb::UsbDevice> backend() const;

  // The object's entry in the kernel-object registry: FromHandle gives the object back while it
  // lives and null once it is deleted, so a stored handle can be checked instead of trusted.
  HANDLE RegistryHandle() const { return registry_handle_; }
  static CCyUSBDevice* FromHandle(HANDLE handle);

 protected:
  void bind(std::shared_ptr<zv::usb::UsbDevice> device);
  void unbind();
  GUID guid_;
  mutable std::mutex mutex_;
  std::shared_ptr<zv::usb::UsbDevice> device_;
  uint64_t connection_ = 0;  // of device_ when it was opened
  std::vector<std::unique_ptr<CCyUSBEndPoint>> endpoints_;
  HANDLE registry_handle_ = nullptr;
};

enum FX3_FWDWNLOAD_MEDIA_TYPE { RAM = 1, I2CE2PROM = 2, SPIFLASH = 3 };
enum FX3_FWDWNLOAD_ERROR_CODE { SUCCESS = 0, FAILED = 1, INVALID_FILE = 3 };

class CCyFX3Device : public CCyUSBDevice {
 public:
  using CCyUSBDevice::CCyUSBDevice;
  bool IsBootLoaderRunning();
  FX3_FWDWNLOAD_ERROR_CODE DownloadFw(const char* file_name, FX3_FWDWNLOAD_MEDIA_TYPE media);
};
