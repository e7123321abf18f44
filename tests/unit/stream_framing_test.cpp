#include <gtest/gtest.h>

#include <vector>

#include "transport/stream_framing.h"

namespace {

using namespace zv::stream;

TEST(StreamFraming, SeriesFromVendorAndProduct) {
  struct Case {
    uint16_t vid, pid;
    int32_t series;
  };
  for (const Case c : {Case{0x1618, 0x1623, 200}, Case{0x1618, 0x6953, 299}, Case{0x1618, 0x0951, 355},
                       Case{0x1618, 0x0931, 359}, Case{0x1618, 0xC175, 900}, Case{0x1618, 0xC401, 933},
                       Case{0x1618, 0x0343, 933}, Case{0x1618, 0xC36A, 937}, Case{0x1618, 0xC184, 938},
                       // The A-series siblings of a series take its framing.
                       Case{0x1618, 0x1621, 200}, Case{0x1618, 0x8321, 202}, Case{0x1618, 0x1631, 206},
                       Case{0x1618, 0x1625, kNoSeries}, Case{0x04B4, 0x1623, kNoSeries}})
    EXPECT_EQ(SeriesOf(c.vid, c.pid), c.series) << std::hex << c.vid << ":" << c.pid;
}

TEST(StreamFraming, EndBlockBySeriesAndDriver) {
  Framing f;
  ASSERT_TRUE(EndingOf(207, 1, f));
  EXPECT_EQ(f.endingLen, 5u);
  EXPECT_EQ(f.markerLen, 4u);
  EXPECT_EQ(std::vector<uint8_t>(f.marker, f.marker + 4), (std::vector<uint8_t>{0xAA, 0x11, 0xCC, 0xEE}));
  ASSERT_TRUE(EndingOf(359, 2, f));
  EXPECT_EQ(f.endingLen, 5u);
  ASSERT_TRUE(EndingOf(933, 1, f));
  EXPECT_EQ(f.endingLen, 4u);
  EXPECT_EQ(std::vector<uint8_t>(f.marker, f.marker + 4), (std::vector<uint8_t>{0xEE, 0x11, 0xDD, 0x22}));
  Framing untouched;
  untouched.endingLen = 77;
  EXPECT_FALSE(EndingOf(933, 2, untouched));
  EXPECT_FALSE(EndingOf(kNoSeries, 1, untouched));
  EXPECT_EQ(untouched.endingLen, 77u);
}

TEST(StreamFraming, FrameLengthRoundsOnlyTheCcdSeries) {
  EXPECT_EQ(FrameLengthOf(200, 1000, 1000, 16), 2097152u);
  EXPECT_EQ(FrameLengthOf(355, 1000, 1000, 16), 2000000u);
  EXPECT_EQ(FrameLengthOf(208, 512, 512, 16), 524288u);  // already whole
  EXPECT_EQ(FrameLengthOf(933, 65536, 65536, 16), 0u);    // the 32-bit product wraps, as counted
}

TEST(StreamFraming, ImageOffsetByProduct) {
  Framing usb3;
  EndingOf(933, 1, usb3);
  EXPECT_EQ(ImageOffsetOf(933, 0xC401, usb3), 4u);
  EXPECT_EQ(ImageOffsetOf(933, 0x4201, usb3), 4u);
  EXPECT_EQ(ImageOffsetOf(933, 0x0205, usb3), 0u);
  Framing sensor;
  EndingOf(355, 1, sensor);
  EXPECT_EQ(ImageOffsetOf(355, 0x0921, sensor), 0u);
}

// Keeps the raw frame in a flat buffer, refusing what would not fit.
class BufferSink final : public FrameSink {
 public:
  bool Store(uint64_t at, const uint8_t* data, uint32_t length) override {
    if (at + length > buffer.size()) return false;
    std::copy_n(data, length, buffer.begin() + static_cast<ptrdiff_t>(at));
    return true;
  }
  std::vector<uint8_t> buffer = std::vector<uint8_t>(16);
};

// Small frames of 8 image bytes with the USB2 end block, fed transfer by transfer.
class ParseSteps : public ::testing::Test {
 protected:
  void SetUp() override {
    EndingOf(355, 1, framing);
    framing.frameLen = 8;
    assembly.capacity = 16;
  }
  StepResult Feed(std::vector<uint8_t> bytes) {
    return ParseTransfer(framing, assembly, sink, bytes.data(), static_cast<uint32_t>(bytes.size()));
  }
  std::vector<uint8_t>& buffer = sink.buffer;

