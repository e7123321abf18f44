// The low-level-command cameras as the simulator knows them: identity on the bus, the sensor
// output each mode sends, and what the firmware does beyond the common command set.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "sim/ddr_memory.h"

namespace zv::sim {

struct LowLevelModel {
  std::string_view name;
  int camera_type;
  uint16_t product_id;
  uint8_t colour;  // byte 1 of the series block
  std::array<uint8_t, 3> firmware_date;  // year - 2000, month, day
  uint8_t bulk_in;
  uint32_t width, height;    // the whole sensor output (of the wide mode where there are two)
  uint32_t narrow_width = 0;  // the narrow modes' output width (0: one width)
  // Firmware variants.
  bool width_by_fpga96 = false;    // FPGA 96: 0 the wide output, 1 or 2 the narrow one
  bool width_by_a0_bit1 = false;   // A0 mode bit 1: the wide (HDR) output, else the narrow one
  bool row_window = false;         // A2 picks the rows sent: Y rows from register row YSTART
  uint32_t trim_top = 0;           // rows read above the image
  uint32_t trim_left = 0;          // overscan columns at the left edge
  bool bayer = false;              // a colour mosaic over the image (RGGB from its first pixel)
  bool live_twelve_bits = false;   // 16-bit live words carry 12-bit samples
  bool streams_on_reg142 = false;  // live frames flow only while FPGA 142 is 1
  uint32_t extra_pieces = 0;       // 2048-byte pieces held beyond the level after a frame
  bool realignment_keeps_number = true;  // the host's re-alignment puts the frame number back
  // The DDR fill level: bytes per unit and the form request 0xBC answers in.
  uint32_t level_unit = 2048;
  DdrLevelForm level_form = DdrLevelForm::ByLength;
  uint32_t window_start_origin = 25;  // the A2 start register's row for row 0 of the image
  // 2- and 6-byte commands: the depth is the last of A7 and FPGA register 2 (A0 leaves it), 16-bit words carry
  // 14-bit samples, and no frame number is written over the frame.
  bool short_packets = false;
  bool window_live_only = false;  // the A2 window shapes live frames; a single frame is the whole output
  // A single exposure starts on FPGA 57 going 1 -> 0 while 98 is 1, not on A6.
  bool starts_on_register_pulse = false;
  uint32_t ddr_header_bytes = 0;      // behind the head, before the frame
  uint32_t ddr_padding_bytes = 0;     // zeros after the frame, counted in the level
  bool rows_paired = false;           // rows 1 and 2, 3 and 4, ... are sent the other way round
  uint32_t rows_below = 0;  // rows read below the image (dark), the last of `height`
};

std::span<const LowLevelModel> lowlevel_models();
const LowLevelModel* lowlevel_model(std::string_view name);  // null: not a low-level camera

}  // namespace zv::sim
