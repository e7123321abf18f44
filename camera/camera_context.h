// What a camera is given by whoever makes it: its record's stream port and the USB identity the
// record was found with. The camera keeps it for its lifetime; the record outlives the camera.
#pragma once

#include <cstdint>

namespace zv {

class StreamPort;

struct CameraContext {
  StreamPort* port = nullptr;  // null: no record behind the camera, stream operations refuse
  uint16_t vid = 0;
  uint16_t pid = 0;
};

}  // namespace zv
