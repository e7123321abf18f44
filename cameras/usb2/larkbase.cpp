// LARKBASE: the setters fill the shadow table; UpdateParameters brings the sensor and the reader
// up to date with it before every begin and every frame read.
#include "cameras/usb2/larkbase.h"

#include <algorithm>
#include <mutex>

#include "camera/saturate.h"
#include "cameras/usb2/ar_gain.h"
#include "cameras/usb2/ar_window.h"
#include "cameras/usb2/usb2_exposure.h"
#include "platform/log_level.h"
#include "platform/win32/win32.h"
#include "transport/requests.h"
#include "transport/stream_port.h"

namespace {

using zv::kLogLevel;
using zv::usb2::LarkReg;
namespace ar = zv::ar;

// Besides bounding the window, this width decides which of the two line-length formulas
// line_length() uses.
constexpr uint32_t kLarkSensorWidth = 1280;
constexpr uint32_t kLarkSensorHeight = 960;
// The firmware timer is off this long before the sensor is loaded again.
constexpr uint32_t kLarkReloadPauseMs = 300;
// 0x301E after InitCmos: the entry starts there, so no model without an offset control sends
// anything else.
constexpr uint32_t kLarkPowerUpOffset = 0x00C8;
// Bits 4-5 hold 3 here, the x8 column gain. want_column_gain replaces only those two bits, so the
// rest of this value goes to the sensor with each full write.
constexpr uint32_t kLarkPowerUp30b0 = 0x5330;
constexpr uint32_t kLarkUnityGlobalGain = 32;

// Ties a table entry to its register address, so the wire order can differ from the order of
// LarkReg.
struct LarkWire {
  LarkReg entry;
  uint16_t reg;
};
// The full write's order on the wire (the gain registers of the colour or monochrome sensor, the
// timer and the integration rows follow).
constexpr LarkWire kLarkWireOrder[] = {
    {LarkReg::reg3002, ar::kFirstRow},         {LarkReg::reg3004, ar::kFirstColumn},
    {LarkReg::reg3006, ar::kLastRow},          {LarkReg::reg3008, ar::kLastColumn},
    {LarkReg::reg300a, ar::kFrameLength},      {LarkReg::reg301a, ar::kControl},
    {LarkReg::reg300c, ar::kLineLength},       {LarkReg::reg302a, ar::kClockSetting302A},
    {LarkReg::reg302c, ar::kClockSetting302C}, {LarkReg::reg302e, ar::kClockSetting302E},
    {LarkReg::reg3030, ar::kClockMultiplier},  {LarkReg::reg3082, ar::kClockSetting3082},
    {LarkReg::reg30b0, ar::kColumnGain},       {LarkReg::reg3ee4, ar::kGainStep},
    {LarkReg::reg3064, ar::kClockSetting3064}, {LarkReg::reg301e, ar::kBlackLevel}};
// Sent only when bayerpattern is above 0; ResetParameters also walks this list to zero the four
// entries.
constexpr LarkWire kLarkColourGains[] = {{LarkReg::reg3058, ar::kBlueGain},
                                         {LarkReg::reg305a, ar::kRedGain},
                                         {LarkReg::reg305c, ar::kGreen2Gain},
                                         {LarkReg::reg3056, ar::kGreen1Gain}};

// Single frames: the next whole frame of the running stream, 12-bit output realigned; the
// settings a setter changed reach the sensor before the read.
constexpr zv::FramePipelineOptions lark_single_frame() {
  zv::FramePipelineOptions o = zv::usb2::kWrenSingleFrame;
  o.update_parameters = true;
  return o;
}
// Live frames: the same, with the drop step and the focus measure.
constexpr zv::FramePipelineOptions lark_live_frame() {
  zv::FramePipelineOptions o = zv::usb2::kWrenLiveFrame;
  o.update_parameters = true;
  o.count_drops = true;
  o.focus = true;
  return o;
}
constexpr zv::FramePipelines kLarkFrames{.live = lark_live_frame(), .single = lark_single_frame()};

}  // namespace

