// The register-9 cameras' windows: the sensor window each model programs inside the base's
// window bookkeeping, and the focus strips.
#include "cameras/usb2/register9_camera.h"

#include <mutex>

#include "platform/log_level.h"
#include "transport/requests.h"

namespace {

using zv::kLogLevel;
using namespace zv::reg9;
using zv::usb2::FocusRule;
using zv::usb2::WindowLayoutRule;

// The WREN sensor's full rows in row-noise mode: dark columns 0..14 and 1304..1311 included.
constexpr uint32_t kRowNoiseWidth = 1312;
// Columns 0 to 14 are dark, so image column 0 sits at column 15 of a full row.
constexpr uint32_t kRowNoiseFirstLight = 15;
// Counted in rows, not microseconds: it goes straight into kIntegrationRows.
constexpr uint16_t kRowNoiseIntegration = 200;
// Where each sensor's visible window starts.
constexpr uint32_t kWrenFirstRow = 8, kWrenFirstColumn = 16;
constexpr uint32_t kSiskinFirstRow = 54, kSiskinFirstColumn = 16;
constexpr uint32_t kFinchFirstRow = 20, kFinchFirstColumn = 28;

// FINCH_C's sensor reads sizes in fours.
constexpr uint32_t round_up_4(uint32_t v) { return (v + 3) & ~3u; }

}  // namespace

// Checks the window in binned pixels, fits it to the model and lets set_window decide about
// programming. A window that does not fit returns -1 with nothing written or stored.
int32_t Register9Camera::SetChipResolution(uint64_t handle, uint32_t x, uint32_t y, uint32_t xsize, uint32_t ysize) {
  OutputDebugPrintf(kLogLevel, "ZORVEX|%s|SetChipResolution|SetChipResolution x=%d y=%d xsize=%d ysize=%d", log_tag(), x,
                    y, xsize, ysize);
  std::lock_guard lock(settings_lock());
  Window w{x, y, xsize, ysize};
  if (!window_fits(w, ccdimagew, ccdimageh)) {
    OutputDebugPrintf(kLogLevel, "ZORVEX|%s|SetChipResolution|%s (%u + %u) * %u, (%u + %u) * %u", log_tag(),
                      model_.bounds_message, x, xsize, camxbin, y, ysize, camybin);
    return -1;
  }
  // A request of 637 x 478 is programmed as 640 x 480; sizes already divisible by four stay as
  // they are.
  if (model_.window == WindowLayoutRule::Finch) w = {x, y, round_up_4(xsize), round_up_4(ysize)};
  // On WREN the row-noise setting changes the sensor window too. Without this an unchanged window
  // would count as the same after dechiprownoise was switched, and the switch would not reach the
  // sensor.
  const bool same_extra = model_.window != WindowLayoutRule::Wren || dechiprownoise == lastrownoise;
  return set_window(handle, w, same_extra, model_.same_message, [&] {
    // Kept as asked, before rounding and bin scaling, because program_last_window sends it through
    // SetChipResolution, which does both again.
    requested_ = {x, y, xsize, ysize};
    return program_window(handle, w);
  });
}

