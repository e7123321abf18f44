// The constants of one low-level-command camera model beyond its ModelProfile: how each setting travels (the setter
// kit's policies), what InitChipRegs sends, the output geometry, the DDR read and the frame pipeline switches, the live
// restart and the burst bank. Every model is one constexpr LowLevelProfile next to its thin named class; the layer's
// bodies read only this.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "camera/ddr_reader.h"
#include "camera/fpga_registers.h"
#include "camera/frame_pipeline.h"
#include "camera/model_profile.h"
#include "image/frame_number_text.h"

namespace zv {

// The six words of LowLevelA4.
using GainWords = std::array<uint16_t, 6>;
// A model's gain mapping: the user's gain and the sensor width InitChipRegs chose (SALLOWPRO tells its two modes apart
// by it) to the words sent.
using GainMapper = GainWords (*)(double gain, uint32_t sensor_width);

// Offset (LowLevelA8): o, o, 0, 0, 0, 0 or o, 0, 0, 0, 0, 0, with o = whole(offset x scale).
struct OffsetPolicy {
  uint16_t scale = 1;
  bool twice = false;        // the first two words carry the offset
  bool change_flag = false;  // isoffsetupdate
};

enum class BitsPolicy : uint8_t {
  SixteenElseEight,    // 16 selects 16 bits, anything else 8
  EightTwelveSixteen,  // 8, 12 or 16 stored as given (12 travels as 16);
                       // anything else refused
  EightOrSixteenOnly,  // 8 or 16; anything else refused, nothing changed
};

enum class SpeedPolicy : uint8_t {
  SingleKeepsOne,   // single-frame mode: usbspeed 1, nothing sent
  SingleSendsZero,  // single-frame mode: usbspeed 0 and LowLevelA1(0)
  Capability,       // KITEBASE's: stored when CONTROL_SPEED is offered
};

enum class TrafficPolicy : uint8_t {
  LogOnly,     // logged, nothing stored or sent, 0
  Refused,     // KITEBASE's capability check: ZORVEX_ERROR without
               // CONTROL_USBTRAFFIC
  LowLevelA5,  // capability check, then stored and sent as LowLevelA5
};

enum class DdrSwitch : uint8_t {
  Fpga30,     // ZORBASE's: ddrvalue 0 or 1 to FPGA register 30
  A9OneOnly,  // LowLevelA9(1, 0) for exactly 1.0, else (0, 0); ddrvalue
              // untouched
  A9NonZero,  // LowLevelA9(0xFF, 0) for any value but 0, else (0, 0); ddrvalue
              // keeps the switch
};

// Which re-alignment puts a raw frame back in raster order (a row of channel_realign.h's table).
enum class Realign : uint8_t {
  None,
  Epidote,    // by read mode: 8 x 512, or 4 x 512 in modes 1 and 2
  Fluorite,   // 8 x 512 over 4096-pixel lines, whatever the output width
  Garnet,     // 8 x 992, channel order 4 7 3 2 5 6 1 0
  Calcite,    // 8 x 528 over line pairs, frame number permuted too
  SallowPro,  // 16 x 256, channel k XOR 8; line pairs in read mode 1
  KiteMoorM,  // 16 x 256 over line pairs, the order by cambits (8 or 16)
};

// What InitChipRegs sends (the skeleton; a model's extras follow in init_extras()).
struct InitPolicy {
  uint8_t single_a0_count = 2;  // LowLevelA0 in single-frame mode
  // The pause after each single-frame A0; a model that pauses in its own start-up steps takes 0.
  uint32_t single_a0_pause_ms = 200;
  uint32_t single_speed = 1;
  uint32_t stream_speed = 2;
  uint8_t single_skip = 0;  // framestoskip
  uint8_t stream_skip = 2;
  bool read_mode_register = false;  // FPGA 96 = the read mode (1 or 2, else 0)
  bool reset_fpga_single = false;   // single-frame mode: LowLevelA1(0), usbspeed 0, ResetFPGA
  bool hdr_mode_byte = false;       // A0 mode byte 2 x (read mode 0) + single, once; FPGA 39 = 2
  bool send_settings = false;       // speed, bits, then gain, offset, traffic and the DDR switch
};

// The output the camera always sends whole; the region is cut on the host. Per read mode the width is the mode's;
// `width` 0 takes it from the read-mode table.
struct OutputGeometry {
  uint32_t width = 0;
  uint32_t height = 0;
  bool log_refusals = true;             // the refusal and the unchanged-request lines
  bool region_before_shortcut = false;  // an unchanged request still sets the region and output
  bool other_bins_are_one = false;      // a bin key other than 1x1 and 2x2 gives 1x1 and 0
  bool bins_set_effective_area = false;  // 1x1 and 2x2 set the effective area to the output over the bin
};

// The single frame out of the camera's DDR memory.
struct SingleFramePolicy {
  DdrReadOptions ddr{};
  uint32_t begin_cue_hz = 1000;  // 100 ms, after A6 unless cue_before_start
  bool cue_before_start = false;
  uint32_t read_cue_hz = 500;  // 100 ms after the read; 0: none
  bool fpga142 = false;        // FPGA 142 = 1 before A6, and around live streaming
  bool log_start_count = false;  // the start line counts the single exposures of the process
  // A model's own step on the raw single frame, after the re-alignment (columns that hold no image blanked). Static
  // data of the model.
  RawFrameHook after_read = nullptr;
};

// The live path's switches.
struct LivePolicy {
  bool three_a = true;                // automatic exposure, focus measure, white balance step
  bool realign_before_check = false;  // the reorder runs before the length test (SALLOWPRO)
  bool bits_eight_or_twelve = false;  // UpdateParameters rewrites chipoutputbits to 8 or 12
  bool auto_exposure = true;          // with three_a: the automatic-exposure step too
  // The frame number drawn into each live frame after its length check, before the GPS rows and the
  // byte order (null: none).
  const image::TextStyle* frame_number_text = nullptr;
};

// What the white-balance setters do.
enum class WhiteBalancePolicy : uint8_t {
  Kite,             // KITEBASE's: the value to the camera by vendor request
  ResendsExposure,  // stored; nothing of it reaches the camera, the exposure is sent again
};

struct BurstPolicy {
  bool present = false;
  bool all_not_implemented = true;  // every log line carries "Not implemented"
};

struct LowLevelProfile {
  const ModelProfile& model;
  // Constructor values the ModelProfile does not hold.
  double exposure_us = 20000.0;
  double gain = 1.0;
  double offset = 0.0;
  uint32_t bits = 8;
  uint8_t stream_mode = 1;
  uint8_t skip_frames = 1;
  // The chip size the camera reports, where it is not the pixel size times the sensor (0: from the pixel size).
  double chip_width_mm = 0.0;
  double chip_height_mm = 0.0;
  // GetChipMemoryLength counts at least this many bytes a pixel, logged in the model's tag (0: ZORBASE's rule).
  uint32_t memory_bytes_per_pixel = 0;
  GainMapper gain_words = nullptr;
  bool gain_change_flag = true;
  bool gain_log_spaced = false;  // FLUORITE's gain line: "ZORVEX| FLUORITE |SetChipGain|SetChipGain SetGain=..."
  bool exposure_change_flag = true;
  OffsetPolicy offset_policy{};
  BitsPolicy bits_policy = BitsPolicy::SixteenElseEight;
  SpeedPolicy speed_policy = SpeedPolicy::SingleKeepsOne;
  TrafficPolicy traffic_policy = TrafficPolicy::LogOnly;
  DdrSwitch ddr_switch = DdrSwitch::Fpga30;
  // GetDDR reads the fill level while live, in this form (ZORBASE's answer without).
  bool reads_ddr_level = true;
  DdrLevelFormat level_format = DdrLevelFormat::Bytes3;
  InitPolicy init{};
  OutputGeometry output{};
  Realign realign = Realign::None;
  SingleFramePolicy single{};
  LivePolicy live{};
  BurstPolicy burst{};
  WhiteBalancePolicy white_balance = WhiteBalancePolicy::Kite;
};

}  // namespace zv
