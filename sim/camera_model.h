// The base of the simulated camera models: one model per camera family, written from what the
// camera does, on the generic machinery of SimDevice (request and pipe handlers, stream engine,
// trace, faults).
#pragma once

namespace zv::sim {

class SimDevice;

class CameraModel {
 public:
  virtual ~CameraModel() = default;

  // Registers the model's request and pipe handlers on the device that now owns it. Called
  // once, by SimDevice::set_model; the device outlives the model, so handlers may keep `device`.
  virtual void install(SimDevice& device) = 0;
};

}  // namespace zv::sim
