// ZORCAM: the root of every camera object. It owns the USB side of one camera (endpoints,
// the packet bookkeeping of a frame read, the first-generation register block, the transport
// kind, the two per-camera locks) and the transfers and command packets every family uses.
//
// The camera handle is the record's CyDev.handle: for the vendor-kit transport the
// CCyUSBDevice object, for WinUSB the interface handle. Every operation returns 0 on success
// and -1 on failure; every failure is logged.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/usb/usb_backend.h"
#include "platform/win32/win32.h"

namespace zv {
class LowLevelPacket;
}

constexpr uint8_t ZORVEX_USBTYPE_CYUSB = 1;
constexpr uint8_t ZORVEX_USBTYPE_WINUSB = 2;

// Register block of the first-generation CCD protocol; a field named Reg and a number travels
// in that byte of the 64-byte register packet.
struct CCDREG {
  uint8_t Gain;
  uint8_t Offset;
  uint32_t ExpTime;  // ms; 24 bits are sent
  uint8_t HBIN;
  uint8_t VBIN;
  uint16_t LineSize;
  uint16_t VericalSize;
  uint16_t SKIP_TOP;
  uint16_t SKIP_BOTTOM;
  uint16_t Reg15;
  uint16_t Reg19;
  uint8_t Reg22;
  uint8_t Reg32;
  uint8_t Speed;
  uint8_t Reg35;
  uint8_t Reg36;
  uint8_t Reg37;
  uint8_t Reg38;
  uint8_t Reg42;
  uint8_t Reg46;
  uint16_t ExtraPixels;
  uint8_t ShutterMode;
  uint8_t Reg52;
  uint8_t Reg58;
  uint16_t Reg29;
  uint8_t Reg63;
  uint8_t Reg53Low;   // low nibble sent
  uint8_t Reg53High;  // low nibble sent
  uint8_t Reg57;
};
static_assert(sizeof(CCDREG) == 44);
static_assert(offsetof(CCDREG, ExpTime) == 4 && offsetof(CCDREG, Reg15) == 18 && offsetof(CCDREG, Speed) == 24);
static_assert(offsetof(CCDREG, ExtraPixels) == 32 && offsetof(CCDREG, Reg29) == 38 && offsetof(CCDREG, Reg57) == 43);

// VitaCCD block: a u16 at 0 and at 2 in host order, then single bytes at 4..11.
constexpr size_t kVitaCCDRegBytes = 12;

class ZORCAM {
 public:
  ZORCAM();
  virtual ~ZORCAM();
  ZORCAM(const ZORCAM&) = delete;
  ZORCAM& operator=(const ZORCAM&) = delete;

  // --- transfers ---
  int32_t vendTXD(uint64_t handle, uint8_t request, uint8_t* data, uint16_t length);
  int32_t vendRXD(uint64_t handle, uint8_t request, uint8_t* data, uint16_t length);
  int32_t vendTXD_Ex(uint64_t handle, uint8_t request, uint16_t value, uint16_t index, uint8_t* data,
                     uint16_t length);
  int32_t vendRXD_Ex(uint64_t handle, uint8_t request, uint16_t value, uint16_t index, uint8_t* data,
                     uint16_t length);
  // Interrupt or bulk transfer on one endpoint, then a 10 ms pause still holding iolock.
  int32_t iTXD_Ex(uint64_t handle, uint8_t* data, uint32_t length, uint8_t endpoint);
  int32_t iRXD_Ex(uint64_t handle, uint8_t* data, uint32_t length, uint8_t endpoint);
  int32_t iTXD(uint64_t handle, uint8_t length, uint8_t* data);
  int32_t iRXD(uint64_t handle, uint8_t length, uint8_t* data);
  int32_t sendAbortCommand(uint64_t handle);
  int32_t beginVideo(uint64_t handle);
  // Reads count packets of psize bytes from bulkinep, packet i at buffer + i * psize, holding
  // iolock for the readout. progress shows the index of the packet just stored, count at
  // the end. buffer must hold count * psize bytes. timeout_ms bounds each packet. first_timeout_ms,
  // when not 0, bounds the first packet instead, from the call (the camera sends it only once the
  // exposure is over: the exposure time plus a readout margin): it is waited for without iolock, in transfers
  // of at most timeout_ms however long the exposure, and a give_up flag raised meanwhile ends the
  // wait after the transfer in progress. The whole read holds framepipelock.
  int32_t readUSB2B(uint64_t handle, uint8_t* buffer, uint32_t psize, uint32_t count,
                    std::atomic<uint32_t>* progress, uint32_t timeout_ms = kDefaultPipeTimeoutMs,
                    uint32_t first_timeout_ms = 0, const std::atomic<uint8_t>* give_up = nullptr);
  // readUSB2B for callers inside the library: Ok, or how the packet that failed ended (Timeout,
  // Aborted, Gone, ...).
  zv::usb::Status readFrame(uint64_t handle, uint8_t* buffer, uint32_t psize, uint32_t count,
                            std::atomic<uint32_t>* progress, uint32_t timeout_ms = kDefaultPipeTimeoutMs,
                            uint32_t first_timeout_ms = 0, const std::atomic<uint8_t>* give_up = nullptr);
  // iRXD_Ex and iTXD_Ex for callers inside the library: how the transfer ended.
  zv::usb::Status pipeIo(uint64_t handle, uint8_t* data, uint32_t length, uint8_t endpoint);
  // Aborts the pending transfers of bulkinep (vendor kit only); 0 always.
  int32_t ResetUSBPipe(uint64_t handle);
  int32_t vendErrorRecovery(uint64_t handle);
  int32_t closeCamera(uint64_t handle);
  // False once a vendor-kit device is closed or unplugged, or once a transfer of `handle` on
  // another driver was answered that its device is gone (it never comes back on that handle): a
  // long wait on the camera ends then.
  bool deviceOpen(uint64_t handle) const;

