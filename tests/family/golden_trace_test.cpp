// Golden request traces: what a model sends its simulated camera, kept per model under
// tests/golden/<family>/<MODEL>.trace (format and re-recording: tests/support/golden_trace.h).
// The test model here shows the mechanism a family's models use.
#include <gtest/gtest.h>

#include <memory>

#include "support/api_rig.h"
#include "support/golden_trace.h"
#include "support/test_camera.h"
#include "zorvex.h"

namespace {

TEST(GoldenTrace, TestModelOpenInitDdrAndFirmwareDate) {
  zv::test::ApiRig rig;
  rig.add_camera(0, "TESTCAM-GOLDEN", std::make_unique<zv::test::TestCamera>(zv::test::full_profile()));
  const uint64_t handle = OpenZORVEX("TESTCAM-GOLDEN");
  ASSERT_NE(handle, 0u);
  ASSERT_EQ(InitZORVEX(handle), 0u);
  ASSERT_EQ(SetZORVEXParam(handle, CONTROL_DDR, 1.0), 0u);
  uint8_t date[10] = {};
  GetZORVEXFWVersion(handle, date);
  zv::test::expect_golden_trace("test/TESTCAM.trace", "open, init, DDR on, firmware date",
                                zv::test::golden_lines(rig.device(0).trace().entries()));
}

}  // namespace
