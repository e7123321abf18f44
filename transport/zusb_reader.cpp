/*
 * Keeps a ring of overlapped bulk-in reads in flight and hands the filled buffers to the caller in
 * the order they were queued. ZUsbBind supplies storage and device first, ZUsbBeginReadRawData
 * queues the whole ring, and each round then waits for the transfer after `cur`, collects it, and
 * gives it back through ZUsbResumeRawDataRead once its data has been used. The shared state is
 * `cur` and each transfer's `context`, which marks a read still to be collected. The
 * single-transfer functions reuse transfer 0 with its buffer and event, so a reader must not run
 * both modes at once.
 */
#include "transport/zusb_reader.h"

#include <algorithm>
#include <cstring>

#include "transport/usb_status.h"
#include "platform/log_level.h"
#include "zorvex.h"

namespace {

// The wait for the next ring transfer is cut into slices so that a reader thread whose
// stream has gone quiet still comes back to look at its stop flag.
constexpr DWORD kRingWaitSliceMs = 1000;

// Products whose recovery from a failed ring transfer is a reset of the whole device.
constexpr uint16_t kDeviceResetProducts[] = {0x0921, 0x0931, 0x0941, 0x6953};

CCyUSBEndPoint* BulkIn(ZUsbReader* reader) {
  // The all-ones pointer passes a null test, so it has to be ruled out before `dev` is read
  // through it.
  if (reader == nullptr || reader == kReleasedZUsb || reader->dev == nullptr) return nullptr;
  return reader->dev->BulkInEndPt;
}

void Queue(CCyUSBEndPoint* ep, ZUsbTransfer& t, uint32_t length) {
  // The driver writes into the buffer and the OVERLAPPED while the read is pending, so both must
  // stay in place until Finish has collected it.
  t.context = ep->BeginDataXfer(t.buffer.get(), static_cast<LONG>(length), &t.overlapped);
}

// Completes a transfer; false when it failed or was aborted. The slot is free afterwards.
bool Finish(CCyUSBEndPoint* ep, ZUsbTransfer& t, LONG& length) {
  // The length goes in as the buffer's capacity and comes back as the number of bytes delivered.
  length = kZUsbTransferBytes;
  const bool ok = ep->FinishDataXfer(t.buffer.get(), length, &t.overlapped, t.context);
  // Cleared on failure too, because FinishDataXfer releases the context; otherwise
  // FinishAllPending would finish the same read a second time.
  t.context = nullptr;
  return ok;
}

void FinishAllPending(CCyUSBEndPoint* ep, ZUsbReader* reader) {
  for (ZUsbTransfer& t : reader->transfers) {
    // The transfer whose failure led to recovery was already collected by ZUsbFinishData, so its
    // null context skips it here.
    if (t.context == nullptr) continue;
    LONG ignored = 0;
    Finish(ep, t, ignored);
  }
}

// After a failed ring transfer: collect every pending read, reset what the product needs,
// and restart the ring at transfer 0.
void RecoverRing(CCyUSBEndPoint* ep, ZUsbReader* reader) {
  FinishAllPending(ep, reader);
  CCyUSBDevice* device = reader->dev;
  if (std::ranges::find(kDeviceResetProducts, device->ProductID) != std::ranges::end(kDeviceResetProducts)) {
    OutputDebugPrintf(zv::kLogLevel, "ZORVEX|ZUSB|ZUsbWaitForData|ERROR HANDLE TYPE 1");
    device->Reset();
  } else {
    OutputDebugPrintf(zv::kLogLevel, "ZORVEX|ZUSB|ZUsbWaitForData|ERROR HANDLE TYPE 2");
    ep->Reset();
    ZUsbResetPipe(reader);
  }
  // Every slot is queued again, including one whose data the caller may still hold, so pointers
  // handed out earlier are no longer valid after a recovery.
  for (ZUsbTransfer& t : reader->transfers) Queue(ep, t, kZUsbTransferBytes);
  reader->cur = -1;
  reader->ringRecoveries.fetch_add(1, std::memory_order_relaxed);
}

// The ring transfer that completes next.
int32_t NextTransfer(const ZUsbReader& reader) { return (reader.cur + 1) % static_cast<int32_t>(kZUsbTransferCount); }

void Tell(zv::usb::Status* status, zv::usb::Status said) {
  if (status != nullptr) *status = said;
}

bool BeginSingle(const char* name, ZUsbReader* reader, uint32_t length) {
  CCyUSBEndPoint* ep = BulkIn(reader);
  if (ep == nullptr) return false;
  OutputDebugPrintf(zv::kLogLevel, "ZORVEX|ZUSB|%s|length %u", name, length);
  // A request above the buffer size is cut to it: 0x100000 bytes asked for queues 0x80000.
  Queue(ep, reader->transfers[0], std::min(length, kZUsbTransferBytes));
  return true;
}

}  // namespace

