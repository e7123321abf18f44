// The cooled sensor bases on the DDR-buffering base: the stream-sensor engine over KITEDDRCOOLBASE
// with the FPGA half of the exposure written once (DDR switch, clock, long-exposure block, the
// stream timing block, the AMPV window), over the profiles kCatalpaCool, kFicusCool, kKauriCool.
// FICUS and KAURI take single and live frames from the stream; CATALPA reads its single frames out
// of the DDR memory (kitecatalpacoolbase.cpp).
#pragma once

#include <cstdint>

#include "camera/ddr_reader.h"
#include "cameras/usb3/stream_sensor_base.h"

namespace zv {
// CATALPA's single frame's DDR read: two frames a capture.
inline constexpr DdrReadOptions kDdrKiteCatalpaCoolBase{2, 1, 1, 2048, false, DdrLevelFormat::Bytes3};
}  // namespace zv

class DdrCoolSensorBase : public StreamSensorEngine<KITEDDRCOOLBASE> {
 public:
  // The fill level in stream mode, the DDR switch otherwise; never changes the switch.
  double GetDDR(uint64_t handle) override;

 protected:
  DdrCoolSensorBase(const zv::ModelProfile& model, const zv::stream_sensor::StreamSensorProfile& sensor,
                    const zv::FramePipelines& frames = zv::kStreamFramePipelines);

  void program_exposure(uint64_t handle, const zv::stream_sensor::ExposureTiming& timing) override;

 private:
  // Stream mode: the FPGA restarted with the new frame and line lengths.
  void send_stream_timing(uint64_t handle, const zv::stream_sensor::ExposureTiming& timing);
  // The AMPV byte while the window is open.
  uint8_t ampv_in_window() const;
};

class KITEFICUSCOOLBASE : public DdrCoolSensorBase {
 protected:
  explicit KITEFICUSCOOLBASE(const zv::ModelProfile& model);
};

class KITEKAURICOOLBASE : public DdrCoolSensorBase {
 protected:
  explicit KITEKAURICOOLBASE(const zv::ModelProfile& model);
};

// Single frames out of the DDR memory after its own single-mode FPGA sequence; live frames from
// the stream.
class KITECATALPACOOLBASE : public DdrCoolSensorBase {
 public:
  int32_t BeginSingleExposure(uint64_t handle) override;
  // KITECOOLBASE's cancel of the readout, and the last window forgotten.
  int32_t CancelExposing(uint64_t handle) override;
  int32_t CancelExposingAndReadout(uint64_t handle) override;
  int32_t BeginLiveExposure(uint64_t handle) override;
  int32_t SetStreamMode(uint64_t handle, uint8_t mode) override;
  uint32_t GetApproxDDR() override;
  int32_t GetSingleFrame(uint64_t handle, uint32_t* width, uint32_t* height, uint32_t* bpp, uint32_t* channels,
                         uint8_t* buffer) override;

 protected:
  explicit KITECATALPACOOLBASE(const zv::ModelProfile& model);

 private:
  int32_t cancel(uint64_t handle);
  static const zv::FramePipelines kFramePipelines;
};
