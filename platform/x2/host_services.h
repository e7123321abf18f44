// The services the host gives each driver object at creation. The driver owns them from then
// on and deletes each one when it is destroyed, hence the virtual destructors.
#pragma once

class MutexInterface {
 public:
  virtual ~MutexInterface() = default;
  virtual void lock() = 0;
  virtual void unlock() = 0;
};

// The host's settings store: sections of keyed strings and integers.
class BasicIniUtilInterface {
 public:
  virtual ~BasicIniUtilInterface() = default;
  // Writes at most outSize bytes, NUL included; the default when the section or key is missing.
  virtual int readString(const char* section, const char* key, const char* def, char* out, int outSize) = 0;
  // The default when the section or key is missing.
  virtual int readInt(const char* section, const char* key, int def) = 0;
  // Both create the section when it does not exist.
  virtual int writeString(const char* section, const char* key, const char* value) = 0;
  virtual int writeInt(const char* section, const char* key, int value) = 0;
};

class SleeperInterface {
 public:
  virtual ~SleeperInterface() = default;
  virtual void sleep(int ms) = 0;
};

// The host's command entry for drivers.
class TheSkyXFacadeForDriversInterface {
 public:
  virtual ~TheSkyXFacadeForDriversInterface() = default;
  // kCreateDialog: in is the caller's X2GUIEventInterface*, *out receives an X2ModalDialogInterface*.
  // kReleaseDialog: in is a dialog obtained before; out is not used.
  virtual int doCommand(int code, void* in, void** out) = 0;
};

namespace zv::x2 {
inline constexpr int kCreateDialog = 101;
inline constexpr int kReleaseDialog = 102;
}  // namespace zv::x2

// Stored and deleted with the driver, never called.
class SerXInterface {
 public:
  virtual ~SerXInterface() = default;
};

class LoggerInterface {
 public:
  virtual ~LoggerInterface() = default;
};

class TickCountInterface {
 public:
  virtual ~TickCountInterface() = default;
};
