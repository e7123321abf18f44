#include "camera/sensor_register_bus.h"

#include "transport/requests.h"

namespace zv {

int32_t SensorRegisterBus::write(uint64_t handle, SensorWrite write) {
  uint8_t data = write.value;
  last_address_.store(write.address, std::memory_order_relaxed);
  return camera_.vendTXD_Ex(handle, kRequestSensorRegisterWrite, write.select, write.address, &data, 1);
}

int32_t SensorRegisterBus::write(uint64_t handle, const SensorField& field, uint32_t value) {
  return write(handle, split(field, value));
}

int32_t SensorRegisterBus::write(uint64_t handle, const SensorWrites& writes) {
  int32_t first_failure = 0;
  for (const SensorWrite& w : writes) {
    const int32_t result = write(handle, w);
    if (first_failure == 0) first_failure = result;
  }
  return first_failure;
}

}  // namespace zv
