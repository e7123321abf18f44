#include "family/simulated_models.h"

#include <vector>

namespace zv::test {
namespace {

// One row per model whose simulator model exists; no family is built yet.
const std::vector<SimulatedModel>& models() {
  static const std::vector<SimulatedModel> rows = {};
  return rows;
}

}  // namespace

const SimulatedModel* simulated_model(const std::string& class_name) {
  for (const SimulatedModel& m : models())
    if (class_name == m.class_name) return &m;
  return nullptr;
}

}  // namespace zv::test
