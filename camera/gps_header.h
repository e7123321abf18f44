// The GPS frame header: what the GPS time-stamping unit writes into the first rows of each live
// frame (a big-endian header of 41 bytes, then a raw block of receiver text behind the marker
// 11 22 33 66), the copy of those rows around the image pipeline, and the decode into the log.
// Everything here reads bytes from the camera, so every offset and length is bounded by the
// bytes actually there.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace zv {

inline constexpr size_t kGpsHeaderBytes = 41;
inline constexpr uint32_t kGpsRows = 11;
inline constexpr std::array<uint8_t, 4> kGpsRawMarker{0x11, 0x22, 0x33, 0x66};
inline constexpr size_t kGpsMarkerFirst = 34;
inline constexpr size_t kGpsTextLimit = 1024;  // the raw block ends before this offset

struct GpsStamp {
  uint8_t flag = 0;
  uint32_t sec = 0;
  uint32_t us = 0;  // 24 bits
};

struct GPSHeader {
  uint32_t seqNumber = 0;
  uint8_t tempNumber = 0;
  uint16_t width = 0;
  uint16_t height = 0;
  int32_t latitude = 0;
  int32_t longitude = 0;
  GpsStamp start, end, now;
};

struct GpsRawBlock {
  size_t marker = 0;    // offset of the last marker in 34..1023; 0 when there is none
  uint32_t length = 0;  // as the frame states it
  bool fits = false;    // the block ends within the text limit and the bytes given
  std::span<const uint8_t> text;  // the receiver text when it fits, else empty
};

// Rows shorter than the header read as zeros where they end.
GPSHeader parse_gps_header(std::span<const uint8_t> rows);
GpsRawBlock find_gps_raw_block(std::span<const uint8_t> rows);
// Logs the header and the raw block as the camera's live reader does, under `tag`.
void log_gps_header(std::span<const uint8_t> rows, const char* tag);

// Bytes of the GPS rows of a frame `width` bytes wide.
constexpr uint64_t gps_rows_bytes(uint32_t width) { return uint64_t{kGpsRows} * width; }
// Copies the GPS rows from src to dst, never more than either holds; the bytes copied.
size_t copy_gps_rows(std::span<uint8_t> dst, std::span<const uint8_t> src, uint32_t width);

}  // namespace zv
