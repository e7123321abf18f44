// ZORBASE: the abstract camera. Every camera model derives from it, directly or through a family
// base, and the exported API reaches a camera only through it: the virtual operations below (in
// the order of the operation table), the non-virtual parameter, cooler and image helpers, and a
// few members it reads or writes directly.
//
// Base bodies of operations a model does not override: the stubs log "Not implemented" with the
// operation's name and return -1; SetChipChannels logs and returns 0; ConnectCamera,
// GetCFWSlotsNum, IsFrameEmpty, NoOpHook, GetApproxDDR, GetLiveFrame and GetSingleFrame return 0
// without a log. Results are 0 on success unless a comment says otherwise.
//
// Members read by another thread than the one writing them are atomics (the reader and exposure
// threads, the callback workers and the application's thread share a camera object).
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "camera/camera_context.h"
#include "camera/camera_thread.h"
#include "camera/live_session.h"
#include "camera/model_profile.h"
#include "camera/read_bound.h"
#include "camera/told_record.h"
#include "camera/window.h"
#include "image/image_ops.h"
#include "image/image_tables.h"
#include "transport/zorcam.h"
#include "zorvex.h"

namespace zv {
struct KitAccess;
// How one host cooler step runs. The defaults are ControlCamTemp's own; the CCD families' own
// steps are other settings of the same step, not copies of it.
struct HostCoolerStep {
  bool freeze_during_readout = false;  // a frame read stops the step before its phase advances
  bool mark_controlling = true;        // istempcontrolling while the step runs
  bool keep_output_as_last_pwm = false;
  bool transfers = true;  // false: the phases advance and log, no sensor read and no PWM sent
  bool read_humidity = false;  // the read phase also takes camhumidity from the status block
  // Non-null: the step logs its reading and PWM under this class name ("Current Cam ...").
  const char* log_tag = nullptr;
};
}  // namespace zv

class ZORBASE : public ZORCAM {
 public:
  ZORBASE();
  ~ZORBASE() override;

  // Gives the camera its record's port and identity, right after it is made; kept for the
  // camera's lifetime. A camera never attached answers stream operations with -1 or false.
  void attach(const zv::CameraContext& context);
  const zv::CameraContext& context() const { return context_; }
  zv::StreamPort* stream_port() const { return context_.port; }
  // ReadAsyZCamLiveFrame into `buffer` of `bytes`; -1 without a port.
  int32_t read_stream_frame(uint8_t* buffer, size_t bytes);

