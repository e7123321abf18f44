/*
 * Packs a three-byte build date into two bytes, unpacks it, and orders two dates by year, then
 * month, then day.
 */
#include "camera/firmware_date.h"

namespace zv {

void pack_fx3_firmware_date(uint8_t* buffer) {
  // Must come before buffer[1] is overwritten; year 22 and month 3 give 0x163, which the cast cuts
  // to 0x63.
  buffer[0] = static_cast<uint8_t>((buffer[0] << 4) + buffer[1]);
  buffer[1] = buffer[2];
}

FirmwareDay decode_firmware_date(const uint8_t* packed, uint8_t wrap, uint8_t full_year) {
  const int nibble = packed[0] >> 4;
  FirmwareDay date;
  date.year = full_year != 0 ? full_year : nibble <= wrap ? nibble + 16 : nibble;
  date.month = packed[0] & 0x0F;
  date.day = packed[1];
  return date;
}

bool firmware_older(const FirmwareDay& have, const FirmwareDay& need) {
  if (have.year != need.year) return have.year < need.year;
  if (have.month != need.month) return have.month < need.month;
  return have.day < need.day;
}

}  // namespace zv
