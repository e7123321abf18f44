// The old CCD family's operation bodies as the twelve classes choose them: settings, InitChipRegs,
// the exposure start, the geometry operations writing the camera's members and packets, and the
// frame read's paths, against the generic first-generation simulated camera.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "sim/ccd_cameras.h"
#include "sim/pattern.h"
#include "support/clock_fixture.h"
#include "support/log_capture.h"
#include "unit/ccd_camera_rig.h"

namespace {

using zv::sim::FaultKind;
using zv::sim::PipeFault;
using zv::sim::RequestFault;
using zv::test::CcdCameraRig;

constexpr const char* kModels[] = {"OSIER", "PEAR",       "HAZELL", "JUNIPER",  "LARCH", "HAZELPRO",
                                   "PECAN", "VIEWBALSAP", "GINKGO", "BALSAPRO", "ELDER", "HAZEL"};

bool is_one_of(const std::string& name, std::initializer_list<const char*> names) {
  return std::any_of(names.begin(), names.end(), [&](const char* n) { return name == n; });
}

bool millisecond_model(const std::string& name) { return is_one_of(name, {"ELDER", "HAZEL", "GINKGO", "BALSAPRO"}); }

class CcdBodies : public zv::test::ClockTest, public ::testing::WithParamInterface<const char*> {
 protected:
  void SetUp() override { set_scale(50); }
};

// 2500 us: the microsecond models keep it and send 2 ms; the millisecond models keep 2.5 ms.
TEST_P(CcdBodies, ExposureSetterKeepsItsUnitAndSendsWholeMilliseconds) {
  CcdCameraRig rig(GetParam());
  ASSERT_EQ(rig.cam().SetChipExposeTime(rig.handle(), 2500), 0);
  EXPECT_DOUBLE_EQ(rig.cam().camtime, millisecond_model(GetParam()) ? 2.5 : 2500.0);
  EXPECT_EQ(rig.cam().ccdreg.ExpTime, 2u);
}

// InitChipRegs re-applies the stored exposure: repeated, it neither shrinks nor grows.
TEST_P(CcdBodies, RepeatedInitKeepsTheExposure) {
  CcdCameraRig rig(GetParam());
  ASSERT_EQ(rig.cam().SetChipExposeTime(rig.handle(), 3'000'000), 0);
  const double stored = rig.cam().camtime;
  for (int i = 0; i < 3; ++i) ASSERT_EQ(rig.cam().InitChipRegs(rig.handle()), 0) << i;
  EXPECT_DOUBLE_EQ(rig.cam().camtime, stored);
  EXPECT_EQ(rig.cam().ccdreg.ExpTime, 3000u);
}

// After InitChipRegs the readout of the current bin mode is programmed: an exposure reads a
// whole frame, never 0 packets of a stale buffer.
TEST_P(CcdBodies, InitProgramsTheWholeWindowOfTheBinMode) {
  CcdCameraRig rig(GetParam());
  ASSERT_EQ(rig.cam().InitChipRegs(rig.handle()), 0);
  const ZORBASE& c = rig.cam();
  EXPECT_GT(c.psize, 0u);
  EXPECT_GE(uint64_t{c.ccdreg.LineSize} * c.ccdreg.VericalSize, uint64_t{c.camx} * c.camy);
  EXPECT_EQ(c.roixsize, c.camx);
  EXPECT_EQ(c.roiysize, c.camy);
  EXPECT_EQ(c.roixstart, 0u);
}

TEST_P(CcdBodies, BitsSetterLogsOrKeepsTheBaseOperation) {
  const std::string name = GetParam();
  zv::test::LogCapture log;
  CcdCameraRig rig(GetParam());
  const bool base = is_one_of(name, {"GINKGO", "BALSAPRO"});
  EXPECT_EQ(rig.cam().SetChipBitsMode(rig.handle(), 8), base ? -1 : 0);
  EXPECT_EQ(rig.cam().cambits, base ? 16u : 8u);
  EXPECT_EQ(log.contains("|SetChipBitsMode|cambit=8"), !base && name != "HAZEL");
}

TEST_P(CcdBodies, SpeedAboveOne) {
  const std::string name = GetParam();
  CcdCameraRig rig(GetParam());
  const uint32_t before = rig.cam().usbspeed;
  const int32_t result = rig.cam().SetChipSpeed(rig.handle(), 2);
  if (name == "GINKGO") {
    EXPECT_EQ(result, 0);
    EXPECT_EQ(rig.cam().usbspeed, 2u);
  } else {
    EXPECT_EQ(result, name == "VIEWBALSAP" ? 0 : -1);
    EXPECT_EQ(rig.cam().usbspeed, before);
  }
}

// A failed register send: the models answering the OR report it, those answering the begin
// request alone do not.
TEST_P(CcdBodies, BeginAnswersItsModelsResult) {
  const std::string name = GetParam();
  CcdCameraRig rig(GetParam());
  ASSERT_EQ(rig.cam().InitChipRegs(rig.handle()), 0);
  rig.cam().flagquit = 1;
  rig.rig.device->add_fault(RequestFault{FaultKind::Stall, 0xB5, 0, zv::sim::kEveryTime});
  const int32_t result = rig.cam().BeginSingleExposure(rig.handle());
  EXPECT_EQ(result, is_one_of(name, {"HAZELL", "ELDER"}) ? 0 : -1);
  EXPECT_EQ(rig.cam().flagquit.load(), 0);
  EXPECT_EQ(rig.rig.device->trace().controls(0xB3).back().data, std::vector<uint8_t>{100});
}

TEST_P(CcdBodies, ControlsAndBayerAnswers) {
  const std::string name = GetParam();
  CcdCameraRig rig(GetParam());
  ZORBASE& c = rig.cam();
  double min = 0, max = 0, step = 0;
  ASSERT_EQ(c.GetControlMinMaxStepValue(CONTROL_EXPOSETIME, &min, &max, &step), 0);
  EXPECT_EQ(min, 1000.0);
  EXPECT_EQ(max, 3.6e9);
  EXPECT_EQ(step, 1000.0);
  ASSERT_EQ(c.GetControlMinMaxStepValue(CONTROL_GAIN, &min, &max, &step), 0);
  EXPECT_EQ(max, 63.0);
  EXPECT_EQ(c.GetControlMinMaxStepValue(CONTROL_MANUALPWM, &min, &max, &step),
            is_one_of(name, {"ELDER", "BALSAPRO"}) ? -1 : 0);
  const int32_t bayer = name == "HAZELL" ? 1 : name == "JUNIPER" ? 4 : name == "LARCH" ? 3 : -1;
  EXPECT_EQ(c.IsChipHasFunction(CAM_BAYERPATTERN), bayer);
  EXPECT_EQ(c.IsChipHasFunction(CAM_SINGLEFRAME), name == "HAZEL" ? -1 : 0);
  EXPECT_EQ(c.IsChipHasFunction(CAM_BIN1X1MODE), name == "HAZEL" ? -1 : 0);
  EXPECT_EQ(c.IsChipHasFunction(CAM_BIN4X4MODE), is_one_of(name, {"HAZEL", "ELDER"}) ? -1 : 0);
  EXPECT_EQ(c.IsChipHasFunction(CAM_TRIGER), is_one_of(name, {"OSIER", "PEAR", "PECAN"}) ? 0 : -1);
  EXPECT_EQ(c.bayerpattern, is_one_of(name, {"HAZELL", "JUNIPER", "LARCH"}) ? 3u : 0u);
  const bool live_refused = is_one_of(name, {"JUNIPER", "HAZELPRO", "VIEWBALSAP", "ELDER", "HAZEL", "GINKGO"});
  if (live_refused) {
    EXPECT_EQ(c.BeginLiveExposure(rig.handle()), -1);
  }
}

// The wheel, the cooler and the guide port as each class picks them.
TEST_P(CcdBodies, AccessoriesFollowTheModelsChoices) {
  const std::string name = GetParam();
  CcdCameraRig rig(GetParam());
  ZORBASE& c = rig.cam();
  const uint64_t h = rig.handle();
  const bool on_zorbase = is_one_of(name, {"ELDER", "HAZEL"});
  EXPECT_EQ(c.IsCFWPlugged(h), is_one_of(name, {"OSIER", "PEAR", "PECAN"}) ? 0 : -1);
  EXPECT_EQ(c.GetCFWSlotsNum(h), on_zorbase ? 0u : 9u);
  char order[] = "3";
  EXPECT_EQ(c.SendOrder2CFW(h, order, 1), on_zorbase ? -1 : 0);
  EXPECT_EQ(rig.model().wheel_orders().size(), on_zorbase ? 0u : 1u);

  // An unchanged manual PWM: 0 from the common body, an error from the strict one and from ELDER,
  // which keeps ZORBASE's.
  const bool strict = is_one_of(name, {"HAZELL", "HAZELPRO", "HAZEL", "GINKGO"});
  EXPECT_EQ(c.SetChipCoolPWM(h, 300), name == "ELDER" ? -1 : 0);
  EXPECT_EQ(c.SetChipCoolPWM(h, 255), strict || name == "ELDER" ? -1 : 0);
  EXPECT_EQ(c.GetChipCoolPWM(h), name == "ELDER" ? 0.0 : 255.0);

  EXPECT_EQ(c.Send2GuiderPort(h, 2, 1000), name == "ELDER" ? 0 : -1);
  const auto guides = rig.rig.device->trace().controls(0xC9);
  if (name == "ELDER") {
    ASSERT_EQ(guides.size(), 1u);
    EXPECT_EQ(guides[0].data, (std::vector<uint8_t>{0x40, 100}));
  } else {
    EXPECT_TRUE(guides.empty());
  }
}

INSTANTIATE_TEST_SUITE_P(Models, CcdBodies, ::testing::ValuesIn(kModels),
                         [](const auto& info) { return std::string(info.param); });

class CcdCamera : public zv::test::ClockTest {
 protected:
  void SetUp() override { set_scale(50); }
};

// The packet count of a readout: an exact multiple of psize needs no filler, anything more one
// more packet whose unused bytes the filler counts. An exposure under 1 ms goes out as 1 ms while
// the block keeps 0.
TEST_F(CcdCamera, RegisterSenderCountsPacketsAndRaisesAZeroExposure) {
  struct Case {
    uint32_t width, height, psize, packets, filler;
  };
  for (const Case& k : {Case{64, 8, 512, 2, 0}, Case{64, 9, 512, 3, 512 - 128}}) {
    CcdCameraRig rig("OSIER");
    rig.small_readout(k.width, k.height, k.psize);
    ASSERT_EQ(rig.cam().SetChipExposeTime(rig.handle(), 500), 0);
    ASSERT_EQ(rig.cam().BeginSingleExposure(rig.handle()), 0);
    EXPECT_EQ(rig.cam().totalp, k.packets) << k.height;
    EXPECT_EQ(rig.cam().patchnumber, k.filler) << k.height;
    EXPECT_EQ(rig.cam().ccdreg.ExpTime, 0u);
    const auto packets = rig.model().register_packets();
    ASSERT_FALSE(packets.empty());
    EXPECT_EQ(packets.back().exposure_ms, 1u);
    EXPECT_EQ(packets.back().filler_low, k.filler);
  }
}

TEST_F(CcdCamera, RegionMustFitTheImageAndMovesByTheEffectiveStartWhenTheOverscanIsIgnored) {
  CcdCameraRig rig("PEAR");
  ZORBASE& c = rig.cam();
  ASSERT_EQ(c.InitChipRegs(rig.handle()), 0);
  EXPECT_EQ(c.SetChipResolution(rig.handle(), 0, 0, 2856, 2240), 0);
  EXPECT_EQ(c.SetChipResolution(rig.handle(), 1, 0, 2856, 2240), -1);
  EXPECT_EQ(c.roixstart, 0u);  // the refused request changed nothing
  c.isignoreoverscan = 1;
  ASSERT_EQ(c.SetChipResolution(rig.handle(), 0, 0, 2758, 2208), 0);
  EXPECT_EQ(c.roixstart, 50u);
  EXPECT_EQ(c.roiystart, 19u);
  EXPECT_EQ(c.roixsize, 2758u);
  EXPECT_EQ(c.ccdreg.LineSize, 2856u);
}

// A pair outside the modes keeps its bins with the 4x4 image until the region applies the 4x4
// routine.
TEST_F(CcdCamera, OsierOddBinsBecomeFourByFourWithTheRegion) {
  CcdCameraRig rig("OSIER");
  ZORBASE& c = rig.cam();
  ASSERT_EQ(c.SetChipBinMode(rig.handle(), 3, 3), 0);
  EXPECT_EQ(c.camxbin, 3u);
  EXPECT_EQ(c.camx, 512u);
  EXPECT_EQ(c.camy, 375u);
  ASSERT_EQ(c.SetChipResolution(rig.handle(), 0, 0, 512, 375), 0);
  EXPECT_EQ(c.camxbin, 4u);
  EXPECT_EQ(c.camybin, 4u);
  EXPECT_EQ(c.ccdreg.HBIN, 2u);
  EXPECT_EQ(c.ccdreg.VBIN, 4u);
  EXPECT_EQ(c.ccdreg.LineSize, 1024u);
  EXPECT_EQ(c.psize, 384000u);
}

// OSIER's strip goes to the camera at once, placed by its skip counts.
TEST_F(CcdCamera, OsierStripIsSentAtOnceAroundTheRow) {
  struct Case {
    uint32_t row;
    uint16_t top, bottom;
  };
  for (const Case& k : {Case{10, 0, 1300}, Case{100, 300, 1000}, Case{400, 1300, 0}}) {
    CcdCameraRig rig("OSIER");
    ASSERT_EQ(rig.cam().SetFocusSetting(rig.handle(), 0, k.row), 0);
    const auto packets = rig.model().register_packets();
    ASSERT_FALSE(packets.empty()) << k.row;
    EXPECT_EQ(packets.back().skip_top, k.top) << k.row;
    EXPECT_EQ(packets.back().skip_bottom, k.bottom) << k.row;
    EXPECT_EQ(packets.back().vertical_size, 200u);
    EXPECT_EQ(packets.back().extra_pixels, 234u);
    EXPECT_EQ(packets.back().reg32, 0u);
    EXPECT_EQ(rig.cam().psize, 20480u);
    EXPECT_EQ(rig.cam().roiysize, 200u);
  }
}

TEST_F(CcdCamera, GinkgoStripIsCroppedFromTheFullReadout) {
  CcdCameraRig rig("GINKGO");
  ZORBASE& c = rig.cam();
  ASSERT_EQ(c.SetFocusSetting(rig.handle(), 0, 10), 0);
  EXPECT_EQ(c.roixstart, 0u);
  EXPECT_EQ(c.roiystart, 0u);
  EXPECT_EQ(c.roixsize, 2112u);
  EXPECT_EQ(c.roiysize, 200u);
  EXPECT_EQ(c.overScanStartY, 30u);
  EXPECT_EQ(c.overScanSizeY, 170u);
  EXPECT_EQ(c.camy, 2072u);
  const auto packets = rig.model().register_packets();
  ASSERT_FALSE(packets.empty());
  EXPECT_EQ(packets.back().vertical_size, 2072u);
  EXPECT_EQ(packets.back().skip_top, 0u);
}

TEST_F(CcdCamera, HazelStripIsSetButAnswersAnError) {
  CcdCameraRig rig("HAZEL");
  EXPECT_EQ(rig.cam().SetFocusSetting(rig.handle(), 0, 500), -1);
  EXPECT_EQ(rig.cam().camy, 200u);
  EXPECT_EQ(rig.cam().ccdreg.VericalSize, 100u);
}

// VIEWBALSAP's gain, offset, exposure and speed reach the camera at once.
TEST_F(CcdCamera, ViewBalsapSettingsAreSentAtOnce) {
  CcdCameraRig rig("VIEWBALSAP");
  const uint64_t h = rig.handle();
  ZORBASE& c = rig.cam();
  ASSERT_EQ(c.SetChipGain(h, 12), 0);
  ASSERT_EQ(c.SetChipOffset(h, 34), 0);
  ASSERT_EQ(c.SetChipExposeTime(h, 56000), 0);
  ASSERT_EQ(c.SetChipSpeed(h, 0), 0);
  ASSERT_EQ(c.SetChipSpeed(h, 7), 0);  // ignored, nothing sent
  const auto packets = rig.model().register_packets();
  // Each packet travels twice.
  ASSERT_EQ(packets.size(), 8u);
  EXPECT_EQ(packets[0].gain, 12u);
  EXPECT_EQ(packets[2].offset, 34u);
  EXPECT_EQ(packets[4].exposure_ms, 56u);
  EXPECT_EQ(packets[6].speed, 0u);
}

TEST_F(CcdCamera, CancelsAndTriggerAreInterruptMessages) {
  CcdCameraRig rig("PEAR");
  const uint64_t h = rig.handle();
  // Either cancel drops the frame: a read waiting for it ends.
  ASSERT_EQ(rig.cam().CancelExposing(h), 0);
  EXPECT_EQ(rig.cam().flagquit.load(), 1);
  rig.cam().flagquit = 0;
  ASSERT_EQ(rig.cam().CancelExposingAndReadout(h), 0);
  EXPECT_EQ(rig.cam().flagquit.load(), 1);
  ASSERT_EQ(rig.cam().SetTrigerFunction(h, 5), 0);
  ASSERT_EQ(rig.cam().SetTrigerFunction(h, 0), 0);
  std::vector<std::vector<uint8_t>> sent;
  for (const auto& e : rig.rig.device->trace().entries())
    if (e.kind == zv::sim::TraceEntry::Kind::PipeOut) sent.push_back(e.data);
  const std::vector<std::vector<uint8_t>> expected{{0x00, 0}, {0xFF, 0}, {0xFE, 1}, {0xFE, 0}};
  EXPECT_EQ(sent, expected);
  EXPECT_EQ(rig.cam().BeginSingleExposure(h), 0);
  EXPECT_EQ(rig.cam().flagquit.load(), 0);
}

// ---- the frame read, over a small readout of the generic camera ----

constexpr uint32_t kW = 64, kH = 8, kPacket = 256;

zv::sim::CcdModelProfile small_packets() {
  zv::sim::CcdModelProfile p;
  p.psize = kPacket;
  return p;
}

// Pixel (x, y) of the first frame as the camera sent it.
uint16_t sent(uint32_t x, uint32_t y) { return zv::sim::pattern16(x, y, 0); }

TEST_F(CcdCamera, FrameIsCroppedAndDeliveredAtSixteenOrEightBits) {
  for (uint32_t bits : {16u, 8u}) {
    CcdCameraRig rig("OSIER", small_packets());
    rig.small_readout(kW, kH, kPacket);
    ZORBASE& c = rig.cam();
    ASSERT_EQ(c.SetChipBitsMode(rig.handle(), bits), 0);
    c.roixstart = 8;
    c.roiystart = 2;
    c.roixsize = 16;
    c.roiysize = 4;
    ASSERT_EQ(c.BeginSingleExposure(rig.handle()), 0);
    const size_t bytes = size_t{16} * 4 * bits / 8;
    std::vector<uint8_t> out(bytes + 64, 0xEE);
    uint32_t w = 0, h = 0, bpp = 0, ch = 0;
    ASSERT_EQ(c.GetSingleFrame(rig.handle(), &w, &h, &bpp, &ch, out.data()), 0) << bits;
    EXPECT_EQ(w, 16u);
    EXPECT_EQ(h, 4u);
    EXPECT_EQ(bpp, bits);
    EXPECT_EQ(ch, 1u);
    EXPECT_EQ(c.readp.load(), c.totalp);
    for (uint32_t y = 0; y < 4; ++y)
      for (uint32_t x = 0; x < 16; ++x) {
        const uint16_t v = sent(8 + x, 2 + y);
        const size_t i = size_t{y} * 16 + x;
        if (bits == 16) {
          ASSERT_EQ(out[2 * i] | out[2 * i + 1] << 8, v) << x << "," << y;
        } else {
          ASSERT_EQ(out[i], v >> 8) << x << "," << y;
        }
      }
    // Nothing past the frame's own bytes.
    EXPECT_TRUE(
        std::all_of(out.begin() + static_cast<ptrdiff_t>(bytes), out.end(), [](uint8_t b) { return b == 0xEE; }));
  }
}

struct FrameFailure {
  const char* name;
  void (*arrange)(CcdCameraRig&);
  int64_t readp = -1;  // -1: not looked at
};

// Every failure answers ZORVEX_ERROR, writes nothing to the caller and leaves the readout mark
// clear; a read that fails at packet k leaves readp at k - 1.
TEST_F(CcdCamera, FailedFrameReadsDeliverNothing) {
  const FrameFailure cases[] = {
      {"no readout geometry", [](CcdCameraRig& r) { r.cam().totalp = 0; }},
      {"region outside the image",
       [](CcdCameraRig& r) {
         r.cam().roixstart = 60;
         r.cam().roixsize = 16;
       }},
      {"read fails at packet 1",
       [](CcdCameraRig& r) {
         r.rig.device->add_fault(PipeFault{FaultKind::Fail, r.cam().bulkinep, 1});
       },
       0},
      {"read fails at packet 2",
       [](CcdCameraRig& r) {
         r.rig.device->add_fault(PipeFault{FaultKind::Fail, r.cam().bulkinep, 2});
       },
       1},
  };
  for (const FrameFailure& f : cases) {
    // HAZELL marks its readout for the cooler.
    CcdCameraRig rig("HAZELL", small_packets());
    rig.small_readout(kW, kH, kPacket);
    ZORBASE& c = rig.cam();
    ASSERT_EQ(c.BeginSingleExposure(rig.handle()), 0);
    ASSERT_EQ(c.totalp, 4u);
    f.arrange(rig);
    std::vector<uint8_t> out(size_t{kW} * kH * 2, 0xEE);
    uint32_t w = 0, h = 0, bpp = 0, ch = 0;
    EXPECT_EQ(c.GetSingleFrame(rig.handle(), &w, &h, &bpp, &ch, out.data()), -1) << f.name;
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](uint8_t b) { return b == 0xEE; })) << f.name;
    EXPECT_EQ(c.isReadoutData.load(), 0) << f.name;
    if (f.readp >= 0) {
      EXPECT_EQ(c.readp.load(), f.readp) << f.name;
    }
    EXPECT_TRUE(zv::test::free_for_another_thread(c.iolock)) << f.name;
  }
}

