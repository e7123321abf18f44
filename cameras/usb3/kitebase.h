// KITEBASE: the base of every USB3 camera (an FPGA between the sensor and the USB3 bridge). It
// streams frames through the record's stream port and the frame pipeline, sends white balance
// and guide pulses by vendor request, keeps bins and geometry for the pipeline, and holds the
// FPGA registers and the DDR frame reader that its families program.
#pragma once

#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <span>

#include "camera/ddr_reader.h"
#include "camera/fpga_registers.h"
#include "camera/frame_pipeline.h"
#include "camera/zorbase.h"

namespace zv::kite {
// The window of a camera that streams from the sensor's origin: the output and the region are
// bins x the request at (0, 0); the start is only remembered.
Window origin_window(const WindowKey& key);
}  // namespace zv::kite

class KITEBASE : public ZORBASE {
 public:
  // How a family reads a single frame out of the camera's DDR memory: its reader arguments, and
  // what it does around the read.
  struct SingleRead {
    zv::DdrReadOptions ddr;
    bool mark_reading = false;       // isddrreading up while the reader runs
    bool stop_capture_after = true;  // StopFPGACapture after the read
  };

  ~KITEBASE() override;

  int32_t DisConnectCamera(uint64_t handle) override;
  int32_t InitChipRegs(uint64_t handle) override;
  int32_t ReSetParams2cam(uint64_t handle) override;
  int32_t SetChipWBRed(uint64_t handle, double value) override;
  int32_t SetChipWBGreen(uint64_t handle, double value) override;
  int32_t SetChipWBBlue(uint64_t handle, double value) override;
  int32_t SetChipResolution(uint64_t handle, uint32_t x, uint32_t y, uint32_t xsize, uint32_t ysize) override;
  int32_t BeginSingleExposure(uint64_t handle) override;
  int32_t CancelExposing(uint64_t handle) override;
  int32_t CancelExposingAndReadout(uint64_t handle) override;
  int32_t BeginLiveExposure(uint64_t handle) override;
  int32_t StopLiveExposure(uint64_t handle) override;
  int32_t SetChipUSBTraffic(uint64_t handle, uint32_t traffic) override;
  int32_t SetChipSpeed(uint64_t handle, uint32_t speed) override;
  int32_t SetChipBinMode(uint64_t handle, uint32_t xbin, uint32_t ybin) override;
  // Directions 0..3; any other is refused and sends nothing.
  int32_t Send2GuiderPort(uint64_t handle, uint32_t direction, uint16_t duration_ms) override;
  int32_t GetLiveFrame(uint64_t handle, uint32_t* width, uint32_t* height, uint32_t* bpp, uint32_t* channels,
                       uint8_t* buffer) override;
  int32_t GetSingleFrame(uint64_t handle, uint32_t* width, uint32_t* height, uint32_t* bpp, uint32_t* channels,
                         uint8_t* buffer) override;
  // Run by every frame read while the reader runs: a depth or window changed since the reader was
  // set up sets it up again for the output, so that the next frame is cut in the new format.
  void UpdateParameters(uint64_t handle) override;

  // The FPGA register operations (WriteFPGAReg, ResetFPGA, ReadDDRNum, ...).
  zv::FpgaRegisters fpga{*this};

  // Reads a frame buffered in the camera's DDR memory into rawbuffer; Ok, or why there is none.
  zv::DdrReadStatus ReadImageInDDR_Golem(uint64_t handle, const zv::DdrFrame& frame,
                                         const zv::DdrReadOptions& options);

 protected:
  // `frames`: what GetLiveFrame and GetSingleFrame run, constant data of the family (a family
  // with a reduced path passes its own).
  explicit KITEBASE(const zv::ModelProfile& profile, const zv::FramePipelines& frames = zv::kStreamFramePipelines);

  // skipframes (families set 0, 1 or 2) and readnum.
  zv::FrameDropCounter frame_drop;
  const zv::FramePipelines& frame_pipelines() const { return frames_; }
  // What InitChipRegs sends besides the settings: a family whose firmware streams on its own,
  // or has no digital gain, leaves them out.
  struct InitSteps {
    bool stream_start = true;  // 0xD0 [1]
    bool digital_gain = true;  // unity FPGA digital gain
  } init_steps;

  // Starts the stream as BeginLiveExposure does: 0xD0 [1], settings again, then start_reader. The
  // 0xD0 request's result, -1 when the reader cannot start.
  int32_t start_stream(uint64_t handle);
  // The reader set up afresh for the output format (a running one is stopped first, so a frame
  // half assembled is no frame of the new run) and the camera live. 0; -1 when the reader cannot
  // start, with the camera left idle so that the next exposure tries again.
  int32_t start_reader();
  // Stops the reader, leaves the camera idle and forgets the last window.
  int32_t stop_stream(const char* op);
  // Stores a white-balance setting and sends it by each request in turn; the last result.
  int32_t set_white_balance(uint64_t handle, const char* op, std::atomic<double>& setting, double value,
                            std::initializer_list<uint8_t> requests);

  // The focus window every USB3 sensor base reports, and the low-level cameras too: bins 1, no
  // overscan, a 728 x 512 image, set under the settings lock; nothing is programmed. The strip it
  // cuts, for the caller to record in what the camera was told as it keeps it.
  zv::FocusStrip set_focus_geometry();
  // SetFocusSetting of the bases: the focus window, logged, with the last request forgotten.
  int32_t set_focus_window(uint32_t focusx, uint32_t focusy);
  // The window of a camera that streams from its sensor's origin (zv::kite::origin_window): x and y
  // select nothing, so the camera is told the size alone and a move at the same size is no change;
  // the start is kept as the last request. Bounds are the caller's.
  void apply_origin_window(uint32_t x, uint32_t y, uint32_t width, uint32_t height);

  // The family's DDR single read, set by its constructor, and the frame pipeline read hook over
  // it: the stream reader stopped first (the ring would drain the DDR on the endpoint the single
  // transfers use), then the frame out of the DDR memory into `raw`.
  SingleRead ddr_single_read{};
  static int32_t read_ddr_frame(ZORBASE& camera, uint64_t handle, const zv::FrameSettings& settings,
                                std::span<uint8_t> raw);
  // GetSingleFrame over a DDR read: one exposure gives one frame (none dropped after a change);
  // ZORVEX_ERROR when the read failed, was aborted or found no head.
  int32_t get_ddr_single_frame(uint64_t handle, uint32_t* width, uint32_t* height, uint32_t* bpp, uint32_t* channels,
                               uint8_t* buffer);
  void stop_reader_for_single();

  // A depth request that changes nothing: live view runs, the depths the request sets (cambits
  // and the wire's chipoutputbits) are those in effect, and the last window is still in effect at
  // the bins and mode as they stand (a stop or a start-up forgets it, and the first request after
  // one is sent in full). Logs that the request is kept. Under the settings lock.
  bool keeps_live_depth(uint32_t bits, uint32_t wire_bits) const;

 private:
  const zv::FramePipelines& frames_;
};
