// ZORCAM's conversion members, as the families call them.
#include "transport/conversions.h"
#include "transport/zorcam.h"
#include "zorvex.h"

uint8_t ZORCAM::getMSB(uint16_t v) { return zv::msb_of(v); }
uint8_t ZORCAM::getLSB(uint16_t v) { return zv::lsb_of(v); }
uint8_t ZORCAM::getByte2Of32(uint32_t v) { return zv::byte2_of(v); }
uint8_t ZORCAM::getByte1Of32(uint32_t v) { return zv::byte1_of(v); }

double ZORCAM::resistanceToCelsius(double kohm) { return zv::resistance_to_celsius(kohm); }
double ZORCAM::millivoltToCelsius(double mv) { return zv::millivolt_to_celsius(mv); }
double ZORCAM::celsiusToResistance(double celsius) { return zv::celsius_to_resistance(celsius); }
double ZORCAM::celsiusToMillivolt(double celsius) { return zv::celsius_to_millivolt(celsius); }

int32_t ZORCAM::getExpSetting(double e, uint32_t* longcount, uint32_t* lines, double a, double b, double m, double t) {
  OutputDebugPrintf(4, "getExpSetting");
  const zv::ExposureSplit split = zv::split_exposure(e, a, b, m, t);
  *longcount = split.longcount;
  *lines = split.lines;
  return 0;
}
