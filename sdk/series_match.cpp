#include "sdk/series_match.h"

#include <optional>
#include <span>

#include "platform/log_level.h"
#include "platform/usb/cyapi.h"
#include "camera/zorbase.h"
#include "sdk/device_table.h"
#include "sdk/eeprom_read.h"
#include "sdk/export_guard.h"
#include "zorvex.h"

namespace {

constexpr uint16_t kUsb3SeriesAddress = 8;
constexpr uint16_t kUsb2SeriesAddress = 16;
constexpr uint16_t kSeriesBlockBytes = 16;
constexpr int32_t kUnknown = -1;

// How a product id gives its type: directly, or refined from the series block.
enum class Match : uint8_t { Fixed, Kite, Wren, TernDamson };
struct ProductRow {
  uint16_t pid;
  Match match;
  int32_t type;  // Fixed: the type; Kite: the base
};

// clang-format off
constexpr ProductRow kSeriesProducts[] = {
    {0x0175, Match::Kite, 4000}, {0x0179, Match::Kite, 4006}, {0x0186, Match::Kite, 4012},
    {0x0205, Match::Kite, 4064}, {0x0225, Match::Kite, 4018}, {0x0237, Match::Fixed, 4031},
    {0x025A, Match::Fixed, 60},  {0x0291, Match::Kite, 4024}, {0x0343, Match::Kite, 4070},
    {0x0411, Match::Kite, 4068}, {0x0433, Match::Kite, 4069}, {0x0921, Match::Wren, 0},
    {0x0931, Match::TernDamson, 0}, {0x0941, Match::Fixed, 3016}, {0x1001, Match::Fixed, 893},
    {0x1111, Match::Fixed, 894}, {0x1201, Match::Fixed, 613},  {0x1501, Match::Fixed, 898},
    {0x1601, Match::Fixed, 16},  {0x1611, Match::Fixed, 361},  {0x1621, Match::Fixed, 901},
    {0x1623, Match::Fixed, 901}, {0x1631, Match::Fixed, 906},  {0x1633, Match::Fixed, 906},
    {0x1651, Match::Fixed, 899}, {0x1671, Match::Fixed, 902},  {0x2021, Match::Kite, 4055},
    {0x2851, Match::Fixed, 220}, {0x2951, Match::Fixed, 907},  {0x296D, Match::Fixed, 2001},
    {0x2971, Match::Fixed, 221}, {0x4023, Match::Fixed, 70},   {0x4041, Match::Kite, 4056},
    {0x4201, Match::Fixed, 4036}, {0x4203, Match::Kite, 4058}, {0x5301, Match::Fixed, 4046},
    {0x6001, Match::Fixed, 400}, {0x6003, Match::Fixed, 453},  {0x6005, Match::Fixed, 891},
    {0x6061, Match::Kite, 4059}, {0x6741, Match::Fixed, 895},  {0x6941, Match::Fixed, 896},
    {0x6953, Match::Fixed, 916}, {0x8141, Match::Fixed, 897},  {0x8301, Match::Fixed, 892},
    {0x8303, Match::Fixed, 905}, {0x8311, Match::Fixed, 890},  {0x8321, Match::Fixed, 900},
    {0x8323, Match::Fixed, 900}, {0x8614, Match::Fixed, 9009}, {0x9001, Match::Fixed, 930},
    {0xA618, Match::Fixed, 1001}, {0xA815, Match::Fixed, 903}, {0xC129, Match::Kite, 4052},
    {0xC164, Match::Kite, 4037}, {0xC166, Match::Kite, 4040},  {0xC168, Match::Kite, 4050},
    {0xC175, Match::Kite, 4003}, {0xC179, Match::Kite, 4009},  {0xC184, Match::Kite, 4044},
    {0xC225, Match::Kite, 4021}, {0xC248, Match::Kite, 4047},  {0xC269, Match::Kite, 4067},
    {0xC291, Match::Kite, 4027}, {0xC295, Match::Kite, 4054},  {0xC368, Match::Kite, 4042},
    {0xC36A, Match::Kite, 4066}, {0xC412, Match::Kite, 4060},  {0xC414, Match::Kite, 4065},
    {0xC551, Match::Kite, 4057}, {0xC601, Match::Kite, 4061},
};
// clang-format on

// One row of a refinement: for the key (a base; 0 for the USB2 matches) and the series byte
// (kAnySeries: any), the type of a mono camera (colour byte 0), of a colour camera (1) and of
// any other colour byte. The first row that fits wins.
constexpr int16_t kAnySeries = -1;
struct SeriesRow {
  uint32_t key;
  int16_t series;
  int32_t mono;
  int32_t colour;
  int32_t other;
};

// clang-format off
constexpr SeriesRow kKiteRows[] = {
    {4000, kAnySeries, 4001, 4002, 4001},
    {4003, kAnySeries, 4004, 4005, 4001},
    {4006, 0, 4008, 4007, 4001},          {4006, kAnySeries, 4001, 4001, 4001},
    {4009, 1, 4049, 4001, 4001},          {4009, 0, 4010, 4011, 4001},
    {4009, kAnySeries, 4001, 4001, 4001},
    {4012, kAnySeries, 4001, 4013, 4001},
    {4018, kAnySeries, 4001, 4019, 4001},
    {4021, kAnySeries, 4001, 4023, 4001},
    {4024, kAnySeries, 4026, 4025, 4001},
    {4027, kAnySeries, 4028, 4029, 4001},
    {4037, kAnySeries, 4038, 4039, 4001},
    {4040, kAnySeries, 4001, 4041, 4001},
    {4042, kAnySeries, 4043, 4043, 4043},
    {4044, kAnySeries, 4044, 4045, 4001},
    {4047, kAnySeries, 4001, 4048, 4001},
    {4050, kAnySeries, 4051, 4051, 4051},
    {4052, kAnySeries, 4053, 4053, 4053},
    {4061, kAnySeries, 4063, 4062, 4001},
};
// Bases whose cameras are of the base type whatever their bytes say.
constexpr uint32_t kKiteSelfBases[] = {4054, 4055, 4056, 4057, 4058, 4059, 4060,
                                       4064, 4065, 4066, 4067, 4068, 4069, 4070};

constexpr SeriesRow kWrenRows[] = {
    {0, 1, 3001, 3001, 3001},
    {0, 6, 3002, 3003, kUnknown},
    {0, 5, 3014, 3011, kUnknown},
    {0, 2, kUnknown, 3015, kUnknown},
    {0, 9, 3012, 3012, 3012},
    {0, 22, 3008, 3008, 3008},
};
constexpr SeriesRow kTernDamsonRows[] = {
    {0, 7, 3013, 3013, 3013},
    {0, 6, 3009, 3010, kUnknown},
};
// clang-format on

struct SeriesBlock {
  uint8_t series;
  uint8_t colour;
};

// Reads the series block at `address` for a match. A result when the match ends before the
// bytes are known: -1 for a null device, 0 for a device that is not open, -1 for a failed read.
std::optional<int32_t> ReadSeriesBlock(CCyUSBDevice* device, uint16_t address, const char* name, SeriesBlock& block) {
  if (device == nullptr) return kUnknown;
  if (!device->IsOpen()) return 0;
  uint8_t data[kSeriesBlockBytes] = {};
  if (!ReadCameraEeprom(*device, 0, address, data, kSeriesBlockBytes)) {
    OutputDebugPrintf(zv::kLogLevel, "ZORVEX|ZORVEX|%s|series read failed", name);
    return kUnknown;
  }
  block = {data[0], data[1]};
  OutputDebugPrintf(zv::kLogLevel, "ZORVEX|ZORVEX|%s|series %d colour %d", name, block.series, block.colour);
  return std::nullopt;
}

int32_t Refine(std::span<const SeriesRow> rows, uint32_t key, SeriesBlock block) {
  for (const SeriesRow& row : rows) {
    if (row.key != key || (row.series != kAnySeries && row.series != block.series)) continue;
    return block.colour == 0 ? row.mono : block.colour == 1 ? row.colour : row.other;
  }
  return kUnknown;
}

int32_t MatchUsb2(CCyUSBDevice* device, std::span<const SeriesRow> rows, const char* name) {
  SeriesBlock block{};
  if (const std::optional<int32_t> early = ReadSeriesBlock(device, kUsb2SeriesAddress, name, block)) return *early;
  return Refine(rows, 0, block);
}

}  // namespace

