/*
 * Turns register values into vendor requests on the camera. Fields and lists come down to the
 * single-byte write, one request per register, while words and bursts build their own payload.
 * Each request's address is stored before the transfer, so last_address() names the last register
 * attempted, even if that request failed.
 */
#include "camera/sensor_register_bus.h"

#include <vector>

#include "transport/requests.h"
#include "zorvex.h"

namespace zv {

int32_t SensorRegisterBus::write(uint64_t handle, SensorWrite write) {
  uint8_t data = write.value;
  last_address_.store(write.address, std::memory_order_relaxed);
  return camera_.vendTXD_Ex(handle, kRequestSensorRegisterWrite, write.select, write.address, &data, 1);
}

// With two bytes at address 0x10 and top_mask 0x0F, 0x1234 sends 0x34 to 0x10, then 0x02 to 0x11.
int32_t SensorRegisterBus::write(uint64_t handle, const SensorField& field, uint32_t value) {
  return write(handle, split(field, value));
}

// An empty list returns 0 and leaves last_address_ unchanged.
int32_t SensorRegisterBus::write(uint64_t handle, const SensorWrites& writes) {
  int32_t first_failure = 0;
  for (const SensorWrite& w : writes) {
    const int32_t result = write(handle, w);
    if (first_failure == 0) first_failure = result;
  }
  return first_failure;
}

int32_t SensorRegisterBus::write_word(uint64_t handle, uint16_t select, SensorWordWrite write) {
  uint8_t data[2] = {static_cast<uint8_t>(write.value & 0xFF), static_cast<uint8_t>(write.value >> 8)};
  last_address_.store(write.address, std::memory_order_relaxed);
  return camera_.vendTXD_Ex(handle, kRequestSensorRegisterWrite, select, write.address, data, sizeof data);
}

int32_t SensorRegisterBus::write_words(uint64_t handle, uint16_t select, std::span<const SensorWordWrite> list) {
  int32_t first_failure = 0;
  for (const SensorWordWrite& w : list) {
    const int32_t result = write_word(handle, select, w);
    if (first_failure == 0) first_failure = result;
  }
  return first_failure;
}

int32_t SensorRegisterBus::write_burst(uint64_t handle, uint8_t chip, uint8_t first, std::span<const uint8_t> values) {
  if (values.empty()) return 0;
  // The chip and first bytes count towards the 16-bit transfer length: 65533 values make exactly
  // 65535, and one more would wrap the cast below to 0. Returning here also keeps last_address_ as
  // it was.
  if (values.size() > kMaxBurstValues) return static_cast<int32_t>(ZORVEX_ERROR);
  std::vector<uint8_t> data;
  data.reserve(values.size() + 2);
  data.push_back(chip);
  data.push_back(first);
  data.insert(data.end(), values.begin(), values.end());
  // The last register the burst reached, as a run of single writes would leave it.
  last_address_.store(static_cast<uint16_t>(first + values.size() - 1), std::memory_order_relaxed);
  return camera_.vendTXD_Ex(handle, kRequestSensorBurst, chip, 0, data.data(), static_cast<uint16_t>(data.size()));
}

}  // namespace zv
