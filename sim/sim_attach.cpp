#include "sim/sim_attach.h"

#include <memory>
#include <mutex>
#include <vector>

#include "sim/sim_device.h"
#include "sim/usb3_camera_model.h"

namespace {

constexpr uint16_t kGenericUsb3Product = 0x5301;

// The devices plugged so far; the bus holds them too, this keeps them for the process's life.
std::mutex g_mutex;
std::vector<std::shared_ptr<zv::sim::SimDevice>> g_devices;

}  // namespace

extern "C" int zorvex_sim_attach_camera(uint32_t width, uint32_t height) {
  if (width == 0 || height == 0) return -1;
  auto device = zv::sim::SimDevice::create(zv::sim::Usb3CameraModel::device_spec(kGenericUsb3Product));
  device->set_model(std::make_unique<zv::sim::Usb3CameraModel>(
      zv::sim::Usb3ModelProfile{.width = width, .height = height, .bits = 16, .stream_at_power_up = true}));
  device->plug();
  std::lock_guard lock(g_mutex);
  g_devices.push_back(std::move(device));
  return 0;
}
