// The library's side of the wire: the vendor request codes it sends and the FPGA register
// numbers it writes with kRequestFpgaRegister (the value travels in wValue, the register in
// wIndex). Defined here once; the simulator keeps its own, written from the byte layouts.
#pragma once

#include <cstdint>

namespace zv {

constexpr uint8_t kRequestBeginVideo = 0xB3;            // start of a USB2 frame read
constexpr uint8_t kRequestRegisterPacket = 0xB5;        // first-generation register packet
constexpr uint8_t kRequestTwoByteRegisterRead = 0xB7;   // 16-bit sensor register, big-endian
constexpr uint8_t kRequestSensorRegisterWrite = 0xB8;   // sensor register through the FPGA
constexpr uint8_t kRequestFpgaRegister = 0xB9;          // FPGA register write
constexpr uint8_t kRequestTwoByteRegisterWrite = 0xBB;  // 16-bit sensor register, big-endian
constexpr uint8_t kRequestFirmwareDate = 0xC2;          // IN: the firmware's build date
constexpr uint8_t kRequestEepromRead = 0xCA;            // IN: EEPROM bytes at wIndex
constexpr uint8_t kRequestStreamStart = 0xD0;           // start of the stream or live read
constexpr uint8_t kRequestLowLevel = 0xD1;              // low-level command packet

// GPS.
constexpr uint8_t kRequestMasterSlave = 0xD8;
constexpr uint8_t kRequestLedCalMode = 0xD9;
constexpr uint8_t kRequestLedCal = 0xDA;
constexpr uint8_t kRequestSlaveTiming = 0xDB;
constexpr uint8_t kRequestSlaveParams = 0xDC;
constexpr uint8_t kRequestVcoxFreq = 0xDD;

constexpr uint8_t kRequestAmpGlow = 0xF1;  // amplifier-glow control: one byte, 1 on
// White balance: 0xF5 and 0xF8 green, 0xF6 blue, 0xF7 red; in the order the base resets them.
constexpr uint8_t kRequestWhiteBalance[] = {0xF5, 0xF6, 0xF7, 0xF8};

constexpr uint16_t kFpgaRegisterDdr = 30;      // DDR buffering on (1) or off (0)
constexpr uint16_t kFpgaRegisterAmpGlow = 36;  // amplifier glow of product 0x4201

}  // namespace zv