LARKBASE::LARKBASE(const zv::ModelProfile& profile) : ArSensorCamera(profile, kLarkFrames) {
  OutputDebugPrintf(kLogLevel, "ZORVEX|LARKBASE|LARKBASE()");
  camtype = static_cast<uint32_t>(profile.identity.camera_type);
  camtime = 20000.0;
  camgain = 1.0;
  usbspeed = 0;
  usbtraffic = 30;
  camred2green = camgreen = camblue2green = 0.0;
  cambits = chipoutputbits = 8;
  camchannels = 1;
  // Has to come after usbtraffic is set, because the table's first line length is computed from
  // it: (30 + 33) * 50 = 3150.
  ResetParameters();
  streammode = 1;
  isfocusmode = 0;
  badframecount = 0;
  guideportonoff = 1;
  isguide8to16 = 1;
}

LARKBASE::~LARKBASE() { OutputDebugPrintf(kLogLevel, "ZORVEX|LARKBASE|~LARKBASE|~LARKBASE"); }

// The rows in reg3012, reg3ee4 and the clock entries other than reg3064 get no value of their own
// here; SetChipExposeTime and SetPll supply them.
void LARKBASE::ResetParameters() {
  std::lock_guard lock(settings_lock());
  for (auto& entry : shadow_) entry = zv::Shadowed<uint32_t>{};
  want(Reg::longexptime, 0);
  // The full-width formula, whatever the output width is at this moment.
  want(Reg::reg300c, (usbtraffic + 33) * 50);
  want(Reg::reg30b0, kLarkPowerUp30b0);
  for (const LarkWire& w : kLarkColourGains) want(w.entry, 0);
  want(Reg::reg305e, kLarkUnityGlobalGain);
  want(Reg::reg3064, zv::usb2::kArPll3064);
  // Both ends are inclusive: rows 4 to 963 are 960 rows and columns 4 to 1283 are 1280 columns.
  // The 990 rows per frame leave 30 beyond the window.
  want(Reg::reg3002, 4);
  want(Reg::reg3004, 4);
  want(Reg::reg3006, 963);
  want(Reg::reg3008, 1283);
  want(Reg::reg300a, 990);
  want(Reg::reg301a, zv::usb2::kArStreamControl);
  want(Reg::reg301e, kLarkPowerUpOffset);
  usbspeed = 0;
  // SetChipSpeed stores 255 at most, so this value differs from any speed it sets and the next
  // update sends the speed again.
  oldusbspeed = UINT32_MAX;
  islongexposure = 1;
  // Makes the next write_table stop the timer and run InitCmos before it writes the table, even in
  // stream mode.
  oldlongexposure = 1;
  live_session().end_live();
}

// Goes straight to the sensor and past the shadow table, so the table has to be written afterwards
// to put the wanted settings back; write_table does this.
int32_t LARKBASE::InitCmos(uint64_t handle) {
  OutputDebugPrintf(kLogLevel, "ZORVEX|LARKBASE|InitCmos|InitCmos");
  return play_program(handle, zv::usb2::lark_init_program());
}

double LARKBASE::SetPll(uint32_t setting) {
  OutputDebugPrintf(kLogLevel, "ZORVEX|LARKBASE|SetPll|LARKBASE setpll %d", setting);
  const std::optional<zv::usb2::ArClock> clock = zv::usb2::ar_clock(setting);
  // An unknown setting leaves the clock entries as the previous window set them.
  if (!clock) return 0.0;
  // SetChipResolution already holds this lock when it calls here, and other setters nest in the
  // same way, so the settings lock has to be re-entrant.
  std::lock_guard lock(settings_lock());
  want(Reg::reg302a, zv::usb2::kArPll302a);
  want(Reg::reg302c, zv::usb2::kArPll302c);
  want(Reg::reg302e, zv::usb2::kArPll302e);
  want(Reg::reg3030, clock->multiplier);
  want(Reg::reg3082, zv::usb2::kArPll3082);
  want(Reg::reg3ee4, zv::usb2::kAr3ee4Plain);
  want(Reg::reg3064, zv::usb2::kArPll3064);
  return clock->ratio;
}

