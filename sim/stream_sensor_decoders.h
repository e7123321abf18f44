// The five stream sensors as their register descriptions give them: where each keeps its
// timing and its readout window, and what frame it sends for a window. A decoder reads the
// sensor register file and turns it into the window, the output frame and the exposure:
//
//   exposure = (vmax - shs) x hmax x clock period   (x the 5-second frame count + 1 on CATALPA)
//
//   sensor   wValue        timing registers (low byte first)            window x, y, w, h      frame
//   CAROB    2 / 3 (page)  vmax 17-19, hmax 1A-1B, shs 9A-9C            1C, 1E, 20, 22         W x (H + 11)
//   CATALPA  0             vmax 302C-2E, hmax 302F-30, shs 3034-36,     319C, 31A0, 319E, 31A2  w x (h + 15)
//                          N 3041-42
//   EBONY    0             vmax 3018-1A, hmax 301B-1C, shs 3020-22      303C, 3038, 303E, 303A  (w + 4) x (h + 17)
//   FICUS    0             as EBONY                                     as EBONY               (w + 3) x (h + 17)
//   KAURI    0             vmax 3018-1A, hmax 301C-1D, shs 3020-22      3040, 303C, 3042, 303E  see below x (h + 13)
//
// KAURI's output width: winwh + 4 when winwh - 4 is a multiple of 8, else winwh. Its clock runs
// twenty times slower after 0xC8 [0].
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "sim/sensor_register_file.h"

namespace zv::sim {

enum class StreamSensor : uint8_t { Carob, Catalpa, Ebony, Ficus, Kauri };

struct SensorWindow {
  uint32_t x = 0, y = 0, width = 0, height = 0;
  bool operator==(const SensorWindow&) const = default;
};

struct SensorTiming {
  uint32_t vmax = 0;    // frame length, lines
  uint32_t hmax = 0;    // line length, clocks
  uint32_t shs = 0;     // shutter line
  uint32_t frames = 1;  // sensor frames per exposure (CATALPA: N + 1)
  double clock_us = 0;  // one readout clock
  double exposure_us() const;
  double frame_us() const;  // the frame period: vmax x hmax clocks, times the frames
};

struct SensorDecode {
  SensorWindow window;  // as programmed
  uint32_t frame_width = 0, frame_height = 0;  // the frame the sensor sends for it
  SensorTiming timing;
};

// One sensor's register map and frame rule.
struct StreamSensorSpec {
  StreamSensor sensor;
  std::string_view name;
  double clock_us;       // at 0xC8 [1]
  double slow_clock_us;  // at 0xC8 [0]; 0: the sensor has no slow clock
  uint16_t timing_chip, window_chip;
  std::array<uint16_t, 3> vmax;
  uint32_t vmax_mask;
  std::array<uint16_t, 2> hmax;
  std::array<uint16_t, 3> shs;
  uint32_t shs_mask;
  std::array<uint16_t, 2> frame_count;  // {0, 0}: none
  std::array<uint16_t, 2> x, y, width, height;
  uint32_t (*frame_width)(uint32_t window_width);
  uint32_t frame_height_extra;
  SensorWindow power_up;  // the window before the host programs one
  uint16_t depth_reg;     // a sensor register that must say 1 for 16-bit samples; 0: none
};

const StreamSensorSpec& stream_sensor_spec(StreamSensor sensor);

// Writes the power-up window into the file.
void preset_power_up(const StreamSensorSpec& spec, SensorRegisterFile& file);
// `slow_clock`: the last 0xC8 byte was 0.
SensorDecode decode_stream_sensor(const StreamSensorSpec& spec, const SensorRegisterFile& file, bool slow_clock);

// The DDR-cooled cameras with the CATALPA, FICUS and KAURI sensors: their FPGA times the
// sensor. The frame length VMAX (FPGA 22-25) and the line length HMAX (26-29) count clocks of
// the readout clock that FPGA_PLL (11) selects, the sensor keeps only its shutter line, and the
// window and frame rules are those of the stream sensor:
//
//   exposure = (VMAX - shs) x HMAX x clock[FPGA_PLL]
//
//   sensor   FPGA_PLL code: clock               16-bit samples
//   CATALPA  1: 0.02 us, 2: 0.04 us             14 significant bits
//   FICUS    1: 0.00625 us                      16
//   KAURI    1: 1/75 us                         16
//
// Their firmware takes a sensor register whatever chip select (wValue) it comes with.
struct CooledClock {
  uint8_t code = 0;
  double clock_us = 0;
};

struct CooledSensorSpec {
  StreamSensor sensor;
  std::array<CooledClock, 2> clocks;  // a code not listed runs at the first one's clock
  uint8_t wide_sample_bits;
  double clock_us(uint8_t code) const;
};

// The cooled variant of CATALPA, FICUS or KAURI; null for the other sensors.
const CooledSensorSpec* cooled_sensor_spec(StreamSensor sensor);

struct FpgaTiming {
  uint32_t vmax = 0, hmax = 0;
  uint8_t pll = 0;
};
SensorDecode decode_cooled_sensor(const StreamSensorSpec& spec, const CooledSensorSpec& cooled,
                                  const SensorRegisterFile& file, const FpgaTiming& fpga);

// The 8-byte long-exposure block of request 0xF0: two 32-bit words, each sent as bits 15..8,
// 7..0, 31..24, 23..16. The first is the frame length - 1024, the second a parameter (4096).
struct LongExposureBlock {
  uint32_t vmax = 0;   // the first word + 1024
  uint32_t param = 0;  // the second word
};
LongExposureBlock decode_long_exposure_block(const std::array<uint8_t, 8>& bytes);

}  // namespace zv::sim
