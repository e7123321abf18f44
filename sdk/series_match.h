// Camera-type detection for vendor-kit cameras: the product id gives the camera type, for some
// products refined by the series and colour bytes the camera keeps in its EEPROM.
#pragma once

#include <cstdint>

class CCyUSBDevice;

// The camera type of the product id stored in the record (CyDev.pid); -1 when unknown.
int32_t ZORVEXSeriesMatch(uint32_t index, CCyUSBDevice* device);
// The refinements: -1 for a null device or a failed read, 0 for a device that is not open.
int32_t KITESeriesMatch(CCyUSBDevice* device, uint32_t base);
int32_t WRENSeriesMatch(CCyUSBDevice* device);
int32_t TERNDAMSONSeriesMatch(CCyUSBDevice* device);
