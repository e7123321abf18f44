// The optional interfaces of a camera driver, each found through queryAbstraction by the
// identifier beside it (compared as whole strings).
#pragma once

#include "platform/x2/basic_string.h"

// queryAbstraction passes this and the interfaces below as void pointers, so the driver must
// convert to exactly the requested type before storing the pointer, or the host would call through
// the wrong table.
class ModalSettingsDialogInterface {
 public:
  virtual ~ModalSettingsDialogInterface() = default;
  virtual int initModalSettingsDialog() = 0;
  virtual int execModalSettingsDialog() = 0;
};

class SubframeInterface {
 public:
  virtual ~SubframeInterface() = default;
  // Host orientation, binned pixels.
  virtual int CCSetBinnedSubFrame3(int camera, int ccd, int left, int top, int width, int height) = 0;
};

// The flag is positive despite the class name: a camera without a shutter sets hasShutter to
// false.
class NoShutterInterface {
 public:
  virtual ~NoShutterInterface() = default;
  virtual int CCHasShutter(bool& hasShutter) = 0;
};

class PixelSizeInterface {
 public:
  virtual ~PixelSizeInterface() = default;
  virtual int PixelSize1x1InMicrons(int camera, int ccd, double& x, double& y) = 0;
};

class FilterWheelMoveToInterface {
 public:
  virtual ~FilterWheelMoveToInterface() = default;
  virtual int filterCount(int& count) = 0;
  virtual int startFilterWheelMoveTo(int position) = 0;
  // Completion comes through the reference while the int stays the status, so a move still under
  // way is not an error.
  virtual int isCompleteFilterWheelMoveTo(bool& complete) = 0;
  virtual int endFilterWheelMoveTo() = 0;
  virtual int abortFilterWheelMoveTo() = 0;
  virtual int reservedFilterWheelQuery() = 0;
  virtual void reservedFilterWheelNotice() = 0;
};

// The index given to CCGetExtendedValueName is the one the host later passes as choice, so the
// driver must keep the order of its values stable between the calls.
class ExtendedCameraInterface {
 public:
  virtual ~ExtendedCameraInterface() = default;
  virtual int CCGetExtendedValueCount(int camera, int ccd, int& count) = 0;
  virtual int CCGetExtendedValueName(int camera, int ccd, int index, BasicStringInterface& name) = 0;
  // CCStartExposure with the index of the extended value the host chose.
  virtual int CCStartExposureAdditionalArgInterface(int camera, int ccd, double seconds, bool openShutter,
                                                    int frameType, int antiBlooming, int leaveShutterAlone,
                                                    int choice) = 0;
};

// Each kind of field has its own count and its own indices, so integer index 0 and string index 0
// are different fields.
class AddFITSKeyInterface {
 public:
  virtual int countOfIntegerFields(int& count) = 0;
  virtual int valueForIntegerField(int index, BasicStringInterface& key, BasicStringInterface& comment,
                                   int& value) = 0;
  virtual int countOfDoubleFields(int& count) = 0;
  virtual int valueForDoubleField(int index, BasicStringInterface& key, BasicStringInterface& comment,
                                  double& value) = 0;
  virtual int countOfStringFields(int& count) = 0;
  virtual int valueForStringField(int index, BasicStringInterface& key, BasicStringInterface& comment,
                                  BasicStringInterface& value) = 0;
  // Declared last here, unlike in the other interfaces, so its table entries follow the six
  // functions; moving it up would shift them all.
  virtual ~AddFITSKeyInterface() = default;
};

namespace zv::x2 {
inline constexpr char kModalSettingsDialogInterfaceName[] = "X2.ModalSettingsDialogInterface/1.0";
inline constexpr char kSubframeInterfaceName[] = "X2.SubframeInterface/1.0";
inline constexpr char kNoShutterInterfaceName[] = "X2.NoShutterInterface/1.0";
inline constexpr char kPixelSizeInterfaceName[] = "X2.PixelSizeInterface/1.0";
inline constexpr char kFilterWheelMoveToInterfaceName[] = "X2.FilterWheelMoveToInterface/1.0";
inline constexpr char kExtendedCameraInterfaceName[] = "X2.ExtendedCameraInterface/1.0";
inline constexpr char kAddFITSKeyInterfaceName[] = "X2.AddFITSKeyInterface/1.0";
}  // namespace zv::x2
