/*
 * Register access and window replay for the AR cameras: program steps go through write_register
 * with their pauses slept in between, and the settings lock is held until the whole program or
 * window is done.
 */
#include "cameras/usb2/ar_sensor_camera.h"

#include <mutex>

#include "platform/win32/win32.h"

int32_t ArSensorCamera::write_register(uint64_t handle, uint16_t reg, uint32_t value) {
  return I2CTwoWrite(handle, reg, static_cast<uint16_t>(value));
}

uint16_t ArSensorCamera::read_register(uint64_t handle, uint16_t reg) {
  return static_cast<uint16_t>(I2CTwoRead(handle, reg));
}

int32_t ArSensorCamera::play_program(uint64_t handle, std::span<const zv::usb2::SensorStep> program) {
  std::lock_guard lock(settings_lock());
  return zv::usb2::play_sensor_program(
      program, [&](uint16_t reg, uint16_t value) { return write_register(handle, reg, value); },
      [](uint16_t ms) { Sleep(ms); });
}

int32_t ArSensorCamera::program_last_window(uint64_t handle) {
  std::lock_guard lock(settings_lock());
  // A zero side means nothing has been remembered yet. The fallback is divided by the bins because
  // requests are in binned pixels: 1280 columns at bin 2 ask for 640.
  if (requested_.width == 0 || requested_.height == 0)
    return SetChipResolution(handle, 0, 0, ccdimagew / camxbin, ccdimageh / camybin);
  return SetChipResolution(handle, requested_.x, requested_.y, requested_.width, requested_.height);
}
