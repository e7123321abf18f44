// ZORCAM's conversion members, as the families call them.
#include "image/byte_order.h"
#include "platform/log_level.h"
#include "transport/conversions.h"
#include "transport/zorcam.h"
#include "zorvex.h"

// Gives the camera families their conversion calls by forwarding to the zv helpers, which do the
// arithmetic and the in-place or buffer-to-buffer pixel work. The calls share no camera state, so
// they need no open device and no set order. Exposure splitting is the one step that reshapes a
// result, unpacking a returned struct into two output pointers.
uint8_t ZORCAM::getMSB(uint16_t v) { return zv::msb_of(v); }
uint8_t ZORCAM::getLSB(uint16_t v) { return zv::lsb_of(v); }
uint8_t ZORCAM::getByte2Of32(uint32_t v) { return zv::byte2_of(v); }
uint8_t ZORCAM::getByte1Of32(uint32_t v) { return zv::byte1_of(v); }

double ZORCAM::resistanceToCelsius(double kohm) { return zv::resistance_to_celsius(kohm); }
double ZORCAM::millivoltToCelsius(double mv) { return zv::millivolt_to_celsius(mv); }
double ZORCAM::celsiusToResistance(double celsius) { return zv::celsius_to_resistance(celsius); }
double ZORCAM::celsiusToMillivolt(double celsius) { return zv::celsius_to_millivolt(celsius); }

// The return value is 0 on every path, so the answer lies in the two outputs. Both pointers must
// be valid, because they are written on every call.
int32_t ZORCAM::getExpSetting(double e, uint32_t* longcount, uint32_t* lines, double a, double b, double m, double t) {
  OutputDebugPrintf(zv::kLogLevel, "getExpSetting");
  const zv::ExposureSplit split = zv::split_exposure(e, a, b, m, t);
  *longcount = split.longcount;
  *lines = split.lines;
  return 0;
}

void ZORCAM::SWIFT_MSBLSB16BITS(uint8_t* frame, size_t frame_bytes, uint32_t width, uint32_t height) {
  zv::SWIFT_MSBLSB16BITS(frame, frame_bytes, width, height);
}
void ZORCAM::SWIFT_MSBLSB(uint8_t* frame, size_t frame_bytes, uint32_t width, uint32_t height) {
  zv::SWIFT_MSBLSB(frame, frame_bytes, width, height);
}
void ZORCAM::SWIFT_MSBLSB12BITS(uint8_t* frame, size_t frame_bytes, uint32_t width, uint32_t height) {
  zv::SWIFT_MSBLSB12BITS(frame, frame_bytes, width, height);
}
void ZORCAM::SWIFT_MSBLSB14BITS(uint8_t* frame, size_t frame_bytes, uint32_t width, uint32_t height) {
  zv::SWIFT_MSBLSB14BITS(frame, frame_bytes, width, height);
}
// Source and destination carry separate byte sizes, since widening 8-bit samples to 16 bits
// doubles the space they take.
void ZORCAM::bits8To16(uint8_t* dst, size_t dst_bytes, const uint8_t* src, size_t src_bytes, uint32_t width,
                       uint32_t height) {
  zv::bits8To16(dst, dst_bytes, src, src_bytes, width, height);
}
void ZORCAM::removeRowNoise(uint8_t* frame, size_t frame_bytes, int32_t width, uint32_t height, double gain) {
  zv::removeRowNoise(frame, frame_bytes, width, height, gain);
}