  // ---- virtual operations, in table order ----
  virtual int32_t InitCmos(uint64_t handle);  // logs "Not implemented", -1
  // file: the record's WinUSB device file; camhandle: the record's camera handle.
  virtual int32_t ConnectCamera(uint64_t file, uint64_t* camhandle);
  virtual int32_t DisConnectCamera(uint64_t handle);
  // Buffers of GetChipMemoryLength bytes; grown when that length grows. -1 when out of memory.
  virtual int32_t AllocImageBuffers(int32_t index);
  virtual int32_t InitChipRegs(uint64_t handle);
  virtual int32_t ReSetParams2cam(uint64_t handle);
  virtual int32_t SetChipOffset(uint64_t handle, double offset);
  virtual int32_t SetChipExposeTime(uint64_t handle, double microseconds);
  virtual int32_t SetChipGain(uint64_t handle, double gain);
  virtual int32_t SetChipWBRed(uint64_t handle, double value);
  virtual int32_t SetChipWBGreen(uint64_t handle, double value);
  virtual int32_t SetChipWBBlue(uint64_t handle, double value);
  virtual double GetChipWBRed(uint64_t handle);
  virtual double GetChipWBBlue(uint64_t handle);
  virtual double GetChipWBGreen(uint64_t handle);
  virtual double GetChipExposeTime(uint64_t handle);
  virtual double GetChipGain(uint64_t handle);
  virtual double GetChipOffset(uint64_t handle);
  virtual double GetChipSpeed(uint64_t handle);
  virtual double GetChipUSBTraffic(uint64_t handle);
  virtual double GetChipBitsMode(uint64_t handle);
  virtual double GetConstantOne();
  virtual double GetChipCoolTemp(uint64_t handle);
  virtual double GetChipCoolPWM(uint64_t handle);
  virtual double GetChipTargetTemp(uint64_t handle);
  virtual int32_t GetControlMinMaxStepValue(CONTROL_ID id, double* min, double* max, double* step);
  virtual int32_t CorrectWH();
  virtual int32_t SetChipResolution(uint64_t handle, uint32_t x, uint32_t y, uint32_t xsize, uint32_t ysize);
  // 0 or ZORVEX_READ_DIRECTLY when the exposure runs; the 0xD0 request's failure, or -1 when the
  // stream reader cannot start.
  virtual int32_t BeginSingleExposure(uint64_t handle);
  virtual int32_t CancelExposing(uint64_t handle);
  virtual int32_t CancelExposingAndReadout(uint64_t handle);
  virtual int32_t BeginLiveExposure(uint64_t handle);
  virtual int32_t StopLiveExposure(uint64_t handle);
  virtual int32_t SetChipUSBTraffic(uint64_t handle, uint32_t traffic);
  virtual int32_t DeChipRowNoise(uint64_t handle, uint32_t on);
  virtual uint32_t GetChipMemoryLength();
  virtual bool IsSupportHighSpeed();
  // 0 when the control is available, -1 when not.
  virtual int32_t IsChipHasFunction(CONTROL_ID id);
  virtual int32_t SetChipCoolPWM(uint64_t handle, double pwm);
  virtual int32_t AutoTempControl(uint64_t handle, double celsius);
  virtual int32_t SetChipSpeed(uint64_t handle, uint32_t speed);
  virtual int32_t SetChipBitsMode(uint64_t handle, uint32_t bits);
  virtual int32_t SetChipChannels(uint64_t handle, uint32_t channels);
  virtual int32_t SetChipBinMode(uint64_t handle, uint32_t xbin, uint32_t ybin);
  virtual int32_t ConvertDataBIN11(uint8_t* frame, uint32_t width, uint32_t height, uint16_t extra);
  virtual int32_t ConvertDataBIN22(uint8_t* frame, uint32_t width, uint32_t height, uint16_t extra);
  virtual int32_t ConvertDataBIN33(uint8_t* frame, uint32_t width, uint32_t height, uint16_t extra);
  virtual int32_t ConvertDataBIN44(uint8_t* frame, uint32_t width, uint32_t height, uint16_t extra);
  virtual int32_t Send2GuiderPort(uint64_t handle, uint32_t direction, uint16_t duration_ms);
  virtual int32_t SetFocusSetting(uint64_t handle, uint32_t focusx, uint32_t focusy);
  // The exposure countdown (exposures of 3000 ms and more).
  virtual int32_t StopRemainingTimesCount(uint64_t handle);
  virtual uint32_t ExposureRemaining(uint64_t handle);  // percent still to run
  virtual int32_t SetRemainingTimesLength(uint64_t handle, double microseconds);
  virtual int32_t StartRemainingTimesCount(uint64_t handle);
  virtual int32_t SetStreamMode(uint64_t handle, uint8_t mode);
  virtual int32_t SetInterCamSerialParam(uint64_t handle, uint32_t speed_index);
  virtual int32_t InterCamSerialTX(uint64_t handle, char* data, uint32_t length);
  virtual int32_t InterCamSerialRX(uint64_t handle, char* buffer);
  virtual int32_t Send2OledFast(uint64_t handle, uint8_t* data);
  virtual int32_t InterCamOledOnOff(uint64_t handle, uint8_t on);
  virtual int32_t SetInterCamOledBrightness(uint64_t handle, uint8_t brightness);
  virtual int32_t SendFourLine2InterCamOled(uint64_t handle, char* line1, char* line2, char* line3, char* line4);
  virtual int32_t SendTwoLine2InterCamOled(uint64_t handle, char* line1, char* line2);
  virtual int32_t SendOneLine2InterCamOled(uint64_t handle, char* line);
  virtual int32_t GetCameraStatus(uint64_t handle, uint8_t* status);
  virtual int32_t SendOrder2CFW(uint64_t handle, char* order, uint32_t length);
  virtual int32_t GetCFWStatus(uint64_t handle, char* status);
  virtual uint32_t GetCFWSlotsNum(uint64_t handle);
  virtual int32_t IsCFWPlugged(uint64_t handle);
  virtual int32_t ControlShutter(uint64_t handle, uint8_t status);
  virtual int32_t GetShutterStatus(uint64_t handle);
  virtual int32_t GetHumidity(uint64_t handle, double* humidity);
  virtual double GetChipHumidity(uint64_t handle);
  virtual int32_t SetTrigerFunction(uint64_t handle, uint8_t on);
  virtual int32_t I2C_Write(uint64_t handle, uint8_t a, uint16_t b, uint16_t c, uint8_t* d, uint16_t e);
  virtual int32_t I2C_Read(uint64_t handle, uint8_t a, uint16_t b, uint16_t c, uint8_t* d, uint16_t e);
  virtual int32_t SetFineTone(uint64_t handle, uint8_t a, uint8_t b, uint8_t c, uint8_t d);
  virtual bool IsFrameEmpty(uint8_t* frame, uint32_t width, uint32_t height);
  virtual int32_t NoOpHook();
  // Families send pending settings here (or restart the reader for a new size or depth).
  virtual void UpdateParameters(uint64_t handle);
  // buffer: at least 10 bytes (the firmware date is read whole into it); on return byte 0 holds
  // year << 4 | month and byte 1 the day.
  virtual int32_t GetFWVersion(uint64_t handle, uint8_t* buffer);
  virtual int32_t SetGuideModeOnOff(uint64_t handle, double value);
  virtual uint32_t GetApproxDDR();
  virtual int32_t SetOnOffFlag(uint64_t handle, double value);
  virtual int32_t GetZORVEXNumberOfReadModes(uint64_t handle, uint32_t* count);
  virtual int32_t GetZORVEXReadModeResolution(uint64_t handle, uint32_t mode, uint32_t* width, uint32_t* height);
  // name: room for "STANDARD MODE" and its terminator (14 bytes).
  virtual int32_t GetZORVEXReadModeName(uint64_t handle, uint32_t mode, char* name);
  virtual int32_t SetZORVEXReadMode(uint64_t handle, uint32_t mode);
  virtual int32_t GetZORVEXReadMode(uint64_t handle, uint32_t* mode);
  virtual double GetReadingProgress(uint64_t handle);  // percent; 0 while totalp is 0
  virtual int32_t GetLiveFrame(uint64_t handle, uint32_t* width, uint32_t* height, uint32_t* bpp,
                               uint32_t* channels, uint8_t* buffer);
  virtual int32_t GetSingleFrame(uint64_t handle, uint32_t* width, uint32_t* height, uint32_t* bpp,
                                 uint32_t* channels, uint8_t* buffer);
  virtual int32_t BurstModeStart(uint64_t handle, uint16_t start);
  virtual int32_t BurstModeEnd(uint64_t handle, uint16_t end);
  virtual int32_t EnableBurstCountFun(uint64_t handle, uint8_t on);
  virtual int32_t EnableBurstMode(uint64_t handle, uint8_t on);
  virtual int32_t ResetFrameCounter(uint64_t handle);
  virtual int32_t SetBurstIDLE(uint64_t handle);
  virtual int32_t ReleaseBurstIDLE(uint64_t handle);
  virtual double GetDDR(uint64_t handle);
  virtual int32_t SetDDR(uint64_t handle, double value);