ZUsbTransfer::ZUsbTransfer() {
  // Manual reset, because several waits look at the same completion: ZUsbWaitForCompletion sees it
  // first and ZUsbCompletedTransfers may poll it before it is collected. An auto-reset event would
  // be used up by the first of them.
  overlapped.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
}

ZUsbTransfer::~ZUsbTransfer() {
  CloseHandle(overlapped.hEvent);
}

// Auto reset, so one abort ends one wait. An abort signalled while nobody waits stays set and ends
// the next wait at once.
ZUsbReader::ZUsbReader() : abortEvent(CreateEventA(nullptr, FALSE, FALSE, nullptr)) {}

ZUsbReader::~ZUsbReader() { CloseHandle(abortEvent); }

bool ZUsbBind(ZUsbReader& reader, CCyUSBDevice* device, CRITICAL_SECTION* pipe_lock) {
  if (device == nullptr) return false;
  // No reader thread runs on an unbound ring, so the storage is taken before any use.
  for (ZUsbTransfer& t : reader.transfers)
    if (!t.buffer) t.buffer = std::make_unique_for_overwrite<uint8_t[]>(kZUsbTransferBytes);
  // A device without a bulk-in endpoint still binds; BulkIn then gives null and the read
  // operations return false.
  if (device->BulkInEndPt != nullptr) device->BulkInEndPt->SetXferSize(kZUsbTransferBytes);
  reader.pipeLock = pipe_lock;
  reader.dev = device;
  return true;
}

bool ZUsbBeginReadRawData(ZUsbReader* reader) {
  CCyUSBEndPoint* ep = BulkIn(reader);
  if (ep == nullptr) return false;
  OutputDebugPrintf(zv::kLogLevel, "ZORVEX|ZUSB|ZUsbBeginReadRawData|");
  // Queued from 0 upwards, the order in which NextTransfer walks the ring once `cur` is -1.
  for (ZUsbTransfer& t : reader->transfers) Queue(ep, t, kZUsbTransferBytes);
  reader->cur = -1;
  return true;
}

bool ZUsbWaitForData(ZUsbReader* reader, uint8_t** data, uint32_t* length, zv::usb::Status* status) {
  if (data == nullptr || length == nullptr) {
    Tell(status, zv::usb::Status::Failed);
    return false;
  }
  // An abort or a timeout leaves `cur` and the pending reads untouched, so the next call waits for
  // the same transfer.
  if (!ZUsbWaitForCompletion(reader, status)) return false;
  if (ZUsbFinishData(reader, data, length, status)) return true;
  // Recovery does not write `status`, so the caller still gets the reason ZUsbFinishData stored.
  ZUsbRecoverRing(reader);
  return false;
}

