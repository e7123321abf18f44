// The register-9 USB2 cameras on the wire: what each model's operations send a simulated device whose sensor
// keeps the 16-bit registers written with 0xBB and answers them with 0xB7 (most significant byte first).
// Programming order and its stop at a failing step, gain tables and clamping, colour gains, exposure regimes
// and the firmware timer, speed, windows, bins, the guide pulse.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "camera/camera_registry.h"
#include "camera/zorbase.h"
#include "support/attached_camera.h"
#include "support/clock_fixture.h"
#include "support/control_outs.h"
#include "support/frame_buffer.h"
#include "support/log_capture.h"
#include "support/usb2_sensor_rig.h"

namespace {

using zv::test::Out;

constexpr uint8_t kWrite = 0xBB, kRead = 0xB7, kTimer = 0xC1, kSpeed = 0xC8, kDepth = 0xCD, kGuide = 0xC0;

using Register9Rig = zv::test::Usb2SensorRig;

const std::vector<uint8_t> kTimerOff{0, 0, 0, 0};

TEST(Register9Wire, InitChipRegsStartsWithTheTimerOffAndProgramsTheFullSensor) {
  struct Case {
    const char* model;
    uint16_t rows_minus_1, columns_minus_1;
  };
  for (const Case& c : std::vector<Case>{
           {"WREN", 1023, 1279}, {"SISKIN_C", 1943, 2591}, {"SISKIN_M", 1943, 2591}, {"FINCH_C", 1535, 2047}}) {
    SCOPED_TRACE(c.model);
    Register9Rig rig(c.model);
    ASSERT_EQ(rig.cam->InitChipRegs(rig.handle), 0);
    const std::vector<Out> sent = rig.sent();
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent[0], (Out{kTimer, 0, 0, kTimerOff}));
    EXPECT_EQ(sent[1].request, kSpeed);
    EXPECT_EQ(rig.reg(0x03), c.rows_minus_1);
    EXPECT_EQ(rig.reg(0x04), c.columns_minus_1);
    EXPECT_EQ(rig.sent(kDepth).back().data, std::vector<uint8_t>{0});
    EXPECT_EQ(rig.cam->chipoutputsizex, c.columns_minus_1 + 1u);
    EXPECT_EQ(rig.cam->chipoutputsizey, c.rows_minus_1 + 1u);
  }
}

TEST(Register9Wire, InitChipRegsStopsAtTheFirstFailingStepWithItsMessage) {
  struct Case {
    const char* model;
    uint8_t failing;
    uint32_t skip;
    const char* message;   // empty: none
    uint16_t not_written;  // a register of a later step
  };
  const std::vector<Case> cases = {
      {"SISKIN_C", kDepth, 0, "InitChipRegs SetChipBitsMode error", 0x2B},
      {"WREN", kSpeed, 0, "", 0x35},
      // WREN's depth setter answers with its re-programming, whose speed request fails.
      {"WREN", kSpeed, 1, "InitChipRegs SetChipBitsMode error", 0x35},
      {"SISKIN_M", kDepth, 0, "InitChipRegs SetChipBitsMode error", 0x35},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.model) + " " + c.message);
    Register9Rig rig(c.model);
    zv::test::LogCapture log;
    rig.attached.device->add_fault(zv::sim::RequestFault{.request = c.failing, .skip = c.skip});
    EXPECT_EQ(rig.cam->InitChipRegs(rig.handle), -1);
    if (*c.message != 0) {
      EXPECT_TRUE(log.contains(std::string("ZORVEX|WRENBASE|InitChipRegs|") + c.message));
    }
    EXPECT_FALSE(log.contains("InitChipRegs SetChipGain error"));
    EXPECT_TRUE(rig.writes(c.not_written).empty());
  }
}

