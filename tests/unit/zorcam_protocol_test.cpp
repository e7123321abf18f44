// The firmware protocol as the simulated camera decodes it from the wire: register packets,
// low-level commands, register access, VitaCCD and cooler messages, the status read, and a
// whole exposure of a first-generation CCD camera.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/clock.h"
#include "sim/pattern.h"
#include "sim/sim_device.h"
#include "support/wait_until.h"
#include "support/zorcam_rig.h"

namespace {

using zv::sim::FaultKind;
using zv::sim::InterruptDialect;
using zv::sim::MessageKind;
using zv::sim::PipeFault;
using zv::test::Shape;
using zv::test::ZorcamRig;

// Runs each test once per transport. At a scale of 50 a 3000 ms exposure passes in about 60 ms of
// real time, so bounds and measured waits in these tests are in library time, taken from
// zv::platform::now_us.
class ZorcamProtocol : public ::testing::TestWithParam<Shape> {
 protected:
  void SetUp() override { zv::platform::set_time_scale(50.0); }
};

// Fills the block so that a field decoded from the wrong place shows up: apart from 100 and 1,
// which repeat, the values differ, and two-byte values such as 0x090A have unequal halves, which
// exposes a swapped byte order. LineSize, VericalSize and ExtraPixels also fix the frame size that
// the packet tests work out.
CCDREG populated_block() {
  CCDREG c{};
  c.Gain = 17;
  c.Offset = 34;
  // Wider than the 24 bits that travel: the camera is expected to see 0xABCDEF, without the
  // leading 01.
  c.ExpTime = 0x01ABCDEF;
  c.HBIN = 2;
  c.VBIN = 3;
  c.LineSize = 100;
  c.VericalSize = 100;
  c.SKIP_TOP = 5;
  c.SKIP_BOTTOM = 6;
  c.Reg15 = 0x090A;
  c.Reg19 = 0x0B0C;
  c.Reg22 = 22;
  c.Reg32 = 1;
  c.Speed = 33;
  c.Reg35 = 35;
  c.Reg36 = 100;
  c.Reg37 = 37;
  c.Reg38 = 38;
  c.Reg42 = 42;
  c.Reg46 = 30;
  c.ExtraPixels = 12;
  c.ShutterMode = 1;
  c.Reg52 = 52;
  c.Reg58 = 58;
  c.Reg29 = 0x1D1E;
  c.Reg63 = 63;
  // Reg53Low and Reg53High carry one nibble each, so their upper halves are set here to show that
  // they are dropped: 0xF5 arrives as 5 and 0xE3 as 3.
  c.Reg53Low = 0xF5;
  c.Reg53High = 0xE3;
  c.Reg57 = 57;
  return c;
}

// Compares what the camera decoded with the block that was sent, cutting the expected value where
// the packet has less room than the field. EXPECT is used throughout, so one run reports every
// field that differs. The filler is left to the callers, because the two packet forms count it
// differently.
void expect_decoded_as(const zv::sim::RegisterPacketFields& f, const CCDREG& c) {
  EXPECT_EQ(f.gain, c.Gain);
  EXPECT_EQ(f.offset, c.Offset);
  EXPECT_EQ(f.exposure_ms, c.ExpTime & 0xFFFFFF);
  EXPECT_EQ(f.hbin, c.HBIN);
  EXPECT_EQ(f.vbin, c.VBIN);
  EXPECT_EQ(f.line_size, c.LineSize);
  EXPECT_EQ(f.vertical_size, c.VericalSize);
  EXPECT_EQ(f.skip_top, c.SKIP_TOP);
  EXPECT_EQ(f.skip_bottom, c.SKIP_BOTTOM);
  EXPECT_EQ(f.reg15, c.Reg15);
  EXPECT_EQ(f.reg19, c.Reg19);
  EXPECT_EQ(f.reg22, c.Reg22);
  EXPECT_EQ(f.reg29, c.Reg29);
  EXPECT_EQ(f.reg32, c.Reg32);
  EXPECT_EQ(f.speed, c.Speed);
  EXPECT_EQ(f.reg35, c.Reg35);
  EXPECT_EQ(f.reg36, c.Reg36);
  EXPECT_EQ(f.reg37, c.Reg37);
  EXPECT_EQ(f.reg38, c.Reg38);
  EXPECT_EQ(f.reg42, c.Reg42);
  EXPECT_EQ(f.reg46, c.Reg46);
  EXPECT_EQ(f.extra_pixels, c.ExtraPixels);
  EXPECT_EQ(f.shutter, c.ShutterMode);
  EXPECT_EQ(f.reg52, c.Reg52);
  EXPECT_EQ(f.reg53_low, c.Reg53Low & 0x0F);
  EXPECT_EQ(f.reg53_high, c.Reg53High & 0x0F);
  EXPECT_EQ(f.reg57, c.Reg57);
  EXPECT_EQ(f.reg58, c.Reg58);
  EXPECT_EQ(f.reg63, c.Reg63);
}

TEST_P(ZorcamProtocol, OldRegisterPacketIsSentTwiceAndDecodedFieldByField) {
  ZorcamRig rig(GetParam());
  CCDREG c = populated_block();
  uint32_t totalp = 0, filler = 0;
  // The 0 is the packet size argument; the result is then counted in packets of 1024. 20024 bytes
  // need 20 packets, as 19 hold only 19456, and the filler is the rest: 20480 - 20024 = 456.
  EXPECT_EQ(rig.cam.sendRegisterZORVEXOld(rig.handle, &c, 0, &totalp, &filler), 0);
  EXPECT_EQ(totalp, 20u);   // (100 * 100 + 12) * 2 = 20024 bytes in packets of 1024
  EXPECT_EQ(filler, 456u);
  const auto sent = rig.device->trace().controls(0xB5);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].data, sent[1].data);
  // 0x40 is the USB request type for a vendor request to the device, from host to camera.
  EXPECT_EQ(sent[0].setup.request_type, 0x40);
  EXPECT_EQ(sent[0].setup.length, 64);
  const auto decoded = rig.model->register_packets();
  ASSERT_EQ(decoded.size(), 2u);
  expect_decoded_as(decoded[1], c);
  // The filler is split into two 16-bit halves in the packet, so it is put together again before
  // the comparison.
  EXPECT_EQ(decoded[1].filler_low | (uint32_t{decoded[1].filler_high} << 16), filler);
  EXPECT_EQ(rig.model->frame_bytes(), uint64_t{totalp} * 1024);
}

