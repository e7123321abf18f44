/*
 * Plugs one simulated low-level camera into a fresh scan rig, opens it through the library's
 * exports and gives the tests its two sides: the library's camera object and the simulated model.
 * Open has to succeed before the other helpers are used, since they work on the handle, the device
 * and the first device record it fills. The golden session drives a fixed sequence and compares
 * the control trace, while the raster helpers compute the bytes a delivered frame should hold.
 */
#include "e2e/lowlevel_rig.h"

#include <cstring>

#include "sdk/device_table.h"
#include "support/golden_trace.h"
#include "sim/lowlevel_interleave.h"
#include "sdk/library_lifecycle.h"
#include "zorvex.h"

namespace zv::test {

// The handle is closed while the simulated device is still plugged in, and the clock is restored
// last. A handle of 0 means that nothing was opened or that the golden session has already closed
// it.
void LowLevelCameraTest::TearDown() {
  if (handle_ != 0) CloseZORVEX(handle_);
  rig_.reset();
  ClockTest::TearDown();
}

// A failed assertion returns from this function only, so a caller that must not go on wraps the
// call in ASSERT_NO_FATAL_FAILURE.
void LowLevelCameraTest::Open(const std::string& name, uint8_t stream_mode, double scale, sim::LowLevelKnobs knobs) {
  set_scale(scale);
  // Records left by an earlier test are cleared, because camera() reads record 0 and the scan must
  // count exactly one device.
  for (uint32_t i = 0; i < kDeviceRecords; ++i) ResetCyDev(i);
  rig_ = std::make_unique<ScanRig>();
  device_ = rig_->plug(sim::make_lowlevel_camera(name, knobs));
  ASSERT_NE(device_, nullptr);
  ASSERT_EQ(ScanZORVEXInside(), 1u) << name;
  char id[64] = {};
  ASSERT_EQ(GetZORVEXId(0, id), 0u);
  handle_ = OpenZORVEX(id);
  ASSERT_NE(handle_, 0u) << id;
  // The mode is set before InitZORVEX, which is what puts it into effect.
  if (stream_mode != kModeItOpensIn) {
    ASSERT_EQ(SetZORVEXStreamMode(handle_, stream_mode), ZORVEX_SUCCESS);
  }
  ASSERT_EQ(InitZORVEX(handle_), ZORVEX_SUCCESS);
  // Checked here because camera() casts to a reference, which would throw on another type.
  ASSERT_NE(dynamic_cast<LowLevelBase*>(cydev[0].camera.get()), nullptr) << name;
}

LowLevelBase& LowLevelCameraTest::camera() const { return dynamic_cast<LowLevelBase&>(*cydev[0].camera); }
sim::LowLevelCamera& LowLevelCameraTest::model() const { return static_cast<sim::LowLevelCamera&>(*device_->model()); }

// The mark is the command count taken earlier; a mark equal to the present count gives an empty
// list.
std::vector<sim::LowLevelCommand> LowLevelCameraTest::commands_since(size_t mark) const {
  std::vector<sim::LowLevelCommand> out;
  const std::vector<sim::ReceivedCommand> all = model().commands();
  for (size_t i = mark; i < all.size(); ++i) out.push_back(all[i].command);
  return out;
}

void LowLevelCameraTest::ExpectGoldenSession(const std::string& model, uint8_t stream) {
  ASSERT_EQ(SetZORVEXParam(handle_, CONTROL_GAIN, 40), ZORVEX_SUCCESS);
  ASSERT_EQ(SetZORVEXParam(handle_, CONTROL_OFFSET, 10), ZORVEX_SUCCESS);
  ASSERT_EQ(SetZORVEXParam(handle_, CONTROL_EXPOSETIME, 20000), ZORVEX_SUCCESS);
  ASSERT_EQ(SetZORVEXResolution(handle_, 16, 32, 256, 128), ZORVEX_SUCCESS);
  if (stream == 0) {
    // The region's frame at most (three channels of 16 bits), not the largest sensors' whole one.
    std::vector<uint8_t> frame(256 * 128 * 6);
    uint32_t w = 0, h = 0, bpp = 0, channels = 0;
    // A camera that takes single frames from its stream answers that the frame is read at once.
    const uint32_t begun = ExpZORVEXSingleFrame(handle_);
    ASSERT_TRUE(begun == ZORVEX_SUCCESS || begun == ZORVEX_READ_DIRECTLY) << begun;
    ASSERT_EQ(GetZORVEXSingleFrame(handle_, &w, &h, &bpp, &channels, frame.data()), ZORVEX_SUCCESS);
  } else {
    ASSERT_EQ(BeginZORVEXLive(handle_), ZORVEX_SUCCESS);
    ASSERT_EQ(StopZORVEXLive(handle_), ZORVEX_SUCCESS);
  }
  // Closing before the trace is read puts the close requests into it too; the zeroed handle keeps
  // TearDown from closing again.
  CloseZORVEX(handle_);
  handle_ = 0;

  const std::string mode = stream == 0 ? "single" : "stream";
  expect_golden_trace("lowlevel/" + model + "_" + mode + ".trace",
                      "scan, open, " + mode + " mode, init, gain 40, offset 10, 20 ms, region 16 32 256 128, " +
                          (stream == 0 ? "a single frame" : "live start and stop"),
                      golden_lines(controls_but(device_->trace(), {0xBC})));
}

// Built from the model's present frame number, so call it after the frame is taken and before
// another exposure begins.
std::vector<uint8_t> LowLevelCameraTest::expected_single_raster() const {
  sim::FrameShape shape = model().single_shape();
  shape.number = model().state().frame_number;
  std::vector<uint8_t> raster = sim::raster_frame(shape);
  // Where the re-alignment keeps the frame number it is written back over bytes 0-3 after the
  // permutation, which has also moved the wire pixels that carried it to their places in the run.
  const sim::ChannelLayout* layout = sim::channel_layout(shape.model->name, shape.width);
  const unsigned p = shape.bytes_per_pixel();
  if (shape.model->realignment_keeps_number && layout != nullptr &&
      uint64_t{shape.width} * layout->lines_per_run == layout->run_pixels() && raster.size() >= 4) {
    // Copied first, since the loop may write over the front of the raster.
    const std::vector<uint8_t> number(raster.begin(), raster.begin() + 4);
    // The number's four bytes span two pixels at 2 bytes a pixel, four at 1.
    for (uint32_t j = 0; j < 4 / p; ++j)
      std::memcpy(raster.data() + size_t{sim::run_pixel_of_wire(*layout, j)} * p, number.data() + j * p, p);
    std::memcpy(raster.data(), number.data(), 4);
  }
  if (p == 2)  // a sample at a time: half the accesses of a byte swap, which counts in sanitizer builds
    for (size_t i = 0; i + 1 < raster.size(); i += 2) {
      // The swap comes last and covers the number too: leading bytes a b c d become b a d c.
      uint16_t sample;
      std::memcpy(&sample, raster.data() + i, 2);
      sample = __builtin_bswap16(sample);
      std::memcpy(raster.data() + i, &sample, 2);
    }
  return raster;
}

// The region must lie inside the whole frame. With a width of 2112, 2 bytes a pixel, x 16 and y
// 32, the first row is copied from byte (32 * 2112 + 16) * 2 = 135200.
std::vector<uint8_t> LowLevelCameraTest::cut(const std::vector<uint8_t>& whole, uint32_t whole_width,
                                             uint32_t pixel_bytes, uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
  std::vector<uint8_t> out(size_t{w} * h * pixel_bytes);
  for (uint32_t r = 0; r < h; ++r)
    std::memcpy(out.data() + size_t{r} * w * pixel_bytes,
                whole.data() + (size_t{y + r} * whole_width + x) * pixel_bytes, size_t{w} * pixel_bytes);
  return out;
}

}  // namespace zv::test
