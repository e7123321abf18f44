// The bulk ring reader: 16 overlapped 512 KiB reads kept in flight on a vendor-kit device's
// bulk-in endpoint, collected strictly in the order they were queued; and the single-transfer
// operations the on-camera DDR readers use on the ring's first transfer.
//
// A reader pointer is usable when it is neither null nor all ones (what a released stream
// port hands out) and its `dev` is set; every operation returns false for any other.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "platform/usb/cyapi.h"
#include "platform/usb/usb_backend.h"
#include "platform/win32/win32.h"

constexpr uint32_t kZUsbTransferCount = 16;
constexpr uint32_t kZUsbTransferBytes = 0x80000;
// The wait of a single transfer when the caller names none.
constexpr uint32_t kZUsbSingleWaitMs = 10000;

struct ZUsbTransfer {
  ZUsbTransfer();
  ~ZUsbTransfer();
  ZUsbTransfer(const ZUsbTransfer&) = delete;
  ZUsbTransfer& operator=(const ZUsbTransfer&) = delete;

  OVERLAPPED overlapped{};   // hEvent: manual reset, set when the read completes
  PUCHAR context = nullptr;  // of the pending read; null when none is pending
  // kZUsbTransferBytes, taken when the ring is first bound to a device: the table keeps a ring
  // for every record, and most never stream.
  std::unique_ptr<uint8_t[]> buffer;
};

struct ZUsbReader {
  ZUsbReader();
  ~ZUsbReader();
  ZUsbReader(const ZUsbReader&) = delete;
  ZUsbReader& operator=(const ZUsbReader&) = delete;

  CCyUSBDevice* dev = nullptr;
  ZUsbTransfer transfers[kZUsbTransferCount];
  HANDLE abortEvent = nullptr;  // auto reset
  int32_t cur = -1;             // transfer completed last; -1 = none
  // Single transfers that failed and were handed out as zeros, so a frame reader can tell a
  // damaged frame from a dark one.
  std::atomic<uint32_t> failedSingleTransfers{0};
  // Ring restarts after a failed transfer: the reads collected then are lost, so whoever cuts
  // the stream into frames knows the frame in assembly has a hole.
  std::atomic<uint32_t> ringRecoveries{0};
  // The camera's pipe lock, held while the ring resets the endpoint after a failed transfer;
  // null when the ring belongs to no camera.
  CRITICAL_SECTION* pipeLock = nullptr;
};

// The reader a released stream port hands out.
inline ZUsbReader* const kReleasedZUsb = reinterpret_cast<ZUsbReader*>(~uintptr_t{0});

// Binds the reader to the device's bulk-in endpoint (transfer size 512 KiB), taking the ring's
// storage at the first bind; false for null.
bool ZUsbBind(ZUsbReader& reader, CCyUSBDevice* device, CRITICAL_SECTION* pipe_lock);

// The ring.
bool ZUsbBeginReadRawData(ZUsbReader* reader);
// Waits for the abort event (it wins) or the next transfer. True with the transfer's data,
// valid until it is queued again. False on abort, on a failed transfer (the ring is then
// recovered and restarted), or when neither came within one wait slice; `status`, when given,
// tells which (Aborted, how the transfer failed, or Timeout).
// It is ZUsbWaitForCompletion, ZUsbFinishData and, after a failed transfer, ZUsbRecoverRing:
// a caller that must do something between seeing the transfer complete and collecting it calls
// them itself.
bool ZUsbWaitForData(ZUsbReader* reader, uint8_t** data, uint32_t* length, zv::usb::Status* status = nullptr);
// Waits for the abort event (it wins) or the completion of the next transfer, which stays
// complete (its event set, so ZUsbCompletedTransfers counts it) until ZUsbFinishData. True when
// it completed; false on abort, or when neither came within one wait slice (`status` tells which).
bool ZUsbWaitForCompletion(ZUsbReader* reader, zv::usb::Status* status = nullptr);
// Collects the transfer ZUsbWaitForCompletion saw complete, which resets its event and makes it
// the current one. True with its data, valid until it is queued again; false when it failed
// (`status` tells how), and the ring must then be recovered.
bool ZUsbFinishData(ZUsbReader* reader, uint8_t** data, uint32_t* length, zv::usb::Status* status = nullptr);
// After a failed ring transfer: collects every pending read, resets what the product needs (the
// endpoint under the camera's pipe lock, or the whole device) and restarts the ring.
bool ZUsbRecoverRing(ZUsbReader* reader);
bool ZUsbResumeRawDataRead(ZUsbReader* reader);
// The ring's transfers whose reads have completed and not been queued again, bit i for
// transfers[i]: what the device has sent that the reader has not collected yet. Safe beside the
// reader thread (it only looks at the transfers' events).
uint32_t ZUsbCompletedTransfers(const ZUsbReader* reader);
bool ZUsbAbortWait(ZUsbReader* reader);
bool ZUsbStopReadRawData(ZUsbReader* reader);
bool AbortTransfer(ZUsbReader* reader);
void StopTransfer(uint32_t index);
// After a failed ring transfer: aborts the endpoint's transfers under the pipe lock.
bool ZUsbResetPipe(ZUsbReader* reader);

// Single transfers on transfer 0; lengths above kZUsbTransferBytes are cut to it.
bool ZUsbBeginReadRawDataSingle(ZUsbReader* reader, uint32_t length);
// Always true for a usable reader: a failed transfer is handed out as `expected` zero bytes
// (and counted in failedSingleTransfers).
// timeout_ms bounds the wait for the packet; a read that waits for an exposure passes the
// exposure time plus a readout margin.
bool ZUsbWaitForDataSingle(ZUsbReader* reader, uint8_t** data, uint32_t* length, uint32_t expected,
                           uint32_t timeout_ms = kZUsbSingleWaitMs);
bool ZUsbResumeRawDataReadSingle(ZUsbReader* reader, uint32_t length);
bool ZUsbStopReadRawDataSingle(ZUsbReader* reader);
