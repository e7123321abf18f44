/*
 * Works out, from the simulator's pattern alone, the bytes the library should deliver for a frame
 * number, and drives one simulated camera through the exported API so a test can compare the two.
 * On the expected side camera_frame builds the raw big-endian frame, expected_output runs the host
 * steps over it, and matching_frame searches a range of numbers for the one that gives a delivered
 * buffer. On the camera side Plug, Start and OpenAndInit must run in that order, since each uses
 * what the one before left behind, and the frame reads then share handle_. TearDown undoes it
 * through the library's global device table.
 */
#include "kitecommon_rig.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <opencv2/imgproc.hpp>

#include "camera/zorbase.h"
#include "platform/usb/usb_backend.h"
#include "sdk/device_table.h"
#include "sdk/library_lifecycle.h"
#include "sim/pattern.h"
#include "support/wait_until.h"
#include "zorvex.h"

namespace zv::test {
namespace {

// Writes the low `bytes` bytes of value, highest first: 0x1234 in 2 bytes becomes 0x12, 0x34.
// Bytes past the end are dropped, so a header larger than a small frame is cut off.
void put_be(std::vector<uint8_t>& out, size_t at, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) {
    if (at + i < out.size()) out[at + i] = static_cast<uint8_t>(value >> (8 * (bytes - 1 - i)));
  }
}

// The GPS header and raw blocks, laid out as the unit writes them (all fields big-endian).
void write_gps(std::vector<uint8_t>& raw, const sim::GpsSetup& g, const Processing& p, uint64_t n) {
  put_be(raw, 0, g.first_sequence + n, 4);
  put_be(raw, 4, g.temp_number, 1);
  put_be(raw, 5, p.width, 2);
  put_be(raw, 7, p.height, 2);
  put_be(raw, 9, static_cast<uint32_t>(g.latitude), 4);
  put_be(raw, 13, static_cast<uint32_t>(g.longitude), 4);
  // The fields above fill 4+1+2+2+4+4 = 17 bytes. Each time takes 8, so the three start at 17, 25
  // and 33.
  size_t at = 17;
  for (const sim::GpsTime& t : {g.start, g.end, g.now}) {
    put_be(raw, at, t.flag, 1);
    put_be(raw, at + 1, t.seconds, 4);
    put_be(raw, at + 5, t.micros, 3);
    at += 8;
  }
  for (const sim::GpsRawBlock& b : g.blocks) {
    put_be(raw, b.offset, 0x11223366, 4);
    // A block may state a length that differs from its text; the text itself is still written
    // whole.
    put_be(raw, b.offset + 4, b.length.value_or(static_cast<uint32_t>(b.text.size())), 4);
    for (size_t i = 0; i < b.text.size(); ++i) put_be(raw, b.offset + 8 + i, static_cast<uint8_t>(b.text[i]), 1);
  }
}

uint32_t be32(const std::vector<uint8_t>& raw) {
  return uint32_t{raw[0]} << 24 | uint32_t{raw[1]} << 16 | uint32_t{raw[2]} << 8 | raw[3];
}

// Bilinear demosaic of the blue-green / green-red mosaic into blue, green, red; outer pixels black.
std::vector<uint32_t> demosaic(const std::vector<uint32_t>& s, uint32_t w, uint32_t h) {
  std::vector<uint32_t> out(size_t{w} * h * 3, 0);
  auto at = [&](uint32_t x, uint32_t y) { return s[size_t{y} * w + x]; };
  // Adding 1 to y rather than subtracting it from h keeps the unsigned test right when h is 0.
  for (uint32_t y = 1; y + 1 < h; ++y)
    for (uint32_t x = 1; x + 1 < w; ++x) {
      const uint32_t own = at(x, y), lr = at(x - 1, y) + at(x + 1, y), ud = at(x, y - 1) + at(x, y + 1);
      const uint32_t cross = lr + ud;
      const uint32_t diagonal = at(x - 1, y - 1) + at(x + 1, y - 1) + at(x - 1, y + 1) + at(x + 1, y + 1);
      const bool blue_row = y % 2 == 0, even_column = x % 2 == 0;
      uint32_t b = 0, g = 0, r = 0;
      if (blue_row && even_column) {  // blue
        // Adding half the divisor rounds to nearest: a cross sum of 10 gives (10 + 2) >> 2 = 3.
        b = own, g = (cross + 2) >> 2, r = (diagonal + 2) >> 2;
      } else if (!blue_row && !even_column) {  // red
        r = own, g = (cross + 2) >> 2, b = (diagonal + 2) >> 2;
      } else if (blue_row) {  // green between blues
        g = own, b = (lr + 1) >> 1, r = (ud + 1) >> 1;
      } else {  // green between reds
        g = own, r = (lr + 1) >> 1, b = (ud + 1) >> 1;
      }
      uint32_t* px = &out[(size_t{y} * w + x) * 3];
      px[0] = b, px[1] = g, px[2] = r;
    }
  return out;
}

// Sums saturate at max: four 8-bit pixels of 100 give 255, not 400. Columns and rows left over
// after dividing by bin are dropped.
std::vector<uint32_t> bin_sums(const std::vector<uint32_t>& s, uint32_t w, uint32_t h, uint32_t bin, uint32_t max) {
  const uint32_t ow = w / bin, oh = h / bin;
  std::vector<uint32_t> out(size_t{ow} * oh);
  for (uint32_t y = 0; y < oh; ++y)
    for (uint32_t x = 0; x < ow; ++x) {
      uint32_t sum = 0;
      for (uint32_t j = 0; j < bin; ++j)
        for (uint32_t i = 0; i < bin; ++i) sum += s[size_t{y * bin + j} * w + x * bin + i];
      out[size_t{y} * ow + x] = std::min(sum, max);
    }
  return out;
}

}  // namespace

