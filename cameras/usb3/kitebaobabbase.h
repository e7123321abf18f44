// KITEBAOBABBASE: the 5040 x 3346 sensor of BAOBABC (a 5056-pixel readout), FPGA-sequenced. Every
// exposure setting sends its whole sequence; the readout clock follows the mode, the depth and
// the DDR switch; the first single exposure after start-up transfers 16 bits; its DDR read
// re-arms the capture when it leaves the memory empty.
#pragma once

#include <atomic>

#include "camera/ddr_reader.h"
#include "cameras/usb3/sequenced_base.h"

namespace zv {
// BAOBAB's own loop: six packets of the first cycle left to the later ones, the fill counted
// over its widest line (5056) whatever the window, at the transfer's bytes a pixel (an 8-bit
// frame fills half of what a 16-bit one does, so it never reaches a 2-byte estimate), a
// beep when no packet ends in a head. The family adds its re-arm (a copy of this row with `rearm`
// set) and marks isddrreading around the read.
inline constexpr DdrReadTexts kDdrBaobabTexts{
    .function = "GetSingleFrame",
    .fill = "Data In DDR",
    .settle = "wait stable",
    .level_after = "DDR remain after usb read",
    .no_head = "Error Recovery: No image head found, now try to do global search for rawarray to seek image head"};
inline constexpr DdrReadOptions kDdrKiteBaobabBase{
    .kp1 = 6, .estimate_width = 5056,
    .missing_head_beep_ms = 300, .texts = &kDdrBaobabTexts};
}  // namespace zv

class KITEBAOBABBASE : public SequencedBase {
 public:
  static constexpr uint32_t KITEBAOBABBASE_MAX_WIDTH = 5056;

  int32_t InitChipRegs(uint64_t handle) override;
  int32_t SetChipBitsMode(uint64_t handle, uint32_t bits) override;
  int32_t SetDDR(uint64_t handle, double value) override;
  int32_t BeginSingleExposure(uint64_t handle) override;
  int32_t BeginLiveExposure(uint64_t handle) override;
  uint32_t GetApproxDDR() override;
  int32_t GetSingleFrame(uint64_t handle, uint32_t* width, uint32_t* height, uint32_t* bpp, uint32_t* channels,
                         uint8_t* buffer) override;

  // The readout clock: code 3 only for a 16-bit stream through the DDR, else code 2.
  void SetPll(uint64_t handle);

 protected:
  explicit KITEBAOBABBASE(const zv::ModelProfile& model);
  void InitFPGAAndCMOS(uint64_t handle) override;
  void ResetParameters() override;
  WindowReadout program_window(uint64_t handle, const zv::Rect& unbinned) override;
  void finish_window(uint64_t handle) override;

 private:
  // The DDR read's re-arm: capture pulses at a 1 us exposure until the memory holds data again.
  static void rearm_after_empty_read(ZORBASE& camera, uint64_t handle);
  // The transfer and output depths with the clock and exposure that follow them.
  void apply_depth(uint64_t handle, uint32_t transfer_bits, uint32_t output_bits);

  std::atomic<uint32_t> bits16pending{0};
  // The application's 8 bits, to be put back once the forced 16-bit frame is read.
  std::atomic<bool> restore_8_bits_{false};
  std::atomic<int32_t> approx_ddr_target_{0};
};
