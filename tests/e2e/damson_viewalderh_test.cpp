// DAMSON and VIEWALDERH through the exports against their simulated cameras: what they send (the
// guide camera's parameter block, exposure request and timed guide pulse; the VitaCCD block,
// gain and exposure commands) and the frames they deliver, byte for byte, cut out of the raw
// frame the simulated camera sent into buffers of exactly the image's size.
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "cameras/ccd/damson.h"
#include "e2e/ccd_rig.h"
#include "sim/pattern.h"
#include "sim/protocol_decode.h"
#include "support/wait_until.h"
#include "zorvex.h"

namespace {

using zv::sim::TraceEntry;
using zv::test::CcdFrame;

// A raw line holds 244 samples more than the 1280 of the image, 1524 in all. With 1050 raw lines
// this gives the 1600200-byte frame the first test expects.
constexpr uint32_t kDamsonRawWidth = 1280 + 244;

// Fixture helpers that read back the simulated camera's trace, messages and raw frames. Those that
// use ASSERT return void, and a failed ASSERT leaves the helper but not the test that called it.
class DamsonViewAlderh : public zv::test::CcdCamera {
 protected:
  std::vector<TraceEntry> Controls(uint8_t request) const { return device_->trace().controls(request); }
  // A missing request is recorded as a failure and an empty entry comes back, so the test goes on.
  // Callers must check the size of `data` before they index it.
  TraceEntry LastControl(uint8_t request) const {
    const std::vector<TraceEntry> c = Controls(request);
    if (c.empty()) {
      ADD_FAILURE() << "no request " << static_cast<int>(request);
      return {};
    }
    return c.back();
  }
  // The interrupt messages of one kind the VitaCCD camera took, as sent.
  std::vector<std::vector<uint8_t>> Messages(zv::sim::MessageKind kind) const {
    std::vector<std::vector<uint8_t>> out;
    for (const zv::sim::InterruptMessage& m : model().messages())
      if (m.kind == kind) out.push_back(m.bytes);
    return out;
  }
  // Rebuilds the expected image row by row from the raw frame and compares it with the delivered
  // bytes. `header` is in bytes, while `raw_width`, `x` and `y` count samples and lines. For raw
  // width 692, 2-byte samples, header 320 and origin (632, 17), the first row starts at 320 + (17
  // x 692 + 632) x 2 = 25112.
  void ExpectRegionOf(const std::vector<uint8_t>& raw, size_t raw_width, size_t sample_bytes, size_t header,
                      uint32_t x, uint32_t y, const CcdFrame& f) {
    // The buffer must be exactly as large as the reported size. The widening to size_t comes
    // before the product, so it is not computed in 32 bits.
    ASSERT_EQ(f.bytes.size(), size_t{f.w} * f.h * sample_bytes);
    std::vector<uint8_t> expected;
    for (size_t row = 0; row < f.h; ++row) {
      const size_t from = header + ((y + row) * raw_width + x) * sample_bytes;
      // Checked before the iterators are formed, because one past the end of `raw` would be
      // undefined behaviour. A wrong origin or header fails here instead.
      ASSERT_LE(from + f.w * sample_bytes, raw.size());
      expected.insert(expected.end(), raw.begin() + static_cast<ptrdiff_t>(from),
                      raw.begin() + static_cast<ptrdiff_t>(from + f.w * sample_bytes));
    }
    // Compared as a bool so that a mismatch prints the first difference and not two whole frames.
    EXPECT_TRUE(expected == f.bytes) << zv::test::first_difference(expected, f.bytes);
  }

