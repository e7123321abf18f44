// The register-9 models: WREN (3001, monochrome 1280 x 1024, row-noise mode), SISKIN_C (3011,
// colour 2592 x 1944), SISKIN_M (3014, its monochrome twin) and FINCH_C (3015, colour
// 2048 x 1536, full-sensor single frames), each a constant profile and a thin class.
#include "camera/camera_registry.h"
#include "cameras/usb2/register9_camera.h"
#include "cameras/usb2/wrenbase_controls.h"
#include "platform/log_level.h"
#include "transport/stream_port.h"

namespace {

namespace u2 = zv::usb2;

// The tables are named constants at namespace scope because the profiles below keep spans into
// them. A table built as a temporary in the profile() call would be gone by the time the profile
// is read.
constexpr u2::ControlTable kWrenControls = u2::wren_controls(3001);
constexpr u2::ControlTable kSiskinCControls = u2::wren_controls(3011);
constexpr u2::ControlTable kSiskinMControls = u2::wren_controls(3014);
constexpr u2::ControlTable kFinchCControls = u2::wren_controls(3015);

// Takes the table by reference and stores only its span, so the argument must have static storage.
// The type must be the one the table was built for: it also selects the capabilities here, and a
// mismatch would offer controls with another type's ranges.
constexpr zv::ModelProfile profile(int32_t type, const char* name, const char* tag, zv::ModelGeometry geometry,
                                   const u2::ControlTable& controls, uint32_t interrupt_read_length = 4) {
  return {.identity = {.camera_type = type, .class_name = name, .log_tag = tag},
          .geometry = geometry,
          .controls = controls.span(),
          .capabilities = u2::wren_capabilities(type),
          .bins = {.bin1 = true, .bin2 = true},
          .endpoints = {.bulk_in = 0x82, .interrupt_read_length = interrupt_read_length}};
}

// The only model here that passes its own interrupt read length, 64 instead of the default 4.
constexpr zv::ModelProfile kWren =
    profile(3001, "WREN", "WREN", {.width = 1280, .height = 1024, .pixel_width_um = 5.2, .pixel_height_um = 5.2},
            kWrenControls, 64);
constexpr zv::ModelProfile kSiskinC = profile(
    3011, "SISKIN_C", "SISKIN_C",
    {.width = 2592, .height = 1944, .pixel_width_um = 2.2, .pixel_height_um = 2.2, .bayer_pattern = 4}, kSiskinCControls);
// Same geometry as kSiskinC but without bayer_pattern, in step with wren_capabilities, which gives
// 3014 neither CAM_BAYERPATTERN nor the white-balance controls.
constexpr zv::ModelProfile kSiskinM =
    profile(3014, "SISKIN_M", "SISKIN_M", {.width = 2592, .height = 1944, .pixel_width_um = 2.2, .pixel_height_um = 2.2},
            kSiskinMControls);
// The log tag differs from the class name here, so log lines that use the tag show FINCHC.
constexpr zv::ModelProfile kFinchC = profile(
    3015, "FINCH_C", "FINCHC",
    {.width = 2048, .height = 1536, .pixel_width_um = 3.2, .pixel_height_um = 3.2, .bayer_pattern = 4}, kFinchCControls);

// The chip size follows from the geometry in kWren: 1280 pixels of 5.2 um make 6.656 mm, rounded
// to 6.66, and 1024 make 5.32 mm. Change both together.
constexpr u2::Register9Model kWrenModel{
    .chip_width_mm = 6.66, .chip_height_mm = 5.32, .exposure_us = 20000, .gain = 50, .white_balance = 0,
    .usbtraffic = 30, .streammode = 1, .badframecount = 0, .isguide8to16 = 0, .gain_map = u2::GainMap::WrenTable,
    .timing = u2::Timing::Wren, .speed = u2::SpeedRule::StreamOnly, .depth = u2::DepthRule::EightWithReset,
    .window = u2::WindowLayoutRule::Wren, .focus = u2::FocusRule::None,
    .bounds_message = "(x + xsize) * camxbin > WREN_MAX_WIDTH || (y + ysize) * camybin > WREN_MAX_HEIGHT",
    .same_message = "the resolution params seems like the last time"};
// WrenFrameSettings hands the camera's badframecount to the pipeline as the number of frames to
// skip, and widens a frame to 16 bits only while isguide8to16 is 1 and the pipeline's own settings
// ask for it too.
constexpr u2::Register9Model kSiskinCModel{
    .chip_width_mm = 5.7, .chip_height_mm = 4.28, .exposure_us = 200000, .gain = 30, .white_balance = 50,
    .usbtraffic = 0, .streammode = 1, .badframecount = 2, .isguide8to16 = 1, .gain_map = u2::GainMap::ColourOffset50,
    .timing = u2::Timing::Siskin, .speed = u2::SpeedRule::SixteenBitLimited, .depth = u2::DepthRule::Chooser,
    .window = u2::WindowLayoutRule::Siskin, .focus = u2::FocusRule::Siskin,
    .bounds_message = "x + xsize > SISKIN_C_MAX_WIDTH || y + ysize > SISKIN_C_MAX_HEIGHT"};
constexpr u2::Register9Model kSiskinMModel{
    .chip_width_mm = 5.7, .chip_height_mm = 4.28, .exposure_us = 20000, .gain = 0, .white_balance = 0,
    .usbtraffic = 0, .streammode = 1, .badframecount = 2, .isguide8to16 = 1, .gain_map = u2::GainMap::SiskinMTable,
    .timing = u2::Timing::Siskin, .speed = u2::SpeedRule::Plain, .depth = u2::DepthRule::ChooserStreamWindow,
    .window = u2::WindowLayoutRule::Siskin, .focus = u2::FocusRule::Siskin,
    .bounds_message = "x + xsize > SISKIN_M_MAX_WIDTH || y + ysize > SISKIN_M_MAX_HEIGHT"};
// The white balance of 50 is the lowest value that the 3015 rows allow; the 0 of the monochrome
// models would lie outside them. Unlike the other three models, this one has streammode 0.
constexpr u2::Register9Model kFinchCModel{
    .chip_width_mm = 6.55, .chip_height_mm = 4.92, .exposure_us = 20000, .gain = 30, .white_balance = 50,
    .usbtraffic = 0, .streammode = 0, .badframecount = 1, .isguide8to16 = 1, .flags_all_changes = false,
    .gain_map = u2::GainMap::ColourPlain, .timing = u2::Timing::SiskinTimerOffFirst,
    .speed = u2::SpeedRule::StreamOnly, .depth = u2::DepthRule::EightOnly, .window = u2::WindowLayoutRule::Finch,
    .focus = u2::FocusRule::Finch,
    .bounds_message = "(x + xsize) * camxbin > FINCH_C_MAX_WIDTH || (y + ysize) * camybin > FINCH_C_MAX_HEIGHT",
    .same_message = "the resolution seems like the last time setted"};

}  // namespace