bool ZUsbWaitForCompletion(ZUsbReader* reader, zv::usb::Status* status) {
  Tell(status, zv::usb::Status::Failed);
  if (BulkIn(reader) == nullptr) return false;
  const ZUsbTransfer& t = reader->transfers[NextTransfer(*reader)];
  // The abort event comes first: it wins over a transfer that completed at the same time.
  const HANDLE events[] = {reader->abortEvent, t.overlapped.hEvent};
  const DWORD woken = WaitForMultipleObjects(2, events, FALSE, kRingWaitSliceMs);
  if (woken == WAIT_OBJECT_0) {
    OutputDebugPrintf(zv::kLogLevel, "ZORVEX|ZUSB|ZUsbWaitForData|ZUsbWaitForData Exit");
    Tell(status, zv::usb::Status::Aborted);
    return false;
  }
  if (woken != WAIT_OBJECT_0 + 1) {
    Tell(status, zv::usb::Status::Timeout);
    return false;
  }
  Tell(status, zv::usb::Status::Ok);
  return true;
}

bool ZUsbFinishData(ZUsbReader* reader, uint8_t** data, uint32_t* length, zv::usb::Status* status) {
  Tell(status, zv::usb::Status::Failed);
  CCyUSBEndPoint* ep = BulkIn(reader);
  if (ep == nullptr || data == nullptr || length == nullptr) return false;
  // Advanced before the result is known, so a failed transfer counts as taken too. The index
  // wraps: after 15 comes 0, and from -1 the first is 0.
  reader->cur = NextTransfer(*reader);
  ZUsbTransfer& t = reader->transfers[reader->cur];
  LONG delivered = 0;
  // Clears the thread's last error so that a code left by an earlier call is not taken for this
  // transfer's.
  SetLastError(ERROR_SUCCESS);
  if (!Finish(ep, t, delivered)) {
    const zv::usb::Status failed = zv::LastTransferStatus();
    // A failed finish that left no error code would read as Ok, so it is turned into Failed.
    Tell(status, failed == zv::usb::Status::Ok ? zv::usb::Status::Failed : failed);
    return false;
  }
  // The signed byte count is clamped before the cast, since a negative one would become a huge
  // unsigned length.
  Tell(status, zv::usb::Status::Ok);
  *data = t.buffer.get();
  *length = static_cast<uint32_t>(std::clamp<LONG>(delivered, 0, kZUsbTransferBytes));
  return true;
}

bool ZUsbRecoverRing(ZUsbReader* reader) {
  CCyUSBEndPoint* ep = BulkIn(reader);
  if (ep == nullptr) return false;
  RecoverRing(ep, reader);
  return true;
}

bool ZUsbResumeRawDataRead(ZUsbReader* reader) {
  CCyUSBEndPoint* ep = BulkIn(reader);
  if (ep == nullptr) return false;
  // Gives back the slot collected last, so call this once for each collected transfer, after its
  // data has been used. With `cur` at -1 the ring has just been started or recovered and no slot
  // is waiting to be queued.
  if (reader->cur >= 0) Queue(ep, reader->transfers[reader->cur], kZUsbTransferBytes);
  return true;
}

uint32_t ZUsbCompletedTransfers(const ZUsbReader* reader) {
  static_assert(kZUsbTransferCount <= 32, "a bit a transfer");
  if (reader == nullptr || reader == kReleasedZUsb) return 0;
  uint32_t completed = 0;
  // A wait of 0 ms polls each event without blocking; if transfers 2 and 3 are complete, the
  // result is 0x0C.
  for (uint32_t i = 0; i < kZUsbTransferCount; ++i)
    if (WaitForSingleObject(reader->transfers[i].overlapped.hEvent, 0) == WAIT_OBJECT_0) completed |= 1u << i;
  return completed;
}

bool ZUsbAbortWait(ZUsbReader* reader) {
  // This wakes the waiting thread but leaves the queued reads pending; ZUsbStopReadRawData is what
  // ends them.
  if (BulkIn(reader) == nullptr) return false;
  OutputDebugPrintf(zv::kLogLevel, "ZORVEX|ZUSB|ZUsbAbortWait|");
  if (!SetEvent(reader->abortEvent)) OutputDebugPrintf(zv::kLogLevel, "ZORVEX|ZUSB|ZUsbAbortWait|SetEvent failed");
  return true;
}

