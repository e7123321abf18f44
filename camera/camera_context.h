// What a camera is given by whoever makes it: its record's stream port, the USB identity the
// record was found with and the record's metering state of automatic exposure. The camera keeps it for its lifetime; the record outlives the camera.
#pragma once

#include <cstdint>

namespace zv {

class StreamPort;
struct AutoExposureState;

struct CameraContext {
  StreamPort* port = nullptr;  // null: no record behind the camera, stream operations refuse
  uint16_t vid = 0;
  uint16_t pid = 0;
  AutoExposureState* auto_exposure = nullptr;  // null: no automatic exposure
};

}  // namespace zv
