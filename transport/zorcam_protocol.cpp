// ZORCAM senders of the firmware protocol: low-level command packets, sensor register access,
// the first-generation and VitaCCD register packets, the VitaCCD and cooler interrupt messages
// and the status read. Each returns the result of its last transfer.
#include <algorithm>
#include <vector>

#include "platform/log_level.h"
#include "transport/command_packets.h"
#include "transport/zorcam.h"
#include "zorvex.h"

using zv::LowLevelPacket;

namespace {

using zv::kLogLevel;
// Packs camera settings into small byte buffers and hands them to the vendor-request or interrupt
// senders, which choose the transport by usbtype and hold iolock for one transfer at a time.
// Senders return 0 on success and -1 on failure, while the two register and status reads return
// data instead. Nothing is remembered here between calls; the endpoints and the status length come
// from the camera object.
constexpr size_t kStatusThermistorEnd = 3;  // bytes 1-2 hold the thermistor reading

}  // namespace

// All low-level commands share one request code, and vendTXD sends wValue and wIndex as 0, so the
// code given to the packet's constructor is what tells them apart. The by-value packet stays alive
// until the transfer has returned.
int32_t ZORCAM::sendLowLevel(uint64_t handle, zv::LowLevelPacket packet) {
  return vendTXD(handle, zv::kRequestLowLevel, packet.data(), packet.size());
}

int32_t ZORCAM::LowLevelA0(uint64_t handle, uint8_t mode, uint16_t p1, uint16_t p2) {
  const int32_t ret = sendLowLevel(handle, LowLevelPacket(0xA0).u8(mode).u16(p1).u16(p2));
  OutputDebugPrintf(kLogLevel, "ZORVEX|ZORCAM|LowLevelA0|ret %d", ret);
  return ret;
}

int32_t ZORCAM::LowLevelA1(uint64_t handle, uint8_t speed) {
  return sendLowLevel(handle, LowLevelPacket(0xA1).u8(speed));
}

int32_t ZORCAM::LowLevelA2(uint64_t handle, uint8_t mode, uint16_t a, uint16_t b, uint16_t c, uint16_t d) {
  return sendLowLevel(handle, LowLevelPacket(0xA2).u8(mode).u16(a).u16(b).u16(c).u16(d));
}

// The 32-bit count of microseconds tops out at 4294967295, about 71.6 minutes.
int32_t ZORCAM::LowLevelA3(uint64_t handle, uint32_t microseconds) {
  return sendLowLevel(handle, LowLevelPacket(0xA3).u32(microseconds));
}

int32_t ZORCAM::LowLevelA4(uint64_t handle, uint16_t g1, uint16_t g2, uint16_t g3, uint16_t g4, uint16_t g5,
                           uint16_t g6) {
  return sendLowLevel(handle, LowLevelPacket(0xA4).u16(g1).u16(g2).u16(g3).u16(g4).u16(g5).u16(g6));
}

int32_t ZORCAM::LowLevelA4_Ex(uint64_t handle, uint16_t g1, uint16_t g2, uint16_t g3, uint16_t g4, uint16_t g5,
                              uint16_t g6, uint16_t g7, uint16_t g8) {
  // Eight 16-bit values need 16 bytes where the six of LowLevelA4 need 12, hence the explicit long
  // size under the same 0xA4 code.
  LowLevelPacket p(0xA4, LowLevelPacket::kLongBytes);
  return sendLowLevel(handle, p.u16(g1).u16(g2).u16(g3).u16(g4).u16(g5).u16(g6).u16(g7).u16(g8));
}

int32_t ZORCAM::LowLevelA5(uint64_t handle, uint8_t traffic) {
  return sendLowLevel(handle, LowLevelPacket(0xA5).u8(traffic));
}

int32_t ZORCAM::LowLevelA6(uint64_t handle, uint8_t value) {
  const int32_t ret = sendLowLevel(handle, LowLevelPacket(0xA6).u8(value));
  OutputDebugPrintf(kLogLevel, "ZORVEX|ZORCAM|LowLevelA6|ret %d", ret);
  return ret;
}