  // ---- parameter operations (the same for every model) ----
  double GetBrightness();
  double GetContrast();
  double GetGamma();
  double GetAMPV();
  double GetCamViewModeStatus();
  double GetVcamOnoff();
  double GetwrenGuidePortOnoff();
  double GetOutputDataBits();
  double GetOutputDataFlag();
  double GetLPMode();
  uint32_t GeDDRBufferCap();
  void GetOverScanArea(uint32_t* startx, uint32_t* starty, uint32_t* sizex, uint32_t* sizey);
  void GetEffectiveArea(uint32_t* startx, uint32_t* starty, uint32_t* sizex, uint32_t* sizey);
  void GetChipInfo(double* chipw, double* chiph, uint32_t* imagew, uint32_t* imageh, double* pixelw,
                   double* pixelh, uint32_t* bpp);
  int32_t SetPIDParas(double p, double i, double d);
  int32_t IgnoreOverscanArea(uint64_t handle, uint8_t on);
  int32_t SetDebayerOnOff(uint8_t on);  // -1 on a monochrome camera
  int32_t SetGPSOn(uint64_t handle, uint8_t on);
  int32_t SetAutoWhiteBalance(uint64_t handle, double value);  // -1 without a Bayer pattern
  int32_t SetAutoExposure(uint64_t handle, double value);
  int32_t SetFocusCandyOnOff(uint64_t handle, double value);
  int32_t SetBrightness(uint64_t handle, double value);
  int32_t SetContrast(uint64_t handle, double value);
  int32_t SetGamma(uint64_t handle, double value);
  int32_t SetAMPV(uint64_t handle, double value);
  int32_t SetCamViewMode(uint64_t handle, double value);
  int32_t SetVcamOnoff(uint64_t handle, double value);  // -1 for values other than 0.0 and 1.0
  int32_t SetLPMode(uint64_t handle, double value);
  // Raw vendor requests of the raw-access exports, each followed by a 2 ms pause outside iolock.
  // data holds length bytes.
  int32_t VendRequestWrite(uint64_t handle, uint8_t request, uint16_t value, uint16_t index, uint16_t length,
                           uint8_t* data);
  int32_t VendRequestRead(uint64_t handle, uint8_t request, uint16_t value, uint16_t index, uint16_t length,
                          uint8_t* data);

