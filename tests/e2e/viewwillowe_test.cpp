// VIEWWILLOWE through the exports against its simulated camera on WinUSB: its controls and
// ranges, what each setter programs on the wire (the two sensor windows, gain codes, exposure in
// frames and lines, white balance, offset), data stages that carry zeros where they carry nothing,
// frames refused without touching the caller's buffer, and the golden request trace of a session.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "camera/zorbase.h"
#include "sdk/device_table.h"
#include "sdk/library_lifecycle.h"
#include "sim/viewwillowe_model.h"
#include "support/clock_fixture.h"
#include "support/golden_trace.h"
#include "support/scan_rig.h"
#include "zorvex.h"

namespace {

using WillowWrites = std::vector<std::pair<uint8_t, uint8_t>>;
using WillowMessage = zv::sim::MessageKind;
using zv::sim::ViewWillowEModel;

constexpr std::array<uint16_t, 4> kWillowFullTiming{201, 1481, 26, 1050};
constexpr std::array<uint16_t, 4> kWillowSmallTiming{201, 841, 26, 506};

class ViewWillowE : public zv::test::ClockTest {
 protected:
  void SetUp() override {
    set_scale(50);  // the single-frame export's retry bound in about a second
    rig_ = std::make_unique<zv::test::ScanRig>();
    device_ = rig_->plug(zv::sim::make_viewwillowe_camera("VIEWWILLOWE"));
    ASSERT_NE(device_, nullptr);
    ASSERT_EQ(ScanZORVEXInside(), 1u);
    char id[64] = {};
    ASSERT_EQ(GetZORVEXId(0, id), ZORVEX_SUCCESS);
    ASSERT_EQ(std::string(id).rfind("VIEWWILLOWE-C-", 0), 0u) << id;
    handle_ = OpenZORVEX(id);
    ASSERT_NE(handle_, 0u);
    ASSERT_EQ(InitZORVEX(handle_), ZORVEX_SUCCESS);
  }
  void TearDown() override {
    if (handle_ != 0) CloseZORVEX(handle_);
    rig_.reset();
    ClockTest::TearDown();
  }

  ViewWillowEModel& model() const { return static_cast<ViewWillowEModel&>(*device_->model()); }
  ZORBASE& camera() const { return *cydev[0].camera; }
  // The register writes a call made.
  template <typename F>
  WillowWrites writes_of(F&& call) {
    const size_t before = model().writes().size();
    call();
    const WillowWrites all = model().writes();
    return {all.begin() + static_cast<ptrdiff_t>(before), all.end()};
  }