bool ZUsbStopReadRawData(ZUsbReader* reader) {
  CCyUSBEndPoint* ep = BulkIn(reader);
  if (ep == nullptr) return false;
  OutputDebugPrintf(zv::kLogLevel, "ZORVEX|ZUSB|ZUsbStopReadRawData|");
  // The abort comes first so that the outstanding reads end and can then be collected, instead of
  // being finished while still waiting for data.
  ep->Abort();
  FinishAllPending(ep, reader);
  return true;
}

bool AbortTransfer(ZUsbReader* reader) {
  OutputDebugPrintf(zv::kLogLevel, "ZORVEX|ZUSB|AbortTransfer|");
  return ZUsbAbortWait(reader);
}

void StopTransfer(uint32_t index) { OutputDebugPrintf(zv::kLogLevel, "ZORVEX|ZUSB|StopTransfer|%u", index); }

bool ZUsbResetPipe(ZUsbReader* reader) {
  CCyUSBEndPoint* ep = BulkIn(reader);
  if (ep == nullptr) return false;
  OutputDebugPrintf(zv::kLogLevel, "ZORVEX|ZUSB|ZUsbResetPipe|");
  // The camera resets the same pipe under this lock; the two must not interleave.
  if (reader->pipeLock != nullptr) EnterCriticalSection(reader->pipeLock);
  ep->Abort();
  if (reader->pipeLock != nullptr) LeaveCriticalSection(reader->pipeLock);
  return true;
}

bool ZUsbBeginReadRawDataSingle(ZUsbReader* reader, uint32_t length) {
  return BeginSingle("ZUsbBeginReadRawDataSingle", reader, length);
}

bool ZUsbResumeRawDataReadSingle(ZUsbReader* reader, uint32_t length) {
  return BeginSingle("ZUsbResumeRawDataReadSingle", reader, length);
}

bool ZUsbWaitForDataSingle(ZUsbReader* reader, uint8_t** data, uint32_t* length, uint32_t expected,
                           uint32_t timeout_ms) {
  CCyUSBEndPoint* ep = BulkIn(reader);
  if (ep == nullptr || data == nullptr || length == nullptr) return false;
  OutputDebugPrintf(zv::kLogLevel, "ZORVEX|ZUSB|ZUsbWaitForDataSingle|expected %u", expected);
  ZUsbTransfer& t = reader->transfers[0];
  // The outcome is taken from Finish, not from this wait, so a packet that did not arrive in time
  // goes down the failure branch below.
  ep->WaitForXfer(&t.overlapped, timeout_ms);
  LONG delivered = 0;
  if (Finish(ep, t, delivered)) {
    *length = static_cast<uint32_t>(std::clamp<LONG>(delivered, 0, kZUsbTransferBytes));
  } else {
    ep->Reset();
    OutputDebugPrintf(zv::kLogLevel, "ZORVEX|ZUSB|ZUsbWaitForDataSingle|FinishDataXfer ERROR detected,Try to recover");
    Beep(1000, 1000);
    // Callers retry on false, so the packet is handed out as zeros and counted as damaged.
    *length = std::min(expected, kZUsbTransferBytes);
    // Clears just the clipped length: an `expected` of 0x90000 zeroes 0x80000 bytes, which is the
    // whole buffer.
    std::memset(t.buffer.get(), 0, *length);
    reader->failedSingleTransfers.fetch_add(1, std::memory_order_relaxed);
  }
  *data = t.buffer.get();
  return true;
}

bool ZUsbStopReadRawDataSingle(ZUsbReader* reader) {
  CCyUSBEndPoint* ep = BulkIn(reader);
  if (ep == nullptr) return false;
  OutputDebugPrintf(zv::kLogLevel, "ZORVEX|ZUSB|ZUsbStopReadRawDataSingle|");
  ep->Abort();
  ZUsbTransfer& t = reader->transfers[0];
  // The context is already null when ZUsbWaitForDataSingle has collected the read, and there is
  // then nothing to finish.
  if (t.context != nullptr) {
    LONG ignored = 0;
    Finish(ep, t, ignored);
  }
  return true;
}