  // ---- shared image operations (image/image_ops.h) over frame views ----
  static int32_t ZORVEXImageROI(zv::image::ConstFrameView src, zv::image::Region region, zv::image::Bytes dst);
  static int32_t SoftwareBinning(zv::image::ConstFrameView src, zv::image::Bins bins, zv::image::Bytes dst);
  static void DebayerImage(zv::image::ConstFrameView mosaic, uint8_t pattern, zv::image::Bytes dst);
  static int32_t ZORVEXFlip(zv::image::ConstFrameView src, zv::image::Bytes dst, int32_t mode);
  static int32_t ZORVEXFlip(zv::image::FrameView frame, int32_t mode);
  static void Bit16To8_Stretch(zv::image::ConstFrameView src16, zv::image::Bytes dst8, uint16_t low, uint16_t high);
  static void HistInfo(zv::image::ConstFrameView src16, zv::image::Bytes picture);
  static int32_t ZORImgResize(zv::image::ConstFrameView src, zv::image::FrameView dst);
  static int32_t ZORBadLineProc(zv::image::FrameView frame, zv::BadLine line, uint8_t simple);
  static int32_t EqualizeDualADLevels(zv::image::FrameView frame, zv::image::Region band);

  // ---- host-side cooler of the cameras without a firmware loop ----
  // One step of the loop (the callers pass maxpwm 255); the calls alternate between reading the
  // sensor and regulating the PWM.
  void ControlCamTemp(uint64_t handle, double maxpwm);
  void ControlCamTemp(uint64_t handle, double maxpwm, const zv::HostCoolerStep& step);
  // The status block's temperature (degrees C) and PWM; the read's result. On failure the
  // outputs are those of a zeroed block.
  int32_t ReadChipTempAndPWM(uint64_t handle, double* temperature, double* pwm);
  // The sensor into currentMV and currentTEMP (and the status block's humidity into *humidity
  // when given); a failed read keeps the last reading. The read's result.
  int32_t readCoolerMillivolt(uint64_t handle, double* humidity = nullptr);

