// The GPS frame header: field decoding, the raw block behind its marker with a length from the
// frame, the log lines, and the bounded copy of the GPS rows.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "camera/gps_header.h"
#include "support/log_capture.h"

namespace {

using Bytes = std::vector<uint8_t>;

void put(Bytes& rows, size_t at, std::initializer_list<uint8_t> bytes) {
  for (uint8_t b : bytes) rows[at++] = b;
}

void put_block(Bytes& rows, size_t at, uint32_t length, const std::string& text = "") {
  put(rows, at, {0x11, 0x22, 0x33, 0x66, static_cast<uint8_t>(length >> 24), static_cast<uint8_t>(length >> 16),
                 static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length)});
  std::copy(text.begin(), text.end(), rows.begin() + static_cast<ptrdiff_t>(at + 8));
}

TEST(GpsHeader, FieldsAreBigEndianAtTheirOffsets) {
  Bytes rows(1100, 0);
  put(rows, 0, {0x00, 0x00, 0x01, 0x02});
  put(rows, 4, {0x2A});
  put(rows, 5, {0x1F, 0x40, 0x17, 0x70});              // 8000 x 6000
  put(rows, 9, {0xFF, 0xFF, 0xFF, 0xFE});              // latitude -2
  put(rows, 13, {0x00, 0x00, 0x30, 0x39});             // longitude 12345
  put(rows, 17, {0x01, 0x65, 0x00, 0x00, 0x01, 0x0F, 0x42, 0x3F});
  put(rows, 25, {0x02, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x07});
  put(rows, 33, {0x03, 0x00, 0x00, 0x00, 0x03, 0x00, 0x01, 0x00});
  const zv::GPSHeader h = zv::parse_gps_header(rows);
  EXPECT_EQ(h.seqNumber, 258u);
  EXPECT_EQ(h.tempNumber, 42);
  EXPECT_EQ(h.width, 8000);
  EXPECT_EQ(h.height, 6000);
  EXPECT_EQ(h.latitude, -2);
  EXPECT_EQ(h.longitude, 12345);
  EXPECT_EQ(h.start.flag, 1);
  EXPECT_EQ(h.start.sec, 0x65000001u);
  EXPECT_EQ(h.start.us, 999999u);
  EXPECT_EQ(h.end.flag, 2);
  EXPECT_EQ(h.end.us, 7u);
  EXPECT_EQ(h.now.sec, 3u);
  EXPECT_EQ(h.now.us, 256u);
  // Rows shorter than the header read as zeros past their end.
  EXPECT_EQ(zv::parse_gps_header(std::span<const uint8_t>(rows.data(), 2)).seqNumber, 0u);
}

struct BlockCase {
  const char* name;
  std::vector<std::pair<size_t, uint32_t>> markers;  // (offset, length); the last one written wins on ties
  size_t rows;
  size_t want_marker;
  bool want_fits;
  size_t want_text;
};

TEST(GpsHeader, TheRawBlockIsBoundedByTheTextLimitAndTheRows) {
  const std::vector<BlockCase> cases = {
      {"marker at 50, 12 bytes", {{50, 12}}, 1100, 50, true, 12},
      {"block reaching 1024", {{50, 966}}, 1100, 50, true, 966},
      {"one byte past 1024", {{50, 967}}, 1100, 50, false, 0},
      {"the last marker wins", {{40, 5}, {300, 7}}, 1100, 300, true, 7},
      {"a length near 2^31", {{50, 0x7FFFFFF8}}, 1100, 50, false, 0},
      {"a length near 2^32", {{50, 0xFFFFFFFF}}, 1100, 50, false, 0},
      {"marker before 34 ignored", {{20, 3}}, 1100, 0, true, 0},  // length from bytes 4..7
      {"rows end before the text", {{50, 100}}, 120, 50, false, 0},
      {"marker at the last offset", {{1020, 0}}, 1100, 1020, false, 0},
  };
  for (const BlockCase& c : cases) {
    Bytes rows(c.rows, 0);
    for (const auto& [at, length] : c.markers) put_block(rows, at, length);
    const zv::GpsRawBlock b = zv::find_gps_raw_block(rows);
    EXPECT_EQ(b.marker, c.want_marker) << c.name;
    EXPECT_EQ(b.fits, c.want_fits) << c.name;
    EXPECT_EQ(b.text.size(), c.want_text) << c.name;
  }
}

TEST(GpsHeader, TheLogShowsTheFieldsAndTheBoundedText) {
  Bytes rows(1100, 0);
  put(rows, 0, {0x00, 0x00, 0x01, 0x02});
  put_block(rows, 50, 12, "$GP%s%n,1234");  // outside text: never a format
  zv::test::LogCapture log;
  zv::log_gps_header(rows, "KITEBASE");
  EXPECT_TRUE(log.contains("ZORVEX|KITEBASE|GPS|seqNumber:258"));
  EXPECT_TRUE(log.contains("GPS|raw head position: 50"));
  EXPECT_TRUE(log.contains("GPS|raw data length: 12"));
  EXPECT_TRUE(log.contains("GPS|-----start of raw data-------"));
  EXPECT_TRUE(log.contains("GPS|$GP%s%n,1234"));

  // A block that ends exactly at the limit shows the start line only; a longer one nothing.
  put_block(rows, 50, 966);
  log.clear();
  zv::log_gps_header(rows, "KITEBASE");
  EXPECT_TRUE(log.contains("start of raw data"));
  EXPECT_FALSE(log.contains("GPS|$GP"));
  put_block(rows, 50, 0xFFFFFFF0);
  log.clear();
  zv::log_gps_header(rows, "KITEBASE");
  EXPECT_FALSE(log.contains("start of raw data"));
}

TEST(GpsHeader, TheRowsCopyNeverPassesEitherSide) {
  std::array<uint8_t, 110000> gpsarray{};
  Bytes frame(200000, 7);
  EXPECT_EQ(zv::copy_gps_rows(gpsarray, frame, 100), 1100u);
  EXPECT_EQ(gpsarray[1099], 7);
  EXPECT_EQ(gpsarray[1100], 0);
  // 11 rows of a 16000-byte line would be 176000 bytes: cut to the array.
  EXPECT_EQ(zv::copy_gps_rows(gpsarray, frame, 16000), gpsarray.size());
  EXPECT_EQ(zv::copy_gps_rows(gpsarray, std::span<const uint8_t>(frame.data(), 50), 100), 50u);
  EXPECT_EQ(zv::gps_rows_bytes(0xFFFFFFFF), 11ull * 0xFFFFFFFF);
}

}  // namespace
