// The simulated low-level cameras' single frames: the DDR memory an exposure fills, its level in
// each form and the knobs that make it misbehave.
#include <gtest/gtest.h>

#include <thread>

#include "sim_lowlevel_rig.h"

namespace {

using zv::sim::FrameShape;
using zv::sim::LowLevelCamera;
using zv::test::SimLowLevel;

TEST_F(SimLowLevel, AnEpidoteExposureFillsTheDdrWithTheHeadThenTheInterleavedFrame) {
  auto& camera = attach_model("EPIDOTE");
  mode(1);
  fpga(96, 0);
  expose(2000);
  const FrameShape shape = camera.single_shape();
  ASSERT_EQ(shape.width, 4096u);
  ASSERT_EQ(shape.height, 2048u);
  ASSERT_EQ(shape.bits, 16u);
  // Levels count units of 2048 bytes: 4096 x 2048 samples of two bytes are 8192 units and the
  // 81920-byte head packet is 40 more, so 8232 is expected.
  const uint32_t level = wait_level(static_cast<uint32_t>(shape.bytes() / 2048));
  EXPECT_EQ(level, shape.bytes() / 2048 + LowLevelCamera::kPacketBytes / 2048) << "the filler and head packet, then the frame";

  const auto r = drain(level);
  EXPECT_TRUE(r.head_ended_packet);
  ASSERT_EQ(r.data.size(), shape.bytes());
  EXPECT_EQ(r.data, zv::sim::wire_frame({&camera.model(), 4096, 2048, 16, 0, 1}));
  EXPECT_EQ(std::vector<uint8_t>(r.data.begin(), r.data.begin() + 4), (std::vector<uint8_t>{0, 0, 0, 1}))
      << "the frame number";
  // Row 1, 8 channels of 512: wire pixel 8i + k is pixel 512k + i of the row.
  const auto at = [&](size_t pixel) { return uint16_t(r.data[2 * pixel] << 8 | r.data[2 * pixel + 1]); };
  // Row 1 is used because row 0 begins with the frame number in place of samples. For k = 3 and i
  // = 1, wire pixel 11 of the row must hold sensor column 1537. The values include the first and
  // last channel and both ends of a channel.
  for (uint32_t k : {0u, 3u, 7u})
    for (uint32_t i : {0u, 1u, 511u})
      EXPECT_EQ(at(4096 + 8 * i + k), camera.sensor_value(512 * k + i, 1, 1, 16)) << k << " " << i;
  EXPECT_EQ(level3(), 0u);
  read(2048, 50, zv::usb::Status::Timeout);
}

}  // namespace

namespace {

// A SASSAFRAS single frame of 16 full-width rows: 307200 bytes, behind the 81920-byte head packet.
class SimLowLevelDdr : public SimLowLevel {
 protected:
  static constexpr uint32_t kFrameBytes = 9600 * 16 * 2;

  // Sixteen rows end within the 34 trim rows that lead a SASSAFRAS frame, so no image rows are
  // sent; that is enough for tests of byte counts and order.
  void small_frame(zv::sim::LowLevelKnobs knobs = {}) {
    attach_model("SASSAFRASM", knobs);
    mode(1);
    command({0xA2, 0, 0, 0, 0, 0, 0, 16, 0, 25});
  }
  // Takes the geometry from the camera as it stands, so call it before TearDown or a change of
  // window. The number is the caller's, so a match also proves the camera's count.
  std::vector<uint8_t> expected_frame(uint32_t number = 1) {
    auto shape = camera_->single_shape();
    shape.number = number;
    return zv::sim::wire_frame(shape);
  }
  // A reply of the wrong length gives 0, the same as an empty memory. The bytes are widened before
  // the shift, since a large top byte moved up 24 bits would overflow a signed int.
  uint32_t level4() {
    const auto b = in(0xBC, 0, 4, 4);
    return b.size() == 4 ? uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24 : 0;
  }
};

TEST_F(SimLowLevelDdr, TheLevelInBothFormsByTheReadsLength) {
  small_frame();
  EXPECT_EQ(level3(), 0u);
  expose();
  const uint32_t units = (LowLevelCamera::kPacketBytes + kFrameBytes) / 2048;
  EXPECT_EQ(wait_level(units), units);
  EXPECT_EQ(level4(), units * 64) << "4 bytes little-endian, the units in bits 6 and up";
  read(2048);
  EXPECT_EQ(level3(), units - 1);
}

TEST_F(SimLowLevelDdr, TheHeadWhereTheKnobsPutIt) {
  struct Case {
    const char* name;
    zv::sim::LowLevelKnobs knobs;
    uint64_t head_at;  // of the bytes read; UINT64_MAX: none
  };
  const uint64_t packet = LowLevelCamera::kPacketBytes;
  const std::vector<Case> cases = {
      {"ending packet 1", {}, packet - 4},
      {"ending packet 3", {.head_packet = 3}, 3 * packet - 4},
      {"inside packet 2", {.head_packet = 2, .head_at_packet_end = false}, 2 * packet - 2048 - 4},
      {"none", {.head = false, .head_packet = 2}, UINT64_MAX},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    small_frame(c.knobs);
    expose();
    // The frame follows the head at once. A head inside packet 2 starts at 161788, so the frame
    // starts at 161792, 79 whole units in, and the level is 229. With no head, filler takes up
    // both packets and the frame starts at 163840.
    const uint64_t lead = c.head_at == UINT64_MAX ? 2 * packet : c.head_at + 4;
    const uint32_t level = wait_level(static_cast<uint32_t>((lead + kFrameBytes) / 2048));
    const auto bytes = read_bytes(uint64_t{level} * 2048, 2048);
    ASSERT_EQ(bytes.size(), lead + kFrameBytes) << "the level counts every byte";
    const auto head = std::search(bytes.begin(), bytes.end(), zv::test::kImageHead.begin(), zv::test::kImageHead.end());
    EXPECT_EQ(head == bytes.end() ? UINT64_MAX : static_cast<uint64_t>(head - bytes.begin()), c.head_at);
    EXPECT_TRUE(std::all_of(bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(lead) - 4,
                            [](uint8_t b) { return b == 0xA5; }))
        << "filler";
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + static_cast<ptrdiff_t>(lead), bytes.end()), expected_frame());
    TearDown();
  }
}

