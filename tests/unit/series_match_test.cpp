/*
 * Checks how a USB product id and two bytes read from the camera's EEPROM become a camera type
 * number. TypeOf builds a simulated device for each case, puts the product id into the global
 * cydev slot 0 and calls ZORVEXSeriesMatch, which reads the bytes only for products that need
 * them. The last test calls the per-family matchers directly, to pin down the address each one
 * reads and what it returns on failure.
 */
#include <gtest/gtest.h>

#include <memory>

#include "platform/usb/cyapi.h"
#include "sdk/device_table.h"
#include "sdk/series_match.h"
#include "support/log_capture.h"
#include "support/scan_rig.h"

namespace {

struct Case {
  uint16_t pid;
  uint8_t series;
  uint8_t colour;
  int32_t type;
};

// The type of a camera of the product with those EEPROM bytes (at both series addresses).
int32_t TypeOf(const Case& c, size_t* eepromReads = nullptr) {
  // A new rig for each case keeps the trace to this one call, so the read count needs no baseline.
  zv::test::ScanRig rig;
  auto device = rig.vendor_kit(c.pid, {}, 8, c.series, c.colour);
  device->set_series_block(16, c.series, c.colour);
  CCyUSBDevice host;
  cydev[0].pid = c.pid;
  const int32_t type = ZORVEXSeriesMatch(0, &host);
  if (eepromReads != nullptr) *eepromReads = device->trace().controls(0xCA).size();
  // cydev is global, so the slot is reset before the next case or test uses it.
  ResetCyDev(0);
  return type;
}

TEST(SeriesMatch, ProductIdAndSeriesBytesGiveTheType) {
  // Some products split on the bytes: 0x0921 with series 6 is 3002 or 3003 by colour. Others do
  // not: 0xC368 is given 5 and 9 and still yields 4043. Unmatched bytes end in a general type such
  // as 4001 for 0xC179, or in -1 for 0x0921.
  const Case cases[] = {
      {0xC179, 1, 0, 4049}, {0xC179, 1, 1, 4001}, {0xC179, 0, 1, 4011}, {0xC179, 0, 0, 4010},
      {0xC179, 2, 0, 4001}, {0x0179, 0, 0, 4008}, {0x0179, 3, 1, 4001}, {0x0175, 0, 1, 4002},
      {0x0175, 0, 7, 4001}, {0xC175, 0, 0, 4004}, {0xC368, 5, 9, 4043}, {0xC36A, 5, 9, 4066},
      {0xC184, 0, 0, 4044}, {0xC184, 0, 1, 4045}, {0xC601, 0, 0, 4063}, {0xC601, 0, 1, 4062},
      {0xC295, 9, 9, 4054}, {0x0343, 0, 0, 4070}, {0x5301, 0, 0, 4046}, {0x0237, 0, 0, 4031},
      {0x8614, 0, 0, 9009}, {0x296D, 0, 0, 2001}, {0xA618, 0, 0, 1001}, {0x1633, 0, 0, 906},
      {0x0921, 1, 0, 3001}, {0x0921, 1, 7, 3001}, {0x0921, 6, 0, 3002}, {0x0921, 6, 1, 3003},
      {0x0921, 5, 1, 3011}, {0x0921, 5, 0, 3014}, {0x0921, 2, 1, 3015}, {0x0921, 2, 0, -1},
      {0x0921, 9, 0, 3012}, {0x0921, 22, 1, 3008}, {0x0921, 3, 0, -1}, {0x0931, 7, 1, 3013},
      {0x0931, 6, 0, 3009}, {0x0931, 6, 1, 3010}, {0x0931, 8, 0, -1},  {0x00F1, 0, 0, -1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(TypeOf(c), c.type) << std::hex << c.pid << " series " << int{c.series} << " colour " << int{c.colour};
}

TEST(SeriesMatch, FixedProductsAskNothingAndUnknownOnesAreLogged) {
  zv::test::LogCapture log;
  // Starts at 1 so that the 0 below must have been written by TypeOf.
  size_t reads = 1;
  EXPECT_EQ(TypeOf({0x5301, 0, 0, 0}, &reads), 4046);
  EXPECT_EQ(reads, 0u);
  EXPECT_EQ(TypeOf({0x1234, 0, 0, 0}), -1);
  EXPECT_TRUE(log.contains("DeviceType Unknown,current pid is 0x1234"));
}

TEST(SeriesMatch, SeriesReadAddressesAndFailures) {
  zv::test::ScanRig rig;
  auto device = rig.vendor_kit(0xC179, {}, 8, 0, 1);
  device->set_series_block(16, 6, 1);
  CCyUSBDevice host;
  // The two blocks hold different bytes, 0 and 1 at address 8 and 6 and 1 at address 16, so each
  // result also shows which address was read.
  EXPECT_EQ(KITESeriesMatch(&host, 4009), 4011);
  EXPECT_EQ(WRENSeriesMatch(&host), 3003);
  const auto reads = device->trace().controls(0xCA);
  ASSERT_EQ(reads.size(), 2u);
  EXPECT_EQ(reads[0].setup.index, 8);
  EXPECT_EQ(reads[1].setup.index, 16);
  EXPECT_EQ(reads[0].setup.value, 0);
  EXPECT_EQ(reads[0].setup.length, 16);

  // A failed read is -1 even for a base whose result does not depend on the bytes.
  device->add_fault(zv::sim::RequestFault{zv::sim::FaultKind::Stall, 0xCA, 0, zv::sim::kEveryTime});
  EXPECT_EQ(KITESeriesMatch(&host, 4009), -1);
  EXPECT_EQ(KITESeriesMatch(&host, 4054), -1);
  EXPECT_EQ(TERNDAMSONSeriesMatch(&host), -1);

  // Not open: 0, which the factory refuses; no device: -1.
  host.Close();
  // The stall is still in force, so a request that reached the device would give -1; 0 shows that
  // the matcher returned before asking.
  EXPECT_EQ(KITESeriesMatch(&host, 4009), 0);
  EXPECT_EQ(WRENSeriesMatch(&host), 0);
  EXPECT_EQ(KITESeriesMatch(nullptr, 4009), -1);
  EXPECT_EQ(TERNDAMSONSeriesMatch(nullptr), -1);
}

}  // namespace