TEST_P(ZorcamProtocol, NewRegisterPacketCountsFillerInWordsAndKeepsAZeroExposure) {
  zv::sim::CcdModelProfile profile;
  // The profile must be chosen before the rig is built, since it tells the model which of the two
  // layouts to decode.
  profile.new_register_form = true;
  ZorcamRig rig(GetParam(), profile);
  CCDREG c = populated_block();
  c.ExpTime = 0;
  uint32_t totalp = 0, filler = 0;
  EXPECT_EQ(rig.cam.sendRegisterZORVEXNew(rig.handle, &c, 0, &totalp, &filler), 0);
  EXPECT_EQ(totalp, 20u);
  // The same 456 bytes of filler become 228 words, plus 16, so 244 is reported. The model still
  // arrives at a frame of 20 * 1024 bytes, which shows that both sides agree on this count.
  EXPECT_EQ(filler, 456u / 2 + 16);
  const auto decoded = rig.model->register_packets();
  ASSERT_EQ(decoded.size(), 2u);
  expect_decoded_as(decoded[1], c);
  EXPECT_EQ(decoded[1].exposure_ms, 0u);
  EXPECT_EQ(decoded[1].filler_high, 0u);
  EXPECT_EQ(rig.model->frame_bytes(), uint64_t{totalp} * 1024);
}

