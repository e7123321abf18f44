/* libzorvex: the public C interface of the ZORVEX camera library. */
#ifndef ZORVEX_H
#define ZORVEX_H

#include <stdint.h>

#ifdef __cplusplus
#define ZORVEX_EXTERN_C extern "C"
#else
#define ZORVEX_EXTERN_C
#endif

#if defined(_WIN32)
#define ZORVEX_API ZORVEX_EXTERN_C __declspec(dllexport)
#else
#define ZORVEX_API ZORVEX_EXTERN_C __attribute__((visibility("default")))
#endif

/* Return codes */
#define ZORVEX_SUCCESS 0u
#define ZORVEX_ERROR 0xFFFFFFFFu
#define ZORVEX_READ_DIRECTLY 0x2001u

/* Callback events */
#define ZORVEX_EVENT_SCAN 9501
#define ZORVEX_EVENT_LIVE 9503
#define ZORVEX_EVENT_SINGLE 9504
#define ZORVEX_EVENT_CONTROLS 9505
#define ZORVEX_EVENT_RANGES 9506
#define ZORVEX_EVENT_NOCAMERA 9509

/* Callback codes and camera status */
#define ZORVEX_CAMERA_REMOVED 10001
#define ZORVEX_CAMERA_ADDED 10002
#define ZORVEX_LIVE_FRAME 10004
#define ZORVEX_LIVE_STOPPED 10005
#define ZORVEX_SINGLE_FAILED 10011
#define ZORVEX_SINGLE_DONE 10012
#define ZORVEX_SINGLE_TIMEOUT 10014

/* Control numbers of SetZORVEXParam, GetZORVEXParam, IsZORVEXControlAvailable and
   GetZORVEXParamMinMaxStep. Numbers without a name are unassigned. The base type is fixed in
   C++ so that any int an application passes is a value of the type. */
