/*
 * Looks up a model's expected geometry by name in a fixed table, opens its simulated camera
 * through the base rig, and compares a delivered frame with those the camera wrote into its DDR.
 */
#include "e2e/ddr_cool_rig.h"

#include <algorithm>
#include <stdexcept>

namespace zv::test {
namespace {

constexpr DdrCoolModel kModels[] = {
    {"CATALPAM", 3056, 2048, 16, true}, {"CATALPAC", 3056, 2048, 16, true}, {"TERNELDERF", 3056, 2048, 16, true},
    {"FICUSC", 1280, 960, 24, false},   {"KAURIM", 1920, 1080, 16, false},  {"KAURIC", 1920, 1080, 16, false},
};

}  // namespace

void PrintTo(const DdrCoolModel& model, std::ostream* os) { *os << model.model; }

std::span<const DdrCoolModel> ddr_cool_models() { return kModels; }

const DdrCoolModel& ddr_cool_model(const std::string& name) {
  const auto* it = std::find_if(std::begin(kModels), std::end(kModels),
                                [&](const DdrCoolModel& m) { return name == m.model; });
  // An unknown name throws, since the end iterator must not be dereferenced below.
  if (it == std::end(kModels)) throw std::invalid_argument("not a DDR-cooled model: " + name);
  return *it;
}

void DdrCoolRig::Open(const std::string& model, bool super_speed, bool init) {
  // A fatal failure in the base returns here, before sensor() is used; it ends only this function,
  // so callers need the same wrapper.
  ASSERT_NO_FATAL_FAILURE(StreamSensorRig::Open(model, super_speed, init));
  ASSERT_TRUE(sensor().cooled()) << model;
}

bool DdrCoolRig::IsRegionOfADdrFrame(uint32_t x, uint32_t y, uint32_t w, uint32_t h, uint32_t bin) const {
  return IsRegionOfAFrame(sensor().usb3().format(), sim::Framing{}, ddr().next_frame_number(), x, y, w, h, bin);
}

}  // namespace zv::test
