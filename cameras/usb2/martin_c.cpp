// MARTIN_C (3012): the 728 x 512 colour sensor behind a sensor processor, on WRENBASE. It loads a
// processor setup with every window, sets gain and white balance as fields of four shared colour
// registers, runs its speed through 0xC9 and takes a new window into the stream at the next
// single exposure.
#include <atomic>
#include <cstdint>
#include <mutex>

#include "camera/camera_registry.h"
#include "camera/saturate.h"
#include "cameras/usb2/ar_gain.h"
#include "cameras/usb2/ar_sensor_camera.h"
#include "cameras/usb2/ar_window.h"
#include "cameras/usb2/usb2_exposure.h"
#include "platform/log_level.h"
#include "platform/win32/win32.h"
#include "transport/requests.h"

namespace {

namespace u2 = zv::usb2;
namespace ar = zv::ar;
using zv::kLogLevel;

// Times are in microseconds, so the top exposure of 3.6e9 is one hour. The white balance steps are
// whole numbers from 0 to 40, and the constructor's 20 is their middle.
constexpr zv::ControlRange kMartinRanges[] = {
    {.id = CONTROL_BRIGHTNESS, .min = -1.0, .max = 1.0, .step = 0.1},
    {.id = CONTROL_CONTRAST, .min = -1.0, .max = 1.0, .step = 0.1},
    {.id = CONTROL_WBRED, .min = 0.0, .max = 40.0, .step = 1.0},
    {.id = CONTROL_WBBLUE, .min = 0.0, .max = 40.0, .step = 1.0},
    {.id = CONTROL_WBGREEN, .min = 0.0, .max = 40.0, .step = 1.0},
    {.id = CONTROL_GAMMA, .min = 0.0, .max = 2.0, .step = 0.1},
    {.id = CONTROL_GAIN, .min = 0.0, .max = 100.0, .step = 1.0},
    {.id = CONTROL_OFFSET, .min = 0.0, .max = 255.0, .step = 1.0},
    {.id = CONTROL_EXPOSETIME, .min = 1.0, .max = 3.6e9, .step = 1.0},
    {.id = CONTROL_SPEED, .min = 0.0, .max = 2.0, .step = 1.0},
    {.id = CONTROL_BITSMODE, .writes_values = false},
    {.id = CONTROL_USBTRAFFIC, .min = 0.0, .max = 255.0, .step = 1.0},
};

constexpr zv::ModelProfile kMartinC{
    .identity = {.camera_type = 3012, .class_name = "MARTIN_C", .log_tag = "MARTIN_C"},
    .geometry = {.width = 728, .height = 512, .pixel_width_um = 5.6, .pixel_height_um = 5.6, .bayer_pattern = 2},
    .controls = kMartinRanges,
    .capabilities = zv::CapabilitySet{CONTROL_BRIGHTNESS, CONTROL_CONTRAST, CONTROL_WBRED,      CONTROL_WBBLUE,
                                      CONTROL_WBGREEN,    CONTROL_GAMMA,    CONTROL_GAIN,       CONTROL_OFFSET,
                                      CONTROL_EXPOSETIME, CONTROL_SPEED,    CONTROL_BITSMODE,   CONTROL_USBTRAFFIC,
                                      CAM_GUIDERPORT,     CAM_BAYERPATTERN, CAM_BIN1X1MODE,     CAM_BIN2X2MODE,
                                      CAM_8BITMODE,       CAM_16BITMODE,    CONTROL_VCAM,       CONTROL_GUIDEMODE,
                                      CAM_SINGLEFRAME,    CAM_LIVEFRAME},
    .bins = {.bin1 = true, .bin2 = true},
    .endpoints = {.bulk_in = 0x82, .interrupt_read_length = 64}};

// The processor's streaming control: held while the window changes, then run.
constexpr uint16_t kMartinWindowHold = 0x10D0;
// Differs from the hold value in bit 2 alone (0x0004), so going from hold to run leaves the other
// control bits as they were.
constexpr uint16_t kMartinWindowRun = 0x10D4;
// The setup's exposure while it loads.
constexpr double kMartinParkUs = 20000.0;
// A long exposure integrates the most rows, then this many pixel periods more.
constexpr uint16_t kMartinLongPeriods = 65535;

}  // namespace

