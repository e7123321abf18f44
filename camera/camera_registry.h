// The class registry: the constructors of the camera classes the families build, by class name.
// A family registers each class with one line next to its model, at namespace scope:
//
//   ZORVEX_REGISTER_CAMERA(MIMOSAC)
//
// and the factory (InitZORVEXClass) makes whatever class the type table names for a camera type,
// so adding a model touches no central switch. A registered name that no row of the type table
// names is never made (a test holds every registration to the table).
#pragma once

#include <new>
#include <string>
#include <vector>

class ZORBASE;

namespace zv {

// Makes a new object of the class; null when out of memory.
using CameraConstructor = ZORBASE* (*)();

// Adds the constructor of a class. False (and a log line) for a null argument or a class
// already registered. Safe to call from static initialisers.
bool RegisterCameraClass(const char* className, CameraConstructor make);
// Removes a registration (tests).
void UnregisterCameraClass(const char* className);
// The registered constructor of the class, or null.
CameraConstructor RegisteredCameraClass(const char* className);
// The names registered now, in name order.
std::vector<std::string> RegisteredCameraClasses();

template <typename Camera>
ZORBASE* ConstructCamera() {
  return new (std::nothrow) Camera();
}

}  // namespace zv

// In one source file of the class, at namespace scope.
#define ZORVEX_REGISTER_CAMERA(Class)                                   \
  namespace {                                                           \
  [[maybe_unused]] const bool zorvex_registered_##Class =               \
      ::zv::RegisterCameraClass(#Class, &::zv::ConstructCamera<Class>); \
  }
