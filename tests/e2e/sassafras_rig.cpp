#include "e2e/sassafras_rig.h"

#include <ostream>

#include "sdk/device_table.h"
#include "sdk/library_lifecycle.h"
#include "sim/usb3_camera_model.h"
#include "zorvex.h"

namespace zv::test {

namespace {

constexpr uint16_t kProduct = 0xC601;

}  // namespace

std::shared_ptr<sim::SimDevice> make_sassafras_device(const std::string& model, uint32_t live_rows) {
  sim::DeviceSpec spec = sim::Usb3CameraModel::device_spec(kProduct);
  spec.serial = {0xC6, 0x01, 0x0F, 0xDE, 0x20, 0x26, 0x12, 0x14, 0x5E, 0x45, 0x4E, 0x53, 0x4F, 0x52, 0x00, 0x01};
  auto device = sim::SimDevice::create(spec);
  device->set_series_block(8, 0, model == "SASSAFRASC" ? 1 : 0);
  device->set_firmware_date({19, 12, 3, 0, 0, 0, 0, 0, 0, 0});
  sim::Usb3ModelProfile profile{.width = 64, .height = 32};
  if (live_rows > 0)
    profile = {.width = 9600, .height = live_rows, .bits = 8, .frame_interval_ms = 20, .stream_at_power_up = true};
  device->set_model(std::make_unique<sim::Usb3CameraModel>(profile));
  return device;
}

std::ostream& operator<<(std::ostream& os, const Command& c) {
  os << std::hex << "{" << int{c.request} << " " << c.code << std::dec << " [";
  for (uint32_t a : c.args) os << a << ",";
  return os << "]}";
}

Command low_level(uint8_t opcode, std::vector<uint32_t> args) { return {0xD1, opcode, std::move(args)}; }
Command fpga_write(uint16_t reg, uint16_t value) { return {0xB9, reg, {value}}; }
Command sensor_write(uint16_t reg, uint8_t value) { return {0xB8, reg, {value}}; }

void SassafrasCamera::TearDown() {
  if (handle_ != 0) CloseZORVEX(handle_);
  handle_ = 0;
  rig_.reset();
  ClockTest::TearDown();
}

void SassafrasCamera::Open(const std::string& model, double scale, bool stream, uint32_t live_rows) {
  set_scale(scale);
  for (uint32_t i = 0; i < kDeviceRecords; ++i) ResetCyDev(i);
  rig_ = std::make_unique<ScanRig>();
  device_ = rig_->plug(make_sassafras_device(model, live_rows));
  ASSERT_NE(device_, nullptr);
  ASSERT_EQ(ScanZORVEXInside(), 1u);
  char id[64] = {};
  ASSERT_EQ(GetZORVEXId(0, id), 0u);
  handle_ = OpenZORVEX(id);
  ASSERT_NE(handle_, 0u) << id;
  ASSERT_EQ(SetZORVEXStreamMode(handle_, stream ? 1 : 0), ZORVEX_SUCCESS);
  ASSERT_EQ(InitZORVEX(handle_), ZORVEX_SUCCESS);
  ASSERT_NE(dynamic_cast<SASSAFRASBASE*>(cydev[0].camera.get()), nullptr);
}

SASSAFRASBASE& SassafrasCamera::camera() const { return dynamic_cast<SASSAFRASBASE&>(*cydev[0].camera); }

size_t SassafrasCamera::mark() const { return device_->trace().size(); }

std::vector<Command> SassafrasCamera::commands_since(size_t mark) const {
  const std::vector<sim::TraceEntry> entries = device_->trace().entries();
  std::vector<Command> out;
  for (size_t i = mark; i < entries.size(); ++i) {
    const sim::TraceEntry& e = entries[i];
    if (e.kind != sim::TraceEntry::Kind::Control) continue;
    if (e.is_request(0xD1)) {
      const auto c = sim::decode_low_level(e.data);
      out.push_back(c ? low_level(c->opcode, c->args) : Command{0xD1, 0xFFFF, {}});
    } else if (e.is_request(0xB9)) {
      out.push_back(fpga_write(e.setup.index, e.setup.value));
    } else if (e.is_request(0xB8) && !e.data.empty()) {
      out.push_back(sensor_write(e.setup.index, e.data[0]));
    }
  }
  return out;
}

std::vector<std::pair<Command, double>> SassafrasCamera::dark_writes_since(int64_t time_us) const {
  std::vector<std::pair<Command, double>> out;
  for (const sim::TraceEntry& e : device_->trace().entries()) {
    if (e.time_us < time_us || e.kind != sim::TraceEntry::Kind::Control) continue;
    if (e.is_request(0xB8) && !e.data.empty()) out.emplace_back(sensor_write(e.setup.index, e.data[0]), e.time_us / 1000.0);
    if (e.is_request(0xB9) && e.setup.index == 49) out.emplace_back(fpga_write(49, e.setup.value), e.time_us / 1000.0);
  }
  return out;
}

}  // namespace zv::test
