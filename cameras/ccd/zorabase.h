// ZORABASE: the family base of the A-series cooled CCD cameras. Every exposure goes out as the
// first-generation register packet and starts with beginVideo; the frame arrives on the stream
// reader (whole 512 KiB transfers closed by the end block), is converted by bin mode, cut from the
// lines read with the 24 extra lines, repaired from the camera's defect-column table and reduced
// to 8 bits when asked. The models (zorabase_models.cpp) are thin classes over an AseriesProfile;
// the accessories (wheel, shutter, trigger, humidity, serial port, OLED) are in
// zorabase_accessories.cpp.
//
// camtime is in milliseconds in this family: the exposure setter takes microseconds and stores
// them divided by 1000.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>

#include "camera/ccd_cooler.h"
#include "camera/ccd_firmware_cooler.h"
#include "camera/zorbase.h"
#include "cameras/ccd/defect_columns.h"
#include "cameras/ccd/zorabase_profile.h"

class ZORABASE : public ZORBASE {
 public:
  ~ZORABASE() override;

  int32_t DisConnectCamera(uint64_t handle) override;
  int32_t InitChipRegs(uint64_t handle) override;
  int32_t SetChipOffset(uint64_t handle, double offset) override;
  int32_t SetChipExposeTime(uint64_t handle, double microseconds) override;
  int32_t SetChipGain(uint64_t handle, double gain) override;
  double GetChipCoolTemp(uint64_t handle) override;
  double GetChipCoolPWM(uint64_t handle) override;
  int32_t SetChipResolution(uint64_t handle, uint32_t x, uint32_t y, uint32_t xsize, uint32_t ysize) override;
  int32_t BeginSingleExposure(uint64_t handle) override;
  int32_t CancelExposing(uint64_t handle) override;
  int32_t CancelExposingAndReadout(uint64_t handle) override;
  int32_t BeginLiveExposure(uint64_t handle) override;
  int32_t StopLiveExposure(uint64_t handle) override;
  int32_t SetChipCoolPWM(uint64_t handle, double pwm) override;
  int32_t AutoTempControl(uint64_t handle, double celsius) override;
  int32_t SetChipSpeed(uint64_t handle, uint32_t speed) override;
  int32_t SetChipBitsMode(uint64_t handle, uint32_t bits) override;
  int32_t SetChipBinMode(uint64_t handle, uint32_t xbin, uint32_t ybin) override;
  int32_t ConvertDataBIN11(uint8_t* frame, uint32_t width, uint32_t height, uint16_t extra) override;
  int32_t ConvertDataBIN22(uint8_t* frame, uint32_t width, uint32_t height, uint16_t extra) override;
  int32_t ConvertDataBIN44(uint8_t* frame, uint32_t width, uint32_t height, uint16_t extra) override;
  int32_t SetFocusSetting(uint64_t handle, uint32_t focusx, uint32_t focusy) override;
  double GetReadingProgress(uint64_t handle) override;
  int32_t GetLiveFrame(uint64_t handle, uint32_t* width, uint32_t* height, uint32_t* bpp, uint32_t* channels,
                       uint8_t* buffer) override;
  int32_t GetSingleFrame(uint64_t handle, uint32_t* width, uint32_t* height, uint32_t* bpp, uint32_t* channels,
                         uint8_t* buffer) override;

