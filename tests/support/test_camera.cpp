/*
 * Stands in for a camera model without hardware: geometry and controls come from a profile, and
 * each setter stores its value in the base camera's field, records the call and answers with the
 * result configured for it. Two logs share one mutex: a noted name goes to the operations, and a
 * recorded call goes to the calls as well, with its arguments. Control queries are only noted, so
 * they do not appear in calls().
 */
#include "support/test_camera.h"

#include <sstream>

namespace zv::test {


TestCameraProfile full_profile() {
  TestCameraProfile p;
  p.controls = {
      {CONTROL_GAIN, 0, 400, 1},          {CONTROL_OFFSET, 0, 255, 1},   {CONTROL_EXPOSETIME, 1, 3.6e9, 1},
      {CONTROL_SPEED, 0, 2, 1},           {CONTROL_BITSMODE, 8, 16, 8},  {CONTROL_USBTRAFFIC, 0, 255, 1},
      {CAM_BIN1X1MODE, 0, 0, 0},          {CAM_BIN2X2MODE, 0, 0, 0},
  };
  return p;
}

TestCamera::TestCamera(TestCameraProfile profile) : profile_(std::move(profile)) {
  ccdimagew = camx = profile_.width;
  ccdimageh = camy = profile_.height;
  ccdpixelw = ccdpixelh = profile_.pixel_um;
  // Micrometres to millimetres: 1280 pixels of 3.75 give a chip 4.8 wide.
  ccdchipw = profile_.width * profile_.pixel_um / 1000.0;
  ccdchiph = profile_.height * profile_.pixel_um / 1000.0;
  bayerpattern = profile_.bayer;
}

void TestCamera::set_result(const std::string& op, int32_t result) {
  std::lock_guard lock(mutex_);
  results_[op] = result;
}

std::vector<std::string> TestCamera::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

std::vector<std::string> TestCamera::operations() const {
  std::lock_guard lock(mutex_);
  return operations_;
}

// Empties both logs but keeps the configured results, so a forced failure stays in force.
void TestCamera::clear_calls() {
  std::lock_guard lock(mutex_);
  calls_.clear();
  operations_.clear();
}

void TestCamera::note(const std::string& op) {
  std::lock_guard lock(mutex_);
  operations_.push_back(op);
}

int32_t TestCamera::record(const std::string& op, const std::string& args) {
  // note() takes the same non-recursive mutex, so it has to finish before the lock below is taken;
  // the other order would deadlock.
  note(op);
  std::lock_guard lock(mutex_);
  // joined() starts with a space, so an entry reads "SetChipResolution 0 0 640 480".
  calls_.push_back(op + args);
  auto it = results_.find(op);
  return it == results_.end() ? 0 : it->second;
}

const TestControl* TestCamera::control(CONTROL_ID id) const {
  for (const TestControl& c : profile_.controls)
    if (c.id == id) return &c;
  return nullptr;
}

int32_t TestCamera::IsChipHasFunction(CONTROL_ID id) {
  note("IsChipHasFunction");
  return control(id) != nullptr ? 0 : -1;
}

int32_t TestCamera::GetControlMinMaxStepValue(CONTROL_ID id, double* min, double* max, double* step) {
  note("GetControlMinMaxStepValue");
  const TestControl* c = control(id);
  // For a control the profile lacks, the three outputs are left as the caller had them.
  if (c == nullptr) return -1;
  *min = c->min;
  *max = c->max;
  *step = c->step;
  return 0;
}

int32_t TestCamera::SetChipSpeed(uint64_t, uint32_t speed) {
  // Stored before the result is looked up, so a setter configured to fail still changes the field;
  // the other setters work the same way.
  usbspeed = speed;
  return record("SetChipSpeed", joined(speed));
}

int32_t TestCamera::SetChipResolution(uint64_t, uint32_t x, uint32_t y, uint32_t xsize, uint32_t ysize) {
  camx = xsize;
  camy = ysize;
  return record("SetChipResolution", joined(x, y, xsize, ysize));
}

int32_t TestCamera::SetChipUSBTraffic(uint64_t, uint32_t traffic) {
  usbtraffic = traffic;
  return record("SetChipUSBTraffic", joined(traffic));
}

int32_t TestCamera::SetChipGain(uint64_t, double gain) {
  camgain = gain;
  return record("SetChipGain", joined(gain));
}

int32_t TestCamera::SetChipOffset(uint64_t, double offset) {
  camoffset = offset;
  return record("SetChipOffset", joined(offset));
}

int32_t TestCamera::SetChipBitsMode(uint64_t, uint32_t bits) {
  cambits = bits;
  return record("SetChipBitsMode", joined(bits));
}

int32_t TestCamera::SetChipExposeTime(uint64_t, double microseconds) {
  camtime = microseconds;
  return record("SetChipExposeTime", joined(microseconds));
}

}  // namespace zv::test
