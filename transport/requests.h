// The library's side of the wire: the vendor request codes it sends and the FPGA register
// numbers it writes with kRequestFpgaRegister (the value travels in wValue, the register in
// wIndex). Defined here once; the simulator keeps its own, written from the byte layouts.
#pragma once

#include <array>
#include <cstdint>

namespace zv {

constexpr uint8_t kRequestBeginVideo = 0xB3;            // start of a USB2 frame read
// 0xB5 and 0xC9 carry one meaning per camera series; each meaning has its own name here.
constexpr uint8_t kRequestRegisterPacket = 0xB5;        // first-generation register packet
constexpr uint8_t kRequestTimingBlock = 0xB5;           // 64-byte sensor window timing block
constexpr uint8_t kRequestRegisterWrite = 0xB5;         // one register: wValue 2 or 3, wIndex 120
constexpr uint8_t kRequestGainRegisterWrite = 0xB4;     // one gain register: [register, value]
constexpr uint8_t kRequestWordRegisterWrite = 0xB6;     // one 16-bit register: [register, high, low]
constexpr uint16_t kRegisterWriteValue = 2;             // wValue of kRequestRegisterWrite
constexpr uint16_t kWordRegisterWriteValue = 3;         // wValue of kRequestWordRegisterWrite
constexpr uint16_t kRegisterWriteIndex = 120;           // wIndex of both
constexpr uint8_t kRequestFineTone = 0x14;              // [15, then a 32-bit tone, most significant first]
constexpr uint8_t kRequestTwoByteRegisterRead = 0xB7;   // 16-bit sensor register, big-endian
constexpr uint8_t kRequestSensorRegisterWrite = 0xB8;   // sensor register through the FPGA
constexpr uint8_t kRequestFpgaRegister = 0xB9;          // FPGA register write
constexpr uint8_t kRequestSensorBurst = 0xBA;           // sensor registers in a row: [chip, first, values...]
constexpr uint8_t kRequestDdrLevel = 0xBC;              // IN: the DDR fill level, wIndex kDdrLevelIndex
constexpr uint8_t kRequestBurstBank = 0xBD;             // burst-bank register write, like 0xB9
constexpr uint8_t kRequestTwoByteRegisterWrite = 0xBB;  // 16-bit sensor register, big-endian
constexpr uint8_t kRequestOledSwitch = 0xBB;            // A-series CCD: wValue 120, [0xAF] on, [0xAE] off
constexpr uint8_t kRequestGuide = 0xC0;                 // guide relays: wIndex the direction, one code byte
constexpr uint8_t kRequestFilterWheelOrder = 0xC1;      // OUT: a slot character or a question
constexpr uint8_t kRequestFilterWheelAnswer = 0xC3;     // IN: the answer to the last question
constexpr uint8_t kRequestFilterWheelCharacter = 0xD0;  // CCD wheels: the slot character itself
constexpr uint8_t kRequestCcdGuide = 0xC9;              // CCD guide port: [direction code, duration / 10 ms]
// Guide cameras with their own parameter block (1280 x 1024) and the VitaCCD camera.
constexpr uint8_t kRequestTimedGuide = 0x10;       // wIndex the direction, [duration LE32] x 2; IN: end of pulse
constexpr uint8_t kRequestBlockExposure = 0x12;    // exposure of wValue ms, then the frame
constexpr uint8_t kRequestParameterBlock = 0x13;   // 18-byte block; wValue/wIndex the frame's bytes
constexpr uint8_t kRequestParameterLatch = 0x14;   // wValue kParameterLatchValue, after the block
constexpr uint8_t kRequestParameterCommit = 0x16;  // no data, after the latch
constexpr uint16_t kParameterLatchValue = 0x3098;
constexpr uint8_t kRequestReadoutSpeed = 0xC9;          // sensor-processor cameras: one readout speed byte
constexpr uint8_t kRequestFirmwareDate = 0xC2;          // IN: the firmware's build date
constexpr uint8_t kRequestReadoutClock = 0xC8;          // stream sensors: [1] normal clock, [0] slow
constexpr uint8_t kRequestCcdShutter = 0xC7;            // CCD shutter: [0] closed, [1] open, [2] otherwise
constexpr uint8_t kRequestEepromRead = 0xCA;            // IN: EEPROM bytes at wIndex
constexpr uint8_t kRequestStreamStart = 0xD0;           // start of the stream or live read
constexpr uint8_t kRequestLowLevel = 0xD1;              // low-level command packet
// USB2 CMOS cameras.
constexpr uint8_t kRequestFirmwareTimer = 0xC1;  // [0, ms >> 16, ms >> 8, ms]; four zeros: off
constexpr uint8_t kRequestTransferDepth = 0xCD;  // [0] 8-bit samples, [1] 12-bit samples in two bytes

// GPS.
constexpr uint8_t kRequestMasterSlave = 0xD8;
constexpr uint8_t kRequestLedCalMode = 0xD9;
constexpr uint8_t kRequestLedCal = 0xDA;
constexpr uint8_t kRequestSlaveTiming = 0xDB;
constexpr uint8_t kRequestSlaveParams = 0xDC;
constexpr uint8_t kRequestVcoxFreq = 0xDD;

constexpr uint8_t kRequestLongExposureBlock = 0xF0;  // stream sensors: the 8-byte long-exposure block
constexpr uint8_t kRequestAmpGlow = 0xF1;  // amplifier-glow control: one byte, 1 on
// The cooler the camera's firmware regulates: IN 4 status, OUT 3 target, OUT 2 mode and power.
constexpr uint8_t kRequestCoolerStatus = 0xF2;
constexpr uint8_t kRequestCoolerTarget = 0xF3;
constexpr uint8_t kRequestCoolerMode = 0xF4;
// White balance: 0xF5 and 0xF8 green, 0xF6 blue, 0xF7 red, one byte each.
constexpr uint8_t kRequestWhiteBalanceGreen = 0xF5;
constexpr uint8_t kRequestWhiteBalanceBlue = 0xF6;
constexpr uint8_t kRequestWhiteBalanceRed = 0xF7;
constexpr uint8_t kRequestWhiteBalanceGreen2 = 0xF8;
// In the order the base resets them.
constexpr uint8_t kRequestWhiteBalance[] = {kRequestWhiteBalanceGreen, kRequestWhiteBalanceBlue,
                                            kRequestWhiteBalanceRed, kRequestWhiteBalanceGreen2};

constexpr uint16_t kDdrLevelIndex = 4;

// First bytes of the first-generation CCD cameras' two-byte interrupt-out messages.
constexpr uint8_t kMessageCancelExposure = 0x00;  // [0x00, 0]
constexpr uint8_t kMessageCancelReadout = 0xFF;   // [0xFF, 0]
constexpr uint8_t kMessageTrigger = 0xFE;         // [0xFE, 1 on / 0 off]
constexpr uint8_t kMessageSerialParam = 0x31;     // [0x31, speed index 0..4]: the inter-camera serial port

// The FPGA register bank of the USB3 cameras, under the firmware's names. A quantity wider than
// a byte is one write per register, in the order listed (most significant byte first).
constexpr uint16_t FPGA_SENSOR_RESET = 0;
constexpr uint16_t FPGA_RESET = 1;
constexpr uint16_t FPGA_BITS16 = 2;
constexpr uint16_t FPGA_AMPV = 8;
constexpr std::array<uint16_t, 4> FPGA_AMPV_END{12, 13, 9, 10};
constexpr uint16_t FPGA_PLL = 11;
constexpr std::array<uint16_t, 4> FPGA_AMPV_START{16, 17, 14, 15};
constexpr std::array<uint16_t, 4> FPGA_DIGITAL_GAIN{18, 19, 20, 21};
constexpr std::array<uint16_t, 4> FPGA_VMAX{22, 23, 24, 25};
constexpr std::array<uint16_t, 4> FPGA_HMAX{26, 27, 28, 29};
constexpr uint16_t FPGA_DDR = 30;
constexpr std::array<uint16_t, 3> FPGA_DDR_FRAME_SIZE{31, 32, 33};
constexpr uint16_t FPGA_REG34 = 34;
constexpr uint16_t FPGA_CAPTURE = 35;
constexpr uint16_t FPGA_SINGLE_MODE = 36;
constexpr std::array<uint16_t, 2> FPGA_FRAMES{37, 38};
constexpr uint16_t FPGA_REG39 = 39;
constexpr uint16_t FPGA_REG40 = 40;
constexpr std::array<uint16_t, 4> FPGA_REG41{41, 42, 43, 44};
constexpr std::array<uint16_t, 4> FPGA_WINDOW{45, 46, 47, 48};
constexpr uint16_t FPGA_DARK_CONTROL = 49;
constexpr std::array<uint16_t, 2> FPGA_REG50{50, 51};
constexpr std::array<uint16_t, 2> FPGA_REG52{52, 53};
constexpr uint16_t FPGA_LONG_EXPOSURE = 54;
constexpr uint16_t FPGA_REG55 = 55;
constexpr std::array<uint16_t, 2> FPGA_SLEEP_FRAMES{56, 57};
constexpr uint16_t FPGA_REG57 = 57;  // OSAGE's exposure pulse (FPGA_SLEEP_FRAMES' low byte elsewhere)
constexpr uint16_t FPGA_REG63 = 63;
constexpr uint16_t FPGA_REG96 = 96;
constexpr uint16_t FPGA_REG98 = 98;
constexpr uint16_t FPGA_REG141 = 141;
constexpr uint16_t FPGA_REG142 = 142;
constexpr uint16_t FPGA_REPLAY_LIST_FIRST = 160;
constexpr uint16_t FPGA_REPLAY_LIST_LAST = 199;

// The registers of the CCD cameras set by single register writes (kRequestRegisterWrite,
// kRequestWordRegisterWrite, kRequestGainRegisterWrite).
namespace reg_ccd {
constexpr uint8_t kStart = 0;          // JADE: the mode after beginVideo; MICAAD: 1 starts, 0xFF after a read
constexpr uint8_t kMicaadBin = 1;      // MICAAD: the bin of the next exposure (1 or 4)
constexpr uint8_t kJadeGain = 4;       // 4 to 7, the gain's bytes from the highest
constexpr uint8_t kMicaadGain = 7;     // 7 to 10
constexpr uint8_t kJadeBinSetting = 19;
constexpr uint8_t kMicaadExposureHigh = 20;  // milliseconds
constexpr uint8_t kMicaadExposureLow = 21;
constexpr uint8_t kJadeExposureHigh = 24;
constexpr uint8_t kJadeExposureLow = 25;
constexpr uint8_t kJadeWord28 = 28;  // 16-bit registers of the bin setting
constexpr uint8_t kJadeWord30 = 30;
}  // namespace reg_ccd

// The burst bank written with kRequestBurstBank.
constexpr uint16_t BURST_IDLE = 8;
constexpr uint16_t BURST_ENABLE = 130;
constexpr uint16_t BURST_START = 131;
constexpr uint16_t BURST_END_HIGH = 132;
constexpr uint16_t BURST_END_LOW = 133;
// The registers of the USB2 sensors with 8-bit register numbers (kRequestTwoByteRegisterWrite).
namespace reg9 {
constexpr uint16_t kFirstRow = 0x01;
constexpr uint16_t kFirstColumn = 0x02;
constexpr uint16_t kRowsMinus1 = 0x03;
constexpr uint16_t kColumnsMinus1 = 0x04;
constexpr uint16_t kHorizontalBlanking = 0x05;
constexpr uint16_t kVerticalBlanking = 0x06;
constexpr uint16_t kShutterWidthUpper = 0x08;
constexpr uint16_t kIntegrationRows = 0x09;
constexpr uint16_t kShutterDelay = 0x0C;
constexpr uint16_t kRowAddressMode = 0x22;
constexpr uint16_t kColumnAddressMode = 0x23;
constexpr uint16_t kGreen1Gain = 0x2B;
constexpr uint16_t kBlueGain = 0x2C;
constexpr uint16_t kRedGain = 0x2D;
constexpr uint16_t kGreen2Gain = 0x2E;
constexpr uint16_t kGlobalGain = 0x35;
}  // namespace reg9

// The AR-type sensors' 16-bit registers (EGRET, MARTIN_C and the LARK family).
namespace ar {
constexpr uint16_t kFirstRow = 0x3002;
constexpr uint16_t kFirstColumn = 0x3004;
constexpr uint16_t kLastRow = 0x3006;
constexpr uint16_t kLastColumn = 0x3008;
constexpr uint16_t kFrameLength = 0x300A;  // rows a frame, blanking included
constexpr uint16_t kLineLength = 0x300C;   // clocks a row
constexpr uint16_t kIntegrationRows = 0x3012;
constexpr uint16_t kControl = 0x301A;  // reset and streaming
constexpr uint16_t kBlackLevel = 0x301E;
// The clock settings: fixed values around the multiplier.
constexpr uint16_t kClockSetting302A = 0x302A;
constexpr uint16_t kClockSetting302C = 0x302C;
constexpr uint16_t kClockSetting302E = 0x302E;
constexpr uint16_t kClockMultiplier = 0x3030;
constexpr uint16_t kClockSetting3082 = 0x3082;
constexpr uint16_t kClockSetting3064 = 0x3064;
constexpr uint16_t kColumnGain = 0x30B0;  // bits 4-5
constexpr uint16_t kGreen1Gain = 0x3056;
constexpr uint16_t kBlueGain = 0x3058;
constexpr uint16_t kRedGain = 0x305A;
constexpr uint16_t kGreen2Gain = 0x305C;
constexpr uint16_t kGlobalGain = 0x305E;
constexpr uint16_t kGainStep = 0x3EE4;  // the extra x1.25
// MARTIN_C's processor: its integration rows and the long-integration periods.
constexpr uint16_t kProcessorIntegrationRows = 0xC840;
constexpr uint16_t kProcessorIntegrationPeriods = 0xC842;
}  // namespace ar

constexpr uint16_t kFpgaRegisterDdr = FPGA_DDR;               // DDR buffering on (1) or off (0)
constexpr uint16_t kFpgaRegisterAmpGlow = FPGA_SINGLE_MODE;  // amplifier glow of product 0x4201

}  // namespace zv
