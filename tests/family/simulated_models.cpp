#include "family/simulated_models.h"

#include <vector>

#include "sim/sensor_identities.h"

namespace zv::test {
namespace {

// A stream-sensor camera of the model name, at USB3 speed.
std::function<std::shared_ptr<sim::SimDevice>(ScanRig&)> sensor_camera(const char* model) {
  return [model](ScanRig& rig) { return rig.plug(sim::make_sensor_camera(model)); };
}

// One row per model whose simulator model exists.
const std::vector<SimulatedModel>& models() {
  static const std::vector<SimulatedModel> rows = {
      {"KITECAROBM", sensor_camera("KITECAROBM")},     {"KITECAROBC", sensor_camera("KITECAROBC")},
      {"CAROBM", sensor_camera("CAROBM")},             {"CAROBC", sensor_camera("CAROBC")},
      {"KITECATALPAC", sensor_camera("KITECATALPAC")}, {"KITECATALPAM", sensor_camera("KITECATALPAM")},
      {"KITEEBONYC", sensor_camera("KITEEBONYC")},     {"KITEFICUSC", sensor_camera("KITEFICUSC")},
      {"KITEKAURIC", sensor_camera("KITEKAURIC")},     {"KITEKAURIM", sensor_camera("KITEKAURIM")},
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