// Builds on the wanted value, not on one read from the sensor: 0x5330 with code 1 becomes 0x5310.
// Two calls before one update therefore combine correctly, the last code winning.
void LARKBASE::want_column_gain(uint32_t code, bool extra_step) {
  want(Reg::reg30b0, zv::usb2::with_column_gain(static_cast<uint16_t>(wanted(Reg::reg30b0)), static_cast<uint8_t>(code)));
  want(Reg::reg3ee4, extra_step ? zv::usb2::kAr3ee4Extra : zv::usb2::kAr3ee4Plain);
}

// Each traffic step adds 50 clocks at either width. Traffic 30 gives (30 + 33) * 50 = 3150 at
// width 1280 and 30 * 50 + 1388 = 2888 at any other width.
uint32_t LARKBASE::line_length(uint32_t traffic) const {
  return chipoutputsizex == kLarkSensorWidth ? (traffic + 33) * 50 : traffic * 50 + 1388;
}

int32_t LARKBASE::SetChipOffset(uint64_t /*handle*/, double offset) {
  std::lock_guard lock(settings_lock());
  camoffset = offset;
  // An offset of 150 gives 200, which is the power-up value 0x00C8. The sum is clamped to the
  // int32_t range before it is stored.
  want(Reg::reg301e, static_cast<uint32_t>(zv::saturate_to<int32_t>(offset + 50.0)));
  return 0;
}

// The row time depends on line length, output depth, speed and clock ratio, so the traffic, speed
// and depth setters run this again with the stored camtime to keep the exposure the same length.
// Nothing is sent here; the rows and the timer value wait in the table.
int32_t LARKBASE::SetChipExposeTime(uint64_t handle, double t) {
  std::lock_guard lock(settings_lock());
  camtime = t;
  OutputDebugPrintf(kLogLevel, "ZORVEX|LARKBASE|SetChipExposeTime|SetChipExposeTime %f", t);
  const zv::usb2::RowTiming timing =
      zv::usb2::lark_row_timing(wanted(Reg::reg300c), chipoutputbits, usbspeed, pllratio);
  const double max_short = zv::usb2::kArMaxRows * timing.row_us;
  OutputDebugPrintf(kLogLevel, "ZORVEX|LARKBASE|SetChipExposeTime|RowTime=%f", timing.row_us);
  OutputDebugPrintf(kLogLevel, "ZORVEX|LARKBASE|SetChipExposeTime|MaxShortExpTime=%f", max_short);
  const zv::usb2::ExposurePlan plan = zv::usb2::plan_exposure(t, timing);
  want(Reg::reg3012, plan.rows);
  double effective = 0.0;
  if (plan.timer_ms) {
    OutputDebugPrintf(kLogLevel, "ZORVEX|LARKBASE|SetChipExposeTime|ExpTime > MaxShortExpTime");
    islongexposure = 1;
    want(Reg::longexptime, plan.timer_us);
    // A long exposure is the timer's part plus the longest integration the sensor can do. This sum
    // is only logged.
    effective = plan.timer_us + max_short;
  } else {
    islongexposure = 0;
    want(Reg::longexptime, 0);
    effective = plan.rows * timing.row_us;
  }
  // A virtual call, so on LARK_C it refills the four colour entries instead of the global gain.
  SetChipGain(handle, camgain);
  OutputDebugPrintf(kLogLevel, "ZORVEX|LARKBASE|SetChipExposeTime|ExpTime %d", zv::saturate_to<int32_t>(effective));
  return 0;
}

int32_t LARKBASE::SetChipGain(uint64_t /*handle*/, double requested) {
  std::lock_guard lock(settings_lock());
  const double gain = clamped_gain(requested);
  camgain = gain;
  const zv::usb2::LarkMonoGain g = zv::usb2::lark_mono_gain(gain);
  // When the search gives no column gain, reg30b0 and reg3ee4 keep their values and only the
  // global gain changes.
  if (g.column) want_column_gain(g.column->code, g.column->extra_step);
  want(Reg::reg305e, g.reg305e);
  OutputDebugPrintf(kLogLevel, "ZORVEX|LARKBASE|SetChipGain|reg305e = %d", g.reg305e);
  return 0;
}