// The setters share two groups of state under settings_lock(): camtime, cambits and usbspeed
// decide the exposure rows, and stages_, redfine and bluefine make up the colour registers.
// Setters call one another while they hold that lock (SetChipSpeed calls SetChipExposeTime), so it
// has to be one the same thread can take again.
class MARTIN_C : public ArSensorCamera {
 public:
  // Fills in the starting state in memory and sends nothing, as there is no handle yet. These
  // values reach the camera when a setter is called with them.
  MARTIN_C() : ArSensorCamera(kMartinC) {
    OutputDebugPrintf(kLogLevel, "ZORVEX|MARTIN_C|MARTIN_C|MARTIN_C");
    camtype = 3012;
    // 728 columns of 5.6 um are 4.0768 mm, rounded here.
    ccdchipw = 4.077;
    ccdchiph = 3.136;
    camtime = 20000;
    camgain = 50;
    camred2green = camgreen = camblue2green = 20;
    camoffset = 32;
    usbtraffic = 30;
    usbspeed = 0;
    cambits = chipoutputbits = 8;
    camchannels = 1;
    streammode = 1;
    badframecount = 1;
    isguide8to16 = 1;
  }
  ~MARTIN_C() override { OutputDebugPrintf(kLogLevel, "ZORVEX|MARTIN_C|~MARTIN_C|~MARTIN_C"); }

  int32_t IsChipHasFunction(CONTROL_ID id) override {
    OutputDebugPrintf(kLogLevel, "ZORVEX|MARTIN_C|IsChipHasFunction|IsChipHasFunction");
    const int32_t answer = ZORBASE::IsChipHasFunction(id);
    // An answer of -1 from the base is passed on unchanged and leaves a second log line, so a
    // refused control shows up twice in the log.
    if (answer == -1) OutputDebugPrintf(kLogLevel, "ZORVEX|MARTIN_C|IsChipHasFunction|IsChipHasFunction");
    return answer;
  }

  int32_t GetControlMinMaxStepValue(CONTROL_ID id, double* min, double* max, double* step) override {
    OutputDebugPrintf(kLogLevel, "ZORVEX|MARTIN_C|GetControlMinMaxStepValue|GetControlMinMaxStepValue");
    const int32_t answer = ZORBASE::GetControlMinMaxStepValue(id, min, max, step);
    if (answer != 0)
      OutputDebugPrintf(kLogLevel, "ZORVEX|MARTIN_C|GetControlMinMaxStepValue|GetControlMinMaxStepValue");
    return answer;
  }

  // Parks the exposure at 20 ms, plays the setup program, then programs the caller's exposure
  // again. program_window runs this for every window it programs.
  int32_t InitCmos(uint64_t handle) override {
    std::lock_guard lock(settings_lock());
    OutputDebugPrintf(kLogLevel, "ZORVEX|MARTIN_C|InitCmos|InitCmos");
    const double kept = camtime;
    SetChipExposeTime(handle, kMartinParkUs);
    // SetChipExposeTime stores its argument in camtime, so the park call has just put 20000 there.
    // Without this line a kept exposure of 500000 us would come back from the setup as 20 ms.
    camtime = kept;
    play_program(handle, u2::martin_c_init_program());
    // Comes after the program because the exposure is worked out from the line length read at that
    // moment, and the setup brings its own.
    return SetChipExposeTime(handle, camtime);
  }

  // Turns a time into integration rows, using the line length the processor reports, the depth and
  // the speed. A time too long for the rows gets a timer as well: plan_exposure decides this, and
  // plan.timer_ms holds a value just in that case. A change of line length, cambits or usbspeed
  // therefore calls for another run.
  int32_t SetChipExposeTime(uint64_t handle, double t) override {
    std::lock_guard lock(settings_lock());
    OutputDebugPrintf(kLogLevel, "ZORVEX|MARTIN_C|SetChipExposeTime|SetChipExposeTime %f", t);
    camtime = t;
    isexposureupdate = 1;
    // The short branch below sends no timer, so this is what ends the one left by an earlier long
    // exposure.
    send_timer(handle, 0);
    // The third read is the one the processor has settled on.
    read_register(handle, ar::kLineLength);
    // The first two reads are thrown away on purpose; dropping them would base the row time on a
    // value that has not settled.
    read_register(handle, ar::kLineLength);
    const uint16_t length = read_register(handle, ar::kLineLength);
    const u2::RowTiming timing = u2::martin_c_row_timing(length, cambits, usbspeed);
    // The longest time the rows alone can cover: 1000 rows of 50 us would give 50000 us. It serves
    // the log lines; the choice of branch is the plan's.
    const double max_short = timing.max_rows * timing.row_us;
    const u2::ExposurePlan plan = u2::plan_exposure(t, timing);
    if (plan.timer_ms) {
      OutputDebugPrintf(kLogLevel, "ZORVEX|MARTIN_C|SetChipExposeTime|ExpTime > MaxShortExpTime=%f", max_short);
      write_register(handle, ar::kProcessorIntegrationRows, plan.rows);
      Sleep(10);
      write_register(handle, ar::kProcessorIntegrationPeriods, kMartinLongPeriods);
      OutputDebugPrintf(kLogLevel, "ZORVEX|MARTIN_C|SetChipExposeTime|ExpTime=%f", t - max_short - timing.timer_extra_us);
      // Sent last, once the rows and periods are in their registers, so the timer starts with the
      // long exposure's values in place.
      send_timer(handle, *plan.timer_ms);
    } else {
      OutputDebugPrintf(kLogLevel, "ZORVEX|MARTIN_C|SetChipExposeTime|ExpTime < MaxShortExpTime   REG3012 = %d", plan.rows);
      write_register(handle, ar::kProcessorIntegrationRows, plan.rows);
      Sleep(10);
      write_register(handle, ar::kProcessorIntegrationPeriods, kMartinLongPeriods);
    }
    return 0;
  }

