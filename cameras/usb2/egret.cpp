// EGRET (3008): the 1280 x 960 colour AR-type sensor on WRENBASE. Its registers are written at
// once: a short sensor setup, one of three clock settings with each window, the live windows of
// stream mode, and the gain found by the analog-factor search.
#include <cstdint>
#include <mutex>

#include "camera/camera_registry.h"
#include "cameras/usb2/ar_gain.h"
#include "cameras/usb2/ar_window.h"
#include "cameras/usb2/ar_sensor_camera.h"
#include "cameras/usb2/usb2_exposure.h"
#include "cameras/usb2/wrenbase_controls.h"
#include "platform/log_level.h"
#include "platform/win32/win32.h"
#include "transport/requests.h"

namespace {

namespace u2 = zv::usb2;
namespace ar = zv::ar;
using zv::kLogLevel;

constexpr u2::ControlTable kEgretControls = u2::wren_controls(3008);
constexpr zv::ModelProfile kEgret{
    .identity = {.camera_type = 3008, .class_name = "EGRET", .log_tag = "EGRET"},
    .geometry = {.width = 1280, .height = 960, .pixel_width_um = 3.75, .pixel_height_um = 3.75, .bayer_pattern = 2},
    .controls = kEgretControls.span(),
    .capabilities = u2::wren_capabilities(3008),
    .bins = {.bin1 = true, .bin2 = true},
    .endpoints = {.bulk_in = 0x82, .interrupt_read_length = 64}};

// 0x30B0's bits besides the column gain; the clock settings leave the x8 column gain.
constexpr uint16_t kEgretColumnGainBase = 0x1300;
constexpr uint16_t kEgretClockColumnGain = 0x1330;
// The global gain the clock settings leave (x1).
constexpr uint16_t kEgretClockGlobalGain = 32;
// A gain or traffic change programs this exposure while the sensor settings change under it.
constexpr double kEgretParkUs = 1000.0;
// What the traffic setting adds to the line length: more clocks on the full-width window.
constexpr uint32_t kEgretFullWidth = 1280;

}  // namespace

class EGRET : public ArSensorCamera {
 public:
  EGRET() : ArSensorCamera(kEgret) {
    camtype = 3008;
    ccdchipw = 4.8;
    ccdchiph = 3.6;
    camtime = 20000;
    camgain = 30;
    camred2green = camblue2green = 50;
    camgreen = 0;
    usbtraffic = 30;
    usbspeed = 0;
    cambits = chipoutputbits = 8;
    camchannels = 1;
    streammode = 1;
    isfocusmode = 0;
    badframecount = 0;
    isguide8to16 = 1;
  }

  int32_t InitCmos(uint64_t handle) override { return play_program(handle, u2::egret_init_program()); }

  int32_t SetChipExposeTime(uint64_t handle, double t) override {
    std::lock_guard lock(settings_lock());
    OutputDebugPrintf(kLogLevel, "ZORVEX|EGRET|SetChipExposeTime|SetChipExposeTime");
    camtime = t;
    send_timer(handle, 0);
    Sleep(10);
    const u2::RowTiming timing = u2::egret_row_timing(line_length(handle), usbspeed, pllratio);
    OutputDebugPrintf(kLogLevel, "ZORVEX|EGRET|SetChipExposeTime|RowTime=%f", timing.row_us);
    OutputDebugPrintf(kLogLevel, "ZORVEX|EGRET|SetChipExposeTime|MaxShortExpTime=%f", timing.max_rows * timing.row_us);
    // A row time of 0 plans every exposure for the timer: nothing divides by it.
    const u2::ExposurePlan plan = u2::plan_exposure(t, timing);
    if (plan.timer_ms) {
      OutputDebugPrintf(kLogLevel, "ZORVEX|EGRET|SetChipExposeTime|ExpTime > MaxShortExpTime");
      islongexposure = 1;
      write_register(handle, ar::kIntegrationRows, plan.rows);
      send_timer(handle, *plan.timer_ms);
    } else {
      islongexposure = 0;
      send_timer(handle, 0);
      Sleep(1);
      write_register(handle, ar::kIntegrationRows, plan.rows);
    }
    return 0;
  }

  int32_t SetChipGain(uint64_t handle, double requested) override {
    std::lock_guard lock(settings_lock());
    camgain = clamped_gain(requested);
    with_parked_exposure(handle, kEgretParkUs, [&] {
      const u2::ArGainChoice g = u2::search_ar_gain(camgain);
      write_register(handle, ar::kColumnGain, u2::with_column_gain(kEgretColumnGainBase, g.column.code));
      write_register(handle, ar::kGainStep, u2::ar_3ee4(g.column));
      write_register(handle, ar::kBlueGain, u2::egret_colour_gain(g.value, camblue2green));
      write_register(handle, ar::kRedGain, u2::egret_colour_gain(g.value, camred2green));
      write_register(handle, ar::kGreen2Gain, g.value);
      write_register(handle, ar::kGreen1Gain, g.value);
      Sleep(10);
      return 0;
    });
    return 0;
  }

  int32_t SetChipWBRed(uint64_t handle, double value) override {
    std::lock_guard lock(settings_lock());
    camred2green = value;
    SetChipGain(handle, camgain);
    return 0;
  }

  int32_t SetChipWBBlue(uint64_t handle, double value) override {
    std::lock_guard lock(settings_lock());
    camblue2green = value;
    SetChipGain(handle, camgain);
    return 0;
  }

  // Green is no part of the gain registers.
  int32_t SetChipWBGreen(uint64_t /*handle*/, double value) override {
    camgreen = value;
    return 0;
  }