  // --- command packets ---
  int32_t LowLevelA0(uint64_t handle, uint8_t mode, uint16_t p1, uint16_t p2);
  int32_t LowLevelA1(uint64_t handle, uint8_t speed);
  int32_t LowLevelA2(uint64_t handle, uint8_t mode, uint16_t a, uint16_t b, uint16_t c, uint16_t d);
  int32_t LowLevelA3(uint64_t handle, uint32_t microseconds);
  int32_t LowLevelA4(uint64_t handle, uint16_t g1, uint16_t g2, uint16_t g3, uint16_t g4, uint16_t g5,
                     uint16_t g6);
  int32_t LowLevelA4_Ex(uint64_t handle, uint16_t g1, uint16_t g2, uint16_t g3, uint16_t g4, uint16_t g5,
                        uint16_t g6, uint16_t g7, uint16_t g8);
  int32_t LowLevelA5(uint64_t handle, uint8_t traffic);
  int32_t LowLevelA6(uint64_t handle, uint8_t value);
  int32_t LowLevelA7(uint64_t handle, uint8_t value);
  int32_t LowLevelA8(uint64_t handle, uint16_t o1, uint16_t o2, uint16_t o3, uint16_t o4, uint16_t o5,
                     uint16_t o6);
  int32_t LowLevelA9(uint64_t handle, uint8_t flag, uint32_t value);

  int32_t writeSensorRegister(uint64_t handle, uint16_t reg, uint8_t value);
  int32_t I2CTwoWrite(uint64_t handle, uint16_t reg, uint16_t value);
  // The register value, or the transfer's failure result.
  int32_t I2CTwoRead(uint64_t handle, uint16_t reg);

  // Send the register packet twice; totalp and filler receive the packet count and filler.
  int32_t sendRegisterZORVEXOld(uint64_t handle, CCDREG* reg, uint32_t psize, uint32_t* totalp, uint32_t* filler);
  int32_t sendRegisterZORVEXNew(uint64_t handle, CCDREG* reg, uint32_t psize, uint32_t* totalp, uint32_t* filler);
  int32_t sendRegisterVitaCCD(uint64_t handle, const uint8_t* block);
  int32_t setVitaCCDDigitalGain_INT(uint64_t handle, uint8_t gain);
  int32_t setVitaCCDGain_INT(uint64_t handle, uint16_t gain);
  int32_t setVitaCCDExp_INT(uint64_t handle, uint32_t exposure);
  int32_t setVitaCCDLiveExp_INT(uint64_t handle, uint16_t exposure);

  int32_t sendCoolerPWM(uint64_t handle, uint8_t pwm, uint8_t flag);
  // Raw thermistor reading of the status block (signed 16-bit, x 1.024 = mV); 0 when the read fails.
  uint16_t readCoolerSensor(uint64_t handle);