TEST(Register9Wire, GainTablesOneWriteForTheSameGainAndClampedGains) {
  struct Case {
    const char* model;
    std::vector<double> gains;
    std::vector<uint16_t> written;
    double stored;
  };
  const std::vector<Case> cases = {
      {"WREN", {0, 50, 100}, {4, 89, 1791}, 100},
      {"WREN", {150, -3}, {1791, 4}, 0},
      {"SISKIN_M", {36, 37, 37, 66}, {48, 1072, 48 + 1024 * 30}, 66},
      {"SISKIN_M", {500}, {48 + 1024 * 30}, 66},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.model);
    Register9Rig rig(c.model);
    zv::test::LogCapture log;
    for (double g : c.gains) EXPECT_EQ(rig.cam->SetChipGain(rig.handle, g), 0);
    EXPECT_EQ(rig.writes(0x35), c.written);
    EXPECT_EQ(rig.cam->camgain.load(), c.stored);
  }
  Register9Rig rig("WREN");
  zv::test::LogCapture log;
  rig.cam->SetChipGain(rig.handle, 250);
  EXPECT_TRUE(log.contains("outside 0..100"));
}

// One simulated device is plugged at a time: each rig lives in its own block.
TEST(Register9Wire, ColourGainsFollowWhiteBalanceUnderAParkedExposure) {
  {
    Register9Rig rig("SISKIN_C");
    ASSERT_EQ(rig.cam->SetChipWBRed(rig.handle, 0), 0);
    ASSERT_EQ(rig.cam->SetChipWBBlue(rig.handle, 150), 0);
    rig.clear();
    rig.cam->camtime = 5000.0;
    ASSERT_EQ(rig.cam->SetChipGain(rig.handle, 10), 0);
    EXPECT_EQ(rig.writes(0x2B), std::vector<uint16_t>{0x0A2C});
    EXPECT_EQ(rig.writes(0x2E), std::vector<uint16_t>{0x0A2C});
    EXPECT_EQ(rig.writes(0x2D), std::vector<uint16_t>{0x012C});
    EXPECT_EQ(rig.writes(0x2C), std::vector<uint16_t>{0x1C2C});
    // The exposure is parked at 1 us around the change, then the kept one is programmed again.
    EXPECT_EQ(rig.writes(0x09).size(), 2u);
    EXPECT_EQ(rig.cam->camtime.load(), 5000.0);
  }
  // FINCH_C's white balance is the ratio itself (50 .. 200).
  Register9Rig finch("FINCH_C");
  ASSERT_EQ(finch.cam->SetChipWBRed(finch.handle, 50), 0);
  ASSERT_EQ(finch.cam->SetChipWBBlue(finch.handle, 200), 0);
  ASSERT_EQ(finch.cam->SetChipGain(finch.handle, 10), 0);
  EXPECT_EQ(finch.writes(0x2D).back(), 0x012C);
  EXPECT_EQ(finch.writes(0x2C).back(), 0x1C2C);
  EXPECT_EQ(finch.cam->SetChipWBGreen(finch.handle, 77), 0);
  EXPECT_EQ(finch.cam->camgreen.load(), 50.0) << "FINCH_C keeps no green";
}

TEST(Register9Wire, ExposureRegimesAndTheFirmwareTimer) {
  struct Case {
    const char* model;
    double us;
    uint16_t rows;  // 0: computed by the case's own rule below
    std::vector<uint8_t> timer;
    size_t timer_requests;
  };
  {
    Register9Rig wren("WREN");
    ASSERT_EQ(wren.cam->SetChipResolution(wren.handle, 0, 0, 1280, 1024), 0);
    ASSERT_EQ(wren.cam->SetChipUSBTraffic(wren.handle, 0), 0);  // blanking 9
    for (const Case& c : std::vector<Case>{{"WREN", 1e6, 7926, kTimerOff, 1},
                                           {"WREN", 3e6, 15000, {0, 0, 0x04, 0x53}, 1},
                                           {"WREN", 10, 1, kTimerOff, 1}}) {
      SCOPED_TRACE(c.us);
      wren.clear();
      ASSERT_EQ(wren.cam->SetChipExposeTime(wren.handle, c.us), 0);
      EXPECT_EQ(wren.writes(0x09), std::vector<uint16_t>{c.rows});
      ASSERT_EQ(wren.sent(kTimer).size(), c.timer_requests);
      EXPECT_EQ(wren.sent(kTimer).back().data, c.timer);
      EXPECT_EQ(wren.cam->camtime.load(), c.us);
    }
  }
  // SISKIN_C beyond its 15000 rows: the whole exposure goes to the timer.
  {
    Register9Rig siskin("SISKIN_C");
    ASSERT_EQ(siskin.cam->InitChipRegs(siskin.handle), 0);
    siskin.clear();
    ASSERT_EQ(siskin.cam->SetChipExposeTime(siskin.handle, 60e6), 0);
    EXPECT_EQ(siskin.writes(0x09), std::vector<uint16_t>{15000});
    EXPECT_EQ(siskin.sent(kTimer).back().data, (std::vector<uint8_t>{0, 0x00, 0xEA, 0x60}));
  }
  // FINCH_C switches the timer off before it reads, and again in the short case.
  Register9Rig finch("FINCH_C");
  ASSERT_EQ(finch.cam->SetChipExposeTime(finch.handle, 1000), 0);
  ASSERT_EQ(finch.sent(kTimer).size(), 2u);
  EXPECT_EQ(finch.sent(kTimer)[1].data, kTimerOff);
  EXPECT_EQ(finch.writes(0x09).size(), 1u);
}