  // The raw frame of the camera under test: the parameter-block camera's, or the VitaCCD video's.
  std::vector<uint8_t> LastRawFrame() const {
    // rfind with position 0 is a prefix test, needed because the id carries more than the model
    // name, as in "DAMSON-M-".
    return id_.rfind("DAMSON", 0) == 0 ? model().last_block_frame() : model().vita_video().last_frame();
  }
  // `row` is the line asked for as the strip's centre, `first_line` the image line where the
  // 200-line strip must begin once it is held inside the image.
  struct StripCase {
    uint32_t row, first_line;
  };
  // Filled by position in the tests, so the order of the fields matters. `width` is the image's
  // width and `raw_width` that of a raw line; `header` is in bytes.
  struct RawLayout {
    uint32_t width;
    size_t sample, raw_width, header;
    uint32_t x, y;  // the image's origin in the raw frame
  };
  // A 200-line strip frame at each row, cut from the image's line `first_line` on.
  void ExpectStrips(std::initializer_list<StripCase> cases, const RawLayout& raw) {
    for (const StripCase& c : cases) {
      SCOPED_TRACE("row " + std::to_string(c.row));
      ASSERT_EQ(SetZORVEXFocusSetting(handle_, 0, c.row), ZORVEX_SUCCESS);
      const CcdFrame f = Single(size_t{raw.width} * 200 * raw.sample);
      ASSERT_EQ(f.result, ZORVEX_SUCCESS);
      ASSERT_EQ(f.h, 200u);
      // The raw frame is fetched after the read, so it is the one this strip was cut from. The
      // strip's first line is added to the image's own origin in the raw frame.
      ExpectRegionOf(LastRawFrame(), raw.raw_width, raw.sample, raw.header, raw.x, raw.y + c.first_line, f);
    }
  }
};

// ---- DAMSON ----

TEST_F(DamsonViewAlderh, DamsonSendsItsBlockForTheWholeSensorAndExposesInTheFrameCall) {
  // An ASSERT that fails inside Open leaves Open alone; this wrapper ends the test too, before it
  // uses a handle that may not be there.
  ASSERT_NO_FATAL_FAILURE(Open("DAMSON"));
  ASSERT_EQ(SetZORVEXParam(handle_, CONTROL_EXPOSETIME, 20000), ZORVEX_SUCCESS);
  EXPECT_TRUE(Controls(0x13).empty()) << "nothing is programmed before an exposure";
  const CcdFrame f = Single(size_t{1280} * 1024);
  ASSERT_EQ(f.result, ZORVEX_SUCCESS);
  EXPECT_EQ(f.w, 1280u);
  EXPECT_EQ(f.h, 1024u);
  EXPECT_EQ(f.bpp, 8u);

  const TraceEntry block = LastControl(0x13);
  // The frame's byte count is split over the two 16-bit setup fields: 1600200 = 24 x 65536 +
  // 27336, so the value is 27336 and the index 24.
  EXPECT_EQ(block.setup.value, 1600200 & 0xFFFF);
  EXPECT_EQ(block.setup.index, 1600200 >> 16);
  ASSERT_EQ(block.data.size(), 18u);
  // Three big-endian numbers, each one less than a size: 0x03FF = 1023 for 1024 lines, 0x04FF =
  // 1279 for 1280 columns, 0x0419 = 1049 for the 1050 raw lines.
  EXPECT_EQ(std::vector<uint8_t>(block.data.begin() + 12, block.data.end()),
            (std::vector<uint8_t>{0x03, 0xFF, 0x04, 0xFF, 0x04, 0x19}));
  EXPECT_EQ(LastControl(0x14).setup.value, 0x3098);
  // Each parameter block must be matched by one 0x16 request, however many blocks were sent.
  EXPECT_EQ(Controls(0x16).size(), Controls(0x13).size());
  EXPECT_EQ(LastControl(0x12).setup.value, 20) << "20000 us in whole milliseconds";
  EXPECT_EQ(model().last_block_frame().size(), 1600200u);
  // The image starts at the raw frame's first byte, so the cut drops the 244 samples at the right
  // of each line and the 26 lines at the bottom.
  ExpectRegionOf(model().last_block_frame(), kDamsonRawWidth, 1, 0, 0, 0, f);
}

TEST_F(DamsonViewAlderh, DamsonGainPicksTheNearestRowOfItsTable) {
  ASSERT_NO_FATAL_FAILURE(Open("DAMSON"));
  struct Case {
    double gain;
    uint16_t value;
  };
  for (const Case& c : {Case{0, 0}, Case{50, 89}, Case{100, 1791}}) {
    ASSERT_EQ(SetZORVEXParam(handle_, CONTROL_GAIN, c.gain), ZORVEX_SUCCESS);
    // The gain travels in the parameter block, which goes out with an exposure, so one is started
    // for each case before the block is looked at.
    ASSERT_EQ(ExpZORVEXSingleFrame(handle_), ZORVEX_READ_DIRECTLY);
    const TraceEntry block = LastControl(0x13);
    ASSERT_EQ(block.data.size(), 18u);
    // The gain value fills the first eight bytes as four big-endian 16-bit copies, at offsets 0,
    // 2, 4 and 6.
    for (size_t i = 0; i < 4; ++i)
      EXPECT_EQ(zv::sim::read_be(&block.data[2 * i], 2), c.value) << "gain " << c.gain << " copy " << i;
  }
}

TEST_F(DamsonViewAlderh, DamsonBlockArithmeticAndTheLongestExposure) {
  // A height off the groups of four is read as its last whole group plus 26 lines.
  const zv::ccd::DamsonParameters p = zv::ccd::damson_parameters(1280, 1023, 10);
  // 1023 lines round down to 1020, sent as 1019. With the 26 extra lines the raw height is 1046,
  // sent as 1045.
  EXPECT_EQ(zv::sim::read_be(&p.block[12], 2), 1019u);
  EXPECT_EQ(zv::sim::read_be(&p.block[16], 2), 1045u);
  EXPECT_EQ(p.framebytes, 1524u * 1046u);
  // Above 65.535 s the request holds at its largest value instead of wrapping to 4464 ms.
  EXPECT_EQ(zv::ccd::damson_exposure(70000000).ms, 65535);
  EXPECT_TRUE(zv::ccd::damson_exposure(70000000).saturated);
  // 65535 ms is the largest value that fits 16 bits and is reached exactly here, so it must not
  // count as saturated.
  EXPECT_EQ(zv::ccd::damson_exposure(65535000).ms, 65535);
  EXPECT_FALSE(zv::ccd::damson_exposure(65535000).saturated);
}

TEST_F(DamsonViewAlderh, DamsonWindowIsCutOnTheHostFromTheWiderRawFrame) {
  ASSERT_NO_FATAL_FAILURE(Open("DAMSON"));
  // 1170 + 110 = 1280 ends on the last column, the furthest right this width can go; one column
  // more is refused below. The first pixel lies at raw offset 20 x 1524 + 1170 = 31650.
  ASSERT_EQ(SetZORVEXResolution(handle_, 1170, 20, 110, 50), ZORVEX_SUCCESS);
  const CcdFrame f = Single(size_t{110} * 50);
  ASSERT_EQ(f.result, ZORVEX_SUCCESS);
  EXPECT_EQ(f.w, 110u);
  EXPECT_EQ(f.h, 50u);
  ExpectRegionOf(model().last_block_frame(), kDamsonRawWidth, 1, 0, 1170, 20, f);
  EXPECT_NE(SetZORVEXResolution(handle_, 1171, 0, 110, 50), ZORVEX_SUCCESS) << "past the sensor";
}

TEST_F(DamsonViewAlderh, DamsonIsFoundOnWinUsbByItsCodeAndDeliversTheSameCut) {
  ASSERT_NO_FATAL_FAILURE(Open("DAMSON", {.winusb = true}));
  EXPECT_EQ(id_.rfind("DAMSON-M-", 0), 0u) << id_;
  // An odd left edge and a window whose last line is the sensor's last, 1000 + 24 = 1024.
  ASSERT_EQ(SetZORVEXResolution(handle_, 3, 1000, 64, 24), ZORVEX_SUCCESS);
  const CcdFrame f = Single(size_t{64} * 24);
  ASSERT_EQ(f.result, ZORVEX_SUCCESS);
  ExpectRegionOf(model().last_block_frame(), kDamsonRawWidth, 1, 0, 3, 1000, f);
}

TEST_F(DamsonViewAlderh, DamsonFocusStripStaysOnTheSensor) {
  ASSERT_NO_FATAL_FAILURE(Open("DAMSON"));
  // The strip is centred on the row and then held inside the 1024 lines: 500 - 100 = 400; 1000 -
  // 100 = 900 is pulled back to 1024 - 200 = 824; 50 - 100 is raised to 0.
  ExpectStrips({{500, 400}, {1000, 824}, {50, 0}}, {1280, 1, kDamsonRawWidth, 0, 0, 0});
}

TEST_F(DamsonViewAlderh, DamsonGuidePulseCarriesItsDurationTwice) {
  ASSERT_NO_FATAL_FAILURE(Open("DAMSON"));
  ASSERT_EQ(ControlZORVEXGuide(handle_, 2, 300), ZORVEX_SUCCESS);
  const std::vector<TraceEntry> guide = Controls(0x10);
  ASSERT_EQ(guide.size(), 1u) << "the camera times the pulse: nothing closes it";
  EXPECT_EQ(guide[0].setup.index, 0x40);
  // 300 ms is 0x012C, sent as a little-endian 32-bit number, 2C 01 00 00, and then once more.
  EXPECT_EQ(guide[0].data, (std::vector<uint8_t>{0x2C, 0x01, 0, 0, 0x2C, 0x01, 0, 0}));
}

TEST_F(DamsonViewAlderh, DamsonWithoutAFrameReportsNoFrame) {
  ASSERT_NO_FATAL_FAILURE(Open("DAMSON", {.never_sends = true}, 200));
  const CcdFrame f = Single(size_t{1280} * 1024);
  EXPECT_EQ(f.result, ZORVEX_ERROR);
  // A read that fails must leave the caller's buffer as it was, with no partial frame in it.
  EXPECT_TRUE(f.untouched());
}

// ---- VIEWALDERH ----

struct ExposureCase {
  uint32_t bits;
  uint32_t speed;
  double us;
  uint32_t c, k;
};

TEST_F(DamsonViewAlderh, ViewAlderhSplitsTheExposureIntoMillisecondsAndLines) {
  ASSERT_NO_FATAL_FAILURE(Open("VIEWALDERH"));
  for (const ExposureCase& e : {ExposureCase{16, 0, 1000000, 964, 6}, ExposureCase{16, 0, 10000, 0, 354},
                                ExposureCase{8, 1, 18000, 0, 22}}) {
    SCOPED_TRACE(std::to_string(e.us) + " us at " + std::to_string(e.bits) + " bits");
    ASSERT_EQ(SetZORVEXBitsMode(handle_, e.bits), ZORVEX_SUCCESS);
    ASSERT_EQ(SetZORVEXParam(handle_, CONTROL_SPEED, e.speed), ZORVEX_SUCCESS);
    // The speed reaches the block, and the exposure's row time, with the next window.
    ASSERT_EQ(SetZORVEXResolution(handle_, 0, 0, 640, 480), ZORVEX_SUCCESS);
    ASSERT_EQ(SetZORVEXParam(handle_, CONTROL_EXPOSETIME, e.us), ZORVEX_SUCCESS);
    const auto c = Messages(zv::sim::MessageKind::VitaExposure);
    const auto k = Messages(zv::sim::MessageKind::VitaLiveExposure);
    // The lists hold what was sent in earlier cases too, so the last message is the one to
    // compare. They must not be empty, since back() on an empty vector is undefined.
    ASSERT_FALSE(c.empty());
    ASSERT_FALSE(k.empty());
    EXPECT_EQ(c.back(), (std::vector<uint8_t>{0x04, static_cast<uint8_t>(e.c >> 16), static_cast<uint8_t>(e.c >> 8),
                                              static_cast<uint8_t>(e.c)}));
    EXPECT_EQ(k.back(), (std::vector<uint8_t>{0x05, static_cast<uint8_t>(e.k >> 8), static_cast<uint8_t>(e.k)}));
  }
}

TEST_F(DamsonViewAlderh, ViewAlderhGainsAndTheBlockOfEachDepth) {
  ASSERT_NO_FATAL_FAILURE(Open("VIEWALDERH"));
  struct GainCase {
    double gain;
    bool sent;
    uint8_t digital;
    uint16_t analog;
  };
  // Gain 70 is accepted by the call but sends no message. The 10-bit analog value goes high byte
  // first: 160 as 00 A0, 1023 as 03 FF.
  for (const GainCase& g : {GainCase{10, true, 0, 160}, GainCase{66, true, 2, 1023}, GainCase{70, false, 0, 0}}) {
    // Counted before the call, because a gain that is not sent shows up just as a count that has
    // not grown.
    const size_t before = Messages(zv::sim::MessageKind::VitaGain).size();
    ASSERT_EQ(SetZORVEXParam(handle_, CONTROL_GAIN, g.gain), ZORVEX_SUCCESS);
    const auto analog = Messages(zv::sim::MessageKind::VitaGain);
    const auto digital = Messages(zv::sim::MessageKind::VitaDigitalGain);
    ASSERT_EQ(analog.size(), before + (g.sent ? 1 : 0)) << "gain " << g.gain;
    if (!g.sent) continue;
    EXPECT_EQ(digital.back(), (std::vector<uint8_t>{0x06, g.digital}));
    EXPECT_EQ(analog.back(), (std::vector<uint8_t>{0x02, static_cast<uint8_t>(g.analog >> 8),
                                                   static_cast<uint8_t>(g.analog)}));
  }

  // 16 bits keep one speed, whatever is asked.
  ASSERT_EQ(SetZORVEXParam(handle_, CONTROL_SPEED, 1), ZORVEX_SUCCESS);
  EXPECT_EQ(GetZORVEXParam(handle_, CONTROL_SPEED), 0.0);
  ASSERT_EQ(SetZORVEXResolution(handle_, 0, 0, 640, 480), ZORVEX_SUCCESS);
  // The block goes out when the window is set, so the last packet belongs to the
  // SetZORVEXResolution call above and carries the speed and depth of that moment.
  zv::sim::VitaCcdFields b = model().vita_packets().back();
  EXPECT_EQ(b.r0, 692);
  EXPECT_EQ(b.r2, 160);
  EXPECT_EQ(b.r7, 0);
  EXPECT_EQ(b.r8, 0);
  EXPECT_EQ(b.r6, 32);

  // The depth must change before the speed, because at 16 bits the speed would be held at 0. The
  // window comes last to send the new block.
  ASSERT_EQ(SetZORVEXBitsMode(handle_, 8), ZORVEX_SUCCESS);
  ASSERT_EQ(SetZORVEXParam(handle_, CONTROL_SPEED, 1), ZORVEX_SUCCESS);
  ASSERT_EQ(SetZORVEXResolution(handle_, 0, 0, 640, 480), ZORVEX_SUCCESS);
  b = model().vita_packets().back();
  EXPECT_EQ(b.r2, 208);
  EXPECT_EQ(b.r7, 3);
  EXPECT_EQ(b.r8, 1);
  EXPECT_EQ(b.r9, 0);
}

TEST_F(DamsonViewAlderh, ViewAlderhDeliversOnlyItsRegionCutAtTheImageOrigin) {
  ASSERT_NO_FATAL_FAILURE(Open("VIEWALDERH"));
  struct Case {
    uint32_t bits;
    size_t header;
  };
  for (const Case& c : {Case{16, 320}, Case{8, 416}}) {
    SCOPED_TRACE(std::to_string(c.bits) + " bits");
    ASSERT_EQ(SetZORVEXBitsMode(handle_, c.bits), ZORVEX_SUCCESS);
    // 600 + 40 = 640 touches the image's right edge, so the refusal of width 41 below tests the
    // exact limit.
    ASSERT_EQ(SetZORVEXResolution(handle_, 600, 5, 40, 30), ZORVEX_SUCCESS);
    const size_t sample = c.bits / 8;
    const CcdFrame f = Single(size_t{40} * 30 * sample);
    ASSERT_EQ(f.result, ZORVEX_SUCCESS);
    EXPECT_EQ(f.w, 40u);
    EXPECT_EQ(f.h, 30u);
    EXPECT_EQ(f.bpp, c.bits);
    const std::vector<uint8_t> raw = model().vita_video().last_frame();
    // The raw frame keeps its full 692 x 504 samples whatever the window: 697856 bytes at 16 bits,
    // 349184 at 8 bits. The window is cut on the host.
    ASSERT_EQ(raw.size(), c.header + size_t{692} * 504 * sample);
    // The image begins 32 samples and 12 lines into the raw frame, so window (600, 5) is found at
    // (632, 17).
    ExpectRegionOf(raw, 692, sample, c.header, 600 + 32, 5 + 12, f);
  }
  EXPECT_NE(SetZORVEXResolution(handle_, 600, 0, 41, 30), ZORVEX_SUCCESS) << "past the image";
  EXPECT_NE(SetZORVEXResolution(handle_, 0, 451, 640, 30), ZORVEX_SUCCESS) << "past the image";
}

TEST_F(DamsonViewAlderh, ViewAlderhLiveFramesAreTheWholeImage) {
  ASSERT_NO_FATAL_FAILURE(Open("VIEWALDERH"));
  ASSERT_EQ(SetZORVEXResolution(handle_, 10, 10, 100, 100), ZORVEX_SUCCESS);
  ASSERT_EQ(BeginZORVEXLive(handle_), ZORVEX_SUCCESS);
  for (int i = 0; i < 2; ++i) {
    CcdFrame f;
    // Sized for the whole 640 x 480 image at 2 bytes a sample, since live frames ignore the 100 x
    // 100 window set above.
    f.bytes.assign(size_t{640} * 480 * 2, CcdFrame::kFill);
    // A live read does not succeed until a frame has arrived, so it is polled.
    ASSERT_TRUE(zv::test::wait_until([&] {
      return GetZORVEXLiveFrame(handle_, &f.w, &f.h, &f.bpp, &f.channels, f.bytes.data()) == ZORVEX_SUCCESS;
    }));
    EXPECT_EQ(f.w, 640u);
    EXPECT_EQ(f.h, 480u);
    ExpectRegionOf(model().vita_video().last_frame(), 692, 2, 320, 32, 12, f);
  }
  EXPECT_GE(model().vita_video().frames_sent(), 2u);
  ASSERT_EQ(StopZORVEXLive(handle_), ZORVEX_SUCCESS);
  EXPECT_FALSE(model().vita_video().running());
}

TEST_F(DamsonViewAlderh, ViewAlderhGuidePulseIsClosedByAReadBack) {
  ASSERT_NO_FATAL_FAILURE(Open("VIEWALDERH"));
  struct Case {
    uint32_t direction;
    uint16_t index, close;
  };
  for (const Case& c : {Case{2, 0x40, 0x18}, Case{7, 0, 0x22}}) {
    // Cleared for each direction so that the count of two covers this pulse alone.
    device_->trace().clear();
    ControlZORVEXGuide(handle_, c.direction, 20);
    const std::vector<TraceEntry> guide = Controls(0x10);
    ASSERT_EQ(guide.size(), 2u) << "direction " << c.direction;
    EXPECT_EQ(guide[0].setup.index, c.index);
    EXPECT_EQ(guide[0].data, (std::vector<uint8_t>{20, 0, 0, 0, 20, 0, 0, 0}));
    // The top bit of a USB request type means device to host, so the pulse is ended by a read. Its
    // index depends on the direction: 0x18 for 2 and 0x22 for 7.
    EXPECT_EQ(guide[1].setup.request_type & 0x80, 0x80) << "an IN request";
    EXPECT_EQ(guide[1].setup.index, c.close);
  }
}

TEST_F(DamsonViewAlderh, ViewAlderhFocusStripStaysInTheImage) {
  ASSERT_NO_FATAL_FAILURE(Open("VIEWALDERH"));
  ExpectStrips({{300, 200}, {400, 280}, {20, 0}}, {640, 2, 692, 320, 32, 12});
}

}  // namespace