TEST_P(ZorcamProtocol, OldRegisterPacketRaisesAZeroExposureInTheCallersBlock) {
  ZorcamRig rig(GetParam());
  CCDREG c{};
  c.LineSize = c.VericalSize = 10;
  uint32_t totalp = 0, filler = 0;
  rig.cam.sendRegisterZORVEXOld(rig.handle, &c, 0, &totalp, &filler);
  // The block is passed by pointer and changed in place, so a caller that reuses it sees 1 where
  // it had 0. The new form leaves a zero as it is.
  EXPECT_EQ(c.ExpTime, 1u);
  EXPECT_EQ(rig.model->register_packets().back().exposure_ms, 1u);
}

TEST_P(ZorcamProtocol, AnExposureIsReadOutAfterTheRegisterPacketAndBeginVideo) {
  zv::sim::CcdModelProfile profile;
  profile.psize = 4000;  // 20000 bytes: 5 packets, no filler
  ZorcamRig rig(GetParam(), profile);
  CCDREG c{};
  c.LineSize = 100;
  c.VericalSize = 100;
  c.ExpTime = 3000;
  // The results go into the camera's own totalp and patchnumber; the read below takes its packet
  // count from there.
  ASSERT_EQ(rig.cam.sendRegisterZORVEXOld(rig.handle, &c, rig.cam.psize, &rig.cam.totalp, &rig.cam.patchnumber), 0);
  ASSERT_EQ(rig.cam.totalp, 5u);
  // Taken before beginVideo, so the measured time includes the whole exposure and the lower bound
  // holds however late the read begins.
  const int64_t start = zv::platform::now_us();
  ASSERT_EQ(rig.cam.beginVideo(rig.handle), 0);
  EXPECT_EQ(rig.device->trace().controls(0xB3).back().data, std::vector<uint8_t>{100});
  std::vector<uint8_t> frame(rig.cam.psize * rig.cam.totalp);
  // The first packet is waited for as long as the exposure and a minute: on this fast clock a
  // packet's own bound is a tenth of a second, which a loaded machine's threads may take.
  constexpr uint32_t kFirstPacketMs = 3000 + 60000;
  ASSERT_EQ(rig.cam.readUSB2B(rig.handle, frame.data(), rig.cam.psize, rig.cam.totalp, &rig.cam.readp,
                              ZORCAM::kDefaultPipeTimeoutMs, kFirstPacketMs),
            0);
  EXPECT_GE((zv::platform::now_us() - start) / 1000, 3000);  // the frame comes when the exposure ends
  for (uint32_t y = 0; y < 100; ++y)
    for (uint32_t x = 0; x < 100; ++x) {
      // Pixels are stored row by row, two bytes each, most significant byte first. Pixel x = 3, y
      // = 2 is at (2 * 100 + 3) * 2 = 406, with its low byte at 407.
      const uint16_t v = zv::sim::pattern16(x, y, 0);
      const size_t i = (size_t{y} * 100 + x) * 2;
      ASSERT_EQ(frame[i], v >> 8) << x << "," << y;
      ASSERT_EQ(frame[i + 1], v & 0xFF) << x << "," << y;
    }
}

