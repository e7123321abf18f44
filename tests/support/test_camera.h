// A camera model for tests of the base camera and the code around it, before the real families
// exist. Its geometry and controls come from a profile; the operations the base programming
// sequence calls record themselves and answer from a table of results.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "camera/zorbase.h"

namespace zv::test {

// " a b c": the arguments of a recorded call.
template <typename... Args>
std::string joined(const Args&... args) {
  std::ostringstream out;
  ((out << ' ' << args), ...);
  return out.str();
}

struct TestControl {
  CONTROL_ID id;
  double min;
  double max;
  double step;
};

struct TestCameraProfile {
  uint32_t width = 1280;  // ccdimagew, and the output size
  uint32_t height = 960;
  double pixel_um = 3.75;
  uint32_t bayer = 0;  // bayerpattern; 0 = monochrome
  std::vector<TestControl> controls;  // what IsChipHasFunction accepts
};

// A profile offering every control the base programming sequence looks at, with plain ranges.
TestCameraProfile full_profile();

class TestCamera : public ZORBASE {
 public:
  explicit TestCamera(TestCameraProfile profile = {});
  using ZORBASE::threads;

  // Result of an operation by name ("SetChipGain", ...); 0 when not set.
  void set_result(const std::string& op, int32_t result);
  // Calls of the recording operations in order, each as "Name arg arg ...".
  std::vector<std::string> calls() const;
  // The name of every operation noted (RecordingCamera notes every virtual one), in order.
  std::vector<std::string> operations() const;
  void clear_calls();

  int32_t IsChipHasFunction(CONTROL_ID id) override;
  int32_t GetControlMinMaxStepValue(CONTROL_ID id, double* min, double* max, double* step) override;
  int32_t SetChipSpeed(uint64_t handle, uint32_t speed) override;
  int32_t SetChipResolution(uint64_t handle, uint32_t x, uint32_t y, uint32_t xsize, uint32_t ysize) override;
  int32_t SetChipUSBTraffic(uint64_t handle, uint32_t traffic) override;
  int32_t SetChipGain(uint64_t handle, double gain) override;
  int32_t SetChipOffset(uint64_t handle, double offset) override;
  int32_t SetChipBitsMode(uint64_t handle, uint32_t bits) override;
  int32_t SetChipExposeTime(uint64_t handle, double microseconds) override;

 protected:
  // Notes the call; the result set for `op`, or 0.
  int32_t record(const std::string& op, const std::string& args);
  // Notes the operation's name only.
  void note(const std::string& op);
  const TestControl* control(CONTROL_ID id) const;

 private:

  TestCameraProfile profile_;
  mutable std::mutex mutex_;
  std::map<std::string, int32_t> results_;
  std::vector<std::string> calls_;
  std::vector<std::string> operations_;
};

}  // namespace zv::test
