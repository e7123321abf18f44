// The sensor windows of the 16-bit-register AR-type sensors: the 1280 x 960 sensor (EGRET and
// the LARK family) and MARTIN_C's 728 x 512 one. In stream mode a small region is read through
// the smallest live window that holds it (more frames a second); otherwise, and in single-frame
// mode, the whole sensor is read and the region cut in software. Pure: a request in, the window,
// the region inside it and the register values out. EGRET and MARTIN_C write the values at once,
// LARKBASE keeps them in its shadow table.
#pragma once

#include <cstdint>
#include <optional>

namespace zv::usb2 {

enum class ArSensor : uint8_t {
  ar1280,    // 1280 x 960, window registers 4 pixels in from the array's edge
  martin_c,  // 728 x 512, window registers from 0
};

// A region in sensor pixels (the bins already applied: x = camxbin * x, and so on).
struct ArWindowRequest {
  bool stream_mode = true;
  uint32_t x = 0, y = 0, width = 0, height = 0;
};

struct ArWindow {
  // 1 full sensor, 2 1024 x 768, 3 800 x 600, 4 640 x 480, 5 320 x 240.
  uint32_t hwmode = 1;
  // The window the camera transfers: its origin on the sensor and its size.
  uint32_t origin_x = 0, origin_y = 0, width = 0, height = 0;
  // Where the request starts inside the window.
  uint32_t region_x = 0, region_y = 0;
  // First row and column, last row and column, rows per frame (window height plus blanking).
  uint16_t reg3002 = 0, reg3004 = 0, reg3006 = 0, reg3008 = 0, reg300a = 0;
  // The line length the window runs at: EGRET and MARTIN_C write it (LARKBASE's comes from the
  // traffic setting).
  uint16_t line_length = 0;
  // The 1280 x 960 sensor's clock setting (`ar_clock`); MARTIN_C has none.
  std::optional<uint8_t> clock_setting;
  // MARTIN_C's integration rows written with the window; 0 on the 1280 x 960 sensor.
  uint16_t reg3012 = 0;
};

// The window for a request. The caller has checked that the request lies on the sensor.
ArWindow choose_ar_window(ArSensor sensor, const ArWindowRequest& request);

// Control register 0x301A while streaming from the 1280 x 960 sensor.
inline constexpr uint16_t kArStreamControl = 0x10DC;

// The 1280 x 960 sensor's clock settings: every setting writes the same fixed registers and its
// own multiplier on 0x3030; the pixel clock runs at multiplier / 42 of the base clock.
inline constexpr uint16_t kArPll302a = 14;
inline constexpr uint16_t kArPll302c = 1;
inline constexpr uint16_t kArPll302e = 3;
inline constexpr uint16_t kArPll3082 = 0x29;
inline constexpr uint16_t kArPll3064 = 0x1802;
struct ArClock {
  uint16_t multiplier = 42;  // 0x3030
  double ratio = 1.0;        // multiplier / 42
};
// Settings 0, 1 and 2 (multipliers 42, 65 and 57); any other setting has none.
std::optional<ArClock> ar_clock(uint32_t setting);

}  // namespace zv::usb2
