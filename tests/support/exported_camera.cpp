#include "support/exported_camera.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <iterator>

#include "sdk/device_table.h"
#include "sdk/library_lifecycle.h"
#include "sdk/teardown.h"
#include "sim/trace.h"
#include "support/wait_until.h"
#include "zorvex.h"

namespace zv::test {
namespace {

// Rows about the middle that must hold pixels. A row of the test pattern is one value once 14-bit
// samples are cut to their high bytes, 0 in four rows of every 256; five rows in a row never all are.
constexpr uint32_t kMiddleRows = 5;

}  // namespace

bool wait_for_free_records() {
  return wait_until([] {
    ReapLeftovers();
    return std::none_of(std::begin(cydev), std::end(cydev), [](const CyDev& d) { return d.abandoned.load() != 0; });
  });
}

bool ExportedCamera::open(const PlugCamera& plug, Detection detection) {
  close();
  for (uint32_t i = 0; i < kDeviceRecords; ++i) ResetCyDev(i);
  rig_ = std::make_unique<ScanRig>();
  device_ = plug(*rig_);
  if (detection == Detection::Automatic) {
    SetZORVEXAutoDetectCamera(1);
    library_started_ = true;
    if (InitZORVEXResource() != ZORVEX_SUCCESS || ScanZORVEX() != 1) return false;
  } else if (ScanZORVEXInside() != 1) {
    return false;
  }
  if (GetZORVEXId(0, id_) != 0) return false;
  return reopen() != 0;
}

uint64_t ExportedCamera::reopen() {
  handle_ = OpenZORVEX(id_);
  return handle_;
}

void ExportedCamera::close() {
  if (handle_ != 0) CloseZORVEX(handle_);
  handle_ = 0;
  if (library_started_) {
    // The hot-plug thread changes the records: it ends before the rig releases them.
    ZORVEXQuit();
    EXPECT_TRUE(wait_until([] { return RunningCallbackWorkers() == 0 && !HotPlugThreadRunning(); }))
        << "the library's threads do not end";
    library_started_ = false;
  }
  rig_.reset();
}

double frame_pace_scale(size_t frame_bytes, double exposure_us) {
  // At most kFastestPace times fast: an exposure of two minutes in 1.2 s. A thread of a loaded
  // machine waits tens of milliseconds for a core, and a frame moves through the sanitizers at some
  // hundred megabytes a second. So the clock runs no faster than that, where the CCD cameras'
  // transfers still kept their waits with every core busy (at 300 times some gave up), and no
  // faster than this many megabytes of a frame over the scale (the largest frames failed singles
  // under heavy load at 50 times, and held at 30).
  constexpr double kScaleTimesFrameMegabytes = 2000;
  // A camera that streams sends a frame every exposure: as many megabytes a second of real time as
  // a loaded machine moves through the sanitizers and the library (short exposures of large
  // frames failed at 100 times fast, and held at 20).
  constexpr double kStreamMegabytesPerSecond = 50;
  const double megabytes = static_cast<double>(frame_bytes) / (1 << 20);
  const double scale = std::min(kFastestPace, kScaleTimesFrameMegabytes / megabytes);
  if (exposure_us <= 0) return scale;
  return std::max(1.0, std::min(scale, kStreamMegabytesPerSecond * exposure_us / 1e6 / megabytes));
}

std::chrono::milliseconds loaded_frame_move(size_t frame_bytes) {
  constexpr std::chrono::milliseconds kMargin{15000};
  constexpr double kMsPerMegabyte = 500;
  const std::chrono::milliseconds by_size{static_cast<int64_t>(kMsPerMegabyte * static_cast<double>(frame_bytes) / (1 << 20))};
  return scaled_bound(kMargin + by_size);
}

double offered_exposure(uint64_t handle, double us) {
  double min = 0, max = 0, step = 0;
  if (GetZORVEXParamMinMaxStep(handle, CONTROL_EXPOSETIME, &min, &max, &step) == ZORVEX_SUCCESS && max > 0)
    return std::min(us, max);
  return us;
}

uint64_t ExportedCamera::bytes_sent_since(int64_t since_us) const { return device_->trace().bytes_in_since(since_us); }

void expect_frame_inside(const FrameBuffer& buffer, size_t marked, const FrameShape& frame) {
  EXPECT_TRUE(frame.channels == 1 || frame.channels == 3) << frame.channels;
  EXPECT_LE(frame.bytes(), buffer.size() - kFrameGuard);
  if (frame.channels != 1 || frame.w == 0 || frame.h == 0) return;
  if (frame.bytes() == marked) {
    EXPECT_TRUE(buffer.marked(marked, kFrameGuard, kFrameGuardByte)) << "written past the frame";
  }
  const size_t row = size_t{frame.w} * (frame.bpp > 8 ? 2 : 1);
  const uint32_t rows = std::min(kMiddleRows, frame.h);
  const uint8_t* middle = buffer.data() + row * ((frame.h - rows) / 2);
  EXPECT_TRUE(std::any_of(middle, middle + row * rows, [](uint8_t b) { return b != 0; })) << "the middle rows are empty";
}

void expect_frame_sent_since(const ExportedCamera& camera, int64_t since_us, const FrameShape& frame) {
  EXPECT_GE(camera.bytes_sent_since(since_us) + kTransferInFlight, uint64_t{frame.w} * (frame.h - std::min(frame.h, 1u)))
      << "a frame the camera had not sent since the step";
}

}  // namespace zv::test
