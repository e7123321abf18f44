/*
 * Brings a simulated low-level camera up through the library's exports and turns its recorded
 * control transfers into values a test can compare. Open has to succeed first, because the
 * accessors dereference the plugged device or the camera in record 0. A test then takes a trace
 * position or a library time, acts, and asks for the commands that followed. The image checks
 * rebuild the expected pixels from the simulator's shape and frame number, so they don't depend on
 * what the library delivered.
 */
#include "e2e/sassafras_rig.h"

#include <algorithm>
#include <cstring>
#include <ostream>

#include "sdk/device_table.h"
#include "sdk/library_lifecycle.h"
#include "sim/lowlevel_camera.h"
#include "zorvex.h"

namespace zv::test {

std::shared_ptr<sim::SimDevice> make_sassafras_device(const std::string& model) {
  return sim::make_lowlevel_camera(model);
}

std::ostream& operator<<(std::ostream& os, const Command& c) {
  // Request and code print in hex, the arguments in decimal: fpga_write(49, 1) shows as {b9 31
  // [1,]}. The int{} keeps the request byte from printing as a character.
  os << std::hex << "{" << int{c.request} << " " << c.code << std::dec << " [";
  for (uint32_t a : c.args) os << a << ",";
  return os << "]}";
}

Command low_level(uint8_t opcode, std::vector<uint32_t> args) { return {0xD1, opcode, std::move(args)}; }
Command fpga_write(uint16_t reg, uint16_t value) { return {0xB9, reg, {value}}; }
Command sensor_write(uint16_t reg, uint8_t value) { return {0xB8, reg, {value}}; }

void SassafrasCamera::TearDown() {
  // A test that closes the camera itself must zero handle_, or it is closed twice. Clearing both
  // members also lets a test call TearDown and Open again in a loop.
  if (handle_ != 0) CloseZORVEX(handle_);
  handle_ = 0;
  rig_.reset();
  ClockTest::TearDown();
}

void SassafrasCamera::Open(const std::string& model, double scale, bool stream) {
  set_scale(scale);
  for (uint32_t i = 0; i < kDeviceRecords; ++i) ResetCyDev(i);
  rig_ = std::make_unique<ScanRig>();
  device_ = rig_->plug(make_sassafras_device(model));
  // A failed ASSERT returns from Open alone; the calling test runs on unless it checks for fatal
  // failures.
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

sim::LowLevelCamera& SassafrasCamera::model() const { return static_cast<sim::LowLevelCamera&>(*device_->model()); }

SASSAFRASBASE& SassafrasCamera::camera() const { return dynamic_cast<SASSAFRASBASE&>(*cydev[0].camera); }

size_t SassafrasCamera::mark() const { return device_->trace().size(); }

std::vector<Command> SassafrasCamera::commands_since(size_t mark) const {
  // A local copy, so entries the library's threads add meanwhile don't disturb the loop.
  const std::vector<sim::TraceEntry> entries = device_->trace().entries();
  std::vector<Command> out;
  for (size_t i = mark; i < entries.size(); ++i) {
    const sim::TraceEntry& e = entries[i];
    if (e.kind != sim::TraceEntry::Kind::Control) continue;
    if (e.is_request(0xD1)) {
      const auto c = sim::decode_low_level(e.data);
      // An undecodable packet stays visible as code 0xFFFF, which no low_level() value can equal
      // because its opcode is 8 bits wide.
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
    // The bound is inclusive and in microseconds, while the returned times are milliseconds: 1500
    // becomes 1.5.
    if (e.time_us < time_us || e.kind != sim::TraceEntry::Kind::Control) continue;
    if (e.is_request(0xB8) && !e.data.empty()) out.emplace_back(sensor_write(e.setup.index, e.data[0]), e.time_us / 1000.0);
    if (e.is_request(0xB9) && e.setup.index == 49) out.emplace_back(fpga_write(49, e.setup.value), e.time_us / 1000.0);
  }
  return out;
}

std::vector<uint8_t> SassafrasCamera::LastRaster() const {
  sim::FrameShape shape = model().single_shape();
  shape.number = model().state().frame_number;
  return sim::raster_frame(shape);
}

::testing::AssertionResult SassafrasCamera::IsLastFrameRegion(const uint8_t* image, uint32_t w, uint32_t h,
                                                              unsigned bytes, uint32_t x0, uint32_t y0) const {
  sim::FrameShape shape = model().single_shape();
  shape.number = model().state().frame_number;
  // Keeps the row copies below inside the raster; the size of `image` can't be checked, so the
  // caller must supply w * h * bytes tightly packed bytes.
  if (shape.bytes_per_pixel() != bytes || x0 + w > shape.width || y0 + h > shape.height)
    return ::testing::AssertionFailure() << "the region lies outside the " << shape.width << " x " << shape.height
                                         << " frame of " << shape.bytes_per_pixel() << "-byte samples";
  // A row at a time, built from the sensor and compared in one go: a whole sensor's raster and a
  // pixel loop over it cost seconds under the sanitizers.
  const size_t raster_row = size_t{shape.width} * bytes, row_bytes = size_t{w} * bytes;
  std::vector<uint8_t> raster(raster_row), want(row_bytes);
  for (uint32_t y = 0; y < h; ++y) {
    sim::raster_rows(shape, y0 + y, 1, raster.data());
    const uint8_t* src = raster.data() + size_t{x0} * bytes;
    const uint8_t* got = image + size_t{y} * row_bytes;
    if (bytes == 1) {
      std::memcpy(want.data(), src, row_bytes);
    } else {
      for (size_t i = 0; i < row_bytes; i += 2) {  // a sample at a time: half the checked accesses
        uint16_t sample;
        std::memcpy(&sample, src + i, 2);
        // On a little-endian host, raster bytes 12 34 load as 0x3412 and are stored swapped as 34
        // 12, the order of `image`.
        sample = __builtin_bswap16(sample);
        std::memcpy(want.data() + i, &sample, 2);
      }
    }
    if (std::memcmp(want.data(), got, row_bytes) == 0) continue;
    // The column is relative to the region, not the frame: a first difference at byte 7 of 2-byte
    // samples is pixel 3.
    const size_t at = static_cast<size_t>(std::mismatch(want.begin(), want.end(), got).first - want.begin()) / bytes;
    const auto sample = [bytes](const uint8_t* p) { return bytes == 1 ? p[0] : static_cast<uint16_t>(p[0] | p[1] << 8); };
    return ::testing::AssertionFailure() << "pixel " << at << "," << y << ": " << sample(got + at * bytes)
                                         << " != " << sample(want.data() + at * bytes);
  }
  return ::testing::AssertionSuccess();
}

}  // namespace zv::test