  // ---- the camera kit ----
  // Raises flagquit, asks the camera's threads to stop and waits for them up to bound_ms library
  // milliseconds; true when all have ended. Release and removal call it before the camera goes.
  bool quiesce(uint32_t bound_ms);
  // The teardown's quiesce: the camera's thread slots are closed first, so that an exposure
  // begun on another thread meanwhile starts no thread; only admit_threads (a new opening)
  // opens them again.
  bool shut_threads(uint32_t bound_ms);
  void admit_threads();
  // A thread of the camera still runs.
  bool threads_running() const;
  // How long the frame read under way may still wait: its caller sets it for each attempt, and
  // every wait of a frame read inside the camera ends by then.
  zv::ReadBound& read_bound() { return kit_.read_bound; }
  const zv::ReadBound& read_bound() const { return kit_.read_bound; }
  // No frame is wanted any more (the camera is closed or removed): the waits of a frame read end,
  // the exposure threads with them.
  void abandon_frames();
  // The camera is set up so that no single frame can come (a firmware initialised for its stream
  // that buffers none): true, logged under `op`. The exports then refuse a single's begin and read
  // at once, and touch nothing else: live view that runs goes on. The base: false.
  virtual bool refuses_single(const char* op) const;

  // The window's members (bins, camx/camy, output, region, unbinned region, the areas a window
  // gives) and the last-applied key, stored under the settings lock.
  void apply_window(const zv::Window& window);
  // The window as the members hold it now, areas included: the start of a change to part of it.
  zv::Window current_window() const;
  // Whether a request under `key` repeats the window the camera was last told: region, depth, bins
  // and mode.
  bool same_as_last(const zv::WindowKey& key) const;
  // The camera's state is no longer known (a stop, an initialisation, a read-mode change): the last
  // request and everything the camera was told are forgotten, and the next request goes out in full.
  void forget_last_window();
  // A focus strip the host cuts took the window's place, the camera told nothing: the last request
  // is cleared, so that asking for it again is a change back, and the same strip again is none.
  void keep_focus_strip(const zv::FocusStrip& strip);
  // A request under the camera's bins, depth and stream mode as they stand.
  zv::WindowKey window_key(uint32_t x, uint32_t y, uint32_t width, uint32_t height) const;
  // The refusal of a request off the sensor, logged in the camera's tag; ZORVEX_ERROR.
  int32_t refuse_window() const;