// The three white balance setters differ only in the member they store. LARKBASE's own SetChipGain
// reads none of them, so they change the table only where an override uses them, as in LARK_C.
int32_t LARKBASE::SetChipWBRed(uint64_t handle, double value) { return keep_white_balance(handle, camred2green, "Red", value); }

int32_t LARKBASE::SetChipWBGreen(uint64_t handle, double value) { return keep_white_balance(handle, camgreen, "Green", value); }

int32_t LARKBASE::SetChipWBBlue(uint64_t handle, double value) {
  return keep_white_balance(handle, camblue2green, "Blue", value);
}

// The colour entries follow the white balance at once: the gain runs again.
int32_t LARKBASE::keep_white_balance(uint64_t handle, std::atomic<double>& member, const char* colour, double value) {
  std::lock_guard lock(settings_lock());
  member = value;
  OutputDebugPrintf(kLogLevel, "ZORVEX|LARKBASE|SetChipWB%s|SetChipWB%s %f", colour, colour, value);
  // Runs after the member is stored, because LARK_C's gain reads it to compute the colour entries.
  SetChipGain(handle, camgain);
  return 0;
}

// Sends no request to the camera: the value is what the stream port holds, and 0 when there is no
// port.
double LARKBASE::GetChipCoolTemp(uint64_t /*handle*/) {
  const zv::StreamPort* port = stream_port();
  const int temperature = port != nullptr ? port->chip_temp() : 0;
  OutputDebugPrintf(kLogLevel, "ZORVEX|LARKBASE|GetChipCoolTemp|GetChipCoolTemp %d", temperature);
  return temperature;
}

// Position and size arrive in binned pixels and are multiplied by the binning for the sensor: 640
// x 480 at 2 x 2 covers 1280 x 960. The registers change only in the table, so the sensor keeps
// its old window until the next update.
int32_t LARKBASE::SetChipResolution(uint64_t /*handle*/, uint32_t x, uint32_t y, uint32_t xsize, uint32_t ysize) {
  std::lock_guard lock(settings_lock());
  OutputDebugPrintf(kLogLevel,
                    "ZORVEX|LARKBASE|SetChipResolution| SetChipResolution x=%d y=%d xsize=%d ysize=%d camxbin=%d "
                    "camybin=%d",
                    x, y, xsize, ysize, camxbin, camybin);
  const Window w{x, y, xsize, ysize};
  // A refused window returns before it is remembered or any entry changes, so the previous window
  // stays in force.
  if (!window_fits(w, kLarkSensorWidth, kLarkSensorHeight)) {
    OutputDebugPrintf(kLogLevel,
                      "ZORVEX|LARKBASE|SetChipResolution|(x %d + xsize %d) * camxbin %d > 1280 || (y %d + ysize %d) * "
                      "camybin %d > 960",
                      x, xsize, camxbin, y, ysize, camybin);
    return -1;
  }
  remember_window(w);
  const bool stream = streammode == 1;
  const zv::usb2::ArWindow win = zv::usb2::choose_ar_window(
      zv::usb2::ArSensor::ar1280,
      {.stream_mode = stream, .x = x * camxbin, .y = y * camybin, .width = xsize * camxbin, .height = ysize * camybin});
  // A layout without a clock setting of its own gets setting 0, which is one of the three SetPll
  // knows, so the ratio does not fall to 0.0 for that reason.
  pllratio = SetPll(win.clock_setting.value_or(0));
  want(Reg::reg3002, win.reg3002);
  want(Reg::reg3004, win.reg3004);
  want(Reg::reg3006, win.reg3006);
  want(Reg::reg3008, win.reg3008);
  want(Reg::reg300a, win.reg300a);
  want(Reg::reg301a, zv::usb2::kArStreamControl);
  if (!stream) hwmode = 1;
  OutputDebugPrintf(kLogLevel, "ZORVEX|LARKBASE|SetChipResolution|real resolution is %dx%d", win.width, win.height);
  keep_window(window_key(x, y, xsize, ysize), layout_of(win, xsize * camxbin, ysize * camybin));
  return 0;
}