TEST_P(ZorcamProtocol, LowLevelCommandsCarryTheirOpcodeAndBigEndianArguments) {
  ZorcamRig rig(GetParam());
  const uint64_t h = rig.handle;
  ZORCAM& cam = rig.cam;
  ASSERT_EQ(cam.LowLevelA0(h, 1, 0x0203, 0x0405), 0);
  ASSERT_EQ(cam.LowLevelA1(h, 2), 0);
  ASSERT_EQ(cam.LowLevelA2(h, 3, 0, 0, 2048, 16), 0);
  ASSERT_EQ(cam.LowLevelA3(h, 100000), 0);
  ASSERT_EQ(cam.LowLevelA4(h, 1, 2, 3, 4, 5, 0xFFFF), 0);
  // Shares opcode 0xA4 with the command before it; its eight arguments go out in a packet of 32
  // bytes instead of 16, and the decoder has to tell the two apart.
  ASSERT_EQ(cam.LowLevelA4_Ex(h, 1, 2, 3, 4, 5, 6, 7, 0x0800), 0);
  ASSERT_EQ(cam.LowLevelA5(h, 40), 0);
  ASSERT_EQ(cam.LowLevelA6(h, 0), 0);
  ASSERT_EQ(cam.LowLevelA7(h, 1), 0);
  ASSERT_EQ(cam.LowLevelA8(h, 10, 20, 30, 40, 50, 60), 0);
  ASSERT_EQ(cam.LowLevelA9(h, 1, 0x12345678), 0);

  struct Expected {
    uint8_t opcode;
    size_t length;
    std::vector<uint32_t> args;
  };
  // Rows stand in the order of the calls above, because they are matched to the decoded commands
  // by index. A new call needs its row at the same place.
  const Expected expected[] = {
      {0xA0, 16, {1, 0x0203, 0x0405}},  {0xA1, 16, {2}},        {0xA2, 16, {3, 0, 0, 2048, 16}},
      {0xA3, 16, {100000}},             {0xA4, 16, {1, 2, 3, 4, 5, 0xFFFF}},
      {0xA4, 32, {1, 2, 3, 4, 5, 6, 7, 0x0800}},                  {0xA5, 16, {40}},
      {0xA6, 16, {0}},                  {0xA7, 16, {1}},        {0xA8, 16, {10, 20, 30, 40, 50, 60}},
      {0xA9, 16, {1, 0x12345678}},
  };
  const auto decoded = rig.model->low_level_commands();
  // Fatal on purpose: the loop indexes expected by the decoded count and would run past the table
  // if more commands had arrived.
  ASSERT_EQ(decoded.size(), std::size(expected));
  for (size_t i = 0; i < decoded.size(); ++i) {
    EXPECT_EQ(decoded[i].opcode, expected[i].opcode) << i;
    EXPECT_EQ(decoded[i].length, expected[i].length) << i;
    EXPECT_EQ(decoded[i].args, expected[i].args) << i;
    EXPECT_TRUE(decoded[i].trailing_zero) << i;
  }
  const auto sent = rig.device->trace().controls(0xD1);
  ASSERT_EQ(sent.size(), std::size(expected));
  // 100000 is 0x000186A0, so the bytes 00 01 86 A0 follow the opcode and zeros fill the packet up
  // to 16. This checks the raw bytes, apart from the model's decoding.
  const std::vector<uint8_t> a3 = {0xA3, 0x00, 0x01, 0x86, 0xA0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(sent[3].data, a3);
  EXPECT_EQ(sent[3].setup.value, 0);
  EXPECT_EQ(sent[3].setup.index, 0);
}

TEST_P(ZorcamProtocol, SensorAndTwoByteRegistersReachTheirFiles) {
  ZorcamRig rig(GetParam());
  EXPECT_EQ(rig.cam.writeSensorRegister(rig.handle, 0x3012, 0x5A), 0);
  // The model files sensor registers under two keys, here 0x81 and the register's address, so the
  // write has to reach the right group as well as the right register.
  EXPECT_EQ(rig.model->sensor_register(0x81, 0x3012), 0x5A);
  EXPECT_EQ(rig.cam.I2CTwoWrite(rig.handle, 0x0009, 0xBEEF), 0);
  EXPECT_EQ(rig.model->two_byte_register(0x0009), 0xBEEF);
  EXPECT_EQ(rig.device->trace().controls(0xBB).back().data, (std::vector<uint8_t>{0xBE, 0xEF}));
  rig.model->set_two_byte_register(0x0042, 0x1234);
  // 4660 is 0x1234, the value set in the model just before; swapped bytes would give 0x3412, which
  // is 13330.
  EXPECT_EQ(rig.cam.I2CTwoRead(rig.handle, 0x0042), 4660);
  rig.device->add_fault(zv::sim::RequestFault{FaultKind::Fail, 0xB7});
  EXPECT_EQ(rig.cam.I2CTwoRead(rig.handle, 0x0042), -1);
}

TEST_P(ZorcamProtocol, CoolerMessagesCarryPowerAndFlags) {
  ZorcamRig rig(GetParam());
  ASSERT_EQ(rig.cam.sendCoolerPWM(rig.handle, 0, 1), 0);
  ASSERT_EQ(rig.cam.sendCoolerPWM(rig.handle, 200, 0), 0);
  const auto sent = rig.device->trace().on_endpoint(rig.cam.intoutep);
  ASSERT_EQ(sent.size(), 2u);
  // The three bytes are 0x01, the power and the flags. Power 0 with a last argument of 1 gives
  // flags 0x01; power 200, which is 0xC8, with a last argument of 0 gives 0x80.
  EXPECT_EQ(sent[0].data, (std::vector<uint8_t>{0x01, 0x00, 0x01}));
  EXPECT_EQ(sent[1].data, (std::vector<uint8_t>{0x01, 0xC8, 0x80}));
  const auto messages = rig.model->messages();
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[1].kind, MessageKind::CoolerPwm);
  EXPECT_EQ(messages[0].values, (std::vector<int64_t>{0, 0x01}));
  EXPECT_EQ(messages[1].values, (std::vector<int64_t>{200, 0x80}));
}

