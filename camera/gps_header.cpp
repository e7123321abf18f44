/*
 * Decodes the GPS rows into numbers and log lines. Multi-byte fields go through one bounded
 * big-endian reader, so rows cut short give zeros instead of a read past their end. The logger
 * parses the header, then searches the same rows for the raw block and prints its text last, once
 * its bounds hold.
 */
#include "camera/gps_header.h"

#include <algorithm>
#include <cstring>

#include "platform/log_level.h"
#include "zorvex.h"

namespace zv {
namespace {

// Big-endian field of `n` bytes at `at`; bytes beyond the rows read as 0.
uint32_t be(std::span<const uint8_t> rows, size_t at, size_t n) {
  // Missing bytes are still shifted in, so a cut field keeps its scale: rows that end after 00 01
  // of a four-byte field give 65536, not 1.
  uint32_t v = 0;
  for (size_t i = 0; i < n; ++i) v = v << 8 | (at + i < rows.size() ? rows[at + i] : 0);
  return v;
}

// A stamp takes 1 + 4 + 3 = 8 bytes, hence the callers' offsets 17, 25 and 33, with the last stamp
// ending at 41.
GpsStamp stamp(std::span<const uint8_t> rows, size_t at) {
  return {static_cast<uint8_t>(be(rows, at, 1)), be(rows, at + 1, 4), be(rows, at + 5, 3)};
}

}  // namespace

GPSHeader parse_gps_header(std::span<const uint8_t> rows) {
  GPSHeader h;
  h.seqNumber = be(rows, 0, 4);
  h.tempNumber = static_cast<uint8_t>(be(rows, 4, 1));
  h.width = static_cast<uint16_t>(be(rows, 5, 2));
  h.height = static_cast<uint16_t>(be(rows, 7, 2));
  h.latitude = static_cast<int32_t>(be(rows, 9, 4));
  h.longitude = static_cast<int32_t>(be(rows, 13, 4));
  h.start = stamp(rows, 17);
  h.end = stamp(rows, 25);
  h.now = stamp(rows, 33);
  return h;
}

GpsRawBlock find_gps_raw_block(std::span<const uint8_t> rows) {
  GpsRawBlock block;
  const size_t scan_end = std::min(kGpsTextLimit, rows.size());
  // The second bound keeps std::equal inside rows that end early. Without a break, a later match
  // replaces an earlier one.
  for (size_t p = kGpsMarkerFirst; p < scan_end && p + kGpsRawMarker.size() <= rows.size(); ++p) {
    if (std::equal(kGpsRawMarker.begin(), kGpsRawMarker.end(), rows.begin() + static_cast<ptrdiff_t>(p))) block.marker = p;
  }
  block.length = be(rows, block.marker + 4, 4);
  // Unsigned and in 64 bits: a length from the frame must not wrap the bound.
  const uint64_t text_at = block.marker + 8;
  const uint64_t limit = std::min<uint64_t>(kGpsTextLimit, rows.size());
  // text_at is tested first because the unsigned subtraction would otherwise wrap. With the marker
  // at 100 and 1024 bytes of rows, 916 bytes of text fit and 917 do not.
  block.fits = text_at <= limit && block.length <= limit - text_at;
  if (block.fits) block.text = rows.subspan(static_cast<size_t>(text_at), block.length);
  return block;
}

void log_gps_header(std::span<const uint8_t> rows, const char* tag) {
  const GPSHeader h = parse_gps_header(rows);
  OutputDebugPrintf(kLogLevel, "ZORVEX|%s|GPS|seqNumber:%u", tag, h.seqNumber);
  OutputDebugPrintf(kLogLevel, "ZORVEX|%s|GPS|tempNumber:%u", tag, h.tempNumber);
  OutputDebugPrintf(kLogLevel, "ZORVEX|%s|GPS|width:%u", tag, h.width);
  OutputDebugPrintf(kLogLevel, "ZORVEX|%s|GPS|height:%u", tag, h.height);
  OutputDebugPrintf(kLogLevel, "ZORVEX|%s|GPS|latitude:%d", tag, h.latitude);
  OutputDebugPrintf(kLogLevel, "ZORVEX|%s|GPS|longitude %d", tag, h.longitude);
  OutputDebugPrintf(kLogLevel, "ZORVEX|%s|GPS|start flag sec us: %u %u %u", tag, h.start.flag, h.start.sec, h.start.us);
  OutputDebugPrintf(kLogLevel, "ZORVEX|%s|GPS|end flag sec us: %u %u %u", tag, h.end.flag, h.end.sec, h.end.us);
  OutputDebugPrintf(kLogLevel, "ZORVEX|%s|GPS|now flag sec us: %u %u %u", tag, h.now.flag, h.now.sec, h.now.us);
  const GpsRawBlock block = find_gps_raw_block(rows);
  if (block.marker != 0) OutputDebugPrintf(kLogLevel, "ZORVEX|%s|GPS|raw head position: %zu", tag, block.marker);
  OutputDebugPrintf(kLogLevel, "ZORVEX|%s|GPS|raw data length: %u", tag, block.length);
  if (!block.fits) return;
  OutputDebugPrintf(kLogLevel, "ZORVEX|%s|GPS|-----start of raw data-------", tag);
  // A block that reaches the limit exactly leaves no room for the text's end.
  if (block.length == 0 || block.marker + 8 + block.length >= kGpsTextLimit) return;
  // The text carries no guaranteed terminator, so its size is passed as the precision; a zero byte
  // in it ends the output earlier.
  OutputDebugPrintf(kLogLevel, "ZORVEX|%s|GPS|%.*s", tag, static_cast<int>(block.text.size()),
                    reinterpret_cast<const char*>(block.text.data()));
}

size_t copy_gps_rows(std::span<uint8_t> dst, std::span<const uint8_t> src, uint32_t width) {
  const size_t n = static_cast<size_t>(std::min<uint64_t>({gps_rows_bytes(width), dst.size(), src.size()}));
  // An empty span may hold a null pointer, which memcpy must not be given even for zero bytes.
  if (n > 0) std::memcpy(dst.data(), src.data(), n);
  return n;
}

}  // namespace zv