// The colour gains go out green 1, green 2, red, blue; the traffic's blanking horizontal, then vertical.
TEST(Register9Wire, GainAndBlankingRegistersGoOutInTheirOrder) {
  Register9Rig rig("SISKIN_C");
  const auto registers_sent = [&](std::initializer_list<uint16_t> of) {
    std::vector<uint16_t> order;
    for (const Out& o : rig.sent(kWrite))
      if (std::find(of.begin(), of.end(), o.index) != of.end()) order.push_back(o.index);
    return order;
  };
  rig.clear();
  ASSERT_EQ(rig.cam->SetChipGain(rig.handle, 20), 0);
  EXPECT_EQ(registers_sent({0x2B, 0x2C, 0x2D, 0x2E}), (std::vector<uint16_t>{0x2B, 0x2E, 0x2D, 0x2C}));
  rig.clear();
  ASSERT_EQ(rig.cam->SetChipUSBTraffic(rig.handle, 3), 0);
  EXPECT_EQ(registers_sent({0x05, 0x06}), (std::vector<uint16_t>{0x05, 0x06}));
}

TEST(Register9Wire, SpeedDepthAndWindows) {
  // SISKIN_C at 16 bits sends speed 2 as 1 and keeps 2.
  {
    Register9Rig siskin("SISKIN_C");
    ASSERT_EQ(siskin.cam->SetChipBitsMode(siskin.handle, 16), 0);
    EXPECT_EQ(siskin.cam->cambits, 16u);
    EXPECT_EQ(siskin.cam->chipoutputbits, 12u);
    EXPECT_EQ(siskin.sent(kDepth).back().data, std::vector<uint8_t>{1});
    EXPECT_EQ(siskin.reg(0x04), 2591) << "a depth change before any window programs the full sensor";
    siskin.clear();
    ASSERT_EQ(siskin.cam->SetChipSpeed(siskin.handle, 2), 0);
    EXPECT_EQ(siskin.sent(kSpeed).back().data, std::vector<uint8_t>{1});
    EXPECT_EQ(siskin.cam->usbspeed, 2u);
  }

  // FINCH_C's 101 x 99 stream window is programmed as 104 x 100.
  {
    Register9Rig finch("FINCH_C");
    ASSERT_EQ(finch.cam->SetStreamMode(finch.handle, 1), 0);
    ASSERT_EQ(finch.cam->SetChipResolution(finch.handle, 10, 20, 101, 99), 0);
    EXPECT_EQ(finch.reg(0x04), 103);
    EXPECT_EQ(finch.reg(0x03), 99);
    EXPECT_EQ(finch.reg(0x02), 10 + 28);
    EXPECT_EQ(finch.reg(0x01), 20 + 20);
    EXPECT_EQ(finch.cam->chipoutputsizex, 104u);
  }
  // In single-frame mode it reads the whole sensor and cuts the region.
  {
    Register9Rig single("FINCH_C");
    ASSERT_EQ(single.cam->SetChipResolution(single.handle, 10, 20, 101, 99), 0);
    EXPECT_EQ(single.reg(0x04), 2047);
    EXPECT_EQ(single.cam->roixstart, 10u);
    EXPECT_EQ(single.cam->roixsize, 104u);
  }

  // WREN's row-noise mode sends whole 1312-sample rows and cuts from column 15.
  Register9Rig wren("WREN");
  ASSERT_EQ(wren.cam->DeChipRowNoise(wren.handle, 1), 0);
  ASSERT_EQ(wren.cam->SetChipResolution(wren.handle, 0, 0, 1280, 1024), 0);
  EXPECT_EQ(wren.reg(0x04), 1311);
  EXPECT_EQ(wren.cam->chipoutputsizex, 1312u);
  EXPECT_EQ(wren.cam->roixstart, 15u);
  // Turning it off programs the same window again.
  wren.clear();
  ASSERT_EQ(wren.cam->DeChipRowNoise(wren.handle, 0), 0);
  ASSERT_EQ(wren.cam->SetChipResolution(wren.handle, 0, 0, 1280, 1024), 0);
  EXPECT_EQ(wren.writes(0x04), std::vector<uint16_t>{1279});
}