TEST_P(ZorcamProtocol, AbortCommandIsOneZeroByte) {
  ZorcamRig rig(GetParam());
  ASSERT_EQ(rig.cam.sendAbortCommand(rig.handle), 0);
  // The message is checked twice: as raw bytes on the endpoint, and as the kind the model makes of
  // them.
  EXPECT_EQ(rig.device->trace().on_endpoint(rig.cam.intoutep).back().data, std::vector<uint8_t>{0x00});
  EXPECT_EQ(rig.model->messages().back().kind, MessageKind::Abort);
}

TEST_P(ZorcamProtocol, VitaCcdPacketAndMessagesReachTheCamera) {
  zv::sim::CcdModelProfile profile;
  // Selects how the model reads interrupt messages, so it has to be set before the rig is built.
  profile.dialect = InterruptDialect::VitaCcd;
  ZorcamRig rig(GetParam(), profile);
  const uint16_t r0 = 0x0708, r2 = 0x1112;
  // VitaCCDReg is a plain byte block: two 16-bit values at offsets 0 and 2 in the host's byte
  // order, then eight single bytes at offsets 4 to 11. memcpy writes the wide values without
  // relying on the block's alignment.
  std::memcpy(rig.cam.VitaCCDReg, &r0, 2);
  std::memcpy(rig.cam.VitaCCDReg + 2, &r2, 2);
  const uint8_t singles[] = {4, 5, 6, 7, 8, 9, 10, 11};
  std::memcpy(rig.cam.VitaCCDReg + 4, singles, sizeof singles);
  ASSERT_EQ(rig.cam.sendRegisterVitaCCD(rig.handle, rig.cam.VitaCCDReg), 0);
  ASSERT_EQ(rig.device->trace().controls(0xB5).size(), 1u);  // once, unlike the register packet
  const auto vita = rig.model->vita_packets();
  ASSERT_EQ(vita.size(), 1u);
  EXPECT_EQ(vita[0].r0, r0);
  EXPECT_EQ(vita[0].r2, r2);
  const uint8_t got[] = {vita[0].r4, vita[0].r5, vita[0].r6, vita[0].r7, vita[0].r8, vita[0].r9, vita[0].r10,
                         vita[0].r11};
  EXPECT_EQ(0, std::memcmp(got, singles, sizeof singles));

  // The values are chosen to need more than one byte where the message allows it: 0x0A0B0C fills
  // three unequal bytes and 354 is 0x0162, so a dropped or swapped byte changes the result.
  ASSERT_EQ(rig.cam.setVitaCCDGain_INT(rig.handle, 0x0123), 0);
  ASSERT_EQ(rig.cam.setVitaCCDExp_INT(rig.handle, 0x0A0B0C), 0);
  ASSERT_EQ(rig.cam.setVitaCCDLiveExp_INT(rig.handle, 354), 0);
  ASSERT_EQ(rig.cam.setVitaCCDDigitalGain_INT(rig.handle, 9), 0);
  const auto messages = rig.model->messages();
  ASSERT_EQ(messages.size(), 4u);
  EXPECT_EQ(messages[0].kind, MessageKind::VitaGain);
  EXPECT_EQ(messages[0].values[0], 0x0123);
  EXPECT_EQ(messages[1].kind, MessageKind::VitaExposure);
  EXPECT_EQ(messages[1].values[0], 0x0A0B0C);
  EXPECT_EQ(messages[2].kind, MessageKind::VitaLiveExposure);
  EXPECT_EQ(messages[2].values[0], 354);
  EXPECT_EQ(messages[3].kind, MessageKind::VitaDigitalGain);
  EXPECT_EQ(messages[3].values[0], 9);
}