TEST_F(SimLowLevelDdr, LevelsThatLie) {
  small_frame({.over_report_units = 1000});
  expose();
  const uint32_t units = (LowLevelCamera::kPacketBytes + kFrameBytes) / 2048;
  // The knob adds 1000 to a true level of 190. Once those 190 units are read the level still says
  // 1000, yet a read times out: the level is no promise of data.
  EXPECT_EQ(wait_level(units + 1000), units + 1000);
  read_bytes(uint64_t{units} * 2048, 2048);
  EXPECT_EQ(level3(), 1000u) << "the lie outlives the data";
  read(2048, 50, zv::usb::Status::Timeout);
  TearDown();

  small_frame({.garbage_level = 0xFFFFFF});
  EXPECT_EQ(level3(), 0xFFFFFFu) << "before any exposure, too";
  expose();
  EXPECT_EQ(level4(), 0xFFFFFFu * 64);
}

TEST_F(SimLowLevelDdr, AFailedTransferAtPacketKTakesNothing) {
  small_frame({.failed_packet = 2});
  expose();
  wait_level(kFrameBytes / 2048);
  EXPECT_EQ(read(LowLevelCamera::kPacketBytes).size(), LowLevelCamera::kPacketBytes);
  read(LowLevelCamera::kPacketBytes, 1000, zv::usb::Status::Failed);
  // The failure strikes once and consumes nothing, so these reads still return the frame from its
  // first byte. The frame is 3.75 packets long, so the last piece is short.
  const auto rest = read_bytes(kFrameBytes, LowLevelCamera::kPacketBytes);
  EXPECT_EQ(rest, expected_frame());
}