int32_t LARKBASE::SetChipUSBTraffic(uint64_t handle, uint32_t traffic) {
  std::lock_guard lock(settings_lock());
  isusbtrafficupdate = 1;
  usbtraffic = traffic;
  // Must precede SetChipExposeTime, which takes the line length for its row time from this entry.
  want(Reg::reg300c, line_length(traffic));
  SetChipExposeTime(handle, camtime);
  return 0;
}

int32_t LARKBASE::SetChipSpeed(uint64_t handle, uint32_t speed) {
  std::lock_guard lock(settings_lock());
  isspeedupdate = 1;
  const uint32_t wire = speed & 0xFF;
  // Single-frame mode runs at speed 0. In stream mode a request of 2 stays 2 at 8 bits but becomes
  // 1 at 16 bits. Only the low byte counts, so 256 is taken as 0. update_parameters sends the
  // result once it differs from the last speed sent.
  usbspeed = streammode != 1 ? 0 : cambits == 16 ? (wire >= 1 ? 1 : 0) : wire;
  OutputDebugPrintf(kLogLevel, "ZORVEX|LARKBASE|SetChipSpeed|LARKBASE SetChipSpeed %d", speed);
  return SetChipExposeTime(handle, camtime);
}

int32_t LARKBASE::SetChipBitsMode(uint64_t handle, uint32_t bits) {
  std::lock_guard lock(settings_lock());
  // The depth reaches the camera with the reader's next start.
  outputdatabits = keep_bit_depth(bits).chipoutputbits;
  // The allowed speed depends on the depth, so it is worked out again after the new depth is kept:
  // speed 2 drops to 1 on going to 16 bits. The lowered speed is what is stored, so returning to 8
  // bits leaves it at 1. The call also recomputes the exposure for the new depth.
  SetChipSpeed(handle, usbspeed);
  return program_last_window(handle);
}

int32_t LARKBASE::SetChipBinMode(uint64_t handle, uint32_t xbin, uint32_t ybin) {
  std::lock_guard lock(settings_lock());
  const int32_t result = WRENBASE::SetChipBinMode(handle, xbin, ybin);
  // A binning call ends focus mode, whatever result the base class gave.
  isfocusmode = 0;
  return result;
}

// focusx is only logged; the strip is placed by row alone. Doubling focusy as a double and then
// saturating keeps a huge value from wrapping round to a small row.
int32_t LARKBASE::SetFocusSetting(uint64_t /*handle*/, uint32_t focusx, uint32_t focusy) {
  OutputDebugPrintf(kLogLevel, "ZORVEX|LARKBASE|SetFocusSetting|SetFocusSetting focusCenterX=%d focusCenterY=%d",
                    focusx, focusy);
  std::lock_guard lock(settings_lock());
  // In stream mode the request is ignored and still reports success.
  if (streammode == 1) return 0;
  // The strip is centred on row 2 cy, kept on the sensor (a centre near row 0 starts at row 0).
  set_focus_strip(kLarkSensorWidth, kLarkSensorHeight, zv::saturate_to<uint32_t>(2.0 * focusy));
  isfocusmode = 1;
  return 0;
}

