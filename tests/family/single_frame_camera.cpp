/*
 * Brings a simulated camera through the exported functions to the point where it delivers single
 * frames, then checks what it delivered. A successful initialise sets the expected frame, the
 * depth and the buffer, which clock pacing, read_single and expect_frame rely on, so it has to
 * come first.
 */
#include "family/single_frame_camera.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/clock.h"
#include "zorvex.h"

namespace zv::test {

bool SingleFrameCamera::open(Detection detection) {
  if (!camera_.open(model_.plug, detection) || !initialise()) return false;
  // Needs initialise to have run, since the byte count comes from its results: 1000 x 1000 pixels
  // at 16 bits make 2,000,000 bytes.
  platform::set_time_scale(frame_pace_scale(expected_bytes()));
  return true;
}

void SingleFrameCamera::pace_clock(double exposure_us) const {
  platform::set_time_scale(frame_pace_scale(expected_bytes(), exposure_us));
}

bool SingleFrameCamera::set_up_for_singles() {
  return SetZORVEXStreamMode(handle(), 0) == ZORVEX_SUCCESS && initialise();
}

bool SingleFrameCamera::initialise() {
  if (InitZORVEX(handle()) != ZORVEX_SUCCESS) return false;
  double chipw = 0, chiph = 0, pixelw = 0, pixelh = 0;
  FrameSize whole;
  if (GetZORVEXChipInfo(handle(), &chipw, &chiph, &whole.w, &whole.h, &pixelw, &pixelh, &bits_) != 0) return false;
  // The region the model's camera is set up for, where it has one.
  if (model_.region) {
    const SimulatedRegion& r = *model_.region;
    if (SetZORVEXResolution(handle(), r.x, r.y, r.width, r.height) != ZORVEX_SUCCESS) return false;
    whole = {r.width, r.height};
  }
  // The row's frame size wins over both region and chip: BERYLA expects 3584 x 2750 whatever the
  // chip reports.
  frame_ = model_.frame_size ? FrameSize{model_.frame_size->first, model_.frame_size->second} : whole;
  // Three 16-bit channels of the frame at most, or the camera's memory length.
  const size_t length = std::max<size_t>(GetZORVEXMemLength(handle()), size_t{frame_.w} * frame_.h * 6);
  // The buffer grows but never shrinks, so initialising again for a smaller frame keeps the larger
  // one.
  if (buffer_.size() < length + kFrameGuard) buffer_ = FrameBuffer(length + kFrameGuard);
  return true;
}

uint32_t SingleFrameCamera::read_single(FrameShape& shape) {
  // The guard follows the expected frame, not the buffer's end, so an overrun shows even where the
  // buffer has room to spare.
  buffer_.mark(expected_bytes(), kFrameGuard, kFrameGuardByte);
  return GetZORVEXSingleFrame(handle(), &shape.w, &shape.h, &shape.bpp, &shape.channels, buffer_.data());
}

void SingleFrameCamera::expect_frame(const FrameShape& shape, int64_t since_us) const {
  EXPECT_EQ((FrameSize{shape.w, shape.h}), frame_)
      << shape.w << " x " << shape.h << ", expected " << frame_.w << " x " << frame_.h;
  EXPECT_TRUE(shape.bpp == 8 || shape.bpp == 16) << shape.bpp;
  if (model_.depth) {
    EXPECT_EQ(shape.bpp, *model_.depth);
  }
  expect_frame_inside(buffer_, expected_bytes(), shape);
  expect_frame_sent_since(camera_, since_us, shape);
}

}  // namespace zv::test