  // --- conversions ---
  static uint8_t getMSB(uint16_t v);
  static uint8_t getLSB(uint16_t v);
  static uint8_t getByte2Of32(uint32_t v);
  static uint8_t getByte1Of32(uint32_t v);
  static double resistanceToCelsius(double kohm);
  static double millivoltToCelsius(double mv);
  static double celsiusToResistance(double celsius);
  static double celsiusToMillivolt(double celsius);
  static int32_t getExpSetting(double e, uint32_t* longcount, uint32_t* lines, double a, double b, double m,
                               double t);

  // Pixel byte order and widening (image/byte_order.h).
  static void SWIFT_MSBLSB16BITS(uint8_t* frame, size_t frame_bytes, uint32_t width, uint32_t height);
  static void SWIFT_MSBLSB(uint8_t* frame, size_t frame_bytes, uint32_t width, uint32_t height);
  static void SWIFT_MSBLSB12BITS(uint8_t* frame, size_t frame_bytes, uint32_t width, uint32_t height);
  static void SWIFT_MSBLSB14BITS(uint8_t* frame, size_t frame_bytes, uint32_t width, uint32_t height);
  static void bits8To16(uint8_t* dst, size_t dst_bytes, const uint8_t* src, size_t src_bytes, uint32_t width,
                        uint32_t height);
  static void removeRowNoise(uint8_t* frame, size_t frame_bytes, int32_t width, uint32_t height, double gain);

  // --- members ---
  CCDREG ccdreg{};
  uint8_t VitaCCDReg[kVitaCCDRegBytes]{};
  uint8_t bulkinep = 0x82;
  uint32_t intreadlen = 4;
  uint8_t intoutep = 1;
  uint8_t intinep = 0x81;
  uint32_t psize = 0;
  uint32_t totalp = 0;
  uint32_t patchnumber = 0;
  std::atomic<uint32_t> readp{0};  // read by the progress query while a frame is read
  uint8_t usbtype = ZORVEX_USBTYPE_CYUSB;
  std::atomic<uint8_t> isddrreading{0};
  CRITICAL_SECTION pipelock;
  CRITICAL_SECTION iolock;
  // Held by a frame read of bulkinep from its wait for the first packet to its last, which the
  // wait holds no iolock for: a raw read of that pipe meanwhile would take a packet of the frame.
  CRITICAL_SECTION framepipelock;
  std::vector<uint8_t> framescratch;  // a frame read's packet before it is kept; under framepipelock
  // Limit of one interrupt or bulk transfer, library milliseconds: an unanswered read must not
  // hold iolock for ever.
  uint32_t pipetimeoutms = kDefaultPipeTimeoutMs;

  static constexpr uint32_t kDefaultPipeTimeoutMs = 5000;

 private:
  struct ControlRequest;
  int32_t vendorControl(uint64_t handle, const ControlRequest& request);
  int32_t controlOverVendorKit(uint64_t handle, const ControlRequest& request);
  int32_t controlOverWinUsb(uint64_t handle, const ControlRequest& request);
  // One interrupt or bulk transfer of at most timeout_ms: how it ended and the bytes moved.
  zv::usb::TransferResult pipeTransfer(uint64_t handle, uint8_t endpoint, uint8_t* data, uint32_t length,
                                       uint32_t timeout_ms, const char* op, bool log_timeout = true);
  // A packet of bulkinep that may be an exposure away: transfers of at most slice_ms until one
  // moves data or fails otherwise, bound_ms from the tick `from` has passed, or give_up is raised.
  zv::usb::TransferResult awaitPacket(uint64_t handle, uint8_t* data, uint32_t length, DWORD from,
                                      uint32_t bound_ms, uint32_t slice_ms, const std::atomic<uint8_t>* give_up);
  zv::usb::Status interruptTransfer(uint64_t handle, uint8_t* data, uint32_t length, uint8_t endpoint,
                                    const char* op);
  int32_t sendLowLevel(uint64_t handle, zv::LowLevelPacket packet);
  // Remembers a handle whose device a transfer found gone.
  void noteGone(uint64_t handle, zv::usb::Status status);
  std::atomic<uint64_t> gonehandle_{0};
  int32_t sendRegisterPacket(uint64_t handle, CCDREG* reg, uint32_t psize, uint32_t* totalp, uint32_t* filler,
                             bool old_form);
};
