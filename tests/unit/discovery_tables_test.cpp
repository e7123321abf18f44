#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "sdk/device_table.h"
#include "sdk/discovery.h"

namespace {

TEST(CameraIdTables, SeventySixPairsThenZeros) {
  uint32_t used = 0;
  for (uint32_t i = 0; i < kCameraIdSlots; ++i) {
    EXPECT_EQ(cameravid[i] == 0, camerapid[i] == 0) << i;
    if (cameravid[i] != 0) {
      EXPECT_EQ(i, used) << "slots are filled from the start";
      ++used;
    }
  }
  EXPECT_EQ(used, 76u);
  EXPECT_EQ(cameravid[0], 0x1618);
  EXPECT_EQ(camerapid[0], 0x0921);
  EXPECT_EQ(cameravid[16], 0x16C0);
  EXPECT_EQ(camerapid[16], 0x296D);
  EXPECT_EQ(cameravid[28], 0x04B4);
  EXPECT_EQ(camerapid[28], 0x00F1);
  EXPECT_EQ(camerapid[75], 0x0343);
}

TEST(CameraIdTables, MatchStoresTheIdsAndNeedsBoth) {
  struct Case {
    uint32_t vid, pid;
    int32_t accepted;
  };
  const Case cases[] = {{0x1618, 0xC179, 1}, {0x16C0, 0x2971, 1}, {0x1618, 0x2971, 0},
                        {0x04B4, 0x8614, 1}, {0x1618, 0x0000, 0}, {0x0000, 0x0000, 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(DeviceIsCYUSBZORVEX(3, c.vid, c.pid), c.accepted) << std::hex << c.vid << ":" << c.pid;
    EXPECT_EQ(cydev[3].vid, c.vid);
    EXPECT_EQ(cydev[3].pid, c.pid);
  }
  EXPECT_EQ(DeviceIsCYUSBZORVEX(kDeviceRecords, 0x1618, 0xC179), 0);
  ResetCyDev(3);
}

TEST(SerialRendering, FirstDigitOfFifteenBytesThenTheLastWhole) {
  struct Case {
    uint8_t serial[16];
    const char* rendered;
  };
  const Case cases[] = {
      {{0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0, 0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF},
       "13579bdf12468acef"},
      {{0x00, 0x05, 0x10, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x0C}, "051f00000000000c"},
      {{}, "0000000000000000"},
      {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x10},
       "fffffffffffffff10"},
  };
  for (const Case& c : cases) {
    char out[18];
    RenderSerial(c.serial, out);
    EXPECT_STREQ(out, c.rendered);
  }
}

TEST(WinUsbCodes, GuidByLeadingCodeWithHazelLast) {
  const GUID zero{};
  const GUID hazel = {0x9B0F2D5A, 0x7A29, 0x4680, {0x90, 0x4E, 0x68, 0xB6, 0x92, 0x00, 0x40, 0xA7}};
  const GUID hazelL = {0xFAD10FD6, 0x322E, 0x406A, {0x8E, 0xFB, 0x21, 0xE6, 0x41, 0xFE, 0x8F, 0xD2}};
  const GUID hazelP = {0x1621861C, 0xF52C, 0x4F8D, {0xBF, 0xC2, 0xDD, 0xC1, 0x4C, 0x6A, 0x33, 0xDE}};
  const GUID pecan = {0x2324F02B, 0x5AC8, 0x75AF, {0x7C, 0xB7, 0x30, 0xB5, 0x71, 0x22, 0xD2, 0x16}};
  EXPECT_EQ(*GetWINUSBGuid("HAZEL"), hazel);
  EXPECT_EQ(*GetWINUSBGuid("HAZELS"), hazel);
  EXPECT_EQ(*GetWINUSBGuid("HAZELX2"), hazel);
  EXPECT_EQ(*GetWINUSBGuid("HAZELL"), hazelL);
  EXPECT_EQ(*GetWINUSBGuid("HAZELP"), hazelP);
  EXPECT_EQ(*GetWINUSBGuid("PECAN"), pecan);
  EXPECT_EQ(*GetWINUSBGuid("PECAN-2"), pecan);  // the name begins with the code
  EXPECT_EQ(*GetWINUSBGuid("PEC"), zero);
  EXPECT_EQ(*GetWINUSBGuid("NOSUCH"), zero);
  EXPECT_EQ(*GetWINUSBGuid(nullptr), zero);
  for (const char* code : winusbCameraNames) EXPECT_FALSE(*GetWINUSBGuid(code) == zero) << code;
}

TEST(WinUsbCodes, CamTypeByFullCode) {
  struct Case {
    const char* code;
    int32_t type;
  };
  const Case cases[] = {{"VIEWASPENE", 1006}, {"DAMSONT", -1},  {"DAMSONV", -1},   {"DAMSONS", 2001},
                        {"HAZELL", 891},      {"HAZELP", 453},  {"HOLLYS", 892},   {"HOLLYT", 905},
                        {"HAZEL", 400},       {"HAZELS", 400},  {"HAZELQ", 400},   {"HAZELLX", 400},
                        {"JUNIPER", 893},     {"KAPOK", 894},   {"LARCH", 613},    {"OSIER", 895},
                        {"PEAR", 896},        {"PECAN", 897},   {"VIEWBALSAP", 220}, {"PEARL", -1},
                        {"", -1}};
  for (const Case& c : cases) EXPECT_EQ(GetWINUSBCamType(c.code), c.type) << c.code;
  EXPECT_EQ(GetWINUSBCamType(nullptr), -1);
}

}  // namespace
