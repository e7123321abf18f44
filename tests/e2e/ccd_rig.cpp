/*
 * Drives a simulated camera through the exported calls and works out independently which bytes a
 * read should deliver. Open must succeed before the other fixture calls, since it sets the handle
 * and the device they share. A test then usually picks a window, takes a frame, and compares its
 * bytes with a region cut from the simulated camera's last readout image. A separate reader thread
 * repeats a given read in the background and counts its results through atomics, so a test can
 * make other calls meanwhile.
 */
#include "e2e/ccd_rig.h"

#include <algorithm>
#include <cstring>
#include <sstream>

#include "platform/win32/win32.h"
#include "sdk/device_table.h"
#include "sdk/library_lifecycle.h"
#include "support/wait_until.h"
#include "zorvex.h"

namespace zv::test {

// An empty buffer counts as untouched too, as when the exposure was refused and no read began.
bool CcdFrame::untouched() const {
  return std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == kFill; });
}

// The handle is closed while the rig still exists, then zeroed: tests that loop over models call
// this themselves and the framework calls it again, which must not close twice.
void CcdCamera::TearDown() {
  if (handle_ != 0) CloseZORVEX(handle_);
  handle_ = 0;
  rig_.reset();
  ClockTest::TearDown();
}

void CcdCamera::Open(const std::string& name, sim::CcdCameraKnobs knobs, double scale) {
  set_scale(scale);
  // Records left by an earlier camera are cleared first, because the scan below has to find
  // exactly one.
  for (uint32_t i = 0; i < kDeviceRecords; ++i) ResetCyDev(i);
  rig_ = std::make_unique<ScanRig>();
  std::shared_ptr<sim::SimDevice> device = sim::make_ccd_camera(name, knobs);
  ASSERT_NE(device, nullptr) << name;
  if (before_plug_) before_plug_(*device);
  device_ = rig_->plug(device);
  ASSERT_NE(device_, nullptr);
  char id[64] = {};
  if (single_frame_mode_) {
    ASSERT_EQ(ScanZORVEXInside(), 1u);
    ASSERT_EQ(GetZORVEXId(0, id), ZORVEX_SUCCESS);
    handle_ = OpenZORVEX(id);
    ASSERT_NE(handle_, 0u) << name;
    ASSERT_EQ(SetZORVEXStreamMode(handle_, 0), ZORVEX_SUCCESS);
    ASSERT_EQ(InitZORVEX(handle_), ZORVEX_SUCCESS);
  } else {
    handle_ = open_only_camera(ScanZORVEXInside);
    ASSERT_NE(handle_, 0u) << name;
    ASSERT_EQ(GetZORVEXId(0, id), ZORVEX_SUCCESS);
  }
  id_ = id;
}

// The cast is unchecked and device_ is null until Open has plugged a camera.
sim::CcdProtocolModel& CcdCamera::model() const { return static_cast<sim::CcdProtocolModel&>(*device_->model()); }

void CcdCamera::Window(uint32_t bin, uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
  ASSERT_EQ(SetZORVEXBinMode(handle_, bin, bin), ZORVEX_SUCCESS) << "bin " << bin;
  ASSERT_EQ(SetZORVEXResolution(handle_, x, y, w, h), ZORVEX_SUCCESS) << x << ", " << y << ", " << w << " x " << h;
}

CcdFrame CcdCamera::Single(size_t bytes) {
  const uint32_t begun = ExpZORVEXSingleFrame(handle_);
  // A refused exposure returns its code with no bytes and zero sizes, and no read is started.
  if (begun != ZORVEX_SUCCESS && begun != ZORVEX_READ_DIRECTLY) {
    CcdFrame f;
    f.result = begun;
    return f;
  }
  auto read = ReadInBackground(bytes);
  if (!ready_within(read)) ADD_FAILURE() << "the frame read does not end";
  return read.get();
}

std::future<CcdFrame> CcdCamera::ReadInBackground(size_t bytes) {
  // The handle is copied and the buffer belongs to the task, so the thread touches no fixture
  // member. Destroying the future waits for the read to end.
  return std::async(std::launch::async, [handle = handle_, bytes] {
    CcdFrame f;
    f.bytes.assign(bytes, CcdFrame::kFill);
    f.result = GetZORVEXSingleFrame(handle, &f.w, &f.h, &f.bpp, &f.channels, f.bytes.data());
    return f;
  });
}

bool CcdCamera::ReadIsWaiting() const {
  return wait_until([&] { return device_->waiting_transfers() > 0; });
}