std::vector<uint8_t> camera_frame(const Processing& p, uint64_t n) {
  const uint32_t bytes = p.bits / 8;
  std::vector<uint8_t> raw(size_t{p.width} * p.height * bytes);
  for (uint32_t y = 0; y < p.height; ++y)
    for (uint32_t x = 0; x < p.width; ++x) {
      const size_t i = size_t{y} * p.width + x;
      if (bytes == 1) {
        raw[i] = sim::pattern8(x, y, n);
      } else {
        put_be(raw, 2 * i, sim::pattern16(x, y, n), 2);  // most significant byte first
      }
    }
  if (p.counter) put_be(raw, 0, n, 4);
  // Comes after the counter, so with GPS the first 4 bytes hold first_sequence + n instead of n.
  if (p.gps) write_gps(raw, *p.gps, p, n);
  return raw;
}

// The number prints as signed, so 0xFFFFFFFF shows as -1. The Mat wraps raw's own memory, so the
// text lands in the caller's buffer; 16-bit samples are drawn in host byte order although raw
// holds them high byte first.
void draw_number(std::vector<uint8_t>& raw, const Processing& p, uint32_t number) {
  char text[32];
  std::snprintf(text, sizeof text, "%d", static_cast<int32_t>(number));
  cv::Mat image(static_cast<int>(p.height), static_cast<int>(p.width), p.bits == 8 ? CV_8UC1 : CV_16UC1, raw.data());
  cv::putText(image, text, cv::Point(50, 82), cv::FONT_HERSHEY_COMPLEX, 0.5, cv::Scalar(255), 1, cv::LINE_8);
}

std::vector<uint8_t> expected_output(const Processing& p, uint64_t n) {
  std::vector<uint8_t> raw = camera_frame(p, n);
  // Takes the number from the frame's first 4 bytes, whatever was written there last, and draws
  // before the samples are decoded so the later steps process the text too.
  if (p.overlay) draw_number(raw, p, be32(raw));
  const uint32_t bytes = p.bits / 8, max = p.bits == 8 ? 0xFF : 0xFFFF;
  std::vector<uint32_t> s(size_t{p.width} * p.height);
  for (size_t i = 0; i < s.size(); ++i) s[i] = bytes == 1 ? raw[i] : uint32_t{raw[2 * i]} << 8 | raw[2 * i + 1];
  // Applied before demosaic or binning. At 8 bits, brightness 0.1 adds 25.5, so 100 becomes
  // floor(125.5) = 125; results outside 0..max are clamped.
  if (p.brightness != 0.0)
    for (uint32_t& v : s) v = static_cast<uint32_t>(std::clamp(std::floor(v + p.brightness * max), 0.0, double(max)));
  // Debayer takes precedence over bin and triples the sample count, which sizes the output below.
  if (p.debayer)
    s = demosaic(s, p.width, p.height);
  else if (p.bin > 1)
    s = bin_sums(s, p.width, p.height, p.bin, max);
  std::vector<uint8_t> out(s.size() * bytes);
  for (size_t i = 0; i < s.size(); ++i) {
    out[i * bytes] = static_cast<uint8_t>(s[i]);
    if (bytes == 2) out[i * bytes + 1] = static_cast<uint8_t>(s[i] >> 8);  // little-endian
  }
  // Copies 11 x width bytes, not samples: 11 rows at 8 bits, five and a half at 16. They come from
  // raw, so they stay big-endian and skip brightness and binning.
  if (p.gps && p.gps_kept) std::copy_n(raw.begin(), std::min<size_t>({11 * size_t{p.width}, raw.size(), out.size()}), out.begin());
  return out;
}

