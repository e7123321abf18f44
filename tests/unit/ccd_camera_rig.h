// An old CCD camera class, made by the registry as the factory makes it, talking to the generic
// first-generation simulated camera: for the family's bodies where the model's own readout layout
// does not matter (settings, packets, geometry members, the frame read's paths).
#pragma once

#include <memory>

#include "camera/camera_registry.h"
#include "camera/zorbase.h"
#include "support/zorcam_rig.h"

namespace zv::test {

struct CcdCameraRig {
  explicit CcdCameraRig(const char* class_name, sim::CcdModelProfile profile = {})
      : rig(Shape::VendorKit, profile), camera(RegisteredCameraClass(class_name)()) {
    camera->usbtype = ZORVEX_USBTYPE_CYUSB;
    camera->AllocImageBuffers(0);
  }
  ZORBASE& cam() { return *camera; }
  sim::CcdProtocolModel& model() { return *rig.model; }
  uint64_t handle() const { return rig.handle; }

  // A readout of width x height samples at 1x1 with nothing ahead of the image, in packets of
  // `packet` bytes (the simulated camera's own size), and the whole image as the region.
  void small_readout(uint32_t width, uint32_t height, uint32_t packet) {
    ZORBASE& c = *camera;
    c.camx = width;
    c.camy = height;
    c.camxbin = c.camybin = 1;
    c.ccdreg.HBIN = c.ccdreg.VBIN = 1;
    c.ccdreg.LineSize = static_cast<uint16_t>(width);
    c.ccdreg.VericalSize = static_cast<uint16_t>(height);
    c.ccdreg.ExtraPixels = 0;
    c.psize = packet;
    c.roixstart = c.roiystart = 0;
    c.roixsize = width;
    c.roiysize = height;
  }

  ZorcamRig rig;
  std::unique_ptr<ZORBASE> camera;
};

}  // namespace zv::test
