// The USB2 single-frame pipeline through the exports, byte for byte against the sensor's
// pattern: region, 12-bit order, guide-mode widening, software binning, demosaicing, WREN's row
// noise; then the frame drop after a change, the queue emptied by a begin, a new window, and a
// single begun half way through a long exposure.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "e2e/usb2_rig.h"
#include "platform/clock.h"
#include "support/wait_until.h"
#include "zorvex.h"

namespace {

using zv::sim::Usb2CmosModel;
using zv::test::Usb2Camera;
using zv::test::Usb2Frame;

// The expected image of frame n; the first `rows` rows only when rows > 0.
using ExpectedImage = std::function<std::vector<uint8_t>(const Usb2CmosModel&, uint64_t n, uint32_t rows)>;

// True when the delivered image is the expected one of some frame up to `last`.
bool IsSomeFrame(const Usb2CmosModel& model, const Usb2Frame& f, uint64_t last, const ExpectedImage& expected) {
  for (uint64_t n = 0; n <= last; ++n) {
    const auto head = expected(model, n, 1);
    if (!std::equal(head.begin(), head.end(), f.bytes.begin())) continue;
    // Another frame may share the first row (sums saturated at 255): look on.
    const auto whole = expected(model, n, 0);
    if (whole.size() == f.image_bytes() && std::equal(whole.begin(), whole.end(), f.bytes.begin())) return true;
  }
  return false;
}

// 8-bit samples of a sensor region, optionally binned by summing (saturated at 255).
ExpectedImage Region8(uint32_t column, uint32_t row, uint32_t w, uint32_t h, uint32_t bin = 1) {
  return [=](const Usb2CmosModel& m, uint64_t n, uint32_t rows) {
    const uint32_t out_w = w / bin, out_h = rows ? std::min(rows, h / bin) : h / bin;
    std::vector<uint8_t> out;
    for (uint32_t r = 0; r < out_h; ++r)
      for (uint32_t c = 0; c < out_w; ++c) {
        unsigned sum = 0;
        for (uint32_t dy = 0; dy < bin; ++dy)
          for (uint32_t dx = 0; dx < bin; ++dx)
            sum = std::min(255u, sum + m.sample8(column + c * bin + dx, row + r * bin + dy, n));
        out.push_back(static_cast<uint8_t>(sum));
      }
    return out;
  };
}

ExpectedImage Widened(ExpectedImage samples) {
  return [=](const Usb2CmosModel& m, uint64_t n, uint32_t rows) { return zv::test::widened(samples(m, n, rows)); };
}

ExpectedImage Region12(uint32_t column, uint32_t row, uint32_t w, uint32_t h) {
  return [=](const Usb2CmosModel& m, uint64_t n, uint32_t rows) {
    return zv::test::region12_left(m, column, row, w, rows ? std::min(rows, h) : h, n);
  };
}

// WREN's row-noise correction of a row whose dark columns all read the dark level: each sample
// moves by 10 - level, clipped at 0 and, above the limit of 245 (gain 80 or less), set to 255.
ExpectedImage RowNoise(uint32_t column, uint32_t row, uint32_t w, uint32_t h) {
  return [=](const Usb2CmosModel& m, uint64_t n, uint32_t rows) {
    const int level = m.sample8(0, 0, n);
    std::vector<uint8_t> out;
    for (uint32_t r = 0; r < (rows ? std::min(rows, h) : h); ++r)
      for (uint32_t c = 0; c < w; ++c) {
        const int v = m.sample8(column + c, row + r, n) - level + 10;
        out.push_back(static_cast<uint8_t>(v > 245 ? 255 : std::max(v, 0)));
      }
    return out;
  };
}

// A demosaiced image keeps each photosite's own sample in one of its three channels.
void ExpectDemosaicOf(const Usb2CmosModel& m, const Usb2Frame& f, uint32_t column, uint32_t row, bool wide) {
  const auto at = [&](size_t i) { return wide ? f.bytes[2 * i + 1] : f.bytes[i]; };
  if (wide) {
    for (size_t i = 0; i < size_t{f.w} * f.h * 3; ++i) ASSERT_EQ(f.bytes[2 * i], 0) << "low byte of sample " << i;
  }
  // The frame number from a photosite whose own channel the first interior pixel keeps.
  for (uint64_t n = 0; n < 256; ++n) {
    bool all = true;
    for (uint32_t r = 1; r + 1 < f.h && all; ++r)
      for (uint32_t c = 1; c + 1 < f.w && all; ++c) {
        const size_t p = (size_t{r} * f.w + c) * 3;
        const uint8_t s = m.sample8(column + c, row + r, n);
        all = at(p) == s || at(p + 1) == s || at(p + 2) == s;
      }
    if (all) return;
  }
  ADD_FAILURE() << "no frame's photosites are kept in the demosaiced image";
}

struct PipelineCase {
  const char* name;
  const char* model;
  std::function<void(uint64_t handle)> setup;
  uint32_t w, h, bpp, channels;
  std::function<void(const Usb2CmosModel&, const Usb2Frame&)> check;
};

class Usb2SingleFrame : public Usb2Camera {};

TEST_F(Usb2SingleFrame, ThePipelineDeliversTheSensorsPatternByteForByte) {
  const auto s = zv::test::usb2_sensor_origin("SISKIN_M");
  const auto f = zv::test::usb2_sensor_origin("FINCH_C");
  const auto wren = zv::test::usb2_sensor_origin("WREN");
  const auto exactly = [](ExpectedImage e, uint64_t last = 255) {
    return [=](const Usb2CmosModel& m, const Usb2Frame& fr) { EXPECT_TRUE(IsSomeFrame(m, fr, last, e)); };
  };
  const PipelineCase cases[] = {
      {"8-bit region", "SISKIN_M",
       [](uint64_t h) { SetZORVEXBitsMode(h, 8), SetZORVEXResolution(h, 100, 50, 320, 240); }, 320, 240, 8, 1,
       exactly(Region8(s.column + 100, s.row + 50, 320, 240))},
      {"12-bit samples left-aligned in 16", "SISKIN_M",
       [](uint64_t h) { SetZORVEXBitsMode(h, 16), SetZORVEXResolution(h, 100, 50, 320, 240); }, 320, 240, 16, 1,
       exactly(Region12(s.column + 100, s.row + 50, 320, 240), 2000)},
      {"guide mode widens 8-bit samples", "SISKIN_M",
       [](uint64_t h) {
         SetZORVEXStreamMode(h, 0), SetZORVEXParam(h, CONTROL_GUIDEMODE, 1), SetZORVEXBitsMode(h, 16);
         SetZORVEXResolution(h, 0, 0, 640, 480);
       },
       640, 480, 16, 1, exactly(Widened(Region8(s.column, s.row, 640, 480)))},
      {"a demosaiced FINCH_C frame widened whole", "FINCH_C",
       [](uint64_t h) { SetZORVEXDebayerOnOff(h, 1), SetZORVEXResolution(h, 40, 20, 320, 240); }, 320, 240, 16, 3,
       [=](const Usb2CmosModel& m, const Usb2Frame& fr) { ExpectDemosaicOf(m, fr, f.column + 40, f.row + 20, true); }},
      {"100 x 100 at 2x2 bins is 50 x 50", "SISKIN_M",
       [](uint64_t h) {
         SetZORVEXBitsMode(h, 8), SetZORVEXBinMode(h, 2, 2), SetZORVEXResolution(h, 10, 20, 50, 50);
       },
       50, 50, 8, 1, exactly(Region8(s.column + 20, s.row + 40, 100, 100, 2))},
      {"demosaiced at 2x2 bins: the full size, as reported", "SISKIN_C",
       [](uint64_t h) {
         SetZORVEXBitsMode(h, 8), SetZORVEXDebayerOnOff(h, 1), SetZORVEXBinMode(h, 2, 2);
         SetZORVEXResolution(h, 10, 20, 50, 50);
       },
       100, 100, 8, 3,
       [=](const Usb2CmosModel& m, const Usb2Frame& fr) { ExpectDemosaicOf(m, fr, s.column + 20, s.row + 40, false); }},
      {"WREN's row-noise mode cuts the region from column 15", "WREN",
       [](uint64_t h) { SetZORVEXParam(h, CONTROL_ROWNOISE, 1), SetZORVEXResolution(h, 64, 32, 320, 240); }, 320,
       240, 8, 1, exactly(RowNoise(64 + 15, wren.row + 32, 320, 240))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Open(c.model);
    c.setup(handle_);
    const Usb2Frame fr = Single();
    ASSERT_EQ(fr.result, ZORVEX_SUCCESS);
    EXPECT_EQ(fr.w, c.w);
    EXPECT_EQ(fr.h, c.h);
    EXPECT_EQ(fr.bpp, c.bpp);
    EXPECT_EQ(fr.channels, c.channels);
    ASSERT_LE(fr.image_bytes(), fr.bytes.size());
    EXPECT_TRUE(std::all_of(fr.bytes.begin() + static_cast<std::ptrdiff_t>(fr.image_bytes()), fr.bytes.end(),
                            [](uint8_t b) { return b == 0xA5; }))
        << "nothing written past the reported image";
    c.check(model(), fr);
    TearDown();
  }
}

// 8-bit SISKIN frames of a small window, the reader already running. Frame counts do not rest
// on timing: the camera holds its stream while the library acts, then sends a counted run.
class Usb2RunningReader : public Usb2Camera {
 protected:
  void SetUp() override {
    Open(GetName());
    // The reader queues at most two frames and drops newer ones, so the frames come slower than
    // the getter takes them: a 1 ms exposure to wait out, a frame every 200 ms.
    model().set_frame_interval_ms(200);
    ASSERT_EQ(SetZORVEXParam(handle_, CONTROL_EXPOSETIME, 1000), ZORVEX_SUCCESS);
    ASSERT_EQ(SetZORVEXBitsMode(handle_, 8), ZORVEX_SUCCESS);
    ASSERT_EQ(SetZORVEXResolution(handle_, 0, 0, 64, 48), ZORVEX_SUCCESS);
    // The first exposure starts the reader, the second is one on a running reader.
    ASSERT_EQ(Single().result, ZORVEX_SUCCESS);
    ASSERT_EQ(Single().result, ZORVEX_SUCCESS);
  }
  virtual const char* GetName() const { return "SISKIN_C"; }
  // Stops the camera's stream between two frames; the number the next frame will carry.
  uint64_t Hold() {
    EXPECT_TRUE(zv::test::wait_until([&] { return model().frames_sent() == model().next_frame_number(); }));
    model().stream().stop();
    return model().next_frame_number();
  }
  // The frame number of an 8-bit frame of the 64 x 48 window at the origin.
  uint64_t FrameNumber(const Usb2Frame& f) {
    const auto o = zv::test::usb2_sensor_origin(GetName());
    const auto n = zv::test::frame_of8(model(), o.column, o.row, f.bytes[0]);
    EXPECT_TRUE(n.has_value());
    const auto expected = zv::test::region8(model(), o.column, o.row, 64, 48, n.value_or(0));
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), f.bytes.begin()));
    return n.value_or(0);
  }
  // How far frame n comes after frame `first` (both as the 8-bit pattern counts them).
  static int64_t Since(uint64_t n, uint64_t first) { return static_cast<int8_t>(static_cast<uint8_t>(n - first)); }
  Usb2Frame Read() {
    Usb2Frame f;
    f.bytes.assign(GetZORVEXMemLength(handle_), 0);
    f.result = GetZORVEXSingleFrame(handle_, &f.w, &f.h, &f.bpp, &f.channels, f.bytes.data());
    return f;
  }
};

