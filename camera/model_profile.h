// The constants of one camera model: identity, geometry, control ranges, read modes, capabilities,
// bins, endpoints and flags. A family writes each model as one `constexpr` profile with designated
// initialisers and passes it to ZORBASE, whose base bodies of IsChipHasFunction,
// GetControlMinMaxStepValue and the read-mode operations then answer from it.
//
//   constexpr zv::ControlRange kRanges[] = {{.id = CONTROL_GAIN, .min = 0, .max = 480, .step = 1}};
//   constexpr zv::ModelProfile kModel{.identity = {.camera_type = 4001, .class_name = "KITECAROBM"},
//                                     .controls = kRanges, ...};
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>

#include "zorvex.h"

namespace zv {

// Which CONTROL_IDs a model offers (IsChipHasFunction answers 0). Ids are below 64.
class CapabilitySet {
 public:
  constexpr CapabilitySet() = default;
  constexpr CapabilitySet(std::initializer_list<CONTROL_ID> ids) {
    for (CONTROL_ID id : ids) bits_ |= bit(id);
  }
  constexpr bool has(CONTROL_ID id) const { return (bits_ & bit(id)) != 0; }
  constexpr CapabilitySet with(CapabilitySet more) const { return from_bits(bits_ | more.bits_); }
  constexpr CapabilitySet without(CapabilitySet less) const { return from_bits(bits_ & ~less.bits_); }
  constexpr bool operator==(const CapabilitySet&) const = default;

 private:
  static constexpr uint64_t bit(CONTROL_ID id) {
    const auto n = static_cast<uint32_t>(id);
    return n < 64 ? uint64_t{1} << n : 0;
  }
  static constexpr CapabilitySet from_bits(uint64_t bits) {
    CapabilitySet set;
    set.bits_ = bits;
    return set;
  }
  uint64_t bits_ = 0;
};

// A control's range as GetControlMinMaxStepValue reports it. `initial` is the value the camera
// starts with; `stream_max`, when set, is the maximum while the camera is in stream mode. A row
// with `writes_values` false answers 0 and leaves the caller's values as they were.
struct ControlRange {
  CONTROL_ID id{};
  double min = 0.0;
  double max = 0.0;
  double step = 0.0;
  std::optional<double> initial{};
  std::optional<double> stream_max{};
  bool writes_values = true;
};

// A read mode: its name as GetZORVEXReadModeName writes it and its image size.
struct ReadMode {
  const char* name = nullptr;
  uint32_t width = 0;
  uint32_t height = 0;
};

struct ModelIdentity {
  int32_t camera_type = -1;
  const char* class_name = "ZORBASE";  // the class the factory makes
  const char* log_tag = nullptr;       // the class field of its log lines; null: the class name
};

struct ModelGeometry {
  uint32_t width = 0;  // ccdimagew x ccdimageh, and the starting output size
  uint32_t height = 0;
  double pixel_width_um = 0.0;
  double pixel_height_um = 0.0;
  uint32_t bayer_pattern = 0;  // 1..4, 0 = monochrome
  uint32_t output_bits = 8;    // bits per pixel as transferred (chipoutputbits)
};

// Symmetric bins 1x1 .. 4x4 the model offers; they answer CAM_BIN1X1MODE .. CAM_BIN4X4MODE.
struct BinModes {
  bool bin1 = true;
  bool bin2 = false;
  bool bin3 = false;
  bool bin4 = false;
  constexpr bool has(uint32_t bin) const {
    return (bin == 1 && bin1) || (bin == 2 && bin2) || (bin == 3 && bin3) || (bin == 4 && bin4);
  }
};

struct ModelEndpoints {
  uint8_t bulk_in = 0x82;
  uint8_t interrupt_in = 0x81;
  uint8_t interrupt_out = 1;
  uint32_t interrupt_read_length = 4;
};

struct ModelFlags {
  bool usb3 = false;     // the firmware date comes in the FX3 layout
  bool cooled = false;   // a cooler the library regulates or commands
  bool ddr = false;      // frames are buffered in the camera's DDR memory
  bool gps = false;      // frames can carry a GPS header
};

struct ModelProfile {
  ModelIdentity identity{};
  ModelGeometry geometry{};
  std::span<const ControlRange> controls{};
  // No read modes: the single "STANDARD MODE" of the full image.
  std::span<const ReadMode> read_modes{};
  CapabilitySet capabilities{};
  BinModes bins{};
  ModelEndpoints endpoints{};
  ModelFlags flags{};

  constexpr const char* log_tag() const {
    return identity.log_tag != nullptr ? identity.log_tag : identity.class_name;
  }
  constexpr const ControlRange* control(CONTROL_ID id) const {
    for (const ControlRange& c : controls)
      if (c.id == id) return &c;
    return nullptr;
  }
  // Whether IsChipHasFunction offers the id: the capability set, and the bins for the bin modes.
  constexpr bool offers(CONTROL_ID id) const {
    switch (id) {
      case CAM_BIN1X1MODE: return bins.has(1);
      case CAM_BIN2X2MODE: return bins.has(2);
      case CAM_BIN3X3MODE: return bins.has(3);
      case CAM_BIN4X4MODE: return bins.has(4);
      default: return capabilities.has(id);
    }
  }
};

}  // namespace zv