int32_t ZORCAM::LowLevelA7(uint64_t handle, uint8_t value) {
  return sendLowLevel(handle, LowLevelPacket(0xA7).u8(value));
}

int32_t ZORCAM::LowLevelA8(uint64_t handle, uint16_t o1, uint16_t o2, uint16_t o3, uint16_t o4, uint16_t o5,
                           uint16_t o6) {
  return sendLowLevel(handle, LowLevelPacket(0xA8).u16(o1).u16(o2).u16(o3).u16(o4).u16(o5).u16(o6));
}

int32_t ZORCAM::LowLevelA9(uint64_t handle, uint8_t flag, uint32_t value) {
  return sendLowLevel(handle, LowLevelPacket(0xA9).u8(flag).u32(value));
}

// The bus address travels in wValue and the register number in wIndex, leaving the single value
// byte as the whole payload.
int32_t ZORCAM::writeSensorRegister(uint64_t handle, uint16_t reg, uint8_t value) {
  return vendTXD_Ex(handle, zv::kRequestSensorRegisterWrite, zv::kSensorBusAddress, reg, &value, 1);
}

int32_t ZORCAM::I2CTwoWrite(uint64_t handle, uint16_t reg, uint16_t value) {
  // High byte first: 0x1234 goes out as 0x12, 0x34.
  uint8_t data[2] = {getMSB(value), getLSB(value)};
  return vendTXD_Ex(handle, zv::kRequestTwoByteRegisterWrite, 0, reg, data, 2);
}

int32_t ZORCAM::I2CTwoRead(uint64_t handle, uint16_t reg) {
  uint8_t data[2] = {0, 0};
  const int32_t ret = vendRXD_Ex(handle, zv::kRequestTwoByteRegisterRead, 0, reg, data, 2);
  // A register value lies between 0 and 65535, so the -1 of a failed read can't be mistaken for
  // one. Bytes 0x12 and 0x34 give 4608 + 52 = 4660.
  return ret != 0 ? ret : (data[0] << 8) + data[1];
}

// Common path of both register forms. The counts are worked out first because the filler count is
// also an input to building the packet, and both counts are handed back to the caller even if the
// transfer then fails.
int32_t ZORCAM::sendRegisterPacket(uint64_t handle, CCDREG* reg, uint32_t packet_size, uint32_t* packets,
                                   uint32_t* filler, bool old_form) {
  const zv::RegisterForm form = old_form ? zv::RegisterForm::Old : zv::RegisterForm::New;
  const zv::PacketCounts counts = zv::register_packet_counts(*reg, packet_size, form);
  *packets = counts.totalp;
  *filler = counts.filler;
  // This changes the caller's own register block, and must come before the packet is built so that
  // the packet carries the raised value. An ExpTime of 0 becomes 1, and 1 stays 1.
  if (old_form && reg->ExpTime < 2) reg->ExpTime = 1;  // the old firmware takes no zero exposure
  zv::RegisterPacket packet = zv::build_register_packet(*reg, counts.filler, form);
  // Sent twice: the firmware latches the block on the second copy.
  vendTXD(handle, zv::kRequestRegisterPacket, packet.data(), static_cast<uint16_t>(packet.size()));
  return vendTXD(handle, zv::kRequestRegisterPacket, packet.data(), static_cast<uint16_t>(packet.size()));
}

int32_t ZORCAM::sendRegisterZORVEXOld(uint64_t handle, CCDREG* reg, uint32_t packet_size, uint32_t* packets,
                                      uint32_t* filler) {
  OutputDebugPrintf(kLogLevel, "ZORVEX|ZORCAM|sendRegisterZORVEXOld");
  return sendRegisterPacket(handle, reg, packet_size, packets, filler, true);
}