TEST(Register9Wire, BinsCancelAndTheRefusedWindow) {
  for (const char* model : {"WREN", "SISKIN_C", "SISKIN_M", "FINCH_C"}) {
    SCOPED_TRACE(model);
    Register9Rig rig(model);
    ASSERT_EQ(rig.cam->SetChipBinMode(rig.handle, 2, 2), 0);
    EXPECT_EQ(rig.cam->camxbin, 2u);
    EXPECT_EQ(rig.cam->SetChipBinMode(rig.handle, 3, 3), 0);
    EXPECT_EQ(rig.cam->camxbin, 1u);
    EXPECT_EQ(rig.cam->camybin, 1u);

    ASSERT_EQ(rig.cam->SetChipResolution(rig.handle, 0, 0, 64, 32), 0);
    rig.clear();
    ASSERT_EQ(rig.cam->SetChipResolution(rig.handle, 0, 0, 64, 32), 0);
    EXPECT_TRUE(rig.writes(0x04).empty()) << "the same window again programs nothing";
    ASSERT_EQ(rig.cam->CancelExposing(rig.handle), 0);
    ASSERT_EQ(rig.cam->SetChipResolution(rig.handle, 0, 0, 64, 32), 0);
    EXPECT_EQ(rig.writes(0x04).size(), 1u) << "after a cancel the sensor is programmed again";

    // A window off the sensor (no wrapping sum lets it through) changes nothing.
    rig.clear();
    EXPECT_EQ(rig.cam->SetChipResolution(rig.handle, 0xFFFFFFF0u, 0, 0x20, 8), -1);
    EXPECT_TRUE(rig.sent(kWrite).empty());
    EXPECT_EQ(rig.cam->roixsize, 64u);
  }
}

TEST(Register9Wire, GuidePulseHoldsTheLineForTheLow16BitsOfTheDuration) {
  struct Case {
    uint32_t direction;
    uint16_t value, index;
  };
  for (const Case& c : std::vector<Case>{{0, 1, 0x80}, {1, 2, 0x40}, {2, 2, 0x20}, {3, 1, 0x10}, {9, 0, 0}}) {
    SCOPED_TRACE(c.direction);
    Register9Rig rig("SISKIN_M", 50.0);
    EXPECT_EQ(rig.cam->Send2GuiderPort(rig.handle, c.direction, static_cast<uint16_t>(70000)), 0);
    const std::vector<zv::sim::TraceEntry> pulse = rig.attached.device->trace().controls(kGuide);
    ASSERT_EQ(pulse.size(), 2u);
    EXPECT_EQ(pulse[0].setup.value, c.value);
    EXPECT_EQ(pulse[0].setup.index, c.index);
    EXPECT_EQ(pulse[1].setup.value, c.value);
    EXPECT_EQ(pulse[1].setup.index, 0);
    for (const zv::sim::TraceEntry& e : pulse) EXPECT_EQ(e.data, (std::vector<uint8_t>{0, 0}));
    const int64_t held_ms = (pulse[1].time_us - pulse[0].time_us) / 1000;
    EXPECT_GE(held_ms, 4464);
    // A loaded machine wakes late; what matters is that the hold is nowhere near the 70000 ms asked.
    EXPECT_LT(held_ms, 20000);
  }
  // A failing first request still releases the line, and the result says so.
  Register9Rig rig("WREN");
  rig.attached.device->add_fault(zv::sim::RequestFault{.request = kGuide});
  EXPECT_NE(rig.cam->Send2GuiderPort(rig.handle, 0, 5), 0);
  EXPECT_EQ(rig.sent(kGuide).size(), 2u);
}

}  // namespace

