// A ZORCAM talking to a simulated first-generation camera over one transport shape: the device
// with its protocol model, an open host connection and the camera handle the library would keep.
#pragma once

#include <memory>

#include "platform/clock.h"
#include "sim/ccd_protocol_model.h"
#include "support/usb_host.h"
#include "transport/zorcam.h"

namespace zv::test {

struct ZorcamRig {
  explicit ZorcamRig(Shape shape, sim::CcdModelProfile profile = {}, sim::DeviceSpec spec = {});
  // A device that already has its CcdProtocolModel and answers the shape's host (vendor kit: the
  // first device on the bus).
  ZorcamRig(Shape shape, std::shared_ptr<sim::SimDevice> device);
  ~ZorcamRig();
  ZorcamRig(const ZorcamRig&) = delete;
  ZorcamRig& operator=(const ZorcamRig&) = delete;

  Shape shape;
  std::shared_ptr<sim::SimDevice> device;
  sim::CcdProtocolModel* model;  // owned by the device
  std::unique_ptr<UsbHost> host;
  uint64_t handle = 0;
  ZORCAM cam;
};

// Whether another thread can take the section now (it is not held for ever by a failed path).
bool free_for_another_thread(CRITICAL_SECTION& section);

}  // namespace zv::test
