// The camera's EEPROM read (vendor request 0xCA IN) on a vendor-kit device's control endpoint,
// for the scan and the hot-plug check, which ask before any camera object exists.
#pragma once

#include <cstdint>

#include "transport/requests.h"

class CCyUSBDevice;

// True when the read brought all `length` bytes into data.
bool ReadCameraEeprom(CCyUSBDevice& device, uint16_t value, uint16_t address, uint8_t* data, uint16_t length);