void LARKBASE::write_table(uint64_t handle) {
  // Runs when the last full write left a long exposure, or for each write in single-frame mode.
  // InitCmos overwrites sensor registers, so it has to stand before the table loop below, never
  // after it.
  if (oldlongexposure == 1 || streammode == 0) {
    send_timer(handle, 0);
    Sleep(kLarkReloadPauseMs);
    InitCmos(handle);
    write_register(handle, ar::kColumnGain, wanted(Reg::reg30b0));
  }
  for (const LarkWire& w : kLarkWireOrder) write_register(handle, w.reg, wanted(w.entry));
  // A colour sensor gets its four channel gains and a monochrome one the global gain; the other
  // kind stays in the table unsent.
  if (bayerpattern > 0) {
    for (const LarkWire& w : kLarkColourGains) write_register(handle, w.reg, wanted(w.entry));
  } else {
    write_register(handle, ar::kGlobalGain, wanted(Reg::reg305e));
  }
  // The table holds microseconds and the timer takes whole milliseconds: 1234567 us is sent as
  // 1234, and anything under 1000 us as 0, which is the timer off.
  send_timer(handle, wanted(Reg::longexptime) / 1000);
  write_register(handle, ar::kIntegrationRows, wanted(Reg::reg3012));
  // A lost write is sent again only after the next change.
  for (auto& entry : shadow_) entry.commit();
  // Lets the next write know whether a timer exposure came before it. Going from long to short in
  // stream mode, the first short write still reloads the sensor and the following ones skip the
  // 300 ms pause.
  oldlongexposure = islongexposure;
}

// Works in three steps: the speed if it differs from the one last sent, the whole table if needed,
// then the reader if the frame size or depth changed. With the reader down, the last two steps run
// even when nothing changed.
int32_t LARKBASE::update_parameters(uint64_t handle) {
  std::lock_guard lock(settings_lock());
  if (usbspeed != oldusbspeed) {
    oldusbspeed = usbspeed;
    uint8_t speed = static_cast<uint8_t>(usbspeed);
    vendTXD_Ex(handle, zv::kRequestReadoutClock, 0, 0, &speed, 1);
  }
  const bool live = islive == 1;
  if (!live || std::any_of(shadow_.begin(), shadow_.end(), [](const auto& e) { return e.changed(); }))
    write_table(handle);
  // A running reader whose frame size and depth still match is left alone, so a gain or exposure
  // change does not interrupt the stream.
  if (live && chipoutputsizex == oldchipoutputsizex && chipoutputsizey == oldchipoutputsizey &&
      chipoutputbits == oldchipoutputbits)
    return 0;
  OutputDebugPrintf(kLogLevel,
                    "ZORVEX|LARKBASE|UpdateParameters|oldchipoutputsizex != chipoutputsizex || oldchipoutputsizey != "
                    "chipoutputsizey || oldchipoutputbits != chipoutputbits || islive == 0");
  oldchipoutputsizex = chipoutputsizex;
  oldchipoutputsizey = chipoutputsizey;
  oldchipoutputbits = chipoutputbits;
  // Any output depth other than 8 asks for the two-byte transfer.
  uint8_t depth = chipoutputbits != 8 ? 1 : 0;
  vendTXD(handle, zv::kRequestTransferDepth, &depth, 1);
  // The port stops the running reader before it sets it up for the new size.
  const int32_t started = live_session().ensure(reader_format());
  beginVideo(handle);
  return started;
}

// Drops the result; the two Begin methods call update_parameters directly because they must see a
// failed reader start.
void LARKBASE::UpdateParameters(uint64_t handle) { update_parameters(handle); }

int32_t LARKBASE::BeginSingleExposure(uint64_t handle) {
  std::lock_guard lock(settings_lock());
  OutputDebugPrintf(kLogLevel, "ZORVEX|LARKBASE|BeginSingleExposure|BeginSingleExposure %f", camtime.load());
  badframecount = 0;
  if (update_parameters(handle) != 0) return -1;
  // Comes after the update, so the frame is asked for once the new settings have been written.
  take_next_whole_frame();
  live_session().arm();
  return static_cast<int32_t>(ZORVEX_READ_DIRECTLY);
}

int32_t LARKBASE::BeginLiveExposure(uint64_t handle) {
  std::lock_guard lock(settings_lock());
  OutputDebugPrintf(kLogLevel, "ZORVEX|LARKBASE|BeginLiveExposure|BeginLiveExposure");
  live_session().arm();
  badframecount = 0;
  if (update_parameters(handle) != 0) return -1;
  // update_parameters starts the video only when it had to set up the reader, so this call covers
  // a reader that was already running.
  return beginVideo(handle);
}