namespace {

TEST(Register9Wire, ControlAnswersOfTheModels) {
  struct Case {
    const char* model;
    CONTROL_ID id;
    int32_t available;
    int32_t range;
    double min, max;
  };
  const std::vector<Case> cases = {
      {"FINCH_C", CONTROL_WBRED, 0, 0, 50, 200},     {"WREN", CONTROL_WBRED, -1, -1, 0, 0},
      {"SISKIN_C", CAM_BAYERPATTERN, 4, -1, 0, 0},   {"SISKIN_M", CAM_BAYERPATTERN, -1, -1, 0, 0},
      {"SISKIN_M", CONTROL_GAIN, 0, 0, 0, 66},       {"WREN", CONTROL_ROWNOISE, 0, -1, 0, 0},
      {"SISKIN_C", CONTROL_USBTRAFFIC, 0, 0, 0, 60}, {"WREN", CAM_RESERVED60, -1, -1, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.model) + " id " + std::to_string(c.id));
    Register9Rig rig(c.model);
    zv::test::LogCapture log;
    EXPECT_EQ(rig.cam->IsChipHasFunction(c.id), c.available);
    double min = -7, max = -7, step = -7;
    EXPECT_EQ(rig.cam->GetControlMinMaxStepValue(c.id, &min, &max, &step), c.range);
    if (c.range == 0) {
      EXPECT_EQ(min, c.min);
      EXPECT_EQ(max, c.max);
    } else {
      EXPECT_EQ(min, -7) << "nothing written";
      EXPECT_TRUE(log.contains("ZORVEX|CHATTY_WRENBASE|GetControlMinMaxStepValue|GetControlMinMaxStepValue"));
    }
  }
}

TEST(Register9Wire, FocusStripsStayOnTheSensorOutput) {
  struct Case {
    const char* model;
    uint8_t streammode;
    uint32_t focusy;
    uint32_t width, start;  // width 0: the strip is not set
  };
  const std::vector<Case> cases = {
      {"SISKIN_C", 0, 50, 2592, 0},      {"SISKIN_C", 0, 1000, 2592, 900},
      {"SISKIN_M", 0, 5000, 2592, 1744}, {"SISKIN_M", 0, 0xFFFFFFF0u, 2592, 1744},
      {"SISKIN_C", 1, 500, 0, 0},        {"FINCH_C", 0, 99, 2048, 0},
      {"FINCH_C", 1, 1500, 2048, 1336},  {"WREN", 0, 500, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.model) + " " + std::to_string(c.focusy));
    Register9Rig rig(c.model);
    ASSERT_EQ(rig.cam->SetStreamMode(rig.handle, c.streammode), 0);
    ASSERT_EQ(rig.cam->SetChipResolution(rig.handle, 0, 0, rig.cam->ccdimagew, rig.cam->ccdimageh), 0);
    const uint32_t width_before = rig.cam->roixsize;
    EXPECT_EQ(rig.cam->SetFocusSetting(rig.handle, 0, c.focusy), 0);
    if (c.width == 0) {
      EXPECT_EQ(rig.cam->roixsize, width_before);
      continue;
    }
    EXPECT_EQ(rig.cam->roixsize, c.width);
    EXPECT_EQ(rig.cam->roiysize, 200u);
    EXPECT_EQ(rig.cam->roiystart, c.start);
    EXPECT_LE(rig.cam->roiystart + rig.cam->roiysize, rig.cam->chipoutputsizey);
    EXPECT_LE(rig.cam->roixsize, rig.cam->chipoutputsizex);
  }
  // A camera that sends only a window (FINCH_C's live window, SISKIN_C's window of 640 x 480 from
  // row 600): the strip is cut from that window, its centre counted from the window's first row;
  // the same window asked again delivers the window, not the strip.
  struct Windowed {
    const char* model;
    uint8_t streammode;
    uint32_t y;  // the window's first row
  };
  for (const Windowed& c : {Windowed{"FINCH_C", 1, 0}, Windowed{"SISKIN_C", 0, 600}}) {
    SCOPED_TRACE(c.model);
    Register9Rig rig(c.model);
    ASSERT_EQ(rig.cam->SetStreamMode(rig.handle, c.streammode), 0);
    ASSERT_EQ(rig.cam->SetChipResolution(rig.handle, 0, c.y, 640, 480), 0);
    for (const auto& [focusy, start] : {std::pair{300u, 200u}, std::pair{50u, 0u}, std::pair{1500u, 280u}}) {
      EXPECT_EQ(rig.cam->SetFocusSetting(rig.handle, 0, c.y + focusy), 0);
      EXPECT_EQ(rig.cam->roixsize, 640u) << focusy;
      EXPECT_EQ(rig.cam->roiystart, start) << focusy;
      EXPECT_LE(rig.cam->roiystart + rig.cam->roiysize, rig.cam->chipoutputsizey) << focusy;
    }
    ASSERT_EQ(rig.cam->SetChipResolution(rig.handle, 0, c.y, 640, 480), 0);
    EXPECT_EQ(rig.cam->roiystart, 0u);
    EXPECT_EQ(rig.cam->roiysize, 480u);
  }
}

}  // namespace