TEST_F(SimLowLevelDdr, ASlowFillAndTheExposureDelayTheFrame) {
  zv::platform::set_time_scale(10);
  small_frame({.fill_bytes_per_ms = 389.12});  // the head packet and the frame in a second
  expose(500'000);
  const int64_t started = zv::platform::now_us();
  // Forty units take about 210 ms of the one-second fill, so the second look at the level has some
  // 790 ms in hand before the memory could be full.
  ASSERT_TRUE(zv::test::wait_until([&] { return level3() >= 40; }));
  const uint32_t early = level3();
  EXPECT_LT(early, 190u) << "still filling";
  wait_level((LowLevelCamera::kPacketBytes + kFrameBytes) / 2048);
  EXPECT_GE(zv::platform::now_us() - started, 900'000);
}

TEST_F(SimLowLevelDdr, ResetsEmptyItAndRegister35RestartsTheFrameCount) {
  auto& camera = attach_model("SASSAFRASM");
  mode(1);
  command({0xA2, 0, 0, 0, 0, 0, 0, 16, 0, 25});
  expose();
  expose();
  EXPECT_EQ(camera.state().frame_number, 2u);
  // There must be something to discard, or the zero level after the pulse on register 1 would
  // prove nothing.
  wait_level(1);
  fpga(1, 1);
  fpga(1, 0);
  EXPECT_EQ(level3(), 0u);
  fpga(35, 0);
  expose();
  EXPECT_EQ(camera.state().frame_number, 1u);
  const uint32_t level = wait_level((LowLevelCamera::kPacketBytes + kFrameBytes) / 2048);
  EXPECT_EQ(drain(level).data, expected_frame(1));
}

TEST_F(SimLowLevelDdr, SallowproHoldsThirtyPiecesBeyondTheLevel) {
  for (const bool extra : {true, false}) {
    SCOPED_TRACE(extra ? "present" : "absent");
    auto& camera = attach_model("SALLOWPRO", {.extra_pieces = extra});
    mode(1);  // STD single: 2048 x 2048 x 16 bits
    expose();
    const auto shape = camera.single_shape();
    const uint32_t level = wait_level(static_cast<uint32_t>(shape.bytes() / 2048));
    // The level leaves out the thirty pieces, so the drain has to ask for them on top of it. They
    // add 61440 bytes after the frame, which is why the frame itself compares equal in both cases.
    const auto r = drain(level, 30, 50);
    EXPECT_EQ(r.data.size(), shape.bytes() + (extra ? 30 * 2048 : 0));
    EXPECT_TRUE(std::equal(r.data.begin(), r.data.begin() + static_cast<ptrdiff_t>(shape.bytes()),
                           zv::sim::wire_frame({&camera.model(), 2048, 2048, 16, 0, 1}).begin()));
    TearDown();
  }
}

}  // namespace

namespace {

TEST_F(SimLowLevel, SassafrasSendsItsTrimRowsThenTheWindowsRowsBehindTheOverscan) {
  auto& camera = attach_model("SASSAFRASC");
  mode(1);
  command({0xA2, 0, 0, 0, 0, 0, 0x01, 0x2C, 0x00, 0x7D});  // 300 rows, YSTART 125: image row 100 on
  expose();
  const FrameShape shape = camera.single_shape();
  ASSERT_EQ(shape.width, 9600u);
  ASSERT_EQ(shape.height, 300u);
  const auto r = drain(wait_level(static_cast<uint32_t>(shape.bytes() / 2048)));
  ASSERT_GE(r.data.size(), shape.bytes());
  const auto at = [&](uint32_t x, uint32_t row) {
    const size_t i = (size_t{row} * 9600 + x) * 2;
    return uint16_t(r.data[i] << 8 | r.data[i + 1]);
  };
  const auto dark = [](uint16_t v) { return v >= 0x0200 && v < 0x0220; };
  // Row 0 is read at column 100 because its first two pixels hold the frame number. The points
  // test the edges of both dark areas: trim rows 0 and 33, overscan columns 0 and 23.
  EXPECT_TRUE(dark(at(100, 0)) && dark(at(9599, 33))) << "34 trim rows";
  EXPECT_TRUE(dark(at(0, 34)) && dark(at(23, 299))) << "24 overscan columns";
  // Frame row 34 is sensor row 134 (image row 100), in a colour mosaic from the image's corner.
  EXPECT_EQ(at(24 + 7, 34), camera.sensor_value(31, 134, 1, 16));
  EXPECT_EQ(at(9599, 299), camera.sensor_value(9599, 399, 1, 16));
  // The top two bits of a sample number its place in the 2 x 2 colour cell, counted from the first
  // image pixel, column 24 of row 34.
  EXPECT_EQ(at(24, 34) >> 14, 0);
  EXPECT_EQ(at(25, 34) >> 14, 1);
  EXPECT_EQ(at(24, 35) >> 14, 2);
  EXPECT_EQ(at(25, 35) >> 14, 3);
}

}  // namespace

namespace {

// The host drains the memory on one thread while another polls the level, exposes again and
// resets the FPGA.
TEST_F(SimLowLevelDdr, ReadsWhileExposuresAndResetsComeFromAnotherThread) {
  // At 1e5 bytes per millisecond a frame takes about 4 ms to fill, so reads, polls and resets can
  // meet a memory that is still filling.
  small_frame({.fill_bytes_per_ms = 1e5});
  expose();
  std::thread reader([&] {
    std::vector<uint8_t> data(2048);
    for (int i = 0; i < 60; ++i) device_->read_pipe(bulk_in_, data.data(), data.size(), 20);
  });
  for (int i = 0; i < 40; ++i) {
    level3();
    if (i % 10 == 0) expose();
    if (i % 13 == 0) {
      fpga(1, 1);
      fpga(1, 0);
    }
    if (i % 17 == 0) camera_->set_knobs({.over_report_units = static_cast<uint32_t>(i)});
  }
  // The counters are compared only once the reader is done. How much it got depends on timing, so
  // the check is one that holds for any interleaving: no more bytes come out than exposures put
  // in.
  reader.join();
  EXPECT_LE(camera_->usb3().ddr().bytes_read(), camera_->usb3().ddr().captured_bytes());
}

}  // namespace
