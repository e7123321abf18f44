// The host's string object: the plug-in hands texts back to the host by assigning them.
#pragma once

class BasicStringInterface {
 public:
  virtual ~BasicStringInterface() = default;
  // Copies the NUL-terminated text; 0 on success.
  virtual int assign(const char* text) = 0;
};