// The last frame sent before the hold may still be on its way through the reader when the
// queue is emptied; it is then the first read. A sanitizer build under load may lose one more.
TEST_F(Usb2RunningReader, AGainChangeDropsTwoFramesAndDeliversTheThird) {
  const uint64_t first = Hold();
  ASSERT_EQ(SetZORVEXParam(handle_, CONTROL_GAIN, 40), ZORVEX_SUCCESS);
  ASSERT_EQ(ExpZORVEXSingleFrame(handle_), ZORVEX_READ_DIRECTLY);
  // Far more frames than the drop needs: the queue keeps the two oldest and drops the rest, so a
  // getter that a loaded sanitizer build holds back for 20 frames would find none left to read.
  constexpr int kCounted = 120;  // below 128: the 8-bit frame numbers are compared modulo 256
  model().stream().start(kCounted);
  const Usb2Frame f = Read();
  ASSERT_EQ(f.result, ZORVEX_SUCCESS);
  const int64_t after = Since(FrameNumber(f), first);
  EXPECT_GE(after, 1) << "two frames dropped";
  EXPECT_LE(after, kCounted);
}

TEST_F(Usb2RunningReader, ABeginOnARunningReaderReadsDirectlyAFrameThatCameAfterIt) {
  // Let frames pile up in the queue; the begin must empty it.
  const uint64_t from = model().frames_sent();
  ASSERT_TRUE(zv::test::wait_until([&] { return model().frames_sent() >= from + 3; }));
  const uint64_t first = Hold();
  EXPECT_EQ(camera().BeginSingleExposure(handle_), static_cast<int32_t>(ZORVEX_READ_DIRECTLY));
  model().stream().start(4);
  const Usb2Frame f = Read();
  ASSERT_EQ(f.result, ZORVEX_SUCCESS);
  // A camera streams on: the begin takes the next whole frame, the first the held camera sends
  // after it, or the last before the hold where none of it had reached the reader yet.
  const int64_t after = Since(FrameNumber(f), first);
  EXPECT_GE(after, -1) << "a frame from the queue before the begin";
  EXPECT_LE(after, 0);
}