  // ---- members, after ZORCAM's ----
  uint8_t IsColor = 1;  // 3 bytes a pixel in GetChipMemoryLength when 1, else 2
  uint32_t camtype = 0;
  uint32_t camx = 0, camy = 0;  // output size after binning
  uint32_t camxbin = 1, camybin = 1;
  uint32_t cambits = 16;
  uint32_t camchannels = 1;
  uint32_t usbtraffic = 30;
  uint32_t usbspeed = 0;
  std::atomic<double> exposurecountms{-1.0};   // countdown length, ms
  std::atomic<double> exposurecountstart{0.0};  // timeGetTime at the start (a 32-bit tick)
  std::atomic<uint8_t> exposurecounting{0};
  // The control values: the automatic exposure and white balance of a frame reader set them, and
  // the frame pipeline reads them, while the application may set them too.
  std::atomic<double> camtime{0.0};  // exposure, microseconds (milliseconds in some CCD families)
  std::atomic<double> camgain{0.0};
  std::atomic<double> camoffset{130.0};
  std::atomic<double> camred2green{0.0}, camblue2green{0.0}, camgreen{0.0};
  uint8_t* rawbuffer = nullptr;
  uint8_t* roibuffer = nullptr;
  uint32_t roixstart = 0, roiystart = 0, roixsize = 0, roiysize = 0;
  uint32_t unbinningx = 0, unbinningy = 0, unbinningxsize = 0, unbinningysize = 0;
  uint32_t overScanStartX = 0, overScanStartY = 0, overScanSizeX = 0, overScanSizeY = 0;
  uint32_t onlyStartX = 0, onlyStartY = 0, onlySizeX = 0, onlySizeY = 0;
  double ccdchipw = 0.0, ccdchiph = 0.0;  // mm
  uint32_t ccdimagew = 0, ccdimageh = 0;
  double ccdpixelw = 0.0, ccdpixelh = 0.0;  // micrometres
  uint32_t lastx = 0, lasty = 0, lastxsize = 0, lastysize = 0, lastcambit = 0, lastcamxbin = 0, lastcamybin = 0;
  uint32_t chipoutputx = 0, chipoutputy = 0, chipoutputsizex = 0, chipoutputsizey = 0;
  uint32_t chipoutputbits = 8;
  // The cooler: a step or a setter on one thread while the application polls it from another.
  std::atomic<double> targetTEMP{-100.0};  // -100: no automatic regulation; polled while set
  std::atomic<double> currentTEMP{0.0};
  std::atomic<double> currentPWM{0.0};
  std::atomic<double> currentMV{0.0};
  std::atomic<uint8_t> flagtempread{1}, flagpwmupdate{1};
  std::atomic<uint8_t> flagtempauto{0};
  // mV: current, the one before the last, the last
  std::atomic<double> piderr0{0.0}, piderr1{0.0}, piderr2{0.0};
  std::atomic<double> pidkp{0.0}, pidti{0.0}, pidtd{0.0};
  // 1: the reader is idle and the next single exposure restarts it. Written by the live session.
  std::atomic<uint8_t> flagquit{0};
  std::atomic<double> readingprogress{0.0};
  std::atomic<uint8_t> badframenum{0};
  std::atomic<uint8_t> isexposureupdate{0}, isgainupdate{0}, iswbupdate{0}, isoffsetupdate{0}, isbitsupdate{0},
      isspeedupdate{0}, isresolutionupdate{0}, isusbtrafficupdate{0};
  uint8_t streammode = 0;
  char cfworder = '0', cfwlastorder = '0';
  std::atomic<uint8_t> isReadoutData{0};  // a frame read runs: the cooler step keeps off the USB
  uint32_t livereadout = 0;
  std::atomic<double> camhumidity{0.0};  // the cooler step's status read takes it
  uint8_t debayeronoff = 0;
  uint32_t bayerpattern = 0;  // 1..4, 0 = monochrome
  uint32_t hwmode = 0;
  uint32_t onoffflag = 0;
  // The column band between the two read-outs of a dual-readout sensor (seamSizeX 0: none).
  uint32_t seamStartX = 0, seamStartY = 0, seamSizeX = 0, seamSizeY = 0;
  uint8_t is_superspeed = 0;
  uint8_t gpson = 0;
  uint8_t gpsarray[110000]{};
  // Switched by the application while a frame reader reads them.
  std::atomic<uint8_t> isaec{0}, isawb{0}, isfocus{0};
  std::atomic<uint8_t> aeczonex{0}, aeczoney{0};  // auto-exposure measure method and control mode
  std::atomic<uint8_t> awbcount{0};  // set by the application, counted down by a frame reader
  std::atomic<double> cambrightness{0.0}, camcontrast{0.0};
  std::atomic<double> camgamma{1.0};
  std::atomic<double> camampv{0.0};
  double outputdatabits = 0.0, outputdataflag = 0.0;
  uint16_t ddrvalue = 0;
  uint8_t islpmode = 0;
  double camviewmode = 0.0;
  uint8_t isvcam = 0;
  zv::ImageLut lut;  // brightness, contrast and gamma table (256 or 65536 entries used)
  uint8_t isignoreoverscan = 0;
  uint8_t isfocusmode = 0;
  std::atomic<uint8_t> istempcontrolling{0};
  std::atomic<uint8_t> islive{0};  // written by the live session
  std::atomic<uint8_t> singleframestatus{0};
  uint8_t isfx3 = 0;
  uint8_t guideportonoff = 0;
  uint8_t dechiprownoise = 0;
  std::atomic<uint32_t> ddrbuffercap{0};
  int64_t cfwordertime = -1;
  std::atomic<double> lasttargettemp{0.0};
  std::atomic<double> lastPWM{0.0};
  pthread_t exposurethread{};
  // Bytes of rawbuffer and roibuffer as allocated.
  uint32_t imagebufferbytes = 0;
  // The year byte of FX3 firmware as read (e.g. 26 for 2026); the packed firmware date keeps
  // only its low nibble. 0 until an FX3 date was read.
  uint8_t fx3year = 0;

