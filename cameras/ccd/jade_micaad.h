// The large CCD cameras set by single register writes instead of a register block (JADE and
// MICAAD): gain on 0xB4, the other registers on 0xB5 and 0xB6, an exposure started with
// beginVideo, the frame read as a fixed number of bulk packets. RegisterCcd holds what they share
// (the writes, gain, exposure, init, the focus strip, the frame read through the pipeline); each
// class gives its bin modes, its exposure start and the conversion of its readout.
#pragma once

#include <cstdint>
#include <span>

#include "camera/frame_pipeline.h"
#include "camera/model_profile.h"
#include "camera/zorbase.h"

namespace zv::ccd {

// How the four gain registers carry the gain's integer part.
enum class GainBytes : uint8_t {
  kWhole,   // its bytes 3 to 0
  kLowTwo,  // 0, 0, then its bits 15..8 and 7..0
};

// A bin mode: the readout the camera sends and the packets it comes in. The packets may cover
// less than the readout; the rest of the frame is zero.
struct RegisterCcdMode {
  uint32_t bin = 1;
  uint32_t width = 0, height = 0;  // bytes a line, lines
  uint32_t packet_bytes = 0;
  uint32_t packets = 0;
  uint32_t seam_width = 0;  // columns cut out between the halves of a two-output sensor
};

struct RegisterCcdProfile {
  const ModelProfile& model;
  uint32_t width = 0, height = 0;              // the starting image (camx x camy)
  double chip_width = 0.0, chip_height = 0.0;  // mm
  uint32_t bits = 16;                          // cambits
  uint8_t gain_register = 0;                   // the first of the four gain registers
  GainBytes gain_bytes = GainBytes::kWhole;
  uint8_t exposure_high = 0, exposure_low = 0;  // milliseconds; the low byte goes first
  uint8_t ready_register = 0;                   // set to 1 once init has sent the settings
  RegisterCcdMode full, binned;                 // 1 x 1, and 4 x 4 for any other request
  uint32_t seam_x = 0;                          // where the seam band starts
  const char* read_failure_log = nullptr;
};

// The readout one frame is read and converted with, taken with the frame's settings.
struct RegisterCcdReadout {
  uint32_t width = 0, height = 0;  // bytes a line, lines
  image::Region seam{};            // width 0: nothing to cut
};

// MICAAD's readout of `r` in `raw` put right in place: each line rebuilt from its interleaved
// halves (through `scratch`), then the seam band cut out. False, with `raw` as it was, when the
// readout does not fit `raw` or `scratch`.
bool micaad_rebuild_readout(const RegisterCcdReadout& r, std::span<uint8_t> raw, std::span<uint8_t> scratch);

class RegisterCcdSteps;

class RegisterCcd : public ZORBASE {
 public:
  int32_t InitChipRegs(uint64_t handle) override;
  int32_t SetChipGain(uint64_t handle, double gain) override;
  int32_t SetChipExposeTime(uint64_t handle, double microseconds) override;
  int32_t SetFocusSetting(uint64_t handle, uint32_t focusx, uint32_t focusy) override;
  int32_t GetSingleFrame(uint64_t handle, uint32_t* width, uint32_t* height, uint32_t* bpp, uint32_t* channels,
                         uint8_t* buffer) override;
  int32_t BeginLiveExposure(uint64_t handle) override;
  int32_t StopLiveExposure(uint64_t handle) override;
  int32_t GetLiveFrame(uint64_t handle, uint32_t* width, uint32_t* height, uint32_t* bpp, uint32_t* channels,
                       uint8_t* buffer) override;

  // The exposure registers' milliseconds for an exposure of `microseconds`: whole milliseconds,
  // at most what the two registers hold.
  static uint16_t exposure_register_ms(double microseconds);

 protected:
  explicit RegisterCcd(const RegisterCcdProfile& profile);

  // [register, value] on 0xB5 (value 2, index 120); [register, high, low] on 0xB6 (value 3).
  int32_t write_register(uint64_t handle, uint8_t reg, uint8_t value);
  int32_t write_word_register(uint64_t handle, uint8_t reg, uint16_t value);
  // Exposure, then gain, through the slots; the first failure.
  int32_t send_exposure_and_gain(uint64_t handle);
  // The mode a bin request selects (1 x 1, or 4 x 4 for anything else), with its packets, bins and
  // areas stored; under the settings lock.
  const RegisterCcdMode& store_mode(uint32_t xbin, uint32_t ybin);
  bool full_frame_bins() const { return camxbin == 1 && camybin == 1; }
  bool binned_bins() const { return camxbin == 4 && camybin == 4; }
  const RegisterCcdProfile& register_profile() const { return profile_; }

  // Under the settings lock: the raw frame and the delivered image of the next frame read.
  virtual void frame_settings(FrameSettings& settings, RegisterCcdReadout& readout) const = 0;
  // The read readout into the raw frame of the settings, in place; false: no frame.
  virtual bool convert_readout(const RegisterCcdReadout& /*readout*/, std::span<uint8_t> /*raw*/) { return true; }

 private:
  friend class RegisterCcdSteps;
  const RegisterCcdProfile& profile_;
};

}  // namespace zv::ccd
