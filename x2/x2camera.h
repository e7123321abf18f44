// X2Camera: the camera driver the planetarium host creates through sbPlugInFactory2, one per
// camera instance (imager or guider). It drives a camera only through the exported API.
//
// Threads: the host calls from any thread. Operations serialised by the host's mutex take it
// for their whole body (HostLock); the others do not. Members the settings dialog writes while
// other operations read them sit behind options_mutex_; the link flag, the handle and the
// exposure clock are atomics. Members filled at link are written before the host uses them.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "platform/x2/camera_driver.h"
#include "platform/x2/camera_extensions.h"
#include "platform/x2/gui.h"
#include "platform/x2/host_services.h"
#include "x2/bin_table.h"
#include "x2/frame_copy.h"
#include "x2/options.h"

class X2Camera : public CameraDriverInterface,
                 public ModalSettingsDialogInterface,
                 public X2GUIEventInterface,
                 public SubframeInterface,
                 public NoShutterInterface,
                 public PixelSizeInterface,
                 public FilterWheelMoveToInterface,
                 public ExtendedCameraInterface,
                 public AddFITSKeyInterface {
 public:
  X2Camera(const char* selection, int instanceIndex, SerXInterface* serX, TheSkyXFacadeForDriversInterface* facade,
           SleeperInterface* sleeper, BasicIniUtilInterface* ini, LoggerInterface* logger, MutexInterface* mutex,
           TickCountInterface* tickCount);
  ~X2Camera() override;
  X2Camera(const X2Camera&) = delete;
  X2Camera& operator=(const X2Camera&) = delete;

  // DriverRootInterface
  int deviceType() override;
  int queryAbstraction(const char* name, void** out) override;

  // HardwareInfoInterface
  int deviceInfoNameShort(BasicStringInterface& text) override;
  int deviceInfoNameLong(BasicStringInterface& text) override;
  int deviceInfoDetailedDescription(BasicStringInterface& text) override;
  int deviceInfoFirmwareVersion(BasicStringInterface& text) override;
  int deviceInfoModel(BasicStringInterface& text) override;

  // DriverInfoInterface
  double driverInfoVersion() override;
  int driverInfoDetailedInfo(BasicStringInterface& text) override;

  // CameraDriverInterface
  int cameraId() override;
  int setCameraId(int id) override;
  bool isLinked() override;
  void setLinked(bool linked) override;
  int firstReservedConstant() override;
  int readoutMode() override;
  int pathTo_rm_FitsOnDisk(char* path, int size) override;
  int CCSettings(int camera, int ccd) override;
  int CCEstablishLink(int port, int ccd, int desiredCamera, int& foundCamera, int desiredWheel,
                      int& foundWheel) override;
  int CCDisconnect(bool shutDownTemperature) override;
  int CCGetChipSize(int camera, int ccd, int xBin, int yBin, bool offChipBinning, int& width, int& height,
                    int& reserved) override;
  int CCGetNumBins(int camera, int ccd, int& count) override;
  int CCGetBinSizeFromIndex(int camera, int ccd, int index, long& xBin, long& yBin) override;
  int CCSetBinnedSubFrame(int camera, int ccd, int left, int top, int right, int bottom) override;
  int CCMakeExposureState(int* state, int camera, int xBin, int yBin, double seconds, bool dark) override;
  int CCStartExposure(int camera, int ccd, double seconds, bool openShutter, int frameType, int antiBlooming,
                      int leaveShutterAlone) override;
  int CCIsExposureComplete(int camera, int ccd, bool& complete, unsigned& status) override;
  int CCEndExposure(int camera, int ccd, bool aborted, bool leaveShutterAlone) override;
  int CCReadoutLine(int camera, int ccd, int line, int left, int right, int pixelStart,
                    unsigned char* buffer) override;
  int CCDumpLines(int camera, int ccd, int lines) override;
  int CCReadoutImage(int camera, int ccd, int width, int height, int memWidth, unsigned char* buffer) override;
  int CCRegulateTemp(bool on, double setPoint) override;
  int CCQueryTemperature(double& temperature, double& powerPercent, char* text, int textSize, bool& enabled,
                         double& setPoint) override;
  int CCGetRecommendedSetpoint(double& setPoint) override;
  int CCSetFan(bool on) override;
  int CCActivateRelays(int xPlus, int xMinus, int yPlus, int yMinus, bool synchronous, bool abort,
                       bool endThread) override;
  int CCPulseOut(unsigned pulses, bool adaptor, int camera) override;
  int CCSetShutter(bool open) override;
  int CCUpdateClock() override;
  int CCSetImageProps(int camera, int ccd, int readoutMode, void* image) override;
  int CCGetFullDynamicRange(int camera, int ccd, unsigned long& range) override;
  int CCBeforeDownload(int camera, int ccd) override;
  int CCAfterDownload(int camera, int ccd) override;
  int deviceInfoHasGainControl(BasicStringInterface& text) override;
  int deviceInfoHasOffsetControl(BasicStringInterface& text) override;
  int deviceInfoHasHighSpeedUSBControl(BasicStringInterface& text) override;
  int deviceInfoHasUSBTrafficControl(BasicStringInterface& text) override;
  int deviceInfoHasST4Port(BasicStringInterface& text) override;
  int deviceInfoHasCool(BasicStringInterface& text) override;
  int deviceInfoBayerType(BasicStringInterface& text) override;
  void deviceInfoGetGainRange(double& min, double& max, double& step) override;
  void deviceInfoGetOffsetRange(double& min, double& max, double& step) override;
  void deviceInfoGetHighSpeedUSBRange(double& min, double& max, double& step) override;
  void deviceInfoGetUSBTrafficRange(double& min, double& max, double& step) override;
  void deviceInfoGetExposureRange(double& min, double& max, double& step) override;
  void deviceInfoGetWhiteBalanceRedRange(double& min, double& max, double& step) override;
  void deviceInfoGetWhiteBalanceGreenRange(double& min, double& max, double& step) override;
  void deviceInfoGetWhiteBalanceBlueRange(double& min, double& max, double& step) override;
  int lastReservedConstant() override;

  // ModalSettingsDialogInterface
  int initModalSettingsDialog() override;
  int execModalSettingsDialog() override;

  // X2GUIEventInterface
  void uiEvent(X2GUIExchangeInterface* exchange, const char* event) override;

  // SubframeInterface
  int CCSetBinnedSubFrame3(int camera, int ccd, int left, int top, int width, int height) override;

  // NoShutterInterface
  int CCHasShutter(bool& hasShutter) override;

  // PixelSizeInterface
  int PixelSize1x1InMicrons(int camera, int ccd, double& x, double& y) override;

  // FilterWheelMoveToInterface
  int filterCount(int& count) override;
  int startFilterWheelMoveTo(int position) override;
  int isCompleteFilterWheelMoveTo(bool& complete) override;
  int endFilterWheelMoveTo() override;
  int abortFilterWheelMoveTo() override;
  int reservedFilterWheelQuery() override;
  void reservedFilterWheelNotice() override;

  // ExtendedCameraInterface
  int CCGetExtendedValueCount(int camera, int ccd, int& count) override;
  int CCGetExtendedValueName(int camera, int ccd, int index, BasicStringInterface& name) override;
  int CCStartExposureAdditionalArgInterface(int camera, int ccd, double seconds, bool openShutter, int frameType,
                                            int antiBlooming, int leaveShutterAlone, int choice) override;

  // AddFITSKeyInterface
  int countOfIntegerFields(int& count) override;
  int valueForIntegerField(int index, BasicStringInterface& key, BasicStringInterface& comment, int& value) override;
  int countOfDoubleFields(int& count) override;
  int valueForDoubleField(int index, BasicStringInterface& key, BasicStringInterface& comment,
                          double& value) override;
  int countOfStringFields(int& count) override;
  int valueForStringField(int index, BasicStringInterface& key, BasicStringInterface& comment,
                          BasicStringInterface& value) override;

  // The host's services as given at creation (any may be null).
  SerXInterface* GetSerX() const { return serx_; }
  TheSkyXFacadeForDriversInterface* GetTheSkyXFacadeForDrivers() const { return facade_; }
  SleeperInterface* GetSleeper() const { return sleeper_; }
  BasicIniUtilInterface* GetBasicIniUtil() const { return ini_; }
  LoggerInterface* GetLogger() const { return logger_; }
  MutexInterface* GetMutex() const { return mutex_; }
  TickCountInterface* GetTickCountInterface() const { return tick_count_; }

 private:
  // Persisted options of one camera section.
  void LoadAllOptions(const char* section);
  void SaveAllOptions(const char* section);
  void FillSettingsDialog(X2GUIExchangeInterface* exchange);
  std::string take_dialog_choices(X2GUIExchangeInterface* exchange, int count);
  zv::x2::Options options() const;
  int doAddPixelDialogExample(int& x, int& y, bool& pressedOK);

  // Link steps.
  void close_camera(uint64_t handle);
  void disconnect_camera(bool shut_down_temperature);
  bool prepare_frame_buffer(uint64_t handle);

  // Exposure and readout.
  int start_exposure(double seconds, int frame_type);
  void send_changed_settings(uint64_t handle, double seconds);
  bool rotation_on() const;
  // Rotation is allowed for the cameras that may rotate once the option asks for it; for the
  // others it is off (and, when clear_option, so is the option).
  void apply_rotation_rule(const char* id, int rotate, bool clear_option);
  zv::x2::Window camera_window() const;

  // Dialog steps.
  void on_timer(X2GUIExchangeInterface* exchange);
  void on_add_pixel(X2GUIExchangeInterface* exchange);
  void on_remove_pixel(X2GUIExchangeInterface* exchange);
  void select_camera_index(X2GUIExchangeInterface* exchange, const char* id);

  // Information.
  int capability_text(BasicStringInterface& text, int control, const char* offered, const char* not_offered);
  void control_range(int control, double& min, double& max, double& step);

  // Services, owned from creation on.
  SerXInterface* serx_;
  TheSkyXFacadeForDriversInterface* facade_;
  SleeperInterface* sleeper_;
  BasicIniUtilInterface* ini_;
  LoggerInterface* logger_;
  MutexInterface* mutex_;
  TickCountInterface* tick_count_;

  std::atomic<bool> linked_{false};
  std::atomic<uint64_t> handle_{0};
  int camera_id_ = 0;  // under the host mutex
  char device_type_[256] = {};
  const int dialog_instance_index_ = -1;

  // The frame buffer, sized at link time.
  std::unique_ptr<uint8_t[]> image_buffer_;
  size_t image_buffer_bytes_ = 0;

  // Options and the dialog's edits of them.
  mutable std::mutex options_mutex_;
  zv::x2::Options options_;  // under options_mutex_

  // Camera facts, filled at link.
  zv::x2::BinTable bins_;
  int current_bin_index_ = 0;
  int binned_width_ = 0;
  int binned_height_ = 0;
  uint32_t image_width_ = 0;
  uint32_t image_height_ = 0;
  uint32_t bits_per_pixel_ = 0;
  double pixel_width_ = 0;
  double pixel_height_ = 0;
  std::atomic<bool> has_cooler_{false};  // link writes it without the host mutex; polls read it
  bool has_speed_control_ = false;
  bool rotation_allowed_ = false;  // under options_mutex_

  // Subframe as the host gave it (host orientation, binned pixels).
  int sub_left_ = 0;
  int sub_top_ = 0;
  int sub_width_ = 0;
  int sub_height_ = 0;

  // Change detection of CCStartExposure.
  std::atomic<double> last_exposure_seconds_;
  int last_gain_sent_ = -1;
  int last_offset_sent_ = -1;
  std::atomic<int> speed_choice_{0};
  int last_speed_choice_sent_ = -1;
  const int usb_traffic_ = 1;
  int last_usb_traffic_sent_ = -1;

  // Exposure clock (performance counter).
  int64_t counter_frequency_ = 1;
  std::atomic<int64_t> exposure_start_count_{0};
  std::atomic<bool> exposure_running_{false};

  // Temperature regulation: link clears it without the host mutex while polls may read it.
  std::atomic<bool> regulating_{false};
  std::atomic<double> set_point_{0};

  // Dialog state, on the dialog's thread.
  int refresh_counter_ = 0;
  int last_seen_choice_ = -1;
  int current_choice_ = -1;
};