namespace {

// Windows, depth, cancel and begin from one thread while another takes frames: the geometry the getters read
// never changes under them, and WREN's reader restarts at every window.
TEST(Register9Threads, SettersAndFrameGettersAtOnce) {
  for (const char* model : {"WREN", "SISKIN_C"}) {
    SCOPED_TRACE(model);
    Register9Rig rig(model);
    ASSERT_EQ(rig.cam->AllocImageBuffers(0), 0);
    rig.attached.put_in_record(0);
    std::atomic<bool> done{false};
    zv::test::FrameBuffer buffer(rig.cam->imagebufferbytes);
    std::thread reader([&] {
      uint32_t w = 0, h = 0, bpp = 0, channels = 0;
      while (!done) {
        rig.cam->GetSingleFrame(rig.handle, &w, &h, &bpp, &channels, buffer.data());
        rig.cam->GetLiveFrame(rig.handle, &w, &h, &bpp, &channels, buffer.data());
      }
    });
    for (uint32_t i = 0; i < 20; ++i) {
      EXPECT_EQ(rig.cam->SetChipResolution(rig.handle, i, i, 64 + 4 * i, 32 + 2 * i), 0);
      rig.cam->SetChipBitsMode(rig.handle, i % 2 == 0 ? 8 : 16);
      rig.cam->BeginSingleExposure(rig.handle);
      if (i % 5 == 4) rig.cam->CancelExposing(rig.handle);
    }
    done = true;
    reader.join();
    rig.cam->StopLiveExposure(rig.handle);
    EXPECT_EQ(rig.cam->flagquit.load(), 1);
  }
}

}  // namespace

namespace {

// Every live start writes the stored gain once: ten starts leave it where it was.
TEST(Register9Wire, LiveStartsWriteTheStoredGainOnce) {
  Register9Rig rig("WREN");
  ASSERT_EQ(rig.cam->AllocImageBuffers(0), 0);
  rig.attached.put_in_record(0);
  ASSERT_EQ(rig.cam->SetChipGain(rig.handle, 100), 0);
  rig.clear();
  // The rig's reader has nothing to read and may have ended by itself when the next start
  // comes, so the starts' results are the port's business here.
  for (int i = 0; i < 10; ++i) rig.cam->BeginLiveExposure(rig.handle);
  EXPECT_EQ(rig.cam->camgain.load(), 100.0);
  EXPECT_EQ(rig.writes(0x35), std::vector<uint16_t>(10, 1791));
  EXPECT_EQ(rig.sent(0xB3).size(), 10u);
  rig.cam->StopLiveExposure(rig.handle);
}

}  // namespace
