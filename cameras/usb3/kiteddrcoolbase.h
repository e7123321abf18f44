// KITEDDRCOOLBASE: the base of the cooled USB3 cameras whose FPGA buffers each frame in the
// camera's DDR memory and then streams it. It reads no DDR itself: frames come through KITEBASE's
// stream path. What it adds is the restart of the FPGA's frame logic at every single exposure and
// live start (capture off, reset, DDR frame size, frame count, line and frame lengths, capture
// on), and the family's one set of timing members, which its sensor bases compute.
//
// States: idle (flagquit 1, islive 0), reading (0, 1), stopped with the reader running (1, 1).
// A stop or a cancel leaves the reader running; the next single exposure starts it afresh.
#pragma once

#include <cstdint>

#include "camera/shadowed_value.h"
#include "cameras/usb3/kitecoolbase.h"

class KITEDDRCOOLBASE : public KITECOOLBASE {
 public:
  // ZORVEX_READ_DIRECTLY when the reader had to be started, else 0; -1 when it cannot start.
  int32_t BeginSingleExposure(uint64_t handle) override;
  // Only flagquit and the last window: the reader keeps running.
  int32_t CancelExposing(uint64_t handle) override;
  // The reader stopped and the camera idle.
  int32_t CancelExposingAndReadout(uint64_t handle) override;
  // 0; -1 when the reader cannot start. No 0xD0: the FPGA restart starts the stream.
  int32_t BeginLiveExposure(uint64_t handle) override;
  int32_t StopLiveExposure(uint64_t handle) override;

  // The timing of the current exposure, one set for the family: the sensor bases set them, the
  // frame logic restart sends vmax, hmax and the low 16 bits of fpgareg41.
  zv::Shadowed<double> pllratio{0.0};       // readout clock period, microseconds
  zv::Shadowed<uint32_t> vmax{0}, hmax{0};  // frame length in lines, line length in clocks
  zv::Shadowed<uint32_t> fpgareg41{8000};
  uint32_t hmax_ref = 0;  // line length before the traffic term, clocks
  uint32_t vmax_ref = 0;  // shortest frame for the current window, lines

  // The DDR frame size in 2048-byte units, from the sensor's full size whatever the window.
  static constexpr uint32_t ddr_frame_units(uint32_t image_width, uint32_t image_height) {
    return static_cast<uint32_t>(uint64_t{image_width} * image_height * 4 / 2048);
  }

 protected:
  explicit KITEDDRCOOLBASE(const zv::ModelProfile& profile,
                           const zv::FramePipelines& frames = zv::kStreamFramePipelines);

  // The timing the begin operations send, read together under the settings lock.
  struct FrameTiming {
    uint32_t vmax = 0, hmax = 0, register41 = 0;
  };
  FrameTiming frame_timing() const;

  enum class Begin : uint8_t { Single, Live };
  // The frame logic's restart in the wire order; a single exposure pulses the reset over 10 ms and
  // empties the queue before the registers, a live start empties it after them.
  void restart_frame_logic(uint64_t handle, Begin begin);
  void write_ddr_frame_size(uint64_t handle);
  void empty_queue();
};