// The thermistor reading, as a temperature by the library's own conversion.
double sensor_celsius(ZorcamRig& rig) {
  // The cast takes the low sixteen bits as a signed number, because the divider's voltage can be
  // negative. One count is 1.024 mV: a reading of -732 is about -749.6 mV, close to 0 degrees.
  const auto raw = static_cast<int16_t>(rig.cam.readCoolerSensor(rig.handle));
  return ZORCAM::millivoltToCelsius(raw * 1.024);
}

TEST_P(ZorcamProtocol, StatusReadGivesTheSensorTemperature) {
  // 100: longer than any model's block so far; the read buffer follows the length.
  for (size_t length : {size_t{4}, size_t{64}, size_t{100}}) {
    zv::sim::CcdModelProfile profile;
    profile.status_length = length;
    ZorcamRig rig(GetParam(), profile);
    EXPECT_NEAR(sensor_celsius(rig), rig.model->thermal().temperature_c(), 0.05) << length;
    // The length asked for must follow the profile's status block, not a fixed size.
    EXPECT_EQ(rig.device->trace().on_endpoint(rig.cam.intinep).back().length, length);
    // Added after the good read, so it hits the second one. A failed read returns 0, not -1, so a
    // caller cannot tell it from a reading of 0.
    rig.device->add_fault(PipeFault{FaultKind::Fail, rig.cam.intinep});
    EXPECT_EQ(rig.cam.readCoolerSensor(rig.handle), 0);
  }
}

TEST_P(ZorcamProtocol, CoolerPowerCoolsTheSensorOverTime) {
  ZorcamRig rig(GetParam());
  // The ambient value has to be read before any power is applied, since both limits below are
  // measured from it.
  const double ambient = sensor_celsius(rig);
  ASSERT_EQ(rig.cam.sendCoolerPWM(rig.handle, 255, 1), 0);
  // The temperature moves with the library's clock, so it is polled, each time by a full status
  // read. Full power must take it more than 10 degrees down, and with power 0 it must come back to
  // within 2 degrees of ambient.
  EXPECT_TRUE(zv::test::wait_until([&] { return sensor_celsius(rig) < ambient - 10.0; }));
  ASSERT_EQ(rig.cam.sendCoolerPWM(rig.handle, 0, 1), 0);
  EXPECT_TRUE(zv::test::wait_until([&] { return sensor_celsius(rig) > ambient - 2.0; }));
}

// The last argument names each run after its transport, so a failure shows which of the two it
// came from.
INSTANTIATE_TEST_SUITE_P(BothTransports, ZorcamProtocol, ::testing::Values(Shape::VendorKit, Shape::WinUsb),
                         [](const auto& info) { return zv::test::shape_name(info.param); });

TEST(ThermistorOfTheSimulatedCamera, FollowsThePartsPhysics) {
  // The sim's own physics against the reference values of the sensor's thermistor.
  EXPECT_NEAR(zv::sim::ThermalModel::thermistor_kohm(25.0), 9.991, 0.005);
  // Resistance rises as the part gets colder, from about 10 kOhm at 25 degrees to about 70 at -20.
  // The next check chains both steps, temperature to resistance to millivolts, which is the
  // voltage that the status tests convert back.
  EXPECT_NEAR(zv::sim::ThermalModel::thermistor_kohm(-20.0), 70.47, 0.01);
  EXPECT_NEAR(zv::sim::ThermalModel::divider_millivolt(zv::sim::ThermalModel::thermistor_kohm(0.0)), -749.2, 0.05);
}

}  // namespace
