// The primary interface of a camera driver and its three bases, as the host calls them.
// Results are the host's status numbers (0 success) unless noted.
#pragma once

#include "platform/x2/basic_string.h"

// Virtual functions are called by their position in the table, which follows declaration order in
// the usual ABIs. A plug-in and its host must agree on it, so adding, removing or reordering
// functions here or in the classes below makes the host call the wrong one.
class DriverRootInterface {
 public:
  virtual ~DriverRootInterface() = default;
  virtual int deviceType() = 0;
  // Sets *out to the driver's sub-object for the named optional interface; leaves it alone for
  // any other name.
  virtual int queryAbstraction(const char* name, void** out) = 0;
};

// Texts go back through the host's own string object, which copies them, so a driver may pass a
// temporary buffer and no memory has to be freed across the module boundary.
class HardwareInfoInterface {
 public:
  virtual ~HardwareInfoInterface() = default;
  virtual int deviceInfoNameShort(BasicStringInterface& text) = 0;
  virtual int deviceInfoNameLong(BasicStringInterface& text) = 0;
  virtual int deviceInfoDetailedDescription(BasicStringInterface& text) = 0;
  virtual int deviceInfoFirmwareVersion(BasicStringInterface& text) = 0;
  virtual int deviceInfoModel(BasicStringInterface& text) = 0;
};

class DriverInfoInterface {
 public:
  virtual ~DriverInfoInterface() = default;
  // Returns the number itself, so there is no status to report an error with.
  virtual double driverInfoVersion() = 0;
  virtual int driverInfoDetailedInfo(BasicStringInterface& text) = 0;
};

// Each base is a separate subobject with its own table. Converting a pointer to the second or
// third base changes its address, so a void pointer must be cast back to the type it was made
// from. The order of the bases is part of the layout too.
class CameraDriverInterface : public DriverRootInterface, public HardwareInfoInterface, public DriverInfoInterface {
 public:
  // Identity and link.
  virtual int cameraId() = 0;
  virtual int setCameraId(int id) = 0;
  // A plain bool: true means linked, unlike the status functions, where 0 means success.
  virtual bool isLinked() = 0;
  virtual void setLinked(bool linked) = 0;
  virtual int firstReservedConstant() = 0;
  virtual int readoutMode() = 0;
  virtual int pathTo_rm_FitsOnDisk(char* path, int size) = 0;
  virtual int CCSettings(int camera, int ccd) = 0;

  // Connection.
  virtual int CCEstablishLink(int port, int ccd, int desiredCamera, int& foundCamera, int desiredWheel,
                              int& foundWheel) = 0;
  virtual int CCDisconnect(bool shutDownTemperature) = 0;

  // Bins.
  virtual int CCGetChipSize(int camera, int ccd, int xBin, int yBin, bool offChipBinning, int& width, int& height,
                            int& reserved) = 0;
  virtual int CCGetNumBins(int camera, int ccd, int& count) = 0;
  // The outputs are long, 32 bits on Windows and 64 on 64-bit Linux, so both sides must keep this
  // exact type.
  virtual int CCGetBinSizeFromIndex(int camera, int ccd, int index, long& xBin, long& yBin) = 0;

  // Exposure.
  virtual int CCSetBinnedSubFrame(int camera, int ccd, int left, int top, int right, int bottom) = 0;
  virtual int CCMakeExposureState(int* state, int camera, int xBin, int yBin, double seconds, bool dark) = 0;
  virtual int CCStartExposure(int camera, int ccd, double seconds, bool openShutter, int frameType, int antiBlooming,
                              int leaveShutterAlone) = 0;
  // The return value is the status of the call and complete is the answer: 0 with complete false
  // is a successful poll of an exposure still running.
  virtual int CCIsExposureComplete(int camera, int ccd, bool& complete, unsigned& status) = 0;
  virtual int CCEndExposure(int camera, int ccd, bool aborted, bool leaveShutterAlone) = 0;

  // Readout. memWidth is the host's row length in bytes.
  virtual int CCReadoutLine(int camera, int ccd, int line, int left, int right, int pixelStart,
                            unsigned char* buffer) = 0;
  virtual int CCDumpLines(int camera, int ccd, int lines) = 0;
  // Row y starts at buffer + y * memWidth. For 100 pixels of 2 bytes and a memWidth of 204, row 3
  // starts at byte 612, not 600; tightly packed rows would shear the image.
  virtual int CCReadoutImage(int camera, int ccd, int width, int height, int memWidth, unsigned char* buffer) = 0;

  // Temperature and guiding.
  virtual int CCRegulateTemp(bool on, double setPoint) = 0;
  virtual int CCQueryTemperature(double& temperature, double& powerPercent, char* text, int textSize, bool& enabled,
                                 double& setPoint) = 0;
  virtual int CCGetRecommendedSetpoint(double& setPoint) = 0;
  virtual int CCSetFan(bool on) = 0;
  virtual int CCActivateRelays(int xPlus, int xMinus, int yPlus, int yMinus, bool synchronous, bool abort,
                               bool endThread) = 0;
  virtual int CCPulseOut(unsigned pulses, bool adaptor, int camera) = 0;

  // Miscellaneous.
  virtual int CCSetShutter(bool open) = 0;
  virtual int CCUpdateClock() = 0;
  virtual int CCSetImageProps(int camera, int ccd, int readoutMode, void* image) = 0;
  virtual int CCGetFullDynamicRange(int camera, int ccd, unsigned long& range) = 0;
  virtual int CCBeforeDownload(int camera, int ccd) = 0;
  virtual int CCAfterDownload(int camera, int ccd) = 0;

  // Capabilities.
  virtual int deviceInfoHasGainControl(BasicStringInterface& text) = 0;
  virtual int deviceInfoHasOffsetControl(BasicStringInterface& text) = 0;
  virtual int deviceInfoHasHighSpeedUSBControl(BasicStringInterface& text) = 0;
  virtual int deviceInfoHasUSBTrafficControl(BasicStringInterface& text) = 0;
  virtual int deviceInfoHasST4Port(BasicStringInterface& text) = 0;
  virtual int deviceInfoHasCool(BasicStringInterface& text) = 0;
  virtual int deviceInfoBayerType(BasicStringInterface& text) = 0;

  // Ranges: the outputs keep the caller's values when the driver has none.
  virtual void deviceInfoGetGainRange(double& min, double& max, double& step) = 0;
  virtual void deviceInfoGetOffsetRange(double& min, double& max, double& step) = 0;
  virtual void deviceInfoGetHighSpeedUSBRange(double& min, double& max, double& step) = 0;
  virtual void deviceInfoGetUSBTrafficRange(double& min, double& max, double& step) = 0;
  virtual void deviceInfoGetExposureRange(double& min, double& max, double& step) = 0;
  virtual void deviceInfoGetWhiteBalanceRedRange(double& min, double& max, double& step) = 0;
  virtual void deviceInfoGetWhiteBalanceGreenRange(double& min, double& max, double& step) = 0;
  virtual void deviceInfoGetWhiteBalanceBlueRange(double& min, double& max, double& step) = 0;

  virtual int lastReservedConstant() = 0;
};