  std::unique_ptr<zv::test::ScanRig> rig_;
  std::shared_ptr<zv::sim::SimDevice> device_;
  uint64_t handle_ = 0;
};

TEST_F(ViewWillowE, AnswersItsGeometryControlsAndRanges) {
  double chipw = 0, chiph = 0, pixelw = 0, pixelh = 0;
  uint32_t imagew = 0, imageh = 0, bpp = 0;
  ASSERT_EQ(GetZORVEXChipInfo(handle_, &chipw, &chiph, &imagew, &imageh, &pixelw, &pixelh, &bpp), ZORVEX_SUCCESS);
  EXPECT_EQ((std::vector<double>{double(imagew), double(imageh), pixelw, chipw, chiph}),
            (std::vector<double>{1280, 1024, 3.63, 4.6, 3.7}));

  for (const CONTROL_ID id : {CONTROL_WBRED, CONTROL_WBBLUE, CONTROL_WBGREEN, CONTROL_GAIN, CONTROL_OFFSET,
                              CONTROL_EXPOSETIME, CONTROL_BITSMODE, CAM_BIN1X1MODE, CAM_BIN2X2MODE, CAM_8BITMODE,
                              CONTROL_VCAM, CAM_SINGLEFRAME, CAM_LIVEFRAME, CAM_COLORBUFFER})
    EXPECT_EQ(IsZORVEXControlAvailable(handle_, id), 0u) << id;
  EXPECT_EQ(IsZORVEXControlAvailable(handle_, CAM_BAYERPATTERN), 3u);
  for (const CONTROL_ID id : {CONTROL_SPEED, CONTROL_USBTRAFFIC, CONTROL_BRIGHTNESS, CAM_16BITMODE, CAM_GUIDERPORT,
                              CAM_BIN3X3MODE, CONTROL_COOLER})
    EXPECT_NE(IsZORVEXControlAvailable(handle_, id), 0u) << id;

  struct Range {
    CONTROL_ID id;
    double min, max, step;
  };
  // Speed and traffic have rows though the camera does not offer them.
  const Range ranges[] = {{CONTROL_WBRED, 1, 100, 1},       {CONTROL_WBBLUE, 1, 100, 1}, {CONTROL_WBGREEN, 1, 100, 1},
                          {CONTROL_GAIN, 1, 100, 1},        {CONTROL_OFFSET, 0, 255, 1}, {CONTROL_USBTRAFFIC, 0, 255, 1},
                          {CONTROL_EXPOSETIME, 1, 3.6e9, 1}, {CONTROL_SPEED, 0, 2, 1},    {CONTROL_BITSMODE, 8, 8, 8}};
  for (const Range& r : ranges) {
    double min = -1, max = -1, step = -1;
    EXPECT_EQ(GetZORVEXParamMinMaxStep(handle_, r.id, &min, &max, &step), ZORVEX_SUCCESS) << r.id;
    EXPECT_EQ((std::vector<double>{min, max, step}), (std::vector<double>{r.min, r.max, r.step})) << r.id;
  }
  double min = 0, max = 0, step = 0;
  EXPECT_NE(GetZORVEXParamMinMaxStep(handle_, CONTROL_GAMMA, &min, &max, &step), ZORVEX_SUCCESS);
  EXPECT_EQ(GetZORVEXParam(handle_, CONTROL_GAIN), 30.0);
  EXPECT_EQ(GetZORVEXParam(handle_, CONTROL_EXPOSETIME), 20000.0);
}

// The region, rounded up to multiples of 4, picks the sensor window: the 640 x 480 one while it
// fits there, else the full one; each goes out as the stop message, its registers, its timing
// block, the start message and the neutral white balance.
TEST_F(ViewWillowE, TheRoundedRegionChoosesTheSensorWindow) {
  struct Case {
    uint32_t x, y, w, h;
    bool small;
    zv::Rect region;
  };
  const Case cases[] = {
      {1, 1, 100, 100, true, {4, 4, 100, 100}},     {4, 0, 640, 480, false, {4, 0, 640, 480}},
      {0, 0, 637, 477, true, {0, 0, 640, 480}},     {0, 0, 1280, 1024, false, {0, 0, 1280, 1024}},
      {101, 7, 203, 97, true, {104, 8, 204, 100}},  {0, 1, 640, 480, false, {0, 4, 640, 480}},
  };
  const WillowWrites small = {{0x01, 0x02}, {0x16, 0x7C}, {0x17, 0xC1}, {0x18, 0x12},
                        {0x7F, 0x38}, {0x7E, 0x40}, {0x7D, 0x02}, {0x7C, 0x00}};
  const WillowWrites full = {{0x01, 0x00}, {0x7F, 0x5D}, {0x7E, 0xC0}, {0x7D, 0x04}, {0x7C, 0x28}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.w << " x " << c.h << " at " << c.x << ", " << c.y);
    const size_t messages_before = model().messages().size();
    const size_t blocks_before = model().timing_blocks().size();
    const WillowWrites sent = writes_of([&] { ASSERT_EQ(SetZORVEXResolution(handle_, c.x, c.y, c.w, c.h), ZORVEX_SUCCESS); });
    EXPECT_EQ(sent, c.small ? small : full);
    const auto blocks = model().timing_blocks();
    ASSERT_EQ(blocks.size(), blocks_before + 1);
    EXPECT_EQ(ViewWillowEModel::timing_values(blocks.back()), c.small ? kWillowSmallTiming : kWillowFullTiming);
    const auto messages = model().messages();
    ASSERT_EQ(messages.size(), messages_before + 3);
    EXPECT_EQ(messages[messages_before].kind, WillowMessage::Abort);
    EXPECT_EQ(messages[messages_before + 1].kind, WillowMessage::StartUp);
    EXPECT_EQ(messages[messages_before + 1].values, std::vector<int64_t>{0x0A});
    EXPECT_EQ(messages[messages_before + 2].values, (std::vector<int64_t>{0x40, 0x40, 0x40, 0x40}));

    const ZORBASE& cam = camera();
    EXPECT_EQ((zv::Rect{cam.chipoutputx, cam.chipoutputy, cam.chipoutputsizex, cam.chipoutputsizey}),
              (c.small ? zv::Rect{0, 0, 640, 480} : zv::Rect{0, 0, 1280, 1024}));
    EXPECT_EQ((zv::Rect{cam.roixstart, cam.roiystart, cam.roixsize, cam.roiysize}), c.region);
    EXPECT_EQ((std::vector<uint32_t>{cam.camx, cam.camy, cam.hwmode}),
              (std::vector<uint32_t>{c.region.width, c.region.height, c.small ? 1u : 0u}));
  }
}

