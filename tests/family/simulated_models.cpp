#include "family/simulated_models.h"

#include <vector>

#include "sim/sensor_identities.h"

namespace zv::test {
namespace {

// The simulated camera of a sensor model by its name.
std::function<std::shared_ptr<sim::SimDevice>(ScanRig&)> sensor_camera(const char* model) {
  return [=](ScanRig& rig) { return rig.plug(sim::make_sensor_camera(model)); };
}

// One row per model whose simulator model exists.
const std::vector<SimulatedModel>& models() {
  static const std::vector<SimulatedModel> rows = {
      {"DOGWOOD", sensor_camera("DOGWOOD")},
      {"DOGWOODC", sensor_camera("DOGWOODC")},
  };
  return rows;
}

}  // namespace

const SimulatedModel* simulated_model(const std::string& class_name) {
  for (const SimulatedModel& m : models())
    if (class_name == m.class_name) return &m;
  return nullptr;
}

}  // namespace zv::test