  // ---- accessories (zorabase_accessories.cpp) ----
  int32_t SetInterCamSerialParam(uint64_t handle, uint32_t speed_index) override;
  int32_t InterCamSerialTX(uint64_t handle, char* data, uint32_t length) override;
  int32_t InterCamSerialRX(uint64_t handle, char* buffer) override;
  int32_t Send2OledFast(uint64_t handle, uint8_t* data) override;
  int32_t InterCamOledOnOff(uint64_t handle, uint8_t on) override;
  int32_t SetInterCamOledBrightness(uint64_t handle, uint8_t brightness) override;
  int32_t SendFourLine2InterCamOled(uint64_t handle, char* line1, char* line2, char* line3, char* line4) override;
  int32_t SendTwoLine2InterCamOled(uint64_t handle, char* line1, char* line2) override;
  int32_t SendOneLine2InterCamOled(uint64_t handle, char* line) override;
  int32_t GetCameraStatus(uint64_t handle, uint8_t* status) override;
  int32_t SendOrder2CFW(uint64_t handle, char* order, uint32_t length) override;
  int32_t GetCFWStatus(uint64_t handle, char* status) override;
  uint32_t GetCFWSlotsNum(uint64_t handle) override;
  int32_t IsCFWPlugged(uint64_t handle) override;
  int32_t ControlShutter(uint64_t handle, uint8_t status) override;
  int32_t GetShutterStatus(uint64_t handle) override;
  int32_t GetHumidity(uint64_t handle, double* humidity) override;
  double GetChipHumidity(uint64_t handle) override;
  int32_t SetTrigerFunction(uint64_t handle, uint8_t on) override;

  const zv::ccd::AseriesProfile& aseries_profile() const { return aseries_; }
  // Where the region the getter delivers lies on the sensor (for the defect-column repair).
  const zv::ccd::DefectRegionMap& defect_region() const { return defect_region_; }
  // The countdown of a long exposure runs (exposures above 3000 ms).
  bool countdown_running() const;

  // ---- members the family adds ----
  uint32_t binreadoutx = 0, binreadouty = 0;  // the readout of the current bin mode
  // 1 while a cooler operation talks to the camera; a frame read waits for it to end.
  std::atomic<uint8_t> tempreadbusy{0};
  uint8_t bin33mode = 0;                       // 3x3 asked: read 2x2 and resize
  uint32_t wantedWidth = 0, wantedHeight = 0;  // the 3x3 output size
  zv::ccd::DefectColumnTable DefectColumnTable{};

  // Exposures up to this long run no countdown thread.
  static constexpr double kCountdownFromMs = 3000.0;
  // A frame not come this long after the exposure's end is abandoned: the cooler may talk again.
  static constexpr uint32_t kAbandonReadAfterMs = 60000;
  // CancelExposingAndReadout's wait for the reader to drop its partial frame.
  static constexpr uint32_t kCancelWaitMs = 2000;

 protected:
  explicit ZORABASE(const zv::ccd::AseriesProfile& profile);

 private:
  // The mode row of the bins, after (3, 3) became (2, 2).
  void program_mode(uint32_t xbin, uint32_t ybin, bool asked_3x3);
  int32_t family_window(uint32_t x, uint32_t y, uint32_t xsize, uint32_t ysize);
  int32_t effective_window(uint32_t x, uint32_t y, uint32_t xsize, uint32_t ysize);
  void clamp_region(const char* file);
  void start_countdown(uint64_t handle);
  void stop_countdown();
  // The read is given up: isReadoutData falls, so the host cooler is never locked out.
  void abandon_read();
  // One look at the stream for the exposure's whole frame, delivered when it is there; gives the
  // read up when flagquit is raised or the frame is past its bound.
  int32_t take_single_frame(uint64_t handle, uint32_t* width, uint32_t* height, uint32_t* bpp, uint32_t* channels,
                            uint8_t* buffer);
  // Runs a host cooler operation with tempreadbusy up, so that a frame read starting meanwhile
  // waits for its transfer; the operation itself keeps off the USB while a frame is read.
  template <class Body>
  auto with_cooler_turn(Body body);

  const zv::ccd::AseriesProfile& aseries_;
  std::optional<zv::CcdCooler> host_cooler_;
  std::optional<zv::CcdFirmwareCooler> firmware_cooler_;
  // timeGetTime at which a frame still missing is abandoned; set at each exposure.
  std::atomic<uint32_t> abandon_at_{0};
  std::atomic<bool> abandon_armed_{false};
  // A cancel left the stream out of step with the exposures: the next one restarts the reader.
  std::atomic<bool> stream_out_of_step_{false};
  std::mutex cooler_turn_;
  zv::ccd::DefectRegionMap defect_region_{};
};