std::vector<uint8_t> expected_region(const sim::CcdProtocolModel& model, uint32_t x, uint32_t y, uint32_t w,
                                     uint32_t h, uint32_t bits) {
  const std::vector<uint16_t> image = model.last_readout_image();
  const auto [image_w, image_h] = model.last_readout_size();
  std::vector<uint8_t> out;
  // This check keeps the indexing below within the image; a region outside it gives a failure and
  // an empty result.
  if (x + w > image_w || y + h > image_h || image.size() < size_t{image_w} * image_h) {
    ADD_FAILURE() << "the region " << x << ", " << y << ", " << w << " x " << h << " is not inside the readout image "
                  << image_w << " x " << image_h;
    return out;
  }
  // A region of one value would let a blank or stale frame pass.
  const uint16_t first = image[size_t{y} * image_w + x];
  bool varies = false;
  for (uint32_t r = 0; r < h && !varies; ++r) {
    const uint16_t* row = image.data() + size_t{y + r} * image_w + x;
    varies = std::any_of(row, row + w, [first](uint16_t v) { return v != first; });
  }
  EXPECT_TRUE(varies) << "the readout image holds " << first << " all over the region";
  // Written through raw pointers: a push_back per byte is most of a large frame's test time
  // in an unoptimised sanitizer build.
  const size_t per_sample = bits > 8 ? 2 : 1;
  // A 100 x 50 region takes 10000 bytes at 16 bits and 5000 at 8.
  out.resize(size_t{w} * h * per_sample);
  uint8_t* to = out.data();
  for (uint32_t r = 0; r < h; ++r) {
    const uint16_t* from = image.data() + size_t{y + r} * image_w + x;
    for (uint32_t c = 0; c < w; ++c) {
      // The sample 0x1234 becomes 34 12 at 16 bits, and just 12 at 8 bits.
      if (per_sample == 2) *to++ = static_cast<uint8_t>(from[c] & 0xFF);
      *to++ = static_cast<uint8_t>(from[c] >> 8);
    }
  }
  return out;
}

std::string first_difference(std::span<const uint8_t> expected, std::span<const uint8_t> got) {
  // Both comparisons below read as many bytes as expected holds, so unequal sizes must end here.
  if (expected.size() != got.size()) {
    std::ostringstream s;
    s << expected.size() << " bytes expected, " << got.size() << " delivered";
    return s.str();
  }
  // memcmp first: the sanitizers check it as one range, where a loop is checked byte by byte.
  if (std::memcmp(expected.data(), got.data(), expected.size()) == 0) return "equal";
  const auto [e, g] = std::mismatch(expected.begin(), expected.end(), got.begin());
  std::ostringstream s;
  // The bytes are widened to int so that they print as numbers, not characters.
  s << "byte " << (e - expected.begin()) << ": " << int{*e} << " expected, " << int{*g} << " delivered";
  return s.str();
}

// Unsigned subtraction stays right when the counter wraps: from 0xFFFFFFF0 to 0x10 is 32 ms.
uint32_t library_ms_since(uint32_t since) { return timeGetTime() - since; }

FrameReaderThread::FrameReaderThread(size_t buffer_bytes, Read read)
    : thread_([this, buffer_bytes, read = std::move(read)] {
        std::vector<uint8_t> buffer(buffer_bytes);
        while (!stop_) {
          // Refilled before every read, or bytes of the previous frame would look like a write
          // past the reported size.
          std::fill(buffer.begin(), buffer.end(), CcdFrame::kFill);
          uint32_t w = 0, h = 0, bpp = 0, channels = 0;
          if (read(buffer.data(), &w, &h, &bpp, &channels) == ZORVEX_SUCCESS) {
            // A 1792 x 200 frame of 16 bits and one channel reports 716800 bytes; everything after
            // them must still be the fill. A report larger than the buffer counts as bad before
            // the tail is looked at.
            const uint64_t reported = uint64_t{w} * h * (bpp / 8) * channels;
            const bool tail_untouched =
                reported <= buffer.size() &&
                std::all_of(buffer.begin() + static_cast<ptrdiff_t>(reported), buffer.end(),
                            [](uint8_t b) { return b == CcdFrame::kFill; });
            if (w == 0 || h == 0 || !tail_untouched) ++bad_;
            ++delivered_;
          }
          // Failed reads count here too, and the count rises last, so whoever sees it also sees
          // that read's other counters.
          ++attempts_;
        }
      }) {}

FrameReaderThread::~FrameReaderThread() { stop(); }

bool FrameReaderThread::two_more_reads() const {
  const int seen = attempts_;
  // One more would not be enough: that read may have begun before the call.
  return wait_until([&] { return attempts_ >= seen + 2; }, std::chrono::seconds(60));
}

void FrameReaderThread::stop() {
  // The flag is looked at between reads, so the join waits for the read under way. A second call,
  // such as the destructor's, finds nothing to join.
  stop_ = true;
  if (thread_.joinable()) thread_.join();
}

}  // namespace zv::test