int32_t ZORCAM::sendRegisterZORVEXNew(uint64_t handle, CCDREG* reg, uint32_t packet_size, uint32_t* packets,
                                      uint32_t* filler) {
  OutputDebugPrintf(kLogLevel, "ZORVEX|ZORCAM|sendRegisterZORVEXNew");
  return sendRegisterPacket(handle, reg, packet_size, packets, filler, false);
}

// Unlike the first-generation packets, this block is sent once.
int32_t ZORCAM::sendRegisterVitaCCD(uint64_t handle, const uint8_t* block) {
  OutputDebugPrintf(kLogLevel, "sendRegisterVitaCCD");
  zv::RegisterPacket packet = zv::build_vita_ccd_packet(block);
  return vendTXD(handle, zv::kRequestRegisterPacket, packet.data(), static_cast<uint16_t>(packet.size()));
}

int32_t ZORCAM::setVitaCCDDigitalGain_INT(uint64_t handle, uint8_t gain) {
  OutputDebugPrintf(kLogLevel, "ZORVEX|ZORCAM|setVitaCCDDigitalGain_INT|%d", gain);
  uint8_t message[2] = {0x06, gain};
  return iTXD_Ex(handle, message, sizeof message, intoutep);
}

// The leading byte selects the setting and the gain follows high byte first, so a gain of 300 is
// sent as 0x02, 0x01, 0x2C.
int32_t ZORCAM::setVitaCCDGain_INT(uint64_t handle, uint16_t gain) {
  OutputDebugPrintf(kLogLevel, "ZORVEX|ZORCAM|setVitaCCDGain_INT|%d", gain);
  uint8_t message[3] = {0x02, getMSB(gain), getLSB(gain)};
  return iTXD_Ex(handle, message, sizeof message, intoutep);
}

// The exposure has three bytes in the message, so it must not exceed 16777215 (0xFFFFFF).
int32_t ZORCAM::setVitaCCDExp_INT(uint64_t handle, uint32_t exposure) {
  OutputDebugPrintf(kLogLevel, "ZORVEX|ZORCAM|setVitaCCDExp_INT|%u", exposure);
  uint8_t message[4] = {0x04};
  zv::put_be(&message[1], exposure, 3);
  return iTXD_Ex(handle, message, sizeof message, intoutep);
}

// Live exposure has a code of its own and two bytes of value, which limits it to 65535.
int32_t ZORCAM::setVitaCCDLiveExp_INT(uint64_t handle, uint16_t exposure) {
  OutputDebugPrintf(kLogLevel, "ZORVEX|ZORCAM|setVitaCCDLiveExp_INT|%d", exposure);
  uint8_t message[3] = {0x05, getMSB(exposure), getLSB(exposure)};
  return iTXD_Ex(handle, message, sizeof message, intoutep);
}

// Goes through iTXD_Ex, so it waits for iolock and then pauses 10 ms before returning, like the
// other interrupt messages.
int32_t ZORCAM::sendCoolerPWM(uint64_t handle, uint8_t pwm, uint8_t flag) {
  auto message = zv::cooler_pwm_message(pwm, flag);
  return iTXD_Ex(handle, message.data(), static_cast<uint32_t>(message.size()), intoutep);
}

uint16_t ZORCAM::readCoolerSensor(uint64_t handle) {
  // Sized by the model's status length, never less than the bytes decoded here.
  std::vector<uint8_t> status(std::max<size_t>(intreadlen, kStatusThermistorEnd), 0);
  // A failed read returns 0, which a caller can't tell from a reading of zero. The transfer asks
  // for intreadlen bytes even when the buffer is larger, and bytes that were not requested keep
  // their initial zero.
  if (iRXD_Ex(handle, status.data(), intreadlen, intinep) != 0) return 0;
  // The reading is big-endian: status bytes 0x0A and 0x28 give 2560 + 40 = 2600.
  return static_cast<uint16_t>((status[1] << 8) + status[2]);
}