// Reads as many bytes from out as the expected frame has, so out must hold at least that many.
std::optional<uint64_t> matching_frame(const Processing& p, const uint8_t* out, uint64_t first, uint64_t last) {
  for (uint64_t n = first; n <= last; ++n) {
    const std::vector<uint8_t> expected = expected_output(p, n);
    if (std::equal(expected.begin(), expected.end(), out)) return n;
  }
  return std::nullopt;
}

// Waits for the callback workers and the hot-plug thread to end before records are released. A
// timeout is only recorded, so the cleanup still runs. A record with either a handle or a camera
// is released, which covers one that was found but not opened.
void KiteCommonCamera::TearDown() {
  ZORVEXQuit();
  EXPECT_TRUE(wait_until([] { return RunningCallbackWorkers() == 0 && !HotPlugThreadRunning(); }));
  for (uint32_t i = 0; i < kDeviceRecords; ++i)
    if (cydev[i].handle != 0 || cydev[i].camera != nullptr) ReleaseZORVEXResourceOne(static_cast<int32_t>(i));
  usb::UsbBus::instance().detach_all();
}

void KiteCommonCamera::Plug(sim::Usb3ModelProfile sensor) {
  device_ = sim::SimDevice::create(sim::Usb3CameraModel::device_spec(0x5301));
  model_ = new sim::Usb3CameraModel(std::move(sensor));
  // Ownership passes to the device here; model_ stays as a plain pointer for the tests to reach
  // the model.
  device_->set_model(std::unique_ptr<sim::CameraModel>(model_));
  device_->plug();
}

// A failed ASSERT leaves only this function, so callers wrap it in ASSERT_NO_FATAL_FAILURE.
void KiteCommonCamera::Start(bool automatic) {
  SetZORVEXAutoDetectCamera(automatic ? 1 : 0);
  ASSERT_EQ(InitZORVEXResource(), ZORVEX_SUCCESS);
  ASSERT_EQ(ScanZORVEX(), 1u);
}

void KiteCommonCamera::OpenAndInit() {
  char id[64] = {};
  ASSERT_EQ(GetZORVEXId(0, id), ZORVEX_SUCCESS);
  handle_ = OpenZORVEX(id);
  ASSERT_NE(handle_, 0u) << id;
  ASSERT_EQ(InitZORVEX(handle_), ZORVEX_SUCCESS);
}

void KiteCommonCamera::OpenWithOutput(sim::Usb3ModelProfile sensor, uint32_t bin) {
  // Read before sensor is moved from.
  const uint32_t width = sensor.width, height = sensor.height;
  Plug(std::move(sensor));
  ASSERT_NO_FATAL_FAILURE(Start());
  ASSERT_NO_FATAL_FAILURE(OpenAndInit());
  ASSERT_EQ(SetZORVEXBinMode(handle_, bin, bin), ZORVEX_SUCCESS);
  // The region is in binned pixels: a 128 x 96 sensor at bin 2 asks for 64 x 48.
  ASSERT_EQ(SetZORVEXResolution(handle_, 0, 0, width / bin, height / bin), ZORVEX_SUCCESS);
}

// Record 0 must already hold a camera; the pointer is not checked.
ZORBASE& KiteCommonCamera::camera() const { return *cydev[0].camera; }

uint64_t KiteCommonCamera::recent_frame() const {
  const uint64_t next = model_->stream().next_frame_number();
  // The comparison keeps the unsigned subtraction from wrapping: 20 gives 12, while 5 gives 0.
  return next > kInFlight ? next - kInFlight : 0;
}

uint64_t KiteCommonCamera::newest_frame() const { return model_->stream().next_frame_number(); }

int32_t KiteCommonCamera::single(FrameBuffer& out) {
  const uint32_t begun = ExpZORVEXSingleFrame(handle_);
  // ZORVEX_READ_DIRECTLY also counts as a good start. With other codes no frame is read, and out
  // and the size fields keep their old contents.
  if (begun != ZORVEX_SUCCESS && begun != ZORVEX_READ_DIRECTLY) return static_cast<int32_t>(begun);
  return static_cast<int32_t>(GetZORVEXSingleFrame(handle_, &w_, &h_, &bpp_, &channels_, out.data()));
}

uint32_t KiteCommonCamera::live(FrameBuffer& out) {
  return GetZORVEXLiveFrame(handle_, &w_, &h_, &bpp_, &channels_, out.data());
}

uint32_t KiteCommonCamera::next_live(FrameBuffer& out) {
  uint32_t r = ZORVEX_ERROR;
  // If the wait runs out, r still holds the last read's error.
  wait_until([&] { return (r = live(out)) == ZORVEX_SUCCESS; });
  return r;
}

}  // namespace zv::test
