// The simulated cameras' stream framing per series, on the wire.
#include <gtest/gtest.h>

#include <vector>

#include "sim/series_framing.h"
#include "sim/stream_engine.h"

namespace {

using zv::sim::kStreamTransferBytes;

// The device transfers of one frame.
std::vector<std::vector<uint8_t>> OneFrame(uint16_t pid, const zv::sim::FrameFormat& format, uint8_t temperature) {
  zv::sim::StreamEngine engine(format, *zv::sim::SeriesFraming(pid, temperature));
  engine.start(1);
  std::vector<std::vector<uint8_t>> transfers;
  std::vector<uint8_t> buffer(kStreamTransferBytes);
  while (engine.frames_sent() == 0) {
    const auto chunk = engine.fill(buffer.data(), buffer.size());
    transfers.emplace_back(buffer.begin(), buffer.begin() + static_cast<ptrdiff_t>(chunk.length));
  }
  return transfers;
}

std::vector<uint8_t> Tail(const std::vector<uint8_t>& t, size_t n) { return {t.end() - static_cast<ptrdiff_t>(n), t.end()}; }

TEST(SimSeriesFraming, EachSeriesFramesAsItsCamerasDo) {
  // CCD: 640 x 700 x 2 = 896000 bytes padded to two whole transfers, then the trailer alone.
  auto ccd = OneFrame(0x1651, {640, 700, 2}, 0x1F);
  ASSERT_EQ(ccd.size(), 3u);
  EXPECT_EQ(ccd[0].size(), kStreamTransferBytes);
  EXPECT_EQ(ccd[1].size(), kStreamTransferBytes);
  EXPECT_EQ(ccd[2], (std::vector<uint8_t>{0xAA, 0x11, 0xCC, 0xEE, 0x1F}));
  EXPECT_EQ(ccd[1].back(), 0);  // padding

  // USB2: 1280 x 960 = 1228800 bytes and the trailer in the same stream.
  auto usb2 = OneFrame(0x0941, {1280, 960, 1}, 0x2A);
  ASSERT_EQ(usb2.size(), 3u);
  EXPECT_EQ(usb2[2].size(), 1228800u + 5 - 2 * kStreamTransferBytes);
  EXPECT_EQ(Tail(usb2[2], 5), (std::vector<uint8_t>{0xAA, 0x11, 0xCC, 0xEE, 0x2A}));

  // USB3 from the first byte: the image, then the end mark.
  auto atStart = OneFrame(0x0343, {100, 10, 2}, 0);
  ASSERT_EQ(atStart.size(), 1u);
  EXPECT_EQ(atStart[0].size(), 2000u + 4);
  EXPECT_EQ(Tail(atStart[0], 4), (std::vector<uint8_t>{0xEE, 0x11, 0xDD, 0x22}));

  // USB3 with a lead-in: four bytes, then the image whose last four bytes are the end mark.
  auto leadIn = OneFrame(0xC175, {100, 10, 2}, 0);
  ASSERT_EQ(leadIn.size(), 1u);
  EXPECT_EQ(leadIn[0].size(), 2000u + 4);
  EXPECT_EQ(std::vector<uint8_t>(leadIn[0].begin() + 4, leadIn[0].begin() + 8),
            std::vector<uint8_t>(atStart[0].begin(), atStart[0].begin() + 4));  // the image follows the lead-in
  EXPECT_EQ(Tail(leadIn[0], 4), (std::vector<uint8_t>{0xEE, 0x11, 0xDD, 0x22}));

  // The siblings of a padded product frame as it does.
  for (uint16_t sibling : {0x1621, 0x8321, 0x1631}) EXPECT_TRUE(zv::sim::SeriesFraming(sibling).has_value()) << sibling;
  EXPECT_FALSE(zv::sim::SeriesFraming(0x1625).has_value());
}

}  // namespace