// WREN: row-noise removal on request, and every new window sets the stream up again: the reader for
// the window's size (a reader already serving it runs on, and the live read drops what it holds
// from before the window) and the camera's stream start.
class WREN : public Register9Camera {
 public:
  WREN() : Register9Camera(kWren, kWrenModel) {}
  int32_t DeChipRowNoise(uint64_t /*handle*/, uint32_t on) override {
    OutputDebugPrintf(zv::kLogLevel, "ZORVEX|WREN|DeChipRowNoise|WREN DeChipRowNoise %d", on);
    std::lock_guard lock(settings_lock());  // the frame getters read it
    // Only exactly 1 switches the removal on; 0, 2 or another value switches it off.
    dechiprownoise = on == 1 ? 1 : 0;
    return 0;
  }
  void UpdateParameters(uint64_t handle) override {
    // The text is fixed: the conditions it names are not tested here, so it is logged on each
    // call, whichever of them led to it.
    OutputDebugPrintf(zv::kLogLevel,
                      "ZORVEX|WREN|UpdateParameters|oldchipoutputsizex != chipoutputsizex || oldchipoutputsizey != "
                      "chipoutputsizey || oldchipoutputbits != chipoutputbits || islive == 0");
    {
      // The inner braces end the lock before beginVideo. The reader comes first, so that it
      // already has the new size when the stream starts, and reader_format() takes that size from
      // the chip output fields and cambits, which must be set before this call.
      std::lock_guard lock(settings_lock());
      live_session().ensure(reader_format());
    }
    beginVideo(handle);
  }
};

// This class and the two below override nothing: what sets them apart is the profile and the model
// constants they pass to Register9Camera.
class SISKIN_C : public Register9Camera {
 public:
  SISKIN_C() : Register9Camera(kSiskinC, kSiskinCModel) {}
};

class SISKIN_M : public Register9Camera {
 public:
  SISKIN_M() : Register9Camera(kSiskinM, kSiskinMModel) {}
};

class FINCH_C : public Register9Camera {
 public:
  FINCH_C() : Register9Camera(kFinchC, kFinchCModel) {}
};

ZORVEX_REGISTER_CAMERA(WREN)
ZORVEX_REGISTER_CAMERA(SISKIN_C)
ZORVEX_REGISTER_CAMERA(SISKIN_M)
ZORVEX_REGISTER_CAMERA(FINCH_C)
