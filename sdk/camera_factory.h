// The model factory: camera type -> model class, id prefix and firmware requirement. The type
// table (sdk/camera_types.cpp) names every class the library knows; the factory makes the class
// a family registered for it (camera/camera_registry.h). Types whose class nobody registered are
// refused by InitZORVEXClass with a log line, so the scan skips those cameras.
#pragma once

#include <cstdint>
#include <span>

#include "camera/camera_registry.h"

namespace zv {

// Which firmware-date check a type runs when it is made.
enum class FirmwareCheck : uint8_t { None, Usb2, Usb3 };

struct FirmwareDate {
  uint8_t year = 0;  // two digits
  uint8_t month = 0;
  uint8_t day = 0;
};

// Whether a vendor-kit camera's id carries its serial after the prefix.
enum class CamIdForm : uint8_t { PrefixAndSerial, PrefixOnly };

struct CamTypeInfo {
  int32_t camType;
  const char* className;
  const char* idPrefix;
  FirmwareCheck check;
  FirmwareDate required;
  CamIdForm idForm = CamIdForm::PrefixAndSerial;
};

// The table of camera types, in type order; null when the type is unknown. FindCamType also
// answers the test types below.
std::span<const CamTypeInfo> CamTypeTable();
const CamTypeInfo* FindCamType(int32_t camType);
// The first type, of the table or a test type, that makes the class; null when none does.
const CamTypeInfo* FindCamTypeOfClass(const char* className);

// Test seam: the types of test doubles, kept apart from the table (none in the product), so that a
// double never takes the type or the class name of a real camera. A row is refused (false) when its
// type is the table's or another test type's, when its class is the table's, or when a name is
// missing; its strings must outlive it. A vendor-kit product id other than 0 makes the probe take
// devices of that product for cameras of the type. Removing a type no one added does nothing.
bool AddTestCamType(const CamTypeInfo& row, uint16_t product = 0);
void RemoveTestCamType(int32_t camType);
// The test type of a vendor-kit product, or -1.
int32_t TestCamTypeOfProduct(uint16_t product);

}  // namespace zv

// Makes the camera of camType into record index: the object in CyDev.camera, the id prefix in
// camid, the firmware-date check. 0 when the camera was made, -1 otherwise (a record that holds a
// camera already is refused: it is never replaced).
int32_t InitZORVEXClass(int32_t camType, uint32_t index);

// The firmware-date checks: the camera's GetFWVersion result (0 on success). An older date than
// the one given shows a warning box.
int32_t CheckFX3DriverVersion(uint32_t index, uint8_t year, uint8_t month, uint8_t day);
int32_t CheckFX2DriverVersion(uint32_t index, uint8_t year, uint8_t month, uint8_t day);
