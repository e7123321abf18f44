/*
 * Brings up one simulated camera behind the library and gives tests a view of it from both ends.
 * Open sets the clock scale, clears the device table, plugs the device and opens it by handle;
 * camera() then reaches the library's object in cydev[0], and model() the simulation behind
 * device_. A test takes mark before an action and passes it to writes_since afterwards, which
 * leaves out the traffic of the opening.
 */
#include "e2e/dogwood_rig.h"

#include <ostream>

#include "sdk/device_table.h"
#include "sdk/library_lifecycle.h"
#include "sim/sensor_identities.h"
#include "zorvex.h"

namespace zv::test {

std::ostream& operator<<(std::ostream& os, const Wire& w) {
  return os << std::hex << "{" << int{w.request} << " v=" << w.value << " i=" << w.index << " [" << int{w.data} << "]}"
            << std::dec;
}

void DogwoodCamera::TearDown() {
  // Closed while the rig still exists; a test that closes the camera itself sets handle_ to 0 to
  // skip this.
  if (handle_ != 0) CloseZORVEX(handle_);
  rig_.reset();
  ClockTest::TearDown();
}

void DogwoodCamera::Open(const std::string& name, double scale, bool super_speed) {
  set_scale(scale);
  for (uint32_t i = 0; i < kDeviceRecords; ++i) ResetCyDev(i);
  rig_ = std::make_unique<ScanRig>();
  device_ = rig_->plug(sim::make_dogwood_camera(name, super_speed));
  ASSERT_NE(device_, nullptr);
  handle_ = open_only_camera(ScanZORVEXInside);
  ASSERT_NE(handle_, 0u);
  // The pointer cast fails the test here, where the reference cast in camera() would throw.
  ASSERT_NE(dynamic_cast<KITEDOGWOODBASE*>(cydev[0].camera.get()), nullptr);
}

KITEDOGWOODBASE& DogwoodCamera::camera() const { return dynamic_cast<KITEDOGWOODBASE&>(*cydev[0].camera); }
sim::DogwoodModel& DogwoodCamera::model() const { return static_cast<sim::DogwoodModel&>(*device_->model()); }

size_t DogwoodCamera::mark() const { return device_->trace().size(); }

std::vector<Wire> DogwoodCamera::writes_since(size_t mark) const {
  const std::vector<sim::TraceEntry> entries = device_->trace().entries();
  std::vector<Wire> out;
  for (size_t i = mark; i < entries.size(); ++i) {
    const sim::TraceEntry& e = entries[i];
    if (e.kind != sim::TraceEntry::Kind::Control || (e.setup.request != 0xB8 && e.setup.request != 0xB9)) continue;
    out.push_back({e.setup.request, e.setup.value, e.setup.index, e.data.empty() ? uint8_t{0} : e.data[0]});
  }
  return out;
}

std::vector<std::pair<uint8_t, double>> DogwoodCamera::register0_since(int64_t time_us) const {
  std::vector<std::pair<uint8_t, double>> out;
  for (const sim::SensorWrite& w : model().register0_writes())
    if (w.time_us >= time_us) out.emplace_back(w.value, w.time_us / 1000.0);
  return out;
}

}  // namespace zv::test