  // The coarse stages come from the gain and the fine fields from the white balance, and one
  // register carries both. A gain change therefore rewrites all four colour registers, putting the
  // stored fine fields back in so that the white balance survives.
  int32_t SetChipGain(uint64_t handle, double requested) override {
    std::lock_guard lock(settings_lock());
    isgainupdate = 1;
    OutputDebugPrintf(kLogLevel, "ZORVEX|MARTIN_C|SetChipGain|SetChipGain");
    camgain = clamped_gain(requested);
    // Has to be stored before the writes: write_green reads it here, and later white balance
    // changes build their registers from it.
    stages_ = u2::martin_c_gain_stages(camgain);
    write_register(handle, ar::kBlueGain, u2::martin_c_colour_register(stages_, bluefine));
    write_register(handle, ar::kRedGain, u2::martin_c_colour_register(stages_, redfine));
    write_green(handle);
    return 0;
  }

  // Passes the red members by reference, so keep_fine updates camred2green and redfine themselves
  // and the next SetChipGain finds the new field.
  int32_t SetChipWBRed(uint64_t handle, double value) override {
    return keep_fine(handle, camred2green, redfine, ar::kRedGain, "Red", value);
  }

  int32_t SetChipWBBlue(uint64_t handle, double value) override {
    return keep_fine(handle, camblue2green, bluefine, ar::kBlueGain, "Blue", value);
  }

  // The greens keep their fine field whatever their white balance.
  int32_t SetChipWBGreen(uint64_t handle, double value) override {
    std::lock_guard lock(settings_lock());
    iswbupdate = 1;
    OutputDebugPrintf(kLogLevel, "ZORVEX|MARTIN_C|SetChipWBGreen|SetChipWBGreen");
    // Kept as the setting's value alone. A green of 10 and a green of 30 send the same register
    // value, stages_ with kMartinGreenFine.
    camgreen = value;
    return write_green(handle);
  }

  int32_t SetChipOffset(uint64_t handle, double offset) override {
    std::lock_guard lock(settings_lock());
    OutputDebugPrintf(kLogLevel, "ZORVEX|MARTIN_C|SetChipOffset|SetChipOffset");
    isoffsetupdate = 1;
    camoffset = offset;
    // camoffset keeps the offset as asked; the conversion to 16 bits applies to the register
    // alone.
    return write_register(handle, ar::kBlackLevel, zv::saturate_to<uint16_t>(offset));
  }

  // Takes the window in binned pixels. At 2x2 a request of 364 x 256 covers the full 728 x 512,
  // since program_window multiplies by the bins.
  int32_t SetChipResolution(uint64_t handle, uint32_t x, uint32_t y, uint32_t xsize, uint32_t ysize) override {
    OutputDebugPrintf(kLogLevel, "ZORVEX|MARTIN_C|SetChipResolution|SetChipResolution x=%d y=%d xsize=%d ysize=%d", x,
                      y, xsize, ysize);
    std::lock_guard lock(settings_lock());
    const Window w{x, y, xsize, ysize};
    if (!window_fits(w, ccdimagew, ccdimageh)) {
      // The text carries 728 and 512 as literals while the check uses ccdimagew and ccdimageh, so
      // a new geometry needs both changed.
      OutputDebugPrintf(kLogLevel,
                        "ZORVEX|MARTIN_C|SetChipResolution|(x %d + xsize %d) * camxbin %d > 728 || (y %d + ysize %d) * "
                        "camybin %d > 512",
                        x, xsize, camxbin, y, ysize, camybin);
      // Leaves before set_ar_window, so a window that does not fit changes neither registers nor
      // the stored window.
      return -1;
    }
    return set_ar_window(handle, w, [&] { return program_window(handle, w); });
  }

