// A case of a table over the simulated classes: the class is the parameter, the clock runs as
// fast as any class's frames allow until the case paces it for its class (and is put back at its
// end), and the camera records are free when it starts.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "family/simulated_models.h"
#include "support/clock_fixture.h"
#include "support/exported_camera.h"

namespace zv::test {

class ClassTableCase : public ClockTest, public ::testing::WithParamInterface<std::string> {
 protected:
  void SetUp() override {
    set_scale(kFastestPace);
    ASSERT_TRUE(wait_for_free_records());
  }
  const SimulatedModel& model() const { return *simulated_model(GetParam()); }
};

}  // namespace zv::test
