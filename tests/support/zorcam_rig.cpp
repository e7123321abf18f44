/*
 * Puts a simulated camera on the bus, opens a host on it and fills the ZORCAM from the model's own
 * profile, so both sides agree on pipes and lengths.
 */
#include "support/zorcam_rig.h"

#include <future>

#include "sim/sim_device.h"

namespace zv::test {

namespace {

std::shared_ptr<sim::SimDevice> with_model(std::shared_ptr<sim::SimDevice> device, const sim::CcdModelProfile& profile) {
  device->set_model(std::make_unique<sim::CcdProtocolModel>(profile));
  return device;
}

}  // namespace

ZorcamRig::ZorcamRig(Shape s, sim::CcdModelProfile profile, sim::DeviceSpec spec)
    : ZorcamRig(s, with_model(make_device(s, std::move(spec)), profile)) {}

ZorcamRig::ZorcamRig(Shape s, std::shared_ptr<sim::SimDevice> d) : shape(s), device(std::move(d)) {
  model = &static_cast<sim::CcdProtocolModel&>(*device->model());
  const sim::CcdModelProfile& profile = model->profile();
  // Opening looks for a present device, so the plug comes first.
  device->plug();
  host = make_host(s);
  host->open();
  handle = host->camera_handle();
  cam.usbtype = s == Shape::VendorKit ? ZORVEX_USBTYPE_CYUSB : ZORVEX_USBTYPE_WINUSB;
  cam.bulkinep = profile.bulk_in;
  cam.intinep = profile.status_in;
  cam.intoutep = profile.command_out;
  cam.intreadlen = static_cast<uint32_t>(profile.status_length);
  cam.psize = profile.psize;
}

ZorcamRig::~ZorcamRig() {
  // The host goes while its device is still on the bus.
  host.reset();
  usb::UsbBus::instance().detach_all();
}

bool free_for_another_thread(CRITICAL_SECTION& section) {
  // A critical section is recursive: tried on the calling thread it would succeed even while that
  // thread holds it.
  return std::async(std::launch::async, [&section] {
           if (!TryEnterCriticalSection(&section)) return false;
           LeaveCriticalSection(&section);
           return true;
         }).get();
}

}  // namespace zv::test
