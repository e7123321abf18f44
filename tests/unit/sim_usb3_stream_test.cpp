// The simulated USB3 camera's stream: start and stop, framing, sample order, the lead-in of the
// products that send one, the frame counter and GPS rows, the frame period, the fault knobs.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "sim_usb3_rig.h"
#include "support/wait_until.h"

namespace {

using zv::test::SimUsb3;
using zv::test::usb3_image;
using zv::usb::Status;

// Compares bulk frames with usb3_image, which recomputes the expected bytes from size, depth and
// frame number. A test attaches a camera, sets registers or fault knobs, starts the stream with
// request 0xD0 and reads frame by frame. Frame numbers count up from 0, so an expectation depends
// on how many frames were read before it. The last test checks only the marker, while a reader
// thread runs against register writes and model changes.
const std::vector<uint8_t> kMarker = {0xEE, 0x11, 0xDD, 0x22};

// Appends to its own copy of `a`, so calls can be nested and the caller's image stays as it was.
std::vector<uint8_t> cat(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST_F(SimUsb3, TheStreamRunsBetweenTheStartAndStopRequests) {
  attach({.width = 64, .height = 32});
  read(8192, 30, Status::Timeout);
  ASSERT_EQ(out(0xD0, 2, 0x9C, {1}), Status::Ok) << "wValue and wIndex mean nothing";
  EXPECT_TRUE(model_->streaming());
  // The image is 64 x 32 x 2 = 4096 bytes, 4100 with the marker; a read of 8192 stops there
  // instead of running into the next frame.
  EXPECT_EQ(read(8192), cat(usb3_image(64, 32, 2, 0), kMarker));
  EXPECT_EQ(read(8192), cat(usb3_image(64, 32, 2, 1), kMarker));
  ASSERT_EQ(out(0xD0, 0, 0, {0}), Status::Ok);
  read(8192, 30, Status::Timeout);
}

// A lead-in frame is as long as a plain one: 4 + 4096 bytes with the marker written over the last
// 4, against 4096 + 4.
struct FramingCase {
  const char* name;
  uint16_t product_id;
  uint32_t width, height;
  bool eight_bit;                  // register 2 = 0
  std::vector<size_t> transfers;   // device transfers of one frame
  bool lead_in;                    // 4 bytes before the image, the marker over its last 4
};

TEST_F(SimUsb3, FramesEndInTheMarkerAtTheTailOfTheirLastTransfer) {
  const std::vector<FramingCase> cases = {
      {"image at the start", 0x5301, 64, 32, false, {4100}, false},
      {"8-bit samples", 0x5301, 64, 32, true, {2052}, false},
      {"two transfers", 0x5301, 1024, 300, false, {0x80000, 614400 + 4 - 0x80000}, false},
      {"lead-in product", 0xC175, 64, 32, false, {4100}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    attach({.width = c.width, .height = c.height}, c.product_id);
    if (c.eight_bit) fpga(2, 0);
    out(0xD0, 0, 0, {1});
    std::vector<uint8_t> frame;
    // Asking for 1 MiB leaves the transfer size to the device. The 614404 bytes of the large frame
    // come as 524288 and 90116, with the marker only at the end of the second.
    for (size_t size : c.transfers) {
      const auto t = read(1 << 20);
      ASSERT_EQ(t.size(), size);
      frame.insert(frame.end(), t.begin(), t.end());
    }
    const auto image = usb3_image(c.width, c.height, c.eight_bit ? 1 : 2, 0);
    if (!c.lead_in) {
      EXPECT_EQ(frame, cat(image, kMarker));
    } else {
      // The last two 16-bit pixels are lost under the marker, so 4092 image bytes are compared.
      EXPECT_EQ(std::vector<uint8_t>(frame.begin() + 4, frame.end() - 4),
                std::vector<uint8_t>(image.begin(), image.end() - 4))
          << "the host takes the image from offset 4";
      EXPECT_EQ(std::vector<uint8_t>(frame.end() - 4, frame.end()), kMarker);
    }
    TearDown();
  }
}

TEST_F(SimUsb3, TheFrameCounterAndTheGpsUnitWriteOverTheImageStart) {
  zv::sim::GpsSetup gps;
  gps.temp_number = 7;
  gps.latitude = -2;
  gps.longitude = 0x01020304;
  gps.start = {1, 0x11223344, 999999};
  gps.end = {2, 5, 1};
  gps.now = {3, 6, 0x0A0B0C};
  // Offsets are bytes into the image. Without a third value a block carries the length of its
  // text, 2 for AB; the other announces 0x7FFFFFF0 although its text has 3 bytes.
  gps.blocks = {{40, "AB", std::nullopt}, {300, "xyz", 0x7FFFFFF0u}};
  gps.first_sequence = 256;
  attach({.width = 128, .height = 16, .frame_counter = true, .gps = gps});
  out(0xD0, 0, 0, {1});

  auto frame = read(8192);
  // These 41 bytes belong at offsets 0 to 40, numbers most significant byte first, so 999999 is 0F
  // 42 3F. The sequence number stands where the frame counter alone would have written 0.
  const std::vector<uint8_t> header = {0x00, 0x00, 0x01, 0x00,  // seqNumber 256 (frame 0)
                                       7,    0x00, 0x80, 0x00, 0x10,  // temp, width 128, height 16
                                       0xFF, 0xFF, 0xFF, 0xFE,  // latitude -2
                                       0x01, 0x02, 0x03, 0x04,  // longitude
                                       1,    0x11, 0x22, 0x33, 0x44, 0x0F, 0x42, 0x3F,  // start
                                       2,    0,    0,    0,    5,    0,    0,    1,     // end
                                       3,    0,    0,    0,    6,    0x0A, 0x0B, 0x0C};  // now
  EXPECT_EQ(std::vector<uint8_t>(frame.begin(), frame.begin() + 40), std::vector<uint8_t>(header.begin(), header.end() - 1))
      << "all but the last byte, which the first raw block takes";
  const std::vector<uint8_t> first = {0x11, 0x22, 0x33, 0x66, 0, 0, 0, 2, 'A', 'B'};
  const std::vector<uint8_t> second = {0x11, 0x22, 0x33, 0x66, 0x7F, 0xFF, 0xFF, 0xF0, 'x', 'y', 'z'};
  EXPECT_EQ(std::vector<uint8_t>(frame.begin() + 40, frame.begin() + 50), first) << "the block overlaps the header";
  EXPECT_EQ(std::vector<uint8_t>(frame.begin() + 300, frame.begin() + 311), second);
  const auto image = usb3_image(128, 16, 2, 0);
  EXPECT_EQ(frame[50], image[50]) << "pixels between the blocks stay";
  EXPECT_EQ(std::vector<uint8_t>(frame.begin() + 311, frame.end() - 4),
            std::vector<uint8_t>(image.begin() + 311, image.end()));

  model_->set_gps(false);
  frame = read(8192);
  EXPECT_EQ(std::vector<uint8_t>(frame.begin(), frame.begin() + 4), (std::vector<uint8_t>{0, 0, 0, 1}))
      << "the frame counter alone";
  const auto next = usb3_image(128, 16, 2, 1);
  EXPECT_EQ(std::vector<uint8_t>(frame.begin() + 4, frame.end() - 4), std::vector<uint8_t>(next.begin() + 4, next.end()));
}

TEST_F(SimUsb3, VmaxAndHmaxSetTheFramePeriodAndTheCaptureRegisterPausesTheStream) {
  zv::platform::set_time_scale(20);
  attach({.width = 16, .height = 2, .clock_us = 1.0});
  // VMAX 1000 lines x HMAX 1000 clocks of 1 us: a frame each second.
  for (auto [reg, value] : {std::pair{22, 0}, {23, 0}, {24, 0x03}, {25, 0xE8}, {26, 0}, {27, 0}, {28, 0x03}, {29, 0xE8}})
    fpga(static_cast<uint8_t>(reg), static_cast<uint8_t>(value));
  // Each value takes four registers, high byte first: 0x03 and 0xE8 make 1000.
  EXPECT_DOUBLE_EQ(model_->frame_interval_ms(), 1000.0);
  // Stamped before the start: the first frame is due a whole period after the start request.
  const int64_t started = zv::platform::now_us();
  out(0xD0, 0, 0, {1});
  read(68, 100, Status::Timeout);
  EXPECT_EQ(read(68, 5000).size(), 68u);
  EXPECT_GE(zv::platform::now_us() - started, 1'000'000);

  fpga(35, 0);
  // Waits one and a half periods, long enough for a frame to come if the stream still ran. Writing
  // 1 afterwards resumes it without another start request.
  read(68, 1500, Status::Timeout);
  fpga(35, 1);
  EXPECT_EQ(read(68, 5000).size(), 68u);
}

TEST_F(SimUsb3, FaultKnobsCutLengthenOrUnmarkFramesAndFailTransfers) {
  attach({.width = 8, .height = 2, .bits = 8});
  out(0xD0, 0, 0, {1});
  model_->send_wrong_length(1, -3);
  const auto first = usb3_image(8, 2, 1, 0);
  // Only the image is cut: 16 - 3 = 13 bytes, then the whole marker. The next frame grows to 16 +
  // 2 + 4 = 22.
  EXPECT_EQ(read(100), cat(std::vector<uint8_t>(first.begin(), first.end() - 3), kMarker));
  model_->send_wrong_length(1, 2);
  EXPECT_EQ(read(100), cat(cat(usb3_image(8, 2, 1, 1), {0, 0}), kMarker)) << "zeros added";
  model_->send_without_marker(1);
  EXPECT_EQ(read(100), usb3_image(8, 2, 1, 2));
  EXPECT_EQ(read(100), cat(usb3_image(8, 2, 1, 3), kMarker)) << "one frame only";

  // One transfer is let through, frame 4 with its 20 bytes, and the one after it fails; frame 5 is
  // still there to be read.
  model_->fail_bulk_transfers(1);
  EXPECT_EQ(read(100).size(), 20u);
  read(100, 1000, Status::Failed);
  EXPECT_EQ(read(100), cat(usb3_image(8, 2, 1, 5), kMarker)) << "a failed transfer takes nothing";

  // Comes last because the device is gone from here on, for control requests too.
  device_->unplug_at_next_transfer();
  read(100, 1000, Status::Gone);
  EXPECT_EQ(out(0xD0, 0, 0, {0}), Status::Gone);
}

// The host's reader and its control thread reach the model at once.
TEST_F(SimUsb3, RequestsAndKnobsUnderARunningReader) {
  attach({.width = 32, .height = 8, .frame_counter = true});
  out(0xD0, 0, 0, {1});
  std::atomic<bool> stop{false};
  std::atomic<int> frames{0};
  std::thread reader([&] {
    while (!stop) {
      std::vector<uint8_t> data(4096);
      const auto r = device_->read_pipe(kBulkIn, data.data(), data.size(), 200);
      // The length is tested first, since stepping back 4 from a shorter transfer would leave the
      // buffer. The image is not compared because size, depth and GPS change under the reader.
      if (r.status == Status::Ok && r.transferred >= 4 &&
          std::equal(data.begin() + static_cast<ptrdiff_t>(r.transferred) - 4,
                     data.begin() + static_cast<ptrdiff_t>(r.transferred), kMarker.begin()))
        ++frames;
    }
  });
  // Every fifth pass pauses the stream, and widths cycle through 32, 33 and 34. A frame is at most
  // 34 x 8 x 2 + 1 + 4 = 549 bytes, well within the reader's 4096.
  for (int i = 0; i < 50; ++i) {
    fpga(2, static_cast<uint8_t>(i & 1));
    fpga(35, static_cast<uint8_t>(i % 5 != 0));
    model_->set_geometry(32 + static_cast<uint32_t>(i % 3), 8);
    model_->set_gps(i % 2 == 0);
    model_->send_wrong_length(1, i % 2 ? 1 : -1);
    in(0xF2, 0, 0, 4);
  }
  fpga(35, 1);
  // EXPECT lets a failure still reach the stop and the join; returning early would destroy a
  // joinable thread and terminate the program.
  EXPECT_TRUE(zv::test::wait_until([&] { return frames > 50; }));
  stop = true;
  reader.join();
}

}  // namespace