  // Changes the line length, and with it the row time, while a 20 ms exposure is parked.
  // baselinelength comes from the last program_window and is 0 until one has run.
  int32_t SetChipUSBTraffic(uint64_t handle, uint32_t traffic) override {
    std::lock_guard lock(settings_lock());
    const ParkedResult r = with_parked_exposure(handle, kMartinParkUs, [&] {
      OutputDebugPrintf(kLogLevel, "ZORVEX|MARTIN_C|SetChipUSBTraffic|SetChipUSBTraffic %d", traffic);
      isusbtrafficupdate = 1;
      usbtraffic = traffic;
      // Adds to the base and not to the register's present value, so changes do not pile up: with
      // a base of 900, traffic 30 gives 2400 and a later 10 gives 1400. The largest traffic, 255,
      // adds 12750, so the base may reach 52785 before 16 bits overflow.
      return write_register(handle, ar::kLineLength, 50 * traffic + baselinelength);
    });
    return r.change | r.exposure;
  }

  // Sends the speed in the form the depth allows, then programs the exposure again, because the
  // row time depends on the speed.
  int32_t SetChipSpeed(uint64_t handle, uint32_t speed) override {
    std::lock_guard lock(settings_lock());
    OutputDebugPrintf(kLogLevel, "ZORVEX|MARTIN_C|SetChipSpeed|SetChipSpeed %d", speed);
    uint8_t wire = 0;
    // At 8 bits speeds 0 and 1 go out as 1 and speed 2 as 2. At other depths 0 goes out as 0, and
    // 1 and 2 as 1.
    if (cambits == 8)
      wire = speed <= 1 ? 1 : 2;
    else
      wire = speed >= 1 ? 1 : 0;
    const int32_t sent = vendTXD_Ex(handle, zv::kRequestReadoutSpeed, 0, 0, &wire, 1);
    // Holds the speed asked for, not the wire value, and must be set before SetChipExposeTime,
    // which takes its row timing from it.
    usbspeed = speed;
    isspeedupdate = 1;
    // SetChipExposeTime answers 0 on both its branches, so the result is the speed request's.
    return sent | SetChipExposeTime(handle, camtime);
  }

  int32_t SetChipBitsMode(uint64_t handle, uint32_t bits) override {
    std::lock_guard lock(settings_lock());
    OutputDebugPrintf(kLogLevel, "ZORVEX|MARTIN_C|SetChipBitsMode|SetChipBitsMode");
    isbitsupdate = 1;
    // The depth is chosen before the window is programmed, as the exposure set along with the
    // window takes its row timing from cambits.
    choose_bit_depth(handle, bits);
    return program_last_window(handle);
  }

  // A new window reaches the stream at the next single exposure: the reader starts again for it.
  int32_t BeginSingleExposure(uint64_t handle) override {
    std::lock_guard lock(settings_lock());
    take_next_whole_frame();
    OutputDebugPrintf(kLogLevel, "ZORVEX|MARTIN_C|BeginSingleExposure|BeginSingleExposure");
    // With both flags at 0 the running stream already carries the wanted window, and the frame can
    // be read from it. A set flag of either kind leads to start_reader below.
    if (flagquit == 0 && isresolutionupdate == 0) {
      OutputDebugPrintf(kLogLevel, "ZORVEX|MARTIN_C|BeginSingleExposure|ZORVEX_READ_DIRECTLY");
      return static_cast<int32_t>(ZORVEX_READ_DIRECTLY);
    }
    OutputDebugPrintf(kLogLevel, "ZORVEX|MARTIN_C|BeginSingleExposure|BeginSingleExposure");
    start_reader(handle);
    // The stream request's answer is not the exposure's: only a reader that did not start is.
    return live_session().serves(reader_format()) ? static_cast<int32_t>(ZORVEX_READ_DIRECTLY) : -1;
  }

