// The GPS time-stamping unit of a USB3 camera: it writes a header over the first bytes of every
// frame it sees, and blocks of raw receiver text after it. The header, all fields big-endian:
//
//   0 seqNumber (4)   4 tempNumber (1)   5 width (2)   7 height (2)   9 latitude (4, signed)
//   13 longitude (4, signed)   17 start flag (1), seconds (4), microseconds (3)
//   25 end flag, seconds, microseconds   33 now flag, seconds, microseconds      (41 bytes)
//
// A raw block is the marker 11 22 33 66, a 32-bit big-endian length, then the text.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "sim/stream_engine.h"

namespace zv::sim {

struct GpsTime {
  uint8_t flag = 1;
  uint32_t seconds = 0;
  uint32_t micros = 0;  // 24 bits on the wire
};

struct GpsRawBlock {
  uint32_t offset = 60;  // of the marker, from the frame's first byte
  std::string text;
  std::optional<uint32_t> length;  // the length field when it should lie; else the text's size
};

struct GpsSetup {
  uint8_t temp_number = 0;
  int32_t latitude = 0;
  int32_t longitude = 0;
  GpsTime start, end, now;
  std::vector<GpsRawBlock> blocks = {{60, "$GPGGA,000000.00,,,,,0,00,,,M,,M,,*66", std::nullopt}};
  uint32_t first_sequence = 0;  // seqNumber of the frame numbered 0; one more per frame
};

class GpsUnit {
 public:
  static constexpr size_t kHeaderBytes = 41;
  static constexpr uint8_t kMarker[4] = {0x11, 0x22, 0x33, 0x66};

  explicit GpsUnit(GpsSetup setup = {}) : setup_(std::move(setup)) {}
  void set_setup(GpsSetup setup);

  // What the unit writes over the image of frame `frame` of width x height pixels.
  std::vector<ImagePatch> patches(uint64_t frame, uint32_t width, uint32_t height) const;

 private:
  mutable std::mutex mutex_;
  GpsSetup setup_;
};

}  // namespace zv::sim