// Writes the model's sensor window and describes the frame the sensor will send and the region to
// cut from it. SetChipResolution calls it with settings_lock() held.
WRENBASE::WindowLayout Register9Camera::program_window(uint64_t handle, const Window& w) {
  const uint32_t X = camxbin * w.x, Y = camybin * w.y, W = camxbin * w.width, H = camybin * w.height;
  // The size registers hold the count less one: 1024 rows are written as 1023. Both sizes must be
  // at least 1, as 0 would wrap round to 65535. The two address modes set here are read back for
  // the Siskin row timing.
  auto window_registers = [&](uint32_t row, uint32_t column, uint32_t rows, uint32_t columns) {
    write(handle, kFirstRow, row);
    write(handle, kFirstColumn, column);
    write(handle, kRowsMinus1, rows - 1);
    write(handle, kColumnsMinus1, columns - 1);
    write(handle, kRowAddressMode, 0);
    write(handle, kColumnAddressMode, 0);
  };
  switch (model_.window) {
    case WindowLayoutRule::Wren:
      // Remembered for the comparison in SetChipResolution at the next window.
      lastrownoise = dechiprownoise;
      if (dechiprownoise == 1) {
        write(handle, kIntegrationRows, kRowNoiseIntegration);
        // Reads full rows whatever the width asked for, so that the dark columns come along, and
        // leaves the cut to the roi: a window at X 100 begins at column 115 of the frame.
        window_registers(Y + kWrenFirstRow, 0, H, kRowNoiseWidth);
        // The fixed integration rows replace the exposure set.
        return {.output_x = 0, .output_y = Y, .output_width = kRowNoiseWidth, .output_height = H,
                .roi = {X + kRowNoiseFirstLight, 0, W, H}, .settings_reset = true};
      }
      // Image pixel (0, 0) is at sensor row 8, column 16. The sensor sends just the window, so the
      // roi is the whole frame.
      window_registers(Y + kWrenFirstRow, X + kWrenFirstColumn, H, W);
      return {.output_x = X, .output_y = Y, .output_width = W, .output_height = H, .roi = {0, 0, W, H}};
    case WindowLayoutRule::Siskin:
      window_registers(Y + kSiskinFirstRow, X + kSiskinFirstColumn, H, W);
      return {.output_x = X, .output_y = Y, .output_width = W, .output_height = H, .roi = {0, 0, W, H}};
    case WindowLayoutRule::Finch:
      // Single frames read the whole sensor and cut the region; in stream mode the sensor sends
      // the region itself (not scaled by the bins).
      if (streammode != 1) {
        window_registers(kFinchFirstRow, kFinchFirstColumn, ccdimageh, ccdimagew);
        return {.output_width = ccdimagew, .output_height = ccdimageh, .roi = {X, Y, W, H}, .image_width = W,
                .image_height = H};
      }
      // Uses w and not the scaled values: at 2x2 a width of 320 is read as 320 columns, while
      // image_width is 640.
      window_registers(w.y + kFinchFirstRow, w.x + kFinchFirstColumn, w.height, w.width);
      return {.output_width = w.width, .output_height = w.height, .roi = {0, 0, w.width, w.height}, .image_width = W,
              .image_height = H};
  }
  return {};
}

// Repeats the last request through SetChipResolution, so the fit check and the bookkeeping apply
// to it too.
int32_t Register9Camera::program_last_window(uint64_t handle) {
  // A zero size means no window has been programmed yet. The full sensor is then divided by the
  // bins, since SetChipResolution multiplies by them: 1280 columns at 2x2 are asked for as 640.
  if (requested_.width == 0 || requested_.height == 0)
    return SetChipResolution(handle, 0, 0, ccdimagew / camxbin, ccdimageh / camybin);
  // The request is in binned pixels, so it is scaled by the bins in force now.
  return SetChipResolution(handle, requested_.x, requested_.y, requested_.width, requested_.height);
}

// focusy alone places the strip. Models without a focus rule accept the call and do nothing.
int32_t Register9Camera::SetFocusSetting(uint64_t /*handle*/, uint32_t /*focusx*/, uint32_t focusy) {
  std::lock_guard lock(settings_lock());
  switch (model_.focus) {
    case FocusRule::None: return 0;
    case FocusRule::Siskin:
      // Stream mode leaves both the strip and isfocusmode untouched and still answers 0.
      if (streammode == 1) return 0;
      set_focus_strip(ccdimagew, ccdimageh, focusy);
      isfocusmode = 1;
      return 0;
    case FocusRule::Finch:
      // In every mode, of its own sensor's size.
      set_focus_strip(ccdimagew, ccdimageh, focusy);
      // Unlike the Siskin case, isfocusmode is not raised here.
      return 0;
  }
  return 0;
}