  int32_t SetFocusSetting(uint64_t /*handle*/, uint32_t focusx, uint32_t focusy) override {
    std::lock_guard lock(settings_lock());
    // Stream mode ignores the focus point and still reports success. In the other modes focusy
    // alone places the strip; focusx goes no further than the log.
    if (streammode == 1) return 0;
    OutputDebugPrintf(kLogLevel, "ZORVEX|MARTIN_C|SetFocusSetting|SetFocusSetting focusCenterX=%d focusCenterY=%d",
                      focusx, focusy);
    set_focus_strip(ccdimagew, ccdimageh, focusy);
    return 0;
  }

  // The line length read back after the last window; the traffic adds to it.
  uint32_t baselinelength = 0;
  // The fine fields of the blue and red registers (the white balance), 0..63.
  uint8_t bluefine = 32;
  // Used by SetChipGain as it stands until the first red white balance replaces it.
  uint8_t redfine = 32;

 private:
  // Red or blue: the white balance's fine field under the current stages.
  int32_t keep_fine(uint64_t handle, std::atomic<double>& white_balance, uint8_t& fine, uint16_t reg,
                    const char* colour, double value) {
    std::lock_guard lock(settings_lock());
    iswbupdate = 1;
    OutputDebugPrintf(kLogLevel, "ZORVEX|MARTIN_C|SetChipWB%s|SetChipWB%s", colour, colour);
    white_balance = value;
    // Stored through the reference as well as written, since SetChipGain later builds this
    // register again from the field.
    fine = u2::martin_c_fine(value);
    return write_register(handle, reg, u2::martin_c_colour_register(stages_, fine));
  }

  // Gives both green registers one value, so the two greens of the Bayer pattern stay equal. It
  // takes no lock: callers hold settings_lock() while stages_ is read.
  int32_t write_green(uint64_t handle) {
    const uint16_t green = u2::martin_c_colour_register(stages_, u2::kMartinGreenFine);
    write_register(handle, ar::kGreen1Gain, green);
    return write_register(handle, ar::kGreen2Gain, green);
  }

  // Loads the setup, then writes the window between hold and run, and returns the layout for the
  // base's bookkeeping. SetChipResolution calls it with settings_lock() held.
  WindowLayout program_window(uint64_t handle, const Window& w) {
    // From binned to sensor pixels: at 2x2, x 10 and width 300 become X 20 and W 600.
    const uint32_t X = camxbin * w.x, Y = camybin * w.y, W = camxbin * w.width, H = camybin * w.height;
    // Must precede the window registers, because the setup loads a line length of its own that
    // would replace the window's.
    InitCmos(handle);
    // The chosen window depends on whether the camera streams, and its size can differ from W x H.
    // That is why layout_of below is given both.
    const u2::ArWindow win = u2::choose_ar_window(u2::ArSensor::martin_c, {streammode == 1, X, Y, W, H});
    OutputDebugPrintf(kLogLevel, "ZORVEX|MARTIN_C|SetChipResolution|real resolution is %ux%u", win.width, win.height);
    write_register(handle, ar::kControl, kMartinWindowHold);
    Sleep(1);
    write_register(handle, ar::kFirstRow, win.reg3002);
    write_register(handle, ar::kFirstColumn, win.reg3004);
    write_register(handle, ar::kFrameLength, win.reg300a);
    write_register(handle, ar::kLastRow, win.reg3006);
    write_register(handle, ar::kLastColumn, win.reg3008);
    write_register(handle, ar::kLineLength, win.line_length);
    // Read before any traffic is added, so SetChipUSBTraffic has a clean base to count from.
    baselinelength = read_register(handle, ar::kLineLength);
    // This is not the register SetChipExposeTime writes (kProcessorIntegrationRows); it gets the
    // value that belongs to the window.
    write_register(handle, ar::kIntegrationRows, win.reg3012);
    write_register(handle, ar::kIntegrationRows, win.reg3012);
    Sleep(4);
    write_register(handle, ar::kControl, kMartinWindowHold);
    Sleep(1);
    // Ends the hold set before the first window register; without it the stream would stay held.
    write_register(handle, ar::kControl, kMartinWindowRun);
    // The setup left its own colour gains, and the exposure it set again ran at its line length.
    WindowLayout layout = layout_of(win, W, H);
    layout.settings_reset = true;
    return layout;
  }

  // The coarse gain fields: (0, 1) until the first gain, so that the white balance written
  // before it carries defined stages.
  u2::MartinGainStages stages_{};
};

ZORVEX_REGISTER_CAMERA(MARTIN_C)