  Framing framing;
  BufferSink sink;
  Assembly assembly;
};

TEST_F(ParseSteps, HuntsUntilAMarkerThenCutsWholeFrames) {
  EXPECT_EQ(Feed({1, 2, 3, 4, 5, 6, 7, 8, 9}).step, Step::Hunting);
  // The first marker found while hunting starts the count at its own transfer: wrong length.
  const StepResult first = Feed({1, 2, 0xAA, 0x11, 0xCC, 0xEE, 30});
  EXPECT_EQ(first.step, Step::WrongLength);
  EXPECT_TRUE(first.hasEndByte);
  EXPECT_EQ(first.endByte, 30);
  EXPECT_EQ(Feed({10, 11, 12, 13}).step, Step::Collecting);
  const StepResult done = Feed({14, 15, 16, 17, 0xAA, 0x11, 0xCC, 0xEE, 0xF6});
  EXPECT_EQ(done.step, Step::Complete);
  EXPECT_TRUE(done.kept);
  EXPECT_EQ(done.endByte, 0xF6);
  EXPECT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.begin() + 8),
            (std::vector<uint8_t>{10, 11, 12, 13, 14, 15, 16, 17}));
  EXPECT_EQ(assembly.length, 0);
}

TEST_F(ParseSteps, ShortTransfersAndWrongLengthsNeverComplete) {
  assembly.length = 0;
  EXPECT_EQ(Feed({0xAA, 0x11, 0xCC, 0xEE}).step, Step::Collecting);  // shorter than the end block
  assembly.length = 0;
  const StepResult longer = Feed({1, 2, 3, 4, 5, 6, 7, 8, 9, 0xAA, 0x11, 0xCC, 0xEE, 0});
  EXPECT_EQ(longer.step, Step::WrongLength);
  EXPECT_EQ(longer.lengthAtMarker, 14);
  EXPECT_EQ(assembly.length, 0);
  EXPECT_EQ(Feed({1, 2, 3, 4, 5, 6, 7}).step, Step::Collecting);
  EXPECT_EQ(Feed({8, 9, 10, 11, 12, 13}).step, Step::NoMarker);  // 13 bytes, no marker
  EXPECT_EQ(assembly.length, -1);
}

TEST_F(ParseSteps, AFrameThatWouldPassTheCapacityIsDropped) {
  assembly.length = 10;
  EXPECT_EQ(Feed({1, 2, 3, 4, 5, 6, 7}).step, Step::Overflow);  // 17 > 16
  EXPECT_EQ(assembly.length, -1);
  assembly.length = 12;
  EXPECT_EQ(Feed({1, 0xAA, 0x11, 0xCC, 0xEE, 0}).step, Step::Overflow);
  EXPECT_EQ(assembly.length, 0);  // the marker still ends the frame
}

// A frame the sink could not keep whole still ends at its marker, reported not kept; the
// next frame is kept again.
TEST_F(ParseSteps, AFrameTheSinkCouldNotKeepIsReportedSo) {
  sink.buffer.resize(12);
  assembly.length = 0;
  EXPECT_EQ(Feed({1, 2, 3, 4, 5, 6, 7, 8}).step, Step::Collecting);
  EXPECT_TRUE(assembly.kept);
  const StepResult lost = Feed({0xAA, 0x11, 0xCC, 0xEE, 7});  // 13 bytes: the sink holds 12
  EXPECT_EQ(lost.step, Step::Complete);
  EXPECT_FALSE(lost.kept);
  framing.frameLen = 4;
  const StepResult whole = Feed({1, 2, 3, 4, 0xAA, 0x11, 0xCC, 0xEE, 0});
  EXPECT_EQ(whole.step, Step::Complete);
  EXPECT_TRUE(whole.kept);
}

}  // namespace