// A camera that never sends: the read gives up after the exposure and the pipe limit.
TEST_F(CcdCamera, SilentCameraEndsTheReadWithinItsLimit) {
  CcdCameraRig rig("GINKGO", small_packets());
  rig.small_readout(kW, kH, kPacket);
  ZORBASE& c = rig.cam();
  c.ccdreg.ExpTime = 1000;
  c.totalp = 4;  // no exposure was started: the camera has nothing to send
  std::vector<uint8_t> out(size_t{kW} * kH * 2);
  uint32_t w = 0, h = 0, bpp = 0, ch = 0;
  const int64_t start = zv::platform::now_us();
  EXPECT_EQ(c.GetSingleFrame(rig.handle(), &w, &h, &bpp, &ch, out.data()), -1);
  const int64_t waited_ms = (zv::platform::now_us() - start) / 1000;
  EXPECT_GE(waited_ms, 1000 + int64_t{ZORCAM::kDefaultPipeTimeoutMs});
  EXPECT_LT(waited_ms, 1000 + 2 * int64_t{ZORCAM::kDefaultPipeTimeoutMs});
  EXPECT_EQ(c.isReadoutData.load(), 0);
}

// BALSAPRO, straight on its simulated camera: every bin mode and its strip deliver the image
// the readout carried (its 4x4 line of 720 samples pair-averaged to 360).
TEST_F(CcdCamera, BalsaProDeliversTheImageOfEachMode) {
  auto device = zv::sim::make_ccd_camera("BALSAPRO");
  device->plug();
  auto host = zv::test::make_host(zv::test::Shape::VendorKit);
  ASSERT_TRUE(host->open());
  auto& model = static_cast<zv::sim::CcdProtocolModel&>(*device->model());
  std::unique_ptr<ZORBASE> camera(zv::RegisteredCameraClass("BALSAPRO")());
  ZORBASE& c = *camera;
  const uint64_t h = host->camera_handle();
  ASSERT_EQ(c.AllocImageBuffers(0), 0);
  ASSERT_EQ(c.InitChipRegs(h), 0);
  std::vector<uint8_t> out(c.GetChipMemoryLength());
  for (uint32_t bin : {1u, 2u, 4u, 0u}) {
    if (bin == 0) {
      ASSERT_EQ(c.SetFocusSetting(h, 0, 10), 0);
    } else {
      ASSERT_EQ(c.SetChipBinMode(h, bin, bin), 0);
      ASSERT_EQ(c.SetChipResolution(h, 0, 0, c.camx, c.camy), 0);
    }
    ASSERT_EQ(c.BeginSingleExposure(h), 0) << bin;
    uint32_t w = 0, hh = 0, bpp = 0, ch = 0;
    ASSERT_EQ(c.GetSingleFrame(h, &w, &hh, &bpp, &ch, out.data()), 0) << bin;
    const auto [image_w, image_h] = model.last_readout_size();
    ASSERT_EQ(w, image_w) << bin;
    ASSERT_EQ(hh, image_h) << bin;
    const std::vector<uint16_t> image = model.last_readout_image();
    for (size_t i = 0; i < image.size(); ++i) ASSERT_EQ(out[2 * i] | out[2 * i + 1] << 8, image[i]) << bin << " " << i;
  }
  camera.reset();
  host.reset();
  zv::usb::UsbBus::instance().detach_all();
}

}  // namespace
