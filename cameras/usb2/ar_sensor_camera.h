// The AR-type sensor cameras on WRENBASE (EGRET and MARTIN_C, which write their sensor registers
// as they are set, and LARKBASE, which keeps them in a table first): register access, the
// start-up program, and the window a depth change programs again.
#pragma once

#include <cstdint>
#include <span>

#include "cameras/usb2/ar_window.h"
#include "cameras/usb2/sensor_programs.h"
#include "cameras/usb2/wrenbase.h"

class ArSensorCamera : public WRENBASE {
 protected:
  explicit ArSensorCamera(const zv::ModelProfile& profile, const zv::FramePipelines& frames = zv::usb2::kWrenFrames)
      : WRENBASE(profile, frames) {}

  // A 16-bit register write (its low 16 bits), and a read that goes on with what a failed read
  // answers, as the sensor's formulas expect.
  int32_t write_register(uint64_t handle, uint16_t reg, uint32_t value);
  uint16_t read_register(uint64_t handle, uint16_t reg);
  // The program's writes and pauses in order; the last write's result.
  int32_t play_program(uint64_t handle, std::span<const zv::usb2::SensorStep> program);
  // The request a depth change programs again (kept over a cancel, which forgets the last window).
  void remember_window(const Window& w) { requested_ = w; }
  // The last request again, or the full sensor before any.
  int32_t program_last_window(uint64_t handle);
  // A request that fits, programmed by `program` (which answers the layout) and remembered for a
  // later depth change; nothing is programmed when it equals the last one.
  template <typename Program>
  int32_t set_ar_window(uint64_t handle, const Window& w, Program program) {
    return set_window(handle, w, true, "the resolution seems like the last time", [&] {
      remember_window(w);
      return program();
    });
  }
  // The layout of a chosen window, with the region of `width` x `height` sensor pixels.
  static WindowLayout layout_of(const zv::usb2::ArWindow& win, uint32_t width, uint32_t height) {
    return {.output_x = win.origin_x, .output_y = win.origin_y, .output_width = win.width,
            .output_height = win.height, .roi = {win.region_x, win.region_y, width, height}};
  }

 private:
  Window requested_{};
};
