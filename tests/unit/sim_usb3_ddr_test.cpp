// The simulated USB3 camera's DDR memory: the FPGA registers that fill and empty it, the fill
// level in both forms, the head placement, the fill rate and the fault knobs.
#include <gtest/gtest.h>

#include <thread>

#include "sim_usb3_rig.h"
#include "support/wait_until.h"

namespace {

using zv::sim::DdrLayout;
using zv::sim::DdrMemory;
using zv::test::SimUsb3;
using zv::test::usb3_image;
using zv::usb::Status;

// Plugs a camera whose frames pass through a memory before the bulk pipe and checks what the host
// reads back. attach_ddr builds the model and switches the memory on, capture sets a frame count
// and starts the filling, and the rig's read and level3 drain and measure it. An image is 81920
// bytes and a head 4, hence the recurring 81924. Reads that must find nothing expect a timeout.
const std::vector<uint8_t> kHead = {0xEE, 0x11, 0xDD, 0x22};

class SimUsb3Ddr : public SimUsb3 {
 protected:
  // 256 x 160 16-bit pixels: one big packet of image.
  void attach_ddr(DdrLayout layout) {
    attach({.width = 256, .height = 160, .ddr = layout});
    fpga(30, 1);
  }
  // The count is split over two registers, 300 frames being 1 and 44, and both are in place before
  // register 35 starts the capture.
  void capture(uint16_t frames) {
    fpga(37, static_cast<uint8_t>(frames >> 8));
    fpga(38, static_cast<uint8_t>(frames & 0xFF));
    fpga(35, 1);
  }
};

TEST_F(SimUsb3Ddr, TheLevelCountsHeldBytesInUnitsInBothForms) {
  attach_ddr({.unit = 2048, .lead_bytes = 2100});
  EXPECT_EQ(level3(), 0u);
  capture(1);
  // 2100 + 4 + 81920 bytes: 41 whole units.
  EXPECT_EQ(in(0xBC, 0, 4, 3), (std::vector<uint8_t>{0, 0, 41}));
  EXPECT_EQ(in(0xBC, 0, 4, 4), (std::vector<uint8_t>{0x40, 0x0A, 0, 0})) << "41 x 64, little-endian";
  // The 84024 bytes held are 41 units and 56 bytes over; taking 2048 leaves 40 units and the same
  // uncounted remainder.
  read(2048);
  EXPECT_EQ(level3(), 40u);
}

TEST_F(SimUsb3Ddr, TheHeadEndsAtTheEndOfTheChosenPacketAndTheFrameFollows) {
  // Lead and head together fill two packets exactly, and the 81920-byte image is the third, hence
  // three packets' worth of units.
  attach_ddr({.lead_bytes = DdrMemory::lead_for_head_at_packet_end(2), .lead_fill = 0x33});
  capture(1);
  EXPECT_EQ(level3(), 3u * DdrMemory::kPacketBytes / 2048);
  read(DdrMemory::kPacketBytes);
  const auto second = read(DdrMemory::kPacketBytes);
  ASSERT_EQ(second.size(), DdrMemory::kPacketBytes);
  EXPECT_EQ(second[0], 0x33);
  EXPECT_EQ(std::vector<uint8_t>(second.end() - 4, second.end()), kHead);
  EXPECT_EQ(read_bytes(81920, 2048), usb3_image(256, 160, 2, 0)) << "16-bit samples most significant byte first";
  EXPECT_EQ(level3(), 0u);
  read(2048, 50, Status::Timeout);
}

struct LayoutCase {
  const char* name;
  DdrLayout layout;
  uint16_t frames;
  std::vector<std::vector<uint8_t>> parts;  // what the FIFO holds, in order
};

TEST_F(SimUsb3Ddr, HeadsLeadAndTrailingBytesAsLaidOut) {
  const auto img0 = usb3_image(256, 160, 2, 0), img1 = usb3_image(256, 160, 2, 1);
  const std::vector<LayoutCase> cases = {
      {"a head before every frame", {.lead_bytes = 3, .lead_fill = 7}, 2, {{7, 7, 7}, kHead, img0, kHead, img1}},
      {"one head before the first", {.lead_bytes = 1, .head_every_frame = false}, 2, {{0}, kHead, img0, img1}},
      {"no head", {.lead_bytes = 2, .head = false}, 1, {{0, 0}, img0}},
      {"trailing bytes", {.trailing_bytes = 5}, 1, {kHead, img0, {0, 0, 0, 0, 0}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    attach_ddr(c.layout);
    capture(c.frames);
    std::vector<uint8_t> expected;
    for (const auto& p : c.parts) expected.insert(expected.end(), p.begin(), p.end());
    EXPECT_EQ(read_bytes(expected.size()), expected);
    // One more byte must not come; the comparison above would miss surplus data.
    read(1, 50, Status::Timeout);
    TearDown();
  }
}

TEST_F(SimUsb3Ddr, TheFillRateDelaysReadsAndTheCaptureRegisterStopsTheFilling) {
  zv::platform::set_time_scale(5);
  attach_ddr({.fill_bytes_per_ms = 81.924});  // the frame and its head in a second
  capture(1);
  EXPECT_LT(level3(), 40u);
  const int64_t started = zv::platform::now_us();
  EXPECT_EQ(read(81924, 5000).size(), 81924u) << "a read waits until its bytes are in";
  // The stamp is taken after the filling began, so the wait is a little under the 1000 ms that
  // 81924 bytes need at 81.924 per ms.
  EXPECT_GE(zv::platform::now_us() - started, 900'000);

  capture(1);
  ASSERT_TRUE(zv::test::wait_until([&] { return level3() >= 2; }));
  fpga(35, 0);
  // Sampled after the stop, when the amount no longer grows, so the larger read below must return
  // exactly this many bytes.
  const uint64_t held = model_->ddr().bytes_held();
  EXPECT_LT(held, 81924u);
  EXPECT_EQ(read(81924).size(), held) << "a stopped capture hands over what it has";
  read(2048, 50, Status::Timeout);
}

TEST_F(SimUsb3Ddr, TheResetPulseEmptiesItAndRegisterThirtyGivesTheStreamBack) {
  attach_ddr({});
  capture(1);
  EXPECT_GT(level3(), 0u);
  fpga(1, 1);
  EXPECT_GT(level3(), 0u) << "the reset acts as it ends";
  fpga(1, 0);
  EXPECT_EQ(level3(), 0u);
  read(2048, 50, Status::Timeout);

  fpga(30, 0);
  out(0xD0, 0, 0, {1});
  EXPECT_EQ(read(1 << 20).size(), 81924u) << "a streamed frame";
}

TEST_F(SimUsb3Ddr, AnOverReportedLevelAndAFailedTransfer) {
  attach_ddr({.extra_level_units = 80});
  capture(1);
  EXPECT_EQ(level3(), 40u + 80u);
  // The argument counts the transfers let through first, so 0 fails the very next one.
  model_->fail_bulk_transfers(0);
  read(DdrMemory::kPacketBytes, 1000, Status::Failed);
  const auto first = read(DdrMemory::kPacketBytes);
  EXPECT_EQ(std::vector<uint8_t>(first.begin(), first.begin() + 4), kHead) << "the failed transfer took nothing";
  // One packet of 81920 out of 81924 leaves 4 bytes, which this read collects before the next one
  // times out.
  read(2048, 50);
  read(2048, 50, Status::Timeout);
  EXPECT_EQ(level3(), 80u) << "the lie outlives the data";
}

// The host drains the memory on one thread while another polls the level and restarts captures.
TEST_F(SimUsb3Ddr, ReadsAndLevelPollsAtOnce) {
  attach_ddr({.fill_bytes_per_ms = 1e6});
  capture(1);
  std::thread reader([&] {
    // Results are ignored because a reset or an empty memory can leave a read with nothing for its
    // 20 ms, which read() would report as a failure.
    for (int i = 0; i < 40; ++i) {
      std::vector<uint8_t> data(2048);
      device_->read_pipe(kBulkIn, data.data(), data.size(), 20);
    }
  });
  for (int i = 0; i < 40; ++i) {
    level3();
    if (i % 10 == 0) capture(1);
    if (i % 13 == 0) {
      fpga(1, 1);
      fpga(1, 0);
    }
  }
  reader.join();
  // Must hold for whatever interleaving occurred; the join comes first so that no read is still in
  // progress.
  EXPECT_LE(model_->ddr().bytes_read(), model_->ddr().captured_bytes());
}

}  // namespace