int32_t KITESeriesMatch(CCyUSBDevice* device, uint32_t base) {
  OutputDebugPrintf(zv::kLogLevel, "ZORVEX|ZORVEX|KITESeriesMatch|base %u", base);
  SeriesBlock block{};
  if (const std::optional<int32_t> early = ReadSeriesBlock(device, kUsb3SeriesAddress, "KITESeriesMatch", block))
    return *early;
  for (uint32_t self : kKiteSelfBases)
    if (self == base) return static_cast<int32_t>(base);
  return Refine(kKiteRows, base, block);
}

int32_t WRENSeriesMatch(CCyUSBDevice* device) { return MatchUsb2(device, kWrenRows, "WRENSeriesMatch"); }

int32_t TERNDAMSONSeriesMatch(CCyUSBDevice* device) {
  return MatchUsb2(device, kTernDamsonRows, "TERNDAMSONSeriesMatch");
}

int32_t ZORVEXSeriesMatch(uint32_t index, CCyUSBDevice* device) {
  if (index >= kDeviceRecords) return kUnknown;
  const uint16_t pid = cydev[index].pid;
  OutputDebugPrintf(zv::kLogLevel, "ZORVEX|ZORVEX|ZORVEXSeriesMatch|pid 0x%x", pid);
  for (const ProductRow& row : kSeriesProducts) {
    if (row.pid != pid) continue;
    switch (row.match) {
      case Match::Fixed:
        return row.type;
      case Match::Kite:
        return KITESeriesMatch(device, static_cast<uint32_t>(row.type));
      case Match::Wren:
        return WRENSeriesMatch(device);
      case Match::TernDamson:
        return TERNDAMSONSeriesMatch(device);
    }
  }
  OutputDebugPrintf(zv::kLogLevel, "DeviceType Unknown,current pid is 0x%x", pid);
  return kUnknown;
}

uint32_t GetZORVEXType(uint64_t handle) {
  const zv::api::Record r = zv::api::FindRecord(handle);
  if (r.found != zv::api::Found::Open) return 0;
  // Only a vendor-kit handle is a device object; a WinUSB record has no product id to match.
  CCyUSBDevice* device = r.dev->usbType == ZORVEX_USBTYPE_CYUSB ? CyDeviceOfHandle(handle) : nullptr;
  // The camera's own transfers set the same control endpoint's fields: take turns with them.
  EnterCriticalSection(&r.camera->iolock);
  const int32_t type = ZORVEXSeriesMatch(r.index, device);
  LeaveCriticalSection(&r.camera->iolock);
  return static_cast<uint32_t>(type) & 0xFFFF;
}
