// Sensor register writes on the wire: request 0xB8 OUT, wValue the page or chip select, wIndex
// the register, one data byte; wide quantities low byte first with the top byte masked.
#include <gtest/gtest.h>

#include <tuple>
#include <vector>

#include "camera/sensor_register_bus.h"
#include "support/ddr_camera_rig.h"
#include "zorvex.h"

namespace {

using zv::SensorField;
using zv::SensorRegisterBus;
using zv::SensorWrite;
using zv::SensorWrites;
using Wire = std::vector<std::tuple<uint16_t, uint16_t, uint8_t>>;  // wValue, wIndex, byte

using WordWire = std::vector<std::tuple<uint16_t, uint16_t, std::vector<uint8_t>>>;  // wValue, wIndex, data

Wire sensor_wire(zv::test::DdrCameraRig& rig) {
  Wire wire;
  for (const auto& e : rig.device->trace().controls(0xB8)) {
    EXPECT_EQ(e.setup.request_type, 0x40);
    EXPECT_EQ(e.data.size(), 1u);
    wire.emplace_back(e.setup.value, e.setup.index, e.data.empty() ? 0 : e.data[0]);
  }
  return wire;
}

TEST(SensorRegisterBus, FieldsSplitLowByteFirstWithTheTopByteMasked) {
  struct Case {
    const char* name;
    SensorField field;
    uint32_t value;
    SensorWrites expected;
  };
  const std::vector<Case> cases = {
      {"8-bit page address, 20 bits", {2, 0x17, 3, 0x0F}, 0xFFFFF, {{2, 0x17, 0xFF}, {2, 0x18, 0xFF}, {2, 0x19, 0x0F}}},
      {"16-bit address, 9 bits", {0, 0x300A, 2, 0x01}, 300, {{0, 0x300A, 44}, {0, 0x300B, 1}}},
      {"one byte", {0, 0x3014, 1, 0xFF}, 0x1A0, {{0, 0x3014, 0xA0}}},
      {"four bytes", {0x81, 11, 4, 0xFF}, 0x01020304, {{0x81, 11, 4}, {0x81, 12, 3}, {0x81, 13, 2}, {0x81, 14, 1}}},
  };
  for (const Case& c : cases) EXPECT_EQ(zv::split(c.field, c.value), c.expected) << c.name;
}

TEST(SensorRegisterBus, WritesOneRequestPerRegisterInOrder) {
  zv::test::DdrCameraRig rig;
  SensorRegisterBus bus(rig.cam);
  EXPECT_EQ(bus.last_address(), 0);
  EXPECT_EQ(bus.write(rig.handle, SensorWrite{3, 0x1B, 3}), 0);
  EXPECT_EQ(bus.write(rig.handle, SensorField{0, 0x3018, 3, 0x0F}, 1249), 0);
  EXPECT_EQ(bus.write(rig.handle, SensorWrites{{0x81, 0, 1}, {0x81, 0, 0}}), 0);
  EXPECT_EQ(sensor_wire(rig), (Wire{{3, 0x1B, 3}, {0, 0x3018, 0xE1}, {0, 0x3019, 0x04}, {0, 0x301A, 0}, {0x81, 0, 1}, {0x81, 0, 0}}));
  EXPECT_EQ(bus.last_address(), 0);  // register 0 of chip 0x81
  bus.write(rig.handle, SensorWrite{0, 0x3022, 0});
  EXPECT_EQ(bus.last_address(), 0x3022);
  bus.forget_last_address();
  EXPECT_EQ(bus.last_address(), 0);
}

// A failed byte must not cut a quantity in half: the rest still goes, and the failure is reported.
TEST(SensorRegisterBus, AFailedWriteIsReportedAndTheRestStillGoesOut) {
  zv::test::DdrCameraRig rig;
  SensorRegisterBus bus(rig.cam);
  rig.device->add_fault(zv::sim::RequestFault{zv::sim::FaultKind::Stall, 0xB8, 1, 1});
  EXPECT_EQ(static_cast<uint32_t>(bus.write(rig.handle, SensorField{0, 0x3020, 3, 0xFF}, 0x030201)), ZORVEX_ERROR);
  EXPECT_EQ(rig.device->trace().controls(0xB8).size(), 3u);
  EXPECT_EQ(bus.write(rig.handle, SensorWrite{0, 0x3020, 1}), 0);

  rig.device->unplug();
  EXPECT_EQ(static_cast<uint32_t>(bus.write(rig.handle, SensorWrite{0, 0x3020, 1})), ZORVEX_ERROR);
}

// 16-bit registers: one request each, data [low, high], the list in its order.
TEST(SensorRegisterBus, WordWritesSendTwoBytesLowFirstAndAListGoesInItsOrder) {
  zv::test::DdrCameraRig rig;
  SensorRegisterBus bus(rig.cam);
  static constexpr zv::SensorWordWrite kList[] = {{10, 1}, {3, 2025}, {18, 64515}, {0, 83}};
  EXPECT_EQ(bus.write_word(rig.handle, 1, {2, 0x0300}), 0);
  EXPECT_EQ(bus.write_words(rig.handle, 0, kList), 0);
  WordWire wire;
  for (const auto& e : rig.device->trace().controls(0xB8)) wire.emplace_back(e.setup.value, e.setup.index, e.data);
  EXPECT_EQ(wire, (WordWire{{1, 2, {0x00, 0x03}},
                            {0, 10, {1, 0}},
                            {0, 3, {0xE9, 0x07}},
                            {0, 18, {0x03, 0xFC}},
                            {0, 0, {83, 0}}}));
  EXPECT_EQ(bus.last_address(), 0);

  // A failed request is reported and the rest of the list still goes out.
  rig.device->add_fault(zv::sim::RequestFault{zv::sim::FaultKind::Stall, 0xB8, 1, 1});
  EXPECT_EQ(static_cast<uint32_t>(bus.write_words(rig.handle, 0, kList)), ZORVEX_ERROR);
  EXPECT_EQ(rig.device->trace().controls(0xB8).size(), 5u + 4u);
}

// A burst: one 0xBA request, wValue the chip, data [chip, first, values...]; nothing for no values.
TEST(SensorRegisterBus, ABurstWritesConsecutiveRegistersInOneRequest) {
  zv::test::DdrCameraRig rig;
  SensorRegisterBus bus(rig.cam);
  static constexpr uint8_t kValues[] = {0x11, 0x00, 0xFF};
  EXPECT_EQ(bus.write_burst(rig.handle, 2, 0x30, kValues), 0);
  EXPECT_EQ(bus.write_burst(rig.handle, 2, 0x40, {}), 0);
  const auto bursts = rig.device->trace().controls(0xBA);
  ASSERT_EQ(bursts.size(), 1u);
  EXPECT_EQ(bursts[0].setup.request_type, 0x40);
  EXPECT_EQ(bursts[0].setup.value, 2);
  EXPECT_EQ(bursts[0].setup.index, 0);
  EXPECT_EQ(bursts[0].data, (std::vector<uint8_t>{2, 0x30, 0x11, 0x00, 0xFF}));
  EXPECT_EQ(bus.last_address(), 0x32);

  rig.device->add_fault(zv::sim::RequestFault{zv::sim::FaultKind::Stall, 0xBA, 0, 1});
  EXPECT_EQ(static_cast<uint32_t>(bus.write_burst(rig.handle, 2, 0x30, kValues)), ZORVEX_ERROR);
  // More values than one request carries: refused before anything goes out.
  const std::vector<uint8_t> too_many(SensorRegisterBus::kMaxBurstValues + 1, 0);
  EXPECT_EQ(static_cast<uint32_t>(bus.write_burst(rig.handle, 2, 0, too_many)), ZORVEX_ERROR);
  EXPECT_EQ(rig.device->trace().controls(0xBA).size(), 2u);
}

}  // namespace