// A region off the sensor once rounded is refused with nothing sent; one near the top of the
// 32-bit range does not wrap onto the sensor.
TEST_F(ViewWillowE, ARegionOffTheSensorIsRefusedWithNothingSent) {
  const size_t before = device_->trace().size();
  for (const zv::Rect r : {zv::Rect{1, 0, 1280, 1024}, zv::Rect{3, 0, 1277, 4}, zv::Rect{0xFFFFFFFE, 0, 4, 4},
                           zv::Rect{0, 0, 4, 0xFFFFFFFD}})
    EXPECT_NE(SetZORVEXResolution(handle_, r.x, r.y, r.width, r.height), ZORVEX_SUCCESS) << r.x << " " << r.height;
  EXPECT_EQ(device_->trace().size(), before);
  EXPECT_EQ(camera().hwmode, 0u);
}

TEST_F(ViewWillowE, TheGainGoesOutAsTheSensorsCode) {
  struct Case {
    double gain;
    WillowWrites sent;
  };
  // c = trunc(g * 71.7): 4096 - c below 3585, 7681 - c up to 7169 on the high range, nothing beyond.
  const Case cases[] = {
      {50, {{0x1C, 0x00}, {0x1D, 0x10}, {0x1E, 0x3F}}},
      {0, {{0x1C, 0x00}, {0x1D, 0x10}, {0x1E, 0x00}}},
      {30, {{0x1C, 0x99}, {0x1D, 0x07}, {0x1E, 0x00}}},     // c 2151, code 1945
      {49.99, {{0x1C, 0x00}, {0x1D, 0x02}, {0x1E, 0x00}}},  // c 3584, code 512
      {99.99, {{0x1C, 0x00}, {0x1D, 0x02}, {0x1E, 0x3F}}},  // c 7169, code 512
      {100, {}},
      {-5, {}},
      {1000, {}},  // c 71700: past the codes, not wrapped back into them
  };
  for (const Case& c : cases) {
    EXPECT_EQ(writes_of([&] { EXPECT_EQ(SetZORVEXParam(handle_, CONTROL_GAIN, c.gain), ZORVEX_SUCCESS); }), c.sent)
        << c.gain;
    EXPECT_EQ(GetZORVEXParam(handle_, CONTROL_GAIN), c.gain);
  }
}

