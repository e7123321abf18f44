/*
 * Turns a worked-out exposure timing into FPGA and sensor writes for the cooled DDR cameras. The
 * engine's exposure setter calls program_exposure with the settings lock held; it sets the DDR
 * switch and clock first, then the long-exposure block, the AMPV window and last the sensor's own
 * timing registers. In stream mode it also restarts the FPGA capture on the way. The frame and
 * line lengths are kept in vmax and hmax, which the base's begin operations send again when they
 * restart the frame logic.
 */
#include "cameras/usb3/kiteddrcoolbase_sensors.h"

#include "camera/long_exposure_block.h"
#include "platform/log_level.h"
#include "platform/win32/win32.h"
#include "transport/requests.h"

namespace {

namespace ss = zv::stream_sensor;

// The stream timing block: a frame count for long frames and one for short, REG41 8000.
constexpr uint32_t kLongFrameLines = 8000;
// The limit itself still counts as short: a vmax of 8000 lines gives 3 frames, 8001 gives 2.
constexpr uint16_t kLongFrames = 2, kShortFrames = 3;
// Fixed for the stream timing block and separate from the fpgareg41 member, which the constructors
// below set for the begin operations.
constexpr uint32_t kStreamRegister41 = 8000;
constexpr uint8_t kRegister40 = 2;
constexpr uint32_t kResetMs = 10;
constexpr uint32_t kAmpvWindowLines = 10;
constexpr double kOneSecondUs = 1000000.0;

}  // namespace

DdrCoolSensorBase::DdrCoolSensorBase(const zv::ModelProfile& model, const ss::StreamSensorProfile& sensor,
                                     const zv::FramePipelines& frames)
    : StreamSensorEngine<KITEDDRCOOLBASE>(model, sensor, frames) {
  ddrvalue = 1;
}

double DdrCoolSensorBase::GetDDR(uint64_t handle) { return ddr_level_or_switch(handle); }

uint8_t DdrCoolSensorBase::ampv_in_window() const {
  const bool on_by_control = camampv == 0.0 || camampv == 1.0;
  switch (sensor().ddr.ampv_switch) {
    case ss::AmpvSwitch::ByControl: return on_by_control ? 1 : 0;
    // The condition groups as (not streaming or on by control), so single frames ignore camampv
    // and live frames follow it.
    case ss::AmpvSwitch::OnInSingleFrames: return streammode != 1 || on_by_control ? 1 : 0;
    case ss::AmpvSwitch::Off: return 0;
  }
  return 0;
}

// The capture is stopped first and started last, so the frame count and both lengths change while
// no frame is being captured.
void DdrCoolSensorBase::send_stream_timing(uint64_t handle, const ss::ExposureTiming& t) {
  fpga.StopFPGACapture(handle);
  fpga.WriteFPGAReg(handle, zv::FPGA_RESET, 1);
  Sleep(kResetMs);
  fpga.WriteFPGAReg(handle, zv::FPGA_RESET, 0);
  if (sensor().ddr.register41 == ss::StreamTimingRegister41::AllFour) {
    fpga.WriteFPGAReg41(handle, kStreamRegister41);
  } else {
    frame_drop.skipframes = 1;
    fpga.WriteFPGAReg41Low(handle, kStreamRegister41);
  }
  fpga.WriteFPGAFrames(handle, t.vmax > kLongFrameLines ? kLongFrames : kShortFrames);
  fpga.DisableFPGASingleMode(handle);
  fpga.WriteFPGAReg40(handle, kRegister40);
  fpga.WriteFPGAVMAX(handle, t.vmax);
  fpga.WriteFPGAHMAX(handle, t.hmax);
  fpga.StartFPGACapture(handle);
}

// Called under the settings lock by the engine's exposure setter.
void DdrCoolSensorBase::program_exposure(uint64_t handle, const ss::ExposureTiming& t) {
  const ss::StreamSensorProfile& p = sensor();
  const ss::DdrCoolExposure& d = p.ddr;
  vmax.set(t.vmax);
  hmax.set(t.hmax);
  // With ddrvalue 0 and OnInSingleFrames, streammode 0 still writes 1 while streammode 1 writes 0.
  // The stored ddrvalue stays as it was.
  const bool ddr_on = ddrvalue != 0 || (d.ddr_switch == ss::DdrSwitch::OnInSingleFrames && streammode != 1);
  fpga.WriteFPGAReg(handle, zv::FPGA_DDR, ddr_on ? 1 : 0);
  fpga.WriteFPGAReg(handle, zv::FPGA_PLL, t.clock_code);
  if (t.block_vmax) {
    zv::send_long_exposure_block(*this, handle, zv::encode_long_exposure_block(*t.block_vmax), d.block_index,
                                 d.block_value);
    uint8_t ampv = t.ampv_after.value_or(0);
    vendTXD_Ex(handle, zv::kRequestAmpGlow, d.block_value, d.block_index, &ampv, 1);
  }
  if (streammode == 1) send_stream_timing(handle, t);
  const bool window = d.ampv_window == ss::AmpvWindow::FromOneSecond ? t.time_us >= kOneSecondUs
                                                                     : t.vmax > vmax_ref + kAmpvWindowLines;
  uint8_t ampv = 0;
  if (window) {
    fpga.WriteFPGAAMPVStart(handle, vmax_ref);
    fpga.WriteFPGAAMPVEnd(handle, t.vmax - kAmpvWindowLines);
    ampv = ampv_in_window();
  }
  // Written with the window shut too, as 0, so that a long exposure's setting does not carry over
  // into a short one.
  fpga.WriteFPGAAMPV(handle, ampv);
  zv::SensorWrites timing;
  for (zv::SensorWrite w : ss::timing_writes(p, t)) {
    if (d.timing_select == ss::TimingSelect::Ampv) w.select = ampv;
    timing.add(w);
  }
  bus.write(handle, timing);
  if (p.levels_with_exposure) {
    bus.write(handle, ss::offset_writes(p, camoffset, cambits));
    bus.write(handle, ss::gain_writes(p, camgain, islpmode != 0, chipoutputbits));
  }
}

// The begin operations send fpgareg41 = 2 x vmax_ref - 100 from the single-frame vmax_ref.
KITEFICUSCOOLBASE::KITEFICUSCOOLBASE(const zv::ModelProfile& model) : DdrCoolSensorBase(model, ss::kFicusCool) {
  hwmode = 0;
  // The arithmetic is unsigned, so vmax_ref must be at least 50 here; 2000 lines give 3900.
  fpgareg41.set(2 * vmax_ref - 100);
}

KITEKAURICOOLBASE::KITEKAURICOOLBASE(const zv::ModelProfile& model) : DdrCoolSensorBase(model, ss::kKauriCool) {
  fpgareg41.set(2048);
}
