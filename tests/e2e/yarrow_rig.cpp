/*
 * Plugs a simulated camera into a fresh rig, brings it up through the library's exports and turns
 * its request trace into comparable records. Open must succeed before the accessors are used,
 * since they dereference the device and record 0 of the library's table. A test takes a mark,
 * acts, then reads what followed; each trace filter narrows the one before it, from controls to
 * writes to sensor writes.
 */
#include "e2e/yarrow_rig.h"

#include "sdk/device_table.h"
#include "sdk/library_lifecycle.h"
#include "sim/sensor_identities.h"
#include "zorvex.h"

namespace zv::test {

std::ostream& operator<<(std::ostream& os, const YarrowWire& w) {
  return os << std::hex << "{" << int{w.request} << " v=" << w.value << " i=" << w.index << " [" << w.data << "]/"
            << w.length << "}" << std::dec;
}

void YarrowCamera::TearDown() {
  // A test that closes the camera itself zeroes the handle, so it is not closed twice; the close
  // comes while the rig still exists.
  if (handle_ != 0) CloseZORVEX(handle_);
  rig_.reset();
  ClockTest::TearDown();
}

void YarrowCamera::Open(const std::string& name, double scale, bool super_speed, bool stream) {
  set_scale(scale);
  for (uint32_t i = 0; i < kDeviceRecords; ++i) ResetCyDev(i);
  rig_ = std::make_unique<ScanRig>();
  device_ = rig_->plug(sim::make_yarrow_camera(name, super_speed));
  ASSERT_NE(device_, nullptr);
  ASSERT_EQ(ScanZORVEXInside(), 1u);
  char id[64] = {};
  ASSERT_EQ(GetZORVEXId(0, id), ZORVEX_SUCCESS);
  handle_ = OpenZORVEX(id);
  ASSERT_NE(handle_, 0u);
  // Stream mode goes in before init because init picks its start-up lists by it: one 8-bit upload
  // instead of two.
  if (stream) {
    ASSERT_EQ(SetZORVEXStreamMode(handle_, 1), ZORVEX_SUCCESS);
  }
  ASSERT_EQ(InitZORVEX(handle_), ZORVEX_SUCCESS);
  ASSERT_NE(dynamic_cast<KITEYARROWBASE*>(cydev[0].camera.get()), nullptr);
}

KITEYARROWBASE& YarrowCamera::camera() const { return dynamic_cast<KITEYARROWBASE&>(*cydev[0].camera); }
sim::YarrowModel& YarrowCamera::model() const { return static_cast<sim::YarrowModel&>(*device_->model()); }

size_t YarrowCamera::mark() const { return device_->trace().size(); }

std::vector<sim::TraceEntry> YarrowCamera::controls_since(size_t mark) const {
  const std::vector<sim::TraceEntry> entries = device_->trace().entries();
  std::vector<sim::TraceEntry> out;
  for (size_t i = mark; i < entries.size(); ++i)
    if (entries[i].kind == sim::TraceEntry::Kind::Control && !entries[i].is_request(0xBC)) out.push_back(entries[i]);
  return out;
}

std::vector<YarrowWire> YarrowCamera::writes_since(size_t mark) const {
  std::vector<YarrowWire> out;
  for (const sim::TraceEntry& e : controls_since(mark)) {
    // Bit 7 of a USB request type marks an IN transfer.
    if ((e.setup.request_type & 0x80) != 0) continue;
    uint32_t data = 0;
    // Low byte first: 0x6A, 0x01 gives 0x016A, 362. Bytes past the fourth show only in the length.
    for (size_t i = 0; i < e.data.size() && i < 4; ++i) data |= uint32_t{e.data[i]} << (8 * i);
    out.push_back({e.setup.request, e.setup.value, e.setup.index, data, e.data.size()});
  }
  return out;
}

std::vector<YarrowWire> YarrowCamera::sensor_writes_since(size_t mark) const {
  std::vector<YarrowWire> out;
  for (const YarrowWire& w : writes_since(mark))
    if (w.request == 0xB8) out.push_back(w);
  return out;
}

}  // namespace zv::test
