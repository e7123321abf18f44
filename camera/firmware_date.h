// The firmware build date a camera reports, and the check of it against the date a model needs.
// Pure byte work: the camera's answer is outside input.
#pragma once

#include <cstdint>

namespace zv {

// A USB3 (FX3) camera answers year, month and day in bytes 0-2; callers get the date in the
// USB2 (FX2) packing: byte 0 = year's low nibble << 4 + month (8 bits), byte 1 = day.
void pack_fx3_firmware_date(uint8_t* buffer);

struct FirmwareDay {
  int year = 0;  // two digits
  int month = 0;
  int day = 0;
};

// The date of the packed bytes. The packing keeps only the year's low nibble: a nibble at or
// below `wrap` is taken as 16 + nibble; a non-zero `full_year` (the FX3 camera's own year byte)
// replaces it.
FirmwareDay decode_firmware_date(const uint8_t* packed, uint8_t wrap, uint8_t full_year);

bool firmware_older(const FirmwareDay& have, const FirmwareDay& need);

}  // namespace zv
