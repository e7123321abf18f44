/*
 * Checks the lookup tables that a device scan relies on: USB id pairs, WinUSB codes with their
 * GUIDs and types, the type a product id leads to, and the list of camera types. The first tests
 * try the lookup functions on chosen inputs, including null, empty and unknown ones. The
 * PublishedTables tests then compare whole tables with lists written out here, mostly row by row
 * and in order. An entry added, moved or changed in the library therefore needs the same edit
 * here. Records of the global cydev serve as scratch space and are reset after use.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/usb/cyapi.h"
#include "sdk/camera_factory.h"
#include "sdk/device_table.h"
#include "sdk/discovery.h"
#include "sdk/series_match.h"
#include "support/scan_rig.h"

namespace {

// A slot is either wholly filled or wholly empty, and the filled ones come first without a gap. A
// few slots are spot-checked here; PublishedTables compares all of them.
TEST(CameraIdTables, SeventySixPairsThenZeros) {
  uint32_t used = 0;
  for (uint32_t i = 0; i < kCameraIdSlots; ++i) {
    EXPECT_EQ(cameravid[i] == 0, camerapid[i] == 0) << i;
    if (cameravid[i] != 0) {
      // The count of filled slots so far must equal the index. If slot 5 were empty and slot 6
      // filled, i would be 6 while used was still 5.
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

// The ids go into the record even when the pair is refused, so a stored vid and pid do not prove a
// match. The result has to be looked at.
TEST(CameraIdTables, MatchStoresTheIdsAndNeedsBoth) {
  struct Case {
    uint32_t vid, pid;
    int32_t accepted;
  };
  // 0x2971 is listed under 0x16C0 only, so 0x1618 with 0x2971 is refused although both numbers
  // occur in the tables. The 0/0 pair is refused too, although the empty slots hold exactly that.
  const Case cases[] = {{0x1618, 0xC179, 1}, {0x16C0, 0x2971, 1}, {0x1618, 0x2971, 0},
                        {0x04B4, 0x8614, 1}, {0x1618, 0x0000, 0}, {0x0000, 0x0000, 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(DeviceIsCYUSBZORVEX(3, c.vid, c.pid), c.accepted) << std::hex << c.vid << ":" << c.pid;
    EXPECT_EQ(cydev[3].vid, c.vid);
    EXPECT_EQ(cydev[3].pid, c.pid);
  }
  // The first index past the end of the records is refused even with a listed pair, since there is
  // no record to store the ids in.
  EXPECT_EQ(DeviceIsCYUSBZORVEX(kDeviceRecords, 0x1618, 0xC179), 0);
  ResetCyDev(3);
}

// Bytes are written in hex without a leading zero, and the first character is taken from each of
// the first fifteen. So 0x12 gives 1, but 0x01 also gives 1 and 0x05 gives 5. The last byte is
// written whole, again without padding: 0xEF gives ef and 0x0C gives c. The result is therefore 17
// characters long, or 16 when the last byte is below 0x10.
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
    // Room for the longest result, 15 + 2 characters, and the terminating null.
    char out[18];
    RenderSerial(c.serial, out);
    EXPECT_STREQ(out, c.rendered);
  }
}

// A name matches when it starts with a code. HAZELL and HAZELP also start with HAZEL, so the
// longer codes must be tried first, or both would get the plain HAZEL GUID. HAZELS and HAZELX2
// have no code of their own and fall through to HAZEL.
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
  // The name must contain the whole code: PEC is only the beginning of PECAN. Unknown and null
  // names give a pointer to an all-zero GUID, so the result can be dereferenced in each of these
  // cases.
  EXPECT_EQ(*GetWINUSBGuid("PEC"), zero);
  EXPECT_EQ(*GetWINUSBGuid("NOSUCH"), zero);
  EXPECT_EQ(*GetWINUSBGuid(nullptr), zero);
  // A listed code with a zero GUID could not be told apart from an unknown name.
  for (const char* code : winusbCameraNames) EXPECT_FALSE(*GetWINUSBGuid(code) == zero) << code;
}

// Unlike the GUID lookup, this one wants the full code: PEARL does not count as PEAR and gives -1.
// HAZEL is the exception, as other names that begin with it get 400. HAZELLX is not HAZELL, so it
// gets 400 and not 891.
TEST(WinUsbCodes, CamTypeByFullCode) {
  struct Case {
    const char* code;
    int32_t type;
  };
  // DAMSONT and DAMSONV are listed codes with GUIDs of their own, yet their type is -1, the same
  // answer as for an unknown name. A type of -1 alone does not mean that the code is not in the
  // table.
  const Case cases[] = {{"VIEWASPENE", 1006}, {"DAMSONT", -1},  {"DAMSONV", -1},   {"DAMSONS", 2001},
                        {"HAZELL", 891},      {"HAZELP", 453},  {"HOLLYS", 892},   {"HOLLYT", 905},
                        {"HAZEL", 400},       {"HAZELS", 400},  {"HAZELQ", 400},   {"HAZELLX", 400},
                        {"JUNIPER", 893},     {"KAPOK", 894},   {"LARCH", 613},    {"OSIER", 895},
                        {"PEAR", 896},        {"PECAN", 897},   {"VIEWBALSAP", 220}, {"PEARL", -1},
                        {"", -1}};
  for (const Case& c : cases) EXPECT_EQ(GetWINUSBCamType(c.code), c.type) << c.code;
  EXPECT_EQ(GetWINUSBCamType(nullptr), -1);
}

// The tables below are written out from the published lists, not from the library's tables,
// so that a wrong byte on either side shows.

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" as a GUID.
GUID ParseGuid(const char* text) {
  GUID g{};
  // The %x conversion stores an unsigned int, so the parts are read into full-width variables and
  // narrowed afterwards.
  unsigned d1 = 0, d2 = 0, d3 = 0, b[8] = {};
  // The width of 2 splits the digit runs into single bytes: 904E is read as 0x90 and 0x4E. Eleven
  // conversions are expected, three for the leading groups and eight for the bytes.
  const int n = std::sscanf(text, "{%8x-%4x-%4x-%2x%2x-%2x%2x%2x%2x%2x%2x}", &d1, &d2, &d3, &b[0], &b[1], &b[2],
                            &b[3], &b[4], &b[5], &b[6], &b[7]);
  // EXPECT and not ASSERT, because a fatal assertion can only be used in a function that returns
  // void. After a failure the parts that were not read stay 0.
  EXPECT_EQ(n, 11) << text;
  g.Data1 = d1;
  g.Data2 = static_cast<uint16_t>(d2);
  g.Data3 = static_cast<uint16_t>(d3);
  for (int i = 0; i < 8; ++i) g.Data4[i] = static_cast<uint8_t>(b[i]);
  return g;
}

// The position of each code is checked as well as its text. That keeps HAZELL and HAZELP ahead of
// HAZEL, which the match by leading code needs.
TEST(PublishedTables, WinUsbCodesGuidsAndTypes) {
  struct Row {
    const char* code;
    const char* guid;
    int32_t type;
  };
  const Row rows[] = {
      {"VIEWASPENE", "{68F1A82A-BE57-40FE-B782-C264F6BB7364}", 1006},
      {"DAMSONT", "{8BD68E8B-CB73-49DF-98B8-DB58AA4ED805}", -1},
      {"DAMSONV", "{97D669DB-AD18-46F1-8FCB-85061352AA11}", -1},
      {"DAMSONS", "{7EE02E92-1EE4-45E2-AA25-F69FFFA5885A}", 2001},
      {"HAZELL", "{FAD10FD6-322E-406A-8EFB-21E641FE8FD2}", 891},
      {"HAZELP", "{1621861C-F52C-4F8D-BFC2-DDC14C6A33DE}", 453},
      {"HOLLYS", "{6333544C-40F8-4640-84BA-8C36BA48016B}", 892},
      {"HOLLYT", "{47ACCC49-D19F-4EA4-ADD8-72B244E3F7A1}", 905},
      {"HAZEL", "{9B0F2D5A-7A29-4680-904E-68B6920040A7}", 400},
      {"JUNIPER", "{C7CC75C3-243E-418E-8854-D5DE81C8C018}", 893},
      {"KAPOK", "{D8CEC92B-02B8-45A5-854E-A51DFF1E458D}", 894},
      {"LARCH", "{AF7ADD0B-6E3E-4E96-B0A8-7AA586433749}", 613},
      {"OSIER", "{9E34C79D-E3D5-4D88-8F50-1D5D2047FAAD}", 895},
      {"PEAR", "{163F7A65-8405-4919-B849-54C6ACE83B75}", 896},
      {"PECAN", "{2324F02B-5AC8-75AF-7CB7-30B57122D216}", 897},
      {"VIEWBALSAP", "{01630357-6BEA-4E7E-9600-6DEAB4BCD543}", 220},
  };
  // Fatal, because the loop indexes both arrays with the same i and would run past the shorter one
  // if the sizes differed.
  ASSERT_EQ(std::size(rows), std::size(winusbCameraNames));
  for (size_t i = 0; i < std::size(rows); ++i) {
    const Row& r = rows[i];
    EXPECT_STREQ(winusbCameraNames[i], r.code) << i;
    EXPECT_TRUE(*GetWINUSBGuid(r.code) == ParseGuid(r.guid)) << r.code;
    EXPECT_EQ(GetWINUSBCamType(r.code), r.type) << r.code;
  }
}

// Pairs are compared slot by slot, so repeats count: 04B4/8614 stands in slots 38 and 52, and
// 1618/1633 in slots 40 and 56. Removing a repeat from the library table would shift the later
// slots and fail here.
TEST(PublishedTables, VendorAndProductIdPairs) {
  const char* const pairs =
      "1618/0921, 1618/8311, 1618/6741, 1618/6941, 1618/6005, 1618/1001, 1618/1201, 1618/8301, 1618/6003, "
      "1618/1111, 1618/8141, 1618/2851, 1618/025A, 1618/6001, 1618/0931, 1618/1611, 16C0/296D, 1618/4023, "
      "16C0/2971, 1618/A618, 1618/1501, 1618/1651, 1618/8321, 1618/1621, 1618/1671, 1618/8303, 1618/1631, "
      "1618/2951, 04B4/00F1, 1618/296D, 1618/0941, 1618/0175, 1618/8323, 1618/0179, 1618/1623, 1618/0237, "
      "1618/0186, 1618/6953, 04B4/8614, 1618/1601, 1618/1633, 1618/4201, 1618/0225, 1618/C175, 1618/0291, "
      "1618/C179, 1618/C225, 1618/C291, 1618/C164, 1618/C166, 1618/C368, 1618/C184, 04B4/8614, 1618/F368, "
      "1618/A815, 1618/5301, 1618/1633, 1618/C248, 1618/C168, 1618/C129, 1618/9001, 1618/4041, 1618/C295, "
      "1618/2021, 1618/C551, 1618/4203, 1618/6061, 1618/C412, 1618/C601, 1618/0205, 1618/C414, 1618/C36A, "
      "1618/C269, 1618/0411, 1618/0433, 1618/0343";
  std::istringstream in(pairs);
  std::string pair;
  uint32_t slot = 0;
  // The literals join into one string with a space after each comma. Skipping white space before
  // each read makes every piece start with its vendor id.
  while (std::getline(in >> std::ws, pair, ',')) {
    unsigned vid = 0, pid = 0;
    ASSERT_EQ(std::sscanf(pair.c_str(), "%x/%x", &vid, &pid), 2) << pair;
    // Fatal, so that a list longer than the tables cannot index past their end.
    ASSERT_LT(slot, kCameraIdSlots);
    EXPECT_EQ(cameravid[slot], vid) << "slot " << slot;
    EXPECT_EQ(camerapid[slot], pid) << "slot " << slot;
    ++slot;
  }
  EXPECT_EQ(slot, 76u);
  // The OR is 0 only when both ids are 0, so one comparison covers the vendor and the product id
  // of an unused slot.
  for (; slot < kCameraIdSlots; ++slot) EXPECT_EQ(cameravid[slot] | camerapid[slot], 0) << "slot " << slot;
}

TEST(PublishedTables, ProductIdGivesTheType) {
  // The type of a camera of the product whose series block holds (series, colour), and the
  // EEPROM address the match read it from (-1: not read).
  struct Seen {
    int32_t type;
    int32_t read_at;
  };
  // Runs one match against a fresh rig and reports the type together with the address of the first
  // EEPROM read. The same series and colour are given with 8 and with 16, so the answer does not
  // depend on which address the match picks; the trace shows which one it was.
  const auto type_of = [](uint16_t pid, uint8_t series, uint8_t colour) {
    zv::test::ScanRig rig;
    auto device = rig.vendor_kit(pid, {}, 8, series, colour);
    device->set_series_block(16, series, colour);
    CCyUSBDevice host;
    // The match is called for record 0, so the product id has to be in that record beforehand.
    cydev[0].pid = pid;
    // read_at starts at -1 and keeps that value when the trace has no 0xCA request, which is how a
    // fixed type shows up.
    Seen seen{ZORVEXSeriesMatch(0, &host), -1};
    const auto reads = device->trace().controls(0xCA);
    if (!reads.empty()) seen.read_at = reads.front().setup.index;
    ResetCyDev(0);
    return seen;
  };
  // A fixed type reads nothing. A type refined from a USB3 base reads at 8 and is shown here by
  // what series byte 0 gives with colour 0 and with colour 1 (which tells every base apart);
  // the two USB2 matches read at 16 and are shown with series byte 6.
  struct Row {
    uint16_t pid;
    int32_t read_at;
    uint8_t series;
    int32_t mono, colour;
  };
  constexpr int32_t kNone = -1, kUsb3 = 8, kUsb2 = 16;
  // The colour run is needed because mono types are shared: 0x0175, 0x0186 and 0x0225 all give
  // 4001 with colour 0, but 4002, 4013 and 4019 with colour 1. Equal types in both columns do not
  // mean a fixed type: 0x0205 gives 4064 twice and still reads at 8.
  const Row rows[] = {
      {0x0175, kUsb3, 0, 4001, 4002}, {0x0179, kUsb3, 0, 4008, 4007}, {0x0186, kUsb3, 0, 4001, 4013},
      {0x0205, kUsb3, 0, 4064, 4064}, {0x0225, kUsb3, 0, 4001, 4019}, {0x0237, kNone, 0, 4031, 4031},
      {0x025A, kNone, 0, 60, 60},     {0x0291, kUsb3, 0, 4026, 4025}, {0x0343, kUsb3, 0, 4070, 4070},
      {0x0411, kUsb3, 0, 4068, 4068}, {0x0433, kUsb3, 0, 4069, 4069}, {0x0921, kUsb2, 6, 3002, 3003},
      {0x0931, kUsb2, 6, 3009, 3010}, {0x0941, kNone, 0, 3016, 3016}, {0x1001, kNone, 0, 893, 893},
      {0x1111, kNone, 0, 894, 894},   {0x1201, kNone, 0, 613, 613},   {0x1501, kNone, 0, 898, 898},
      {0x1601, kNone, 0, 16, 16},     {0x1611, kNone, 0, 361, 361},   {0x1621, kNone, 0, 901, 901},
      {0x1623, kNone, 0, 901, 901},   {0x1631, kNone, 0, 906, 906},   {0x1633, kNone, 0, 906, 906},
      {0x1651, kNone, 0, 899, 899},   {0x1671, kNone, 0, 902, 902},   {0x2021, kUsb3, 0, 4055, 4055},
      {0x2851, kNone, 0, 220, 220},   {0x2951, kNone, 0, 907, 907},   {0x296D, kNone, 0, 2001, 2001},
      {0x2971, kNone, 0, 221, 221},   {0x4023, kNone, 0, 70, 70},     {0x4041, kUsb3, 0, 4056, 4056},
      {0x4201, kNone, 0, 4036, 4036}, {0x4203, kUsb3, 0, 4058, 4058}, {0x5301, kNone, 0, 4046, 4046},
      {0x6001, kNone, 0, 400, 400},   {0x6003, kNone, 0, 453, 453},   {0x6005, kNone, 0, 891, 891},
      {0x6061, kUsb3, 0, 4059, 4059}, {0x6741, kNone, 0, 895, 895},   {0x6941, kNone, 0, 896, 896},
      {0x6953, kNone, 0, 916, 916},   {0x8141, kNone, 0, 897, 897},   {0x8301, kNone, 0, 892, 892},
      {0x8303, kNone, 0, 905, 905},   {0x8311, kNone, 0, 890, 890},   {0x8321, kNone, 0, 900, 900},
      {0x8323, kNone, 0, 900, 900},   {0x8614, kNone, 0, 9009, 9009}, {0x9001, kNone, 0, 930, 930},
      {0xA618, kNone, 0, 1001, 1001}, {0xA815, kNone, 0, 903, 903},   {0xC129, kUsb3, 0, 4053, 4053},
      {0xC164, kUsb3, 0, 4038, 4039}, {0xC166, kUsb3, 0, 4001, 4041}, {0xC168, kUsb3, 0, 4051, 4051},
      {0xC175, kUsb3, 0, 4004, 4005}, {0xC179, kUsb3, 0, 4010, 4011}, {0xC184, kUsb3, 0, 4044, 4045},
      {0xC225, kUsb3, 0, 4001, 4023}, {0xC248, kUsb3, 0, 4001, 4048}, {0xC269, kUsb3, 0, 4067, 4067},
      {0xC291, kUsb3, 0, 4028, 4029}, {0xC295, kUsb3, 0, 4054, 4054}, {0xC368, kUsb3, 0, 4043, 4043},
      {0xC36A, kUsb3, 0, 4066, 4066}, {0xC412, kUsb3, 0, 4060, 4060}, {0xC414, kUsb3, 0, 4065, 4065},
      {0xC551, kUsb3, 0, 4057, 4057}, {0xC601, kUsb3, 0, 4063, 4062},
  };
  // The 76 id pairs hold 73 different product ids, since 0x296D, 0x1633 and 0x8614 each occur
  // twice. The rows cover these except 0x00F1 and 0xF368.
  ASSERT_EQ(std::size(rows), 71u);
  for (const Row& r : rows) {
    const Seen mono = type_of(r.pid, r.series, 0);
    const Seen colour = type_of(r.pid, r.series, 1);
    EXPECT_EQ(mono.type, r.mono) << std::hex << r.pid;
    EXPECT_EQ(colour.type, r.colour) << std::hex << r.pid;
    EXPECT_EQ(mono.read_at, r.read_at) << std::hex << r.pid;
  }
}

// Compares every field of the type table but the id form, which the last loop covers. Rows are
// matched by index, in rising order of type, so a new type belongs at the same place in both
// lists.
TEST(PublishedTables, CameraTypesClassesPrefixesAndFirmwareDates) {
  using Check = zv::FirmwareCheck;
  struct Row {
    int32_t type;
    const char* class_name;
    const char* prefix;
    Check check;
    zv::FirmwareDate date;
  };
  // Class name and prefix are separate data, and neither can be derived from the other: type 4036
  // is KITEMOORM with the prefix SALLOW-, and 4043 and 4066 share the class name MIMOSAC but not
  // the prefix. Rows with Check::None carry the date 0, 0, 0.
  const Row rows[] = {
      {16, "MYRTLE", "MYRTLE-M-", Check::None, {0, 0, 0}},
      {60, "ELDER", "ELDER-M-", Check::None, {0, 0, 0}},
      {70, "GINKGO", "GINKGO-M-", Check::None, {0, 0, 0}},
      {220, "VIEWBALSAP", "VIEWBALSAP-M-", Check::None, {0, 0, 0}},
      {221, "BALSAPRO", "BALSAPRO-M-", Check::None, {0, 0, 0}},
      {361, "JADE", "JADE-M-", Check::None, {0, 0, 0}},
      {400, "HAZEL", "HAZEL-C-", Check::None, {0, 0, 0}},
      {453, "HAZELPRO", "HAZELPRO-C-", Check::None, {0, 0, 0}},
      {613, "LARCH", "LARCH-C-", Check::None, {0, 0, 0}},
      {890, "COREGYPSUM", "COREGYPSUM-M-", Check::Usb2, {16, 7, 5}},
      {891, "HAZELL", "HAZELL-C-", Check::None, {0, 0, 0}},
      {892, "HOLLYS", "HOLLYS-M-", Check::None, {0, 0, 0}},
      {893, "JUNIPER", "JUNIPER-C-", Check::None, {0, 0, 0}},
      {894, "KAPOK", "KAPOK-M-", Check::None, {0, 0, 0}},
      {895, "OSIER", "OSIER-M-", Check::None, {0, 0, 0}},
      {896, "PEAR", "PEAR-M-", Check::None, {0, 0, 0}},
      {897, "PECAN", "PECAN-M-", Check::None, {0, 0, 0}},
      {898, "MAPLE", "MAPLE-M-", Check::None, {0, 0, 0}},
      {899, "PLUM", "PLUM-M-", Check::None, {0, 0, 0}},
      {900, "TEAKA", "TEAKA-Series-M-", Check::Usb2, {16, 9, 20}},
      {901, "KYANITEA", "KYANITEA-M-", Check::Usb2, {16, 9, 20}},
      {902, "POPLAR", "POPLAR-M-", Check::None, {0, 0, 0}},
      {903, "BERYLA", "BERYLA-Series-M-", Check::Usb2, {16, 9, 20}},
      {905, "HOLLYT", "HOLLYT-M-", Check::None, {0, 0, 0}},
      {906, "LAZULIA", "LAZULI-M-", Check::None, {0, 0, 0}},
      {907, "QUINCE", "QUINCEM-", Check::Usb2, {16, 6, 2}},
      {908, "HELIODOLOMITE", "HELIODOLOMITE-M-", Check::None, {0, 0, 0}},
      {916, "TAMARACKA", "TAMARACKA-M-", Check::Usb2, {16, 9, 19}},
      {930, "IOLITEA", "IOLITE-M-", Check::None, {0, 0, 0}},
      {1001, "VIEWALDERH", "VIEWALDERH-M-", Check::None, {0, 0, 0}},
      {1006, "VIEWWILLOWE", "VIEWWILLOWE-C-", Check::None, {0, 0, 0}},
      {2001, "DAMSON", "DAMSON-M-", Check::None, {0, 0, 0}},
      {3001, "WREN", "WREN-M-", Check::None, {0, 0, 0}},
      {3002, "LARK_M", "LARK-M-", Check::None, {0, 0, 0}},
      {3003, "LARK_C", "LARK-C-", Check::None, {0, 0, 0}},
      {3008, "EGRET", "EGRET-", Check::None, {0, 0, 0}},
      {3009, "TERNDAMSONS_M", "TERNDAMSONS-M-", Check::Usb2, {17, 1, 3}},
      {3010, "TERNDAMSONS_C", "TERNDAMSONS-C-", Check::Usb2, {17, 1, 3}},
      {3011, "SISKIN_C", "SISKIN-C-", Check::None, {0, 0, 0}},
      {3012, "MARTIN_C", "MARTIN-C-", Check::None, {0, 0, 0}},
      {3013, "TERNDAMSONF_M", "TERNDAMSONF-M-", Check::Usb2, {17, 1, 3}},
      {3014, "SISKIN_M", "SISKIN-M-", Check::None, {0, 0, 0}},
      {3015, "FINCH_C", "FINCH-C-", Check::None, {0, 0, 0}},
      {3016, "POLARWISP", "POLARWISP-", Check::None, {0, 0, 0}},
      {4001, "KITECAROBM", "KITECAROBM-", Check::Usb3, {16, 1, 28}},
      {4002, "KITECAROBC", "KITECAROBC-", Check::Usb3, {16, 1, 28}},
      {4004, "CAROBM", "CAROBM-", Check::Usb3, {18, 3, 30}},
      {4005, "CAROBC", "CAROBC-", Check::Usb3, {18, 3, 30}},
      {4007, "KITECATALPAC", "KITECATALPAC-", Check::Usb3, {15, 12, 29}},
      {4008, "KITECATALPAM", "KITECATALPAM-", Check::Usb3, {15, 12, 29}},
      {4010, "CATALPAM", "CATALPAM-", Check::Usb3, {18, 3, 30}},
      {4011, "CATALPAC", "CATALPAC-", Check::Usb3, {18, 3, 30}},
      {4013, "KITEEBONYC", "KITEEBONYC-", Check::Usb3, {16, 1, 10}},
      {4019, "KITEFICUSC", "KITEFICUSC-", Check::Usb3, {15, 12, 23}},
      {4023, "FICUSC", "FICUSC-", Check::Usb3, {18, 3, 30}},
      {4025, "KITEKAURIC", "KITEKAURIC-", Check::Usb3, {16, 1, 27}},
      {4026, "KITEKAURIM", "KITEKAURIM-", Check::Usb3, {16, 1, 27}},
      {4028, "KAURIM", "KAURIM-", Check::Usb3, {18, 3, 30}},
      {4029, "KAURIC", "KAURIC-", Check::Usb3, {18, 3, 30}},
      {4031, "KITEGUAVAC", "KITEGUAVAC-", Check::None, {0, 0, 0}},
      {4036, "KITEMOORM", "SALLOW-", Check::Usb3, {18, 3, 12}},
      {4038, "YARROWM", "YARROWM-", Check::Usb3, {18, 3, 30}},
      {4039, "YARROWC", "YARROWC-", Check::Usb3, {18, 3, 30}},
      {4041, "ACACIAC", "ACACIAC-", Check::None, {0, 0, 0}},
      {4043, "MIMOSAC", "MIMOSAC-", Check::Usb3, {18, 3, 30}},
      {4044, "DOGWOOD", "DOGWOODM-", Check::Usb3, {18, 3, 30}},
      {4045, "DOGWOODC", "DOGWOODC-", Check::Usb3, {18, 3, 30}},
      {4046, "KITECOMMON", "ZORDevelopDev-", Check::None, {0, 0, 0}},
      {4048, "HEMLOCKC", "HEMLOCKC-", Check::Usb3, {19, 10, 3}},
      {4049, "TERNELDERF", "TERNELDERF-", Check::None, {0, 0, 0}},
      {4051, "BAOBABC", "BAOBABC-", Check::Usb3, {18, 3, 30}},
      {4053, "WALNUTC", "WALNUTC-", Check::Usb3, {18, 3, 30}},
      {4054, "LAUREL", "LAUREL-", Check::Usb3, {18, 3, 30}},
      {4055, "EPIDOTE", "EPIDOTE-", Check::None, {0, 0, 0}},
      {4056, "FLUORITE", "FLUORITE-", Check::None, {0, 0, 0}},
      {4057, "PINE", "PINE-", Check::None, {0, 0, 0}},
      {4058, "SALLOWPRO", "SALLOWPRO-", Check::None, {0, 0, 0}},
      {4059, "GARNET", "GARNET-", Check::None, {0, 0, 0}},
      {4060, "OSAGE", "OSAGE-", Check::None, {0, 0, 0}},
      {4062, "SASSAFRASC", "SASSAFRASC-", Check::Usb3, {19, 12, 3}},
      {4063, "SASSAFRASM", "SASSAFRASM-", Check::Usb3, {19, 12, 3}},
      {4064, "CALCITE", "KITECALCITE-", Check::None, {0, 0, 0}},
      {4065, "OSAGEVALE", "OSAGEVALE-", Check::None, {0, 0, 0}},
      {4066, "MIMOSAC", "MIMOSAPROC-", Check::Usb3, {19, 10, 21}},
      {4067, "IRONWOODC", "IRONWOODC-", Check::Usb3, {19, 11, 11}},
      {4068, "NEEMC", "NEEMC-", Check::None, {0, 0, 0}},
      {4069, "PAPAYA", "PAPAYA-", Check::None, {0, 0, 0}},
      {4070, "MAGNOLIA", "MAGNOLIA-", Check::None, {0, 0, 0}},
      {9001, "HELIOAGATEG", "HELIOAGATEG-M-", Check::None, {0, 0, 0}},
      {9004, "HALITEG", "HALITEG-M-", Check::None, {0, 0, 0}},
      {9008, "JADEG", "JADEG-M-", Check::None, {0, 0, 0}},
      {9009, "MICAAD", "MICAAD-M-", Check::None, {0, 0, 0}},
      {9010, "BERYLG", "BERYLG-", Check::None, {0, 0, 0}},
      {9011, "SPRUCEGX", "SPRUCEGX-", Check::None, {0, 0, 0}},
      {9013, "SUMACGX", "SUMACGX-", Check::None, {0, 0, 0}},
  };
  ASSERT_EQ(std::size(rows), 95u);
  const auto table = zv::CamTypeTable();
  // Fatal for the sake of the loop below, which uses the library's size to index the rows written
  // here.
  ASSERT_EQ(table.size(), std::size(rows));
  for (size_t i = 0; i < table.size(); ++i) {
    const Row& r = rows[i];
    const zv::CamTypeInfo& t = table[i];
    EXPECT_EQ(t.camType, r.type) << i;
    EXPECT_STREQ(t.className, r.class_name) << r.type;
    EXPECT_STREQ(t.idPrefix, r.prefix) << r.type;
    EXPECT_EQ(t.check, r.check) << r.type;
    EXPECT_EQ(t.required.year, r.date.year) << r.type;
    EXPECT_EQ(t.required.month, r.date.month) << r.type;
    EXPECT_EQ(t.required.day, r.date.day) << r.type;
    // Compares addresses, so the lookup must return the table's own entry and not a copy. It also
    // rules out a type listed twice: one lookup result cannot be the address of two rows.
    EXPECT_EQ(zv::FindCamType(r.type), &t) << r.type;
  }
  // Listed under the prefix alone: the scan reads no serial of these.
  const std::set<int32_t> prefix_only = {892, 898, 1001, 2001, 9009};
  // Checks both directions: the five listed types must have the prefix-only form, and a type
  // outside the set must not have it.
  for (const zv::CamTypeInfo& t : table)
    EXPECT_EQ(t.idForm == zv::CamIdForm::PrefixOnly, prefix_only.count(t.camType) == 1) << t.camType;
}

}  // namespace
