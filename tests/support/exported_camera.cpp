#include "support/exported_camera.h"

#include <gtest/gtest.h>

#include <algorithm>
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

bool ExportedCamera::open(const PlugCamera& plug) {
  close();
  for (uint32_t i = 0; i < kDeviceRecords; ++i) ResetCyDev(i);
  rig_ = std::make_unique<ScanRig>();
  device_ = plug(*rig_);
  if (ScanZORVEXInside() != 1) return false;
  char id[64] = {};
  if (GetZORVEXId(0, id) != 0) return false;
  handle_ = OpenZORVEX(id);
  return handle_ != 0;
}

void ExportedCamera::close() {
  if (handle_ != 0) CloseZORVEX(handle_);
  handle_ = 0;
  rig_.reset();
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