// Whole frames on 0x06/0x07, the frame step pulse on 0x05 for an exposure shorter than a frame,
// and the lines of the rest on 0x08/0x09, counted in the window the camera has now.
TEST_F(ViewWillowE, TheExposureGoesOutInFramesAndLines) {
  struct Case {
    bool small;
    double us;
    uint16_t frames, lines;
  };
  const Case cases[] = {
      {false, 100000, 2, 531},    // 100 ms: 2 frames of 40 ms, 20 ms left of 1063 lines
      {false, 10000, 0, 797},     // shorter than a frame
      {false, 0, 0, 1063},        {false, 40000, 1, 1063},
      {true, 100000, 9, 464},     // 11 ms frames of 511 lines: 1 ms left
      {false, 3.6e9, 0xFFFF, 1063},  // more frames than the registers hold: the most they do
      {false, -5000, 0, 1063},       // no negative time: the shortest exposure
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << (c.small ? "640 x 480, " : "full, ") << c.us << " us");
    ASSERT_EQ(SetZORVEXResolution(handle_, 0, 0, c.small ? 640 : 1280, c.small ? 480 : 1024), ZORVEX_SUCCESS);
    const WillowWrites sent = writes_of([&] { EXPECT_EQ(SetZORVEXParam(handle_, CONTROL_EXPOSETIME, c.us), ZORVEX_SUCCESS); });
    auto low = [](uint16_t v) { return static_cast<uint8_t>(v & 0xFF); };
    auto high = [](uint16_t v) { return static_cast<uint8_t>(v >> 8); };
    WillowWrites expected = {{0x06, low(c.frames)}, {0x07, high(c.frames)}};
    if (c.us / 1000 < (c.small ? 11 : 40)) expected.insert(expected.end(), {{0x05, 1}, {0x05, 0}});
    expected.insert(expected.end(), {{0x08, low(c.lines)}, {0x09, high(c.lines)}});
    EXPECT_EQ(sent, expected);
  }
}

// The exposure keeps the constants of the window it was set in until it is set again.
TEST_F(ViewWillowE, AWindowChangeLeavesTheExposureAsProgrammed) {
  ASSERT_EQ(SetZORVEXParam(handle_, CONTROL_EXPOSETIME, 100000), ZORVEX_SUCCESS);
  ASSERT_EQ(SetZORVEXResolution(handle_, 1, 1, 100, 100), ZORVEX_SUCCESS);
  EXPECT_EQ(model().reg16(0x06, 0x07), 2u);
  EXPECT_EQ(model().reg16(0x08, 0x09), 531u);
  ASSERT_EQ(SetZORVEXParam(handle_, CONTROL_EXPOSETIME, 100000), ZORVEX_SUCCESS);
  EXPECT_EQ(model().reg16(0x06, 0x07), 9u);
  EXPECT_EQ(model().reg16(0x08, 0x09), 464u);
}

TEST_F(ViewWillowE, WhiteBalanceAndOffsetReachTheCamera) {
  ASSERT_EQ(SetZORVEXParam(handle_, CONTROL_WBRED, 0), ZORVEX_SUCCESS);
  ASSERT_EQ(SetZORVEXParam(handle_, CONTROL_WBGREEN, 50), ZORVEX_SUCCESS);
  ASSERT_EQ(SetZORVEXParam(handle_, CONTROL_WBBLUE, 100), ZORVEX_SUCCESS);
  auto balances = model().messages();
  ASSERT_GE(balances.size(), 3u);
  EXPECT_EQ(balances.back().kind, WillowMessage::WhiteBalance);
  // Red 0 -> 64, green 50 -> trunc(159.5), blue 100 -> 255; each message carries all three.
  EXPECT_EQ(balances[balances.size() - 3].values, (std::vector<int64_t>{64, 121, 121, 121}));
  EXPECT_EQ(balances.back().values, (std::vector<int64_t>{64, 159, 159, 255}));
  // Beyond the range the byte stops at its ends instead of wrapping.
  ASSERT_EQ(SetZORVEXParam(handle_, CONTROL_WBRED, 150), ZORVEX_SUCCESS);
  ASSERT_EQ(SetZORVEXParam(handle_, CONTROL_WBBLUE, -50), ZORVEX_SUCCESS);
  EXPECT_EQ(model().messages().back().values, (std::vector<int64_t>{255, 159, 159, 0}));

  EXPECT_EQ(writes_of([&] { EXPECT_EQ(SetZORVEXParam(handle_, CONTROL_OFFSET, 200), ZORVEX_SUCCESS); }),
            (WillowWrites{{0x1F, 200}, {0x20, 0}}));
  EXPECT_EQ(GetZORVEXParam(handle_, CONTROL_OFFSET), 200.0);
}