 protected:
  // A model described by a profile (a constexpr that outlives the camera): the geometry, the
  // starting control values and the endpoints come from it, and IsChipHasFunction,
  // GetControlMinMaxStepValue and the read-mode operations answer from it.
  explicit ZORBASE(const zv::ModelProfile& profile);
  const zv::ModelProfile* profile() const { return kit_.profile; }
  // The class field of the camera's log lines: the profile's tag, or "ZORBASE".
  const char* log_tag() const;
  uint32_t read_mode() const { return kit_.read_mode; }
  // Each family thread runs in a slot of its own; quiesce and the destructor stop them all.
  zv::CameraThreads& threads() { return kit_.threads; }
  // The camera's settings lock: every setter that changes the geometry, depth or stream mode
  // holds it while it stores, and a frame read holds it only to take its snapshot of them.
  // Re-entrant, since the setters call each other.
  std::recursive_mutex& settings_lock() const { return kit_.settings; }
  // The camera's live reader: the only writer of islive and flagquit.
  zv::LiveSession& live_session() { return kit_.live; }
  // The camera's output as the reader carries it.
  zv::StreamFormat output_format() const;
  // A single is the next whole frame of a camera that streams on: the rest of a frame on its way at
  // the begin is skipped, never taken as a frame of its own.
  void take_next_whole_frame();
  // One frame read at a time through the raw and region buffers (live and single alike); the frame
  // pipeline holds it for a whole read, separate from the settings lock.
  std::mutex& frame_read_lock() const { return kit_.frame_reads; }
  // What the camera was last told of its frames, and what the host cuts from them (under the
  // settings lock): a family asks it whether a request is new and tells it what it sent.
  zv::ToldRecord& told() { return kit_.told; }
  const zv::ToldRecord& told() const { return kit_.told; }
  friend struct zv::KitAccess;

  // GetChipMemoryLength's rule: the sensor with a margin on each axis at `bytes_per_pixel`, and
  // the bytes a pixel the camera's frames can take (a demosaiced 16-bit frame: 6).
  uint32_t memory_length(uint32_t bytes_per_pixel) const;
  uint32_t memory_bytes_per_pixel() const;

  // Logs "Not implemented" naming the operation; returns result.
  int32_t not_implemented(const char* op, int32_t result = -1) const;
  // Logs "op|value"; returns value.
  double logged(const char* op, double value) const;

 private:
  // The status block of the interrupt-in endpoint: the read's result, the signed thermistor
  // value, the PWM byte and the raw humidity (all 0 after a failed read).
  struct CoolerStatus {
    int32_t result;
    int16_t raw;
    uint8_t pwm;
    uint16_t humidity;
  };
  CoolerStatus readCoolerStatus(uint64_t handle);
  void regulateCooler(uint64_t handle, double maxpwm, const zv::HostCoolerStep& step);
  int32_t sendStreamStart(uint64_t handle);
  int32_t stopStream(const char* op);
  void updateLut();
  void freeImageBuffers();
  void applyProfile(const zv::ModelProfile& profile);

  friend class zv::LiveSession;  // logs in the camera's tag

  // The kit's state of this camera.
  struct Kit {
    explicit Kit(ZORBASE& camera) : live(camera) {}
    const zv::ModelProfile* profile = nullptr;
    std::atomic<uint32_t> read_mode{0};
    zv::CameraThreads threads;
    mutable std::recursive_mutex settings;
    zv::LiveSession live;
    mutable std::mutex frame_reads;
    zv::ToldRecord told;  // under the settings lock
    zv::ReadBound read_bound;
  };
  Kit kit_{*this};

  zv::CameraContext context_;
};
