/*
 * Simulates a camera with buffered frames: bulk reads drain a byte FIFO while control requests
 * report how full it is. The test pushes bytes, and the port bound to the device reads them
 * through the USB layer. Counters and hooks let a test act at a chosen read.
 */
#include "support/ddr_camera_rig.h"

#include <algorithm>

#include "platform/usb/usb_backend.h"

namespace zv::test {

void DdrFifo::push(std::span<const uint8_t> bytes) {
  {
    std::lock_guard lock(mutex_);
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
  }
  // Called with the mutex released, since fill takes the same one.
  data_ready();
}

size_t DdrFifo::size() const {
  std::lock_guard lock(mutex_);
  return bytes_.size();
}

void DdrFifo::on_read(std::function<void(int)> hook) {
  std::lock_guard lock(mutex_);
  hook_ = std::move(hook);
}

// With 5000 bytes held and max 4096, a read takes 4096 and leaves 904. An empty FIFO returns a
// chunk that isn't ready and doesn't count as a read.
sim::PipeSource::Chunk DdrFifo::fill(uint8_t* dst, size_t max) {
  std::function<void(int)> hook;
  Chunk chunk;
  {
    std::lock_guard lock(mutex_);
    if (bytes_.empty()) return chunk;
    chunk.ready = true;
    chunk.length = std::min(max, bytes_.size());
    std::copy_n(bytes_.begin(), chunk.length, dst);
    bytes_.erase(bytes_.begin(), bytes_.begin() + static_cast<ptrdiff_t>(chunk.length));
    hook = hook_;
  }
  const int n = ++reads_;
  // Runs outside the lock, so the hook may itself push bytes or ask for the size.
  if (hook) hook(n);
  return chunk;
}

DdrCameraRig::DdrCameraRig(uint32_t u) : unit(u), device(sim::SimDevice::create(sim::DeviceSpec::vendor_kit(kPid))) {
  usb::set_wait_ceiling_ms(20000);
  device->set_in_source(kBulkIn, fifo);
  device->on_request(0xBC, [this](const usb::ControlSetup& setup, std::span<uint8_t> data) {
    if (setup.index != 4 || (data.size() != 3 && data.size() != 4)) return sim::ControlAnswer::stall();
    const uint32_t n = static_cast<uint32_t>(level());
    if (plain_count) {
      for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(n >> (8 * i));
    } else if (data.size() == 3) {
      data[0] = static_cast<uint8_t>(n >> 16);
      data[1] = static_cast<uint8_t>(n >> 8);
      data[2] = static_cast<uint8_t>(n);
    } else {
      // Level 3 becomes raw 192, sent as C0 00 00 00.
      const uint32_t raw = n * 64;
      for (size_t i = 0; i < 4; ++i) data[i] = static_cast<uint8_t>(raw >> (8 * i));
    }
    const size_t reads = ++level_reads_;
    // The answer is already written, so a level changed by this hook shows from the next request
    // on.
    if (on_level_read) on_level_read(reads);
    return sim::ControlAnswer::ok(data.size());
  });
  device->plug();
  object = std::make_unique<CCyUSBDevice>();
  handle = reinterpret_cast<uintptr_t>(object.get());
  cam.usbtype = ZORVEX_USBTYPE_CYUSB;
  port.set_usb_driver(ZORVEX_USBTYPE_CYUSB);
  port.bind(0x1618, kPid);
  port.bind_device(object.get(), &cam.pipelock);
  cam.attach({&port, 0x1618, kPid});
}

DdrCameraRig::~DdrCameraRig() {
  // The port goes first because it was bound to the object destroyed next.
  port.release(true);
  object.reset();
  usb::UsbBus::instance().detach_all();
}

// Zero counts as a forced level; only a negative value selects the FIFO. Partial units are
// dropped: 5000 bytes at unit 2048 report 2.
int32_t DdrCameraRig::level() const {
  const int32_t forced = forced_level.load();
  return forced >= 0 ? forced : static_cast<int32_t>(fifo->size() / unit);
}

std::vector<std::pair<uint16_t, uint16_t>> DdrCameraRig::fpga_writes() const {
  std::vector<std::pair<uint16_t, uint16_t>> writes;
  for (const sim::TraceEntry& e : device->trace().controls(0xB9)) writes.emplace_back(e.setup.index, e.setup.value);
  return writes;
}

size_t DdrCameraRig::level_reads() const { return level_reads_.load(); }

// Counts only transfers that ended Ok, so reads that timed out are left out.
size_t DdrCameraRig::bulk_reads() const {
  const std::vector<sim::TraceEntry> entries = device->trace().on_endpoint(kBulkIn);
  return static_cast<size_t>(std::count_if(entries.begin(), entries.end(), [](const sim::TraceEntry& e) {
    return e.kind == sim::TraceEntry::Kind::PipeIn && e.status == usb::Status::Ok;
  }));
}

}  // namespace zv::test