  int32_t SetChipResolution(uint64_t handle, uint32_t x, uint32_t y, uint32_t xsize, uint32_t ysize) override {
    OutputDebugPrintf(kLogLevel, "ZORVEX|EGRET|SetChipResolution|SetChipResolution x=%d y=%d xsize=%d ysize=%d", x, y,
                      xsize, ysize);
    std::lock_guard lock(settings_lock());
    const Window w{x, y, xsize, ysize};
    if (!window_fits(w, ccdimagew, ccdimageh)) {
      OutputDebugPrintf(kLogLevel,
                        "ZORVEX|EGRET|SetChipResolution|x + xsize > EGRET_MAX_WIDTH || y + ysize > EGRET_MAX_HEIGHT");
      return -1;
    }
    return set_ar_window(handle, w, [&] { return program_window(handle, w); });
  }

  int32_t SetChipUSBTraffic(uint64_t handle, uint32_t traffic) override {
    std::lock_guard lock(settings_lock());
    OutputDebugPrintf(kLogLevel, "ZORVEX|EGRET|SetChipUSBTraffic|SetChipUSBTraffic %d", traffic);
    return with_parked_exposure(handle, kEgretParkUs, [&] {
             usbtraffic = traffic;
             const uint32_t length =
                 chipoutputsizex == kEgretFullWidth ? (traffic + 33) * 50 : 50 * traffic + 1388;
             return write_register(handle, ar::kLineLength, length);
           })
        .change;
  }

  int32_t SetChipSpeed(uint64_t handle, uint32_t speed) override {
    std::lock_guard lock(settings_lock());
    OutputDebugPrintf(kLogLevel, "ZORVEX|EGRET|SetChipSpeed|SetChipSpeed %d", speed);
    // The 12-bit transfer runs at the normal or the slow clock only.
    uint8_t wire = cambits == 16 ? (speed >= 1 ? 1 : 0) : static_cast<uint8_t>(speed);
    vendTXD_Ex(handle, zv::kRequestReadoutClock, 0, 0, &wire, 1);
    usbspeed = speed;
    return SetChipExposeTime(handle, camtime);
  }

  int32_t SetChipBitsMode(uint64_t handle, uint32_t bits) override {
    std::lock_guard lock(settings_lock());
    const int32_t sent = choose_bit_depth(handle, bits);
    return sent | program_last_window(handle);
  }

  // The result of the last clock setting (1 for each the sensor takes); the exposure's clock
  // runs at this multiple.
  uint32_t pllratio = 1;
  // The last exposure went to the firmware timer.
  uint32_t islongexposure = 0;

 private:
  // The line length as the sensor reads back; after a 0 the fourth read is taken, whatever it is.
  uint16_t line_length(uint64_t handle) {
    auto read = [&] { return read_register(handle, ar::kLineLength); };
    if (const uint16_t first = read(); first != 0) return first;
    read();
    Sleep(1);
    read();
    Sleep(1);
    return read();
  }

  // One of the three clock settings (1), or nothing written for any other (0).
  uint32_t SetPll(uint64_t handle, uint32_t setting) {
    OutputDebugPrintf(kLogLevel, "ZORVEX|EGRET|SetPll|setpll %d", setting);
    const std::optional<u2::ArClock> clock = u2::ar_clock(setting);
    if (!clock) return 0;
    write_register(handle, ar::kClockSetting302A, u2::kArPll302a);
    write_register(handle, ar::kClockSetting302C, u2::kArPll302c);
    write_register(handle, ar::kClockSetting302E, u2::kArPll302e);
    write_register(handle, ar::kClockMultiplier, clock->multiplier);
    write_register(handle, ar::kClockSetting3082, u2::kArPll3082);
    write_register(handle, ar::kColumnGain, kEgretClockColumnGain);
    write_register(handle, ar::kGlobalGain, kEgretClockGlobalGain);
    write_register(handle, ar::kGainStep, u2::kAr3ee4Plain);
    write_register(handle, ar::kClockSetting3064, u2::kArPll3064);
    return 1;
  }

  WindowLayout program_window(uint64_t handle, const Window& w) {
    const uint32_t X = camxbin * w.x, Y = camybin * w.y, W = camxbin * w.width, H = camybin * w.height;
    const u2::ArWindow win = u2::choose_ar_window(u2::ArSensor::ar1280, {streammode == 1, X, Y, W, H});
    // The 1024 x 768 window keeps the sensor's setup while its depth stays.
    constexpr uint32_t kKeepsSetup = 2;
    if (win.hwmode != kKeepsSetup || hwmode != kKeepsSetup || lastcambit != cambits) InitCmos(handle);
    hwmode = win.hwmode;
    OutputDebugPrintf(kLogLevel, "ZORVEX|EGRET|SetChipResolution|real resolution is %ux%u", win.width, win.height);
    pllratio = SetPll(handle, win.clock_setting.value_or(0));
    write_register(handle, ar::kFirstRow, win.reg3002);
    write_register(handle, ar::kFirstColumn, win.reg3004);
    write_register(handle, ar::kLastRow, win.reg3006);
    write_register(handle, ar::kLastColumn, win.reg3008);
    write_register(handle, ar::kFrameLength, win.reg300a);
    write_register(handle, ar::kControl, u2::kArStreamControl);
    write_register(handle, ar::kLineLength, win.line_length);
    // The clock setting leaves its own column and global gain, the setup 32 integration rows,
    // and the window's line length is that of traffic 0.
    WindowLayout layout = layout_of(win, W, H);
    layout.settings_reset = true;
    return layout;
  }
};

ZORVEX_REGISTER_CAMERA(EGRET)