#ifdef __cplusplus
typedef enum CONTROL_ID : int32_t {
#else
typedef enum CONTROL_ID {
#endif
  CONTROL_BRIGHTNESS = 0,
  CONTROL_CONTRAST = 1,
  CONTROL_WBRED = 2,
  CONTROL_WBBLUE = 3,
  CONTROL_WBGREEN = 4,
  CONTROL_GAMMA = 5,
  CONTROL_GAIN = 6,
  CONTROL_OFFSET = 7,
  CONTROL_EXPOSETIME = 8,
  CONTROL_SPEED = 9,
  CONTROL_BITSMODE = 10,
  CONTROL_USBTRAFFIC = 12,
  CONTROL_ROWNOISE = 13,
  CONTROL_COOLTEMP = 14,
  CONTROL_COOLPWM = 15,
  CONTROL_MANUALPWM = 16,
  CONTROL_CFW = 17,
  CONTROL_COOLER = 18,
  CAM_GUIDERPORT = 19,
  CAM_BAYERPATTERN = 20,
  CAM_BIN1X1MODE = 21,
  CAM_BIN2X2MODE = 22,
  CAM_BIN3X3MODE = 23,
  CAM_BIN4X4MODE = 24,
  CAM_SHUTTER = 25,
  CAM_TRIGER = 26,
  CAM_FINETONE = 29,
  CAM_RESERVED31 = 31,
  CONTROL_CHIPTEMP = 32,
  CAM_8BITMODE = 34,
  CAM_16BITMODE = 35,
  CONTROL_GPS = 36,
  CONTROL_IGNOREOVERSCAN = 37,
  CONTROL_AUTOWB = 38,
  CONTROL_AUTOEXPOSURE = 39,
  CONTROL_FOCUSCANDY = 40,
  CONTROL_AMPV = 41,
  CONTROL_VCAM = 42,
  CONTROL_VIEWMODE = 43,
  CONTROL_CFWSLOTSNUM = 44,
  CONTROL_DDR = 48,
  CONTROL_LPMODE = 49,
  CONTROL_GUIDEMODE = 50,
  CONTROL_DDRBUFFERCAP = 51,
  CONTROL_APPROXDDR = 52,
  CONTROL_EFFECTIVEBITS = 55,
  CONTROL_OUTPUTFLAG = 56,
  CAM_SINGLEFRAME = 57,
  CAM_LIVEFRAME = 58,
  CAM_COLORBUFFER = 59,
  CAM_RESERVED60 = 60,
  CONTROL_HUMIDITY = 62
} CONTROL_ID;

/* Range of one control: in the open camera's table camid points to the camera's id;
   in the before-open queries the caller sets camid to the id to look up. */
typedef struct ParamRange {
  char* camid;
  double min;
  double max;
  double step;
} ParamRange;

/* The frame of a callback-mode request and its result. */
typedef struct CallbackFrame {
  uint64_t handle;
  uint8_t* buffer;
  uint32_t w;
  uint32_t h;
  uint32_t bpp;
  uint32_t channels;
} CallbackFrame;

/* Read modes of a camera type: the caller sets camid; names point to library constants. */
typedef struct ReadModeList {
  char* camid;
  char* names[8];
  int32_t count;
} ReadModeList;

/* Called in the thread that detects the event; param and data carry a code, a count or an address. */
typedef uint32_t (*ZORVEXCallBackFunc)(uint64_t handle, uint32_t event, uint64_t param, uint64_t data);

/* Camera types and firmware. GetZORVEXType gives the camera type of an open vendor-kit camera
   (65535 when its product is not known, 0 for a handle that is not an open camera).
   DownloadFX3FirmWare loads the image file at path into the RAM of every attached camera of that
   vendor and product id whose USB3 bridge waits in its boot loader; it returns ZORVEX_SUCCESS,
   or ZORVEX_ERROR when such a camera did not take the image. The two OSX loaders belong to
   another platform and always return ZORVEX_ERROR. */
ZORVEX_API uint32_t GetZORVEXType(uint64_t handle);
ZORVEX_API uint32_t DownloadFX3FirmWare(uint16_t vid, uint16_t pid, const char* path);
ZORVEX_API uint32_t OSXInitZORVEXFirmware(char* path);
ZORVEX_API uint32_t OSXInitZORVEXFirmwareArray(void);

/* Library start, camera detection and stop. InitZORVEXResource starts the library once per
   process (call SetZORVEXAutoDetectCamera before it); ZORVEXQuit ends every thread of the library
   for good. With automatic detection on (the default) cameras are found by hot plug and
   ScanZORVEX only returns their number; with it off, ScanZORVEX scans and ReleaseZORVEXResource
   releases the cameras found. */
ZORVEX_API uint32_t InitZORVEXResource(void);
ZORVEX_API void SetZORVEXAutoDetectCamera(uint8_t on);
ZORVEX_API uint32_t ScanZORVEX(void);
ZORVEX_API uint32_t ReleaseZORVEXResource(void);
ZORVEX_API void ZORVEXQuit(void);

/* Callback: fn must not be null (a registered callback cannot be removed); mode 0 is stored as 2,
   and modes 0 and 2 keep the frame getters reading directly. SendZORVEXMessage calls the callback
   with its four arguments and returns its result, ZORVEX_ERROR when none is registered. */
ZORVEX_API uint32_t SetZORVEXCallBack(ZORVEXCallBackFunc fn, uint32_t mode);
ZORVEX_API uint32_t SendZORVEXMessage(uint64_t handle, uint32_t event, uint64_t param, uint64_t data);

/* Frames. A single exposure: ExpZORVEXSingleFrame, then GetZORVEXSingleFrame, which waits out the
   exposure, drops the frames a parameter change spoilt and gives up after 60 s of failed reads;
   ZORVEX_READ_DIRECTLY from ExpZORVEXSingleFrame means the frame can be read at once. Live:
   BeginZORVEXLive, GetZORVEXLiveFrame per frame (any result other than 0 means no frame),
   StopZORVEXLive. The getters write w, h, bpp and channels where they are not null; buffer must
   hold GetZORVEXMemLength bytes. In callback mode each getter returns ZORVEX_ERROR at once and the
   frame arrives through the callback (ZORVEX_EVENT_SINGLE, ZORVEX_EVENT_LIVE) with the address of
   a CallbackFrame. SetZORVEXStreamMode: 0 single frames, 1 live. GetZORVEXExposureRemaining: the
   percentage of a long exposure still to run. */
ZORVEX_API uint32_t ExpZORVEXSingleFrame(uint64_t handle);
ZORVEX_API uint32_t GetZORVEXSingleFrame(uint64_t handle, uint32_t* w, uint32_t* h, uint32_t* bpp, uint32_t* channels,
                                         uint8_t* buffer);
ZORVEX_API uint32_t BeginZORVEXLive(uint64_t handle);
ZORVEX_API uint32_t GetZORVEXLiveFrame(uint64_t handle, uint32_t* w, uint32_t* h, uint32_t* bpp, uint32_t* channels,
                                       uint8_t* buffer);
ZORVEX_API uint32_t StopZORVEXLive(uint64_t handle);
ZORVEX_API uint32_t CancelZORVEXExposing(uint64_t handle);
ZORVEX_API uint32_t CancelZORVEXExposingAndReadout(uint64_t handle);
ZORVEX_API uint32_t GetZORVEXExposureRemaining(uint64_t handle);
ZORVEX_API uint32_t SetZORVEXStreamMode(uint64_t handle, uint8_t mode);

/* Logging */
ZORVEX_API void OutputDebugPrintf(uint32_t level, const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;
ZORVEX_API void SetZORVEXLogLevel(uint8_t level);
ZORVEX_API void EnableZORVEXMessage(uint8_t on);
ZORVEX_API void EnableZORVEXLogFile(uint8_t on);
ZORVEX_API const char* GetTimeStamp(void);

/* Image utilities: in16 holds w * h 16-bit little-endian samples, out8 w * h bytes.
   Bits16ToBits8 maps [black, white] linearly onto 0..255 with clamping; HistInfo192x130 draws the
   histogram of the high bytes as a 192 x 130 blue-green-red picture (74880 bytes) into out. */
ZORVEX_API void Bits16ToBits8(uint8_t* in16, uint8_t* out8, uint32_t w, uint32_t h, uint16_t black, uint16_t white);
ZORVEX_API void HistInfo192x130(uint32_t x, uint32_t y, uint8_t* in, uint8_t* out);

/* Identity, opening and closing. A camera handle is 0 for none. GetZORVEXId copies 32 bytes;
   GetZORVEXModel writes the id's part before its first '-' (at most 63 characters and a zero);
   GetZORVEXFWVersion needs a buffer of at least 10 bytes. */
ZORVEX_API uint32_t GetZORVEXId(uint32_t index, char* id);
ZORVEX_API uint32_t GetZORVEXModel(const char* id, char* model);
ZORVEX_API uint64_t OpenZORVEX(const char* id);
ZORVEX_API uint32_t InitZORVEX(uint64_t handle);
ZORVEX_API uint32_t CloseZORVEX(uint64_t handle);
ZORVEX_API uint32_t GetZORVEXSDKVersion(uint32_t* major, uint32_t* minor, uint32_t* build, uint32_t* revision);
ZORVEX_API uint32_t GetZORVEXFWVersion(uint64_t handle, uint8_t* buf);

/* Control parameters. GetZORVEXParam answers 4294967295.0 for a control it does not serve. */
ZORVEX_API uint32_t SetZORVEXParam(uint64_t handle, CONTROL_ID id, double value);
ZORVEX_API double GetZORVEXParam(uint64_t handle, CONTROL_ID id);
ZORVEX_API uint32_t IsZORVEXControlAvailable(uint64_t handle, CONTROL_ID id);
ZORVEX_API uint32_t GetZORVEXParamMinMaxStep(uint64_t handle, CONTROL_ID id, double* min, double* max, double* step);

/* Geometry, burst and trigger. The 16-bit exports answer 0 for success and for every refusal. */
ZORVEX_API uint32_t SetZORVEXResolution(uint64_t handle, uint32_t x, uint32_t y, uint32_t xsize, uint32_t ysize);
ZORVEX_API uint32_t GetZORVEXMemLength(uint64_t handle);
ZORVEX_API uint32_t SetZORVEXBinMode(uint64_t handle, uint32_t xbin, uint32_t ybin);
ZORVEX_API uint32_t SetZORVEXBitsMode(uint64_t handle, uint32_t bits);
ZORVEX_API uint32_t GetZORVEXChipInfo(uint64_t handle, double* chipw, double* chiph, uint32_t* imagew,
                                      uint32_t* imageh, double* pixelw, double* pixelh, uint32_t* bpp);
ZORVEX_API uint32_t GetZORVEXEffectiveArea(uint64_t handle, uint32_t* startx, uint32_t* starty, uint32_t* sizex,
                                           uint32_t* sizey);
ZORVEX_API uint32_t GetZORVEXOverScanArea(uint64_t handle, uint32_t* startx, uint32_t* starty, uint32_t* sizex,
                                          uint32_t* sizey);


/* PHD2 dithering: a client of the PHD2 guiding program on this machine (TCP port 4400).
   All return 0 for success and 1 for failure. CheckPHD2Status writes the name of the next event
   (the first member's text, at most 63 characters and a zero) into out, which holds 64 bytes.
   ControlPHD2Dither asks for a dither of amount pixels with a settle tolerance of settlePixels
   and waits for the reply (1 when PHD2 refuses). PausePHD2Dither does nothing. */
ZORVEX_API uint32_t Connect2PHD2(void);
ZORVEX_API uint32_t DisConnect2PHD2(void);
ZORVEX_API uint32_t CheckPHD2Status(char* out);
ZORVEX_API uint32_t ControlPHD2Dither(uint32_t amount, double settlePixels);
ZORVEX_API uint32_t PausePHD2Dither(void);

/* Virtual webcam: hands frames of a camera to an outside virtual-webcam component, which
   presents them as the device "ZORVEX Camera(WDM)". The calling thread must have initialised
   COM. Each returns -1 for a handle of no camera or a camera without a component, and 0 once
   its calls are made (the component's own results are not examined); VirutalCamInit also
   returns -1 when the component cannot be created, and the two video queries when out is null.
   VirualCamPlayBuffer takes width * height blue-green-red pixels; VirualCamPlayBufferEx a
   24-byte VARIANT, passed on as a copy. VirualCamAddText reads its text up to the zero or 256
   bytes and its font name up to the zero or 32 bytes, whichever comes first. */
ZORVEX_API int32_t VirutalCamInit(uint64_t handle);
ZORVEX_API int32_t VirualCamRelease(uint64_t handle);
ZORVEX_API int32_t VirualCamPlayVideoDevice(uint64_t handle, uint32_t device);
ZORVEX_API int32_t VirualCamPlayBuffer(uint64_t handle, uint8_t* rgb, uint32_t width, uint32_t height);
ZORVEX_API int32_t VirualCamPlayBufferEx(uint64_t handle, const void* buffer, uint32_t width, uint32_t height);
ZORVEX_API int32_t VirualCamAddOverlay(uint64_t handle, int8_t enable, void* overlay, uint32_t a, uint32_t b);
ZORVEX_API int32_t VirualCamAddText(uint64_t handle, int8_t enable, const char* text, const char* font, uint32_t p1,
                                    uint32_t p2, uint32_t p3, uint32_t p4, uint32_t p5, uint32_t p6, uint32_t p7,
                                    uint32_t p8);
ZORVEX_API int32_t VirualCamStopPlay(uint64_t handle);
ZORVEX_API int32_t VirualCamChnageDefaultSettings(uint64_t handle, uint32_t setting, uint8_t flag);
ZORVEX_API int32_t VirtualCamGet_CurrentVideoDuration(uint64_t handle, double* duration);
ZORVEX_API int32_t VirtualCamGet_CurrentVideoPosition(uint64_t handle, double* position);
ZORVEX_API int32_t VirtualCamGet_IsPlaying(uint64_t handle, uint8_t* playing);

/* Before-open queries: answered from the library's tables by the id the caller puts into
   camid, without a camera. GetZORVEXBeforeOpenParam takes CONTROL_GAIN or CONTROL_OFFSET and
   returns ZORVEX_ERROR with a zero range for other controls and unknown ids. */
ZORVEX_API uint32_t GetZORVEXBeforeOpenParam(ParamRange* range, CONTROL_ID id);
ZORVEX_API uint32_t GetZORVEXBeforeOpenReadMode(ReadModeList* list);

/* Read modes of an open camera. 16-bit results: 0 also when the handle is unknown or the camera
   is closed or removed; a camera's refusal reads as 65535. name receives at most 64 bytes. */
ZORVEX_API uint16_t GetZORVEXNumberOfReadModes(uint64_t handle, uint32_t* num);
ZORVEX_API uint16_t GetZORVEXReadModeResolution(uint64_t handle, uint32_t mode, uint32_t* w, uint32_t* h);
ZORVEX_API uint16_t GetZORVEXReadModeName(uint64_t handle, uint32_t mode, char* name);
ZORVEX_API uint16_t SetZORVEXReadMode(uint64_t handle, uint32_t mode);
ZORVEX_API uint16_t GetZORVEXReadMode(uint64_t handle, uint32_t* mode);

ZORVEX_API uint16_t SetZORVEXDebayerOnOff(uint64_t handle, uint8_t on);
ZORVEX_API uint16_t SetZORVEXFineTone(uint64_t handle, uint8_t a, uint8_t b, uint8_t c, uint8_t d);
ZORVEX_API uint16_t TestZORVEXPIDParas(uint64_t handle, double p, double i, double d);
ZORVEX_API uint16_t SetZORVEXTrigerFunction(uint64_t handle, uint8_t on);
ZORVEX_API double GetZORVEXReadingProgress(uint64_t handle);
ZORVEX_API uint32_t SetZORVEXBurstModeStartEnd(uint64_t handle, uint16_t start, uint16_t end);
ZORVEX_API uint32_t EnableZORVEXBurstCountFun(uint64_t handle, uint8_t on);
ZORVEX_API uint32_t EnableZORVEXBurstMode(uint64_t handle, uint8_t on);
ZORVEX_API uint32_t ResetZORVEXFrameCounter(uint64_t handle);
ZORVEX_API uint32_t SetZORVEXBurstIDLE(uint64_t handle);
ZORVEX_API uint32_t ReleaseZORVEXBurstIDLE(uint64_t handle);
ZORVEX_API uint32_t SetZORVEXTrigerMode(uint64_t handle, uint32_t mode);
ZORVEX_API void SetZORVEXBufferNumber(uint32_t value);

/* Accessories: cooler, guide port, filter wheel, shutter, focus, humidity, camera status.
   ZORVEX_SUCCESS for an unknown handle, ZORVEX_ERROR for a closed or removed camera. */
ZORVEX_API uint32_t ControlZORVEXTemp(uint64_t handle, double target);
ZORVEX_API uint32_t ControlZORVEXGuide(uint64_t handle, uint32_t direction, uint16_t duration);
ZORVEX_API uint32_t GetZORVEXCFWStatus(uint64_t handle, char* status);
ZORVEX_API uint32_t IsZORVEXCFWPlugged(uint64_t handle);
ZORVEX_API uint32_t SendOrder2ZORVEXCFW(uint64_t handle, char* order, uint32_t length);
ZORVEX_API uint32_t SetZORVEXFocusSetting(uint64_t handle, uint32_t focusx, uint32_t focusy);
ZORVEX_API uint32_t GetZORVEXShutterStatus(uint64_t handle);
ZORVEX_API uint32_t ControlZORVEXShutter(uint64_t handle, uint8_t status);
ZORVEX_API uint32_t GetZORVEXHumidity(uint64_t handle, double* hd);
ZORVEX_API uint32_t GetZORVEXCameraStatus(uint64_t handle, uint8_t* status);

/* Inter-camera serial port and OLED display. OLED lines are taken up to 64 characters. */
ZORVEX_API uint32_t SetZORVEXInterCamSerialParam(uint64_t handle, uint32_t opt);
ZORVEX_API uint32_t ZORVEXInterCamSerialTX(uint64_t handle, char* buf, uint32_t length);
ZORVEX_API uint32_t ZORVEXInterCamSerialRX(uint64_t handle, char* buf);
ZORVEX_API uint32_t ZORVEXInterCamOledOnOff(uint64_t handle, uint8_t on);
ZORVEX_API uint32_t SetZORVEXInterCamOledBrightness(uint64_t handle, uint8_t brightness);
ZORVEX_API uint32_t SendFourLine2ZORVEXInterCamOled(uint64_t handle, char* line1, char* line2, char* line3,
                                                    char* line4);
ZORVEX_API uint32_t SendTwoLine2ZORVEXInterCamOled(uint64_t handle, char* line1, char* line2);
ZORVEX_API uint32_t SendOneLine2ZORVEXInterCamOled(uint64_t handle, char* line1);

/* GPS unit: vendor requests OUT; 16-bit result of the last request (0 when refused). */
ZORVEX_API uint16_t SetZORVEXGPSVCOXFreq(uint64_t handle, uint16_t freq);
ZORVEX_API uint16_t SetZORVEXGPSLedCalMode(uint64_t handle, uint8_t mode);
ZORVEX_API uint16_t SetZORVEXGPSLedCal(uint64_t handle, uint32_t pos, uint8_t width);
ZORVEX_API void SetZORVEXGPSPOSA(uint64_t handle, uint8_t flag, uint32_t pos, uint8_t width);
ZORVEX_API void SetZORVEXGPSPOSB(uint64_t handle, uint8_t flag, uint32_t pos, uint8_t width);
ZORVEX_API uint16_t SetZORVEXGPSMasterSlave(uint64_t handle, uint8_t i);
ZORVEX_API uint16_t SetZORVEXGPSSlaveModeParameter(uint64_t handle, uint32_t a, uint32_t b, uint32_t c, uint32_t d,
                                                   uint32_t e);

/* Raw access. data holds length bytes; a length a control transfer cannot carry (above 65535),
   or a null data with a length, is refused (65535) before any transfer. */
ZORVEX_API uint16_t ZORVEXVendRequestWrite(uint64_t handle, uint8_t request, uint16_t value, uint16_t index,
                                           uint32_t length, uint8_t* data);
ZORVEX_API uint16_t ZORVEXVendRequestRead(uint64_t handle, uint8_t request, uint16_t value, uint16_t index,
                                          uint32_t length, uint8_t* data);
/* Synchronous bulk read from an IN endpoint of a vendor-kit camera: the bytes read, 0 when
   nothing could be read. */
ZORVEX_API uint32_t ZORVEXReadUSB_SYNC(uint64_t handle, uint8_t endpoint, uint32_t length, uint8_t* data,
                                       uint32_t timeout);
/* Not supported: returns 0 and moves nothing. */
ZORVEX_API uint32_t ZORVEXLibusbBulkTransfer(uint64_t handle, uint8_t endpoint, uint8_t* data, uint32_t length,
                                             uint32_t* transferred, uint32_t timeout);
ZORVEX_API uint32_t ZORVEXI2CTwoWrite(uint64_t handle, uint16_t addr, uint16_t value);
ZORVEX_API uint16_t ZORVEXI2CTwoRead(uint64_t handle, uint16_t addr);
ZORVEX_API uint32_t ZORVEXI2C_Write(uint64_t handle, uint8_t a, uint16_t b, uint16_t c, uint8_t* d, uint16_t e);
ZORVEX_API uint16_t ZORVEXI2C_Read(uint64_t handle, uint8_t a, uint16_t b, uint16_t c, uint8_t* d, uint16_t e);

#endif /* ZORVEX_H */