// A single begun while the camera streams on, half way through a long exposure: the frame it
// exposes is the next whole frame, not the one after it.
class Usb2LongSingle : public Usb2Camera {};

TEST_F(Usb2LongSingle, BegunMidFrameDeliversTheNextWholeFrame) {
  Open("WREN", 50);
  constexpr double kExposureUs = 4e6;  // past the sensor's rows: the firmware timer holds the rest
  ASSERT_EQ(SetZORVEXParam(handle_, CONTROL_EXPOSETIME, kExposureUs), ZORVEX_SUCCESS);
  ASSERT_EQ(Single().result, ZORVEX_SUCCESS);  // the reader runs from here
  zv::platform::sleep_ms(kExposureUs / 2000);
  // A begin on a running reader sends the camera nothing: the frame under way is told by what the
  // camera did around the begin. Every frame it had sent whole when the begin was called came
  // before it; the frame it was exposing when the begin returned, the next it sends, is the latest
  // the begin may take. Between the two, the frame it was sending at the begin comes whole only
  // where none of its bytes had reached the host yet; else its rest is skipped.
  const uint64_t sent_before = model().frames_sent();
  uint64_t exposing_after = 0;
  const Usb2Frame f = Single([&] { exposing_after = model().next_frame_number(); });
  ASSERT_EQ(f.result, ZORVEX_SUCCESS);
  const auto o = zv::test::usb2_sensor_origin("WREN");
  const auto n = zv::test::frame_of8(model(), o.column, o.row, f.bytes[0]);
  ASSERT_TRUE(n.has_value());
  const auto since = [&](uint64_t frame) { return static_cast<int8_t>(static_cast<uint8_t>(*n - frame)); };
  EXPECT_GE(since(sent_before), 0) << "a frame sent whole before the begin";
  EXPECT_LE(since(exposing_after), 0) << "a frame after the one the camera was exposing at the begin";
}

TEST_F(Usb2RunningReader, TheExposureAfterAWindowChangeDeliversTheNewSize) {
  ASSERT_EQ(SetZORVEXResolution(handle_, 100, 40, 200, 120), ZORVEX_SUCCESS);
  const Usb2Frame f = Single();
  ASSERT_EQ(f.result, ZORVEX_SUCCESS);
  EXPECT_EQ(f.w, 200u);
  EXPECT_EQ(f.h, 120u);
  const auto o = zv::test::usb2_sensor_origin("SISKIN_C");
  const auto n = zv::test::frame_of8(model(), o.column + 100, o.row + 40, f.bytes[0]);
  ASSERT_TRUE(n.has_value());
  const auto expected = zv::test::region8(model(), o.column + 100, o.row + 40, 200, 120, *n);
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), f.bytes.begin()));
}

}  // namespace