// What the camera's data stages do not fill is zeros: the 0xB8 stage after [0, reg, value], the
// timing block after its four values, the start message after its command.
TEST_F(ViewWillowE, DataStagesCarryZerosWhereTheyCarryNothing) {
  ASSERT_EQ(SetZORVEXResolution(handle_, 1, 1, 100, 100), ZORVEX_SUCCESS);
  ASSERT_EQ(SetZORVEXParam(handle_, CONTROL_GAIN, 50), ZORVEX_SUCCESS);
  ASSERT_EQ(SetZORVEXParam(handle_, CONTROL_WBRED, 20), ZORVEX_SUCCESS);
  auto zeros_from = [](const std::vector<uint8_t>& bytes, size_t from) {
    return bytes.size() > from && std::all_of(bytes.begin() + static_cast<ptrdiff_t>(from), bytes.end(),
                                              [](uint8_t b) { return b == 0; });
  };
  const auto stages = device_->trace().controls(0xB8);
  ASSERT_FALSE(stages.empty());
  for (const auto& s : stages) {
    EXPECT_EQ(s.data.size(), ViewWillowEModel::kRegisterStageBytes);
    EXPECT_TRUE(zeros_from(s.data, 3) && s.data[0] == 0) << zv::sim::describe(s);
  }
  const auto blocks = device_->trace().controls(0xB5);
  ASSERT_EQ(blocks.size(), 2u);  // init's full window and this one
  for (const auto& b : blocks) EXPECT_TRUE(zeros_from(b.data, 9) && b.data[0] == 0) << zv::sim::describe(b);
  size_t starts = 0;
  for (const auto& m : model().messages()) {
    if (m.kind != WillowMessage::StartUp) continue;
    ++starts;
    EXPECT_EQ(m.bytes.size(), 5u);
    EXPECT_TRUE(zeros_from(m.bytes, 2));
  }
  EXPECT_EQ(starts, 2u);
  EXPECT_EQ(model().refused(), 0u);
}

// No frame of this camera is read: both getters fail and the buffer and sizes stay as they were;
// a live start only starts the camera's stream.
TEST_F(ViewWillowE, FramesAreRefusedWithTheBufferUntouched) {
  std::vector<uint8_t> buffer(GetZORVEXMemLength(handle_), 0x5A);
  const std::vector<uint8_t> untouched = buffer;
  auto no_size = [](uint32_t v) { return v == 0 || v == 7; };

  EXPECT_NE(ExpZORVEXSingleFrame(handle_), ZORVEX_SUCCESS);
  uint32_t w = 7, h = 7, bpp = 7, channels = 7;
  EXPECT_EQ(GetZORVEXSingleFrame(handle_, &w, &h, &bpp, &channels, buffer.data()), ZORVEX_ERROR);
  EXPECT_TRUE(no_size(w) && no_size(h) && no_size(bpp) && no_size(channels)) << w << " " << h << " " << bpp;
  EXPECT_TRUE(buffer == untouched);

  const size_t starts = device_->trace().controls(0xB3).size();
  ASSERT_EQ(BeginZORVEXLive(handle_), ZORVEX_SUCCESS);
  EXPECT_EQ(device_->trace().controls(0xB3).size(), starts + 1);
  EXPECT_EQ(camera().flagquit.load(), 0u);
  w = h = bpp = channels = 7;
  EXPECT_EQ(GetZORVEXLiveFrame(handle_, &w, &h, &bpp, &channels, buffer.data()), ZORVEX_ERROR);
  EXPECT_TRUE(no_size(w) && no_size(h) && no_size(bpp) && no_size(channels)) << w << " " << h << " " << bpp;
  EXPECT_TRUE(buffer == untouched);
  EXPECT_EQ(StopZORVEXLive(handle_), ZORVEX_SUCCESS);
  EXPECT_EQ(camera().flagquit.load(), 1u);
}

