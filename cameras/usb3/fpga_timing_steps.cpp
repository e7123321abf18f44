/*
 * Sends the FPGA timing values that have changed since the last call. Each field pairs a wanted
 * value with the one last sent, and commit() makes the two equal, so a second call without new
 * values writes nothing. The caller must set the wanted values first.
 */
#include "cameras/usb3/fpga_timing_steps.h"

#include "camera/fpga_frame_size24.h"
#include "cameras/usb3/kitebase.h"
#include "platform/log_level.h"
#include "platform/win32/win32.h"

namespace zv {

void write_fpga_timing(KITEBASE& camera, const char* tag, uint64_t handle, const FpgaTimingFields& fields,
                       const FpgaTimingOptions& options) {
  FpgaRegisters& fpga = camera.fpga;
  const bool around_every = options.capture_stop == FpgaTimingOptions::CaptureStop::AroundEvery;
  auto write_length = [&](Shadowed<uint32_t>& value, const char* name, void (FpgaRegisters::*write)(uint64_t, uint32_t)) {
    if (!value.changed()) return;
    OutputDebugPrintf(kLogLevel, "ZORVEX|%s|UpdateParameters|%s = %d old%s = %d", tag, name, value.get(), name,
                      value.shadow());
    // Compared before commit(), which overwrites the shadow. Going from 4000 to 3960 counts as
    // shorter and stops the capture; going back to 4000 stops it only under AroundEvery.
    const bool shorter = value.shadow() > value.get();
    value.commit();
    if (shorter && !around_every) camera.isexposureupdate = 1;
    const bool stop = around_every || shorter;
    if (stop) fpga.StopFPGACapture(handle);
    (fpga.*write)(handle, value.get());
    if (stop) fpga.StartFPGACapture(handle);
  };
  write_length(fields.vmax, "vmax", &FpgaRegisters::WriteFPGAVMAX);
  write_length(fields.hmax, "hmax", &FpgaRegisters::WriteFPGAHMAX);
  if (fields.ddrframesize.changed()) {
    // Committed even when the fixed size is sent, or the field would stay changed and be written
    // on each call.
    const uint32_t units = fields.ddrframesize.commit();
    if (options.fixed_ddr_frame_size != 0)
      fpga.WriteFPGADDRFrameSize(handle, options.fixed_ddr_frame_size);
    else
      WriteFPGADDRFrameSize24(fpga, handle, units);
  }
  if (fields.fpgareg41.changed()) fpga.WriteFPGAReg41(handle, fields.fpgareg41.commit());
  // Start and end go out as a pair even if only one changed.
  if (fields.ampvstart.changed() || fields.ampvend.changed()) {
    fpga.WriteFPGAAMPVStart(handle, fields.ampvstart.commit());
    fpga.WriteFPGAAMPVEnd(handle, fields.ampvend.commit());
  }
  if (fields.ampvon.changed()) fpga.WriteFPGAAMPV(handle, fields.ampvon.commit());
}

}  // namespace zv