// Bins as the family's: 1x1 and 2x2, anything else 1x1; each clears the focus mode. The
// depth stays 8 bits whatever is asked.
TEST_F(ViewWillowE, BinsAndDepth) {
  for (const auto& [bin, expected] : {std::pair<uint32_t, uint32_t>{2, 2}, {3, 1}, {2, 2}, {1, 1}}) {
    camera().isfocusmode = 1;
    EXPECT_EQ(SetZORVEXBinMode(handle_, bin, bin), ZORVEX_SUCCESS) << bin;
    EXPECT_EQ((std::vector<uint32_t>{camera().camxbin, camera().camybin}), (std::vector<uint32_t>{expected, expected}));
    EXPECT_EQ(camera().isfocusmode, 0u);
  }
  EXPECT_EQ(SetZORVEXBitsMode(handle_, 16), ZORVEX_SUCCESS);
  EXPECT_EQ(camera().cambits, 8u);
}

TEST_F(ViewWillowE, AFrameIsEmptyWhenAllItsBytesAreZero) {
  std::vector<uint8_t> frame(12, 0);
  EXPECT_TRUE(camera().IsFrameEmpty(frame.data(), 4, 3));
  EXPECT_TRUE(camera().IsFrameEmpty(frame.data(), 0, 3));
  frame[0] = 1;
  EXPECT_FALSE(camera().IsFrameEmpty(frame.data(), 4, 3));
  EXPECT_TRUE(camera().IsFrameEmpty(frame.data() + 1, 11, 1));
}

TEST_F(ViewWillowE, GoldenTraceOfASession) {
  for (double us : {100000.0, 10000.0}) ASSERT_EQ(SetZORVEXParam(handle_, CONTROL_EXPOSETIME, us), ZORVEX_SUCCESS);
  ASSERT_EQ(SetZORVEXResolution(handle_, 1, 1, 100, 100), ZORVEX_SUCCESS);
  ASSERT_EQ(SetZORVEXParam(handle_, CONTROL_EXPOSETIME, 100000.0), ZORVEX_SUCCESS);
  ASSERT_EQ(SetZORVEXResolution(handle_, 4, 0, 640, 480), ZORVEX_SUCCESS);
  for (double g : {50.0, 100.0, 0.0}) ASSERT_EQ(SetZORVEXParam(handle_, CONTROL_GAIN, g), ZORVEX_SUCCESS);
  ASSERT_EQ(SetZORVEXParam(handle_, CONTROL_WBRED, 0), ZORVEX_SUCCESS);
  ASSERT_EQ(SetZORVEXParam(handle_, CONTROL_WBBLUE, 100), ZORVEX_SUCCESS);
  ASSERT_EQ(SetZORVEXParam(handle_, CONTROL_OFFSET, 20), ZORVEX_SUCCESS);
  ASSERT_EQ(BeginZORVEXLive(handle_), ZORVEX_SUCCESS);
  ASSERT_EQ(StopZORVEXLive(handle_), ZORVEX_SUCCESS);
  CloseZORVEX(handle_);
  handle_ = 0;
  zv::test::expect_golden_trace("usb2/VIEWWILLOWE.trace",
                                "scan, open, init, exposures of 100 ms and 10 ms, a 100 x 100 region at 1, 1, "
                                "100 ms in that window, a 640 x 480 region at 4, 0, gains 50, 100 and 0, white "
                                "balance red 0 and blue 100, offset 20, a live start and stop, close",
                                zv::test::golden_lines(device_->trace().entries()));
}

}  // namespace
