// Runs the frame read of the CCD models that lay out their own raw frame (DAMSON: the whole sensor
// with padded lines; VIEWALDERH: a readout behind a header of the depth's length) against a
// scripted camera whose packets come whole, short, long or not at all, for fuzzed windows, focus
// strips and depths. The read either fails or cuts its image out of the raw frame: a delivered
// image of the window's size, nothing written past it in the caller's buffer of the memory length.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "camera/zorbase.h"
#include "fuzz_check.h"
#include "platform/clock.h"
#include "registered_camera.h"
#include "scripted_usb_device.h"

namespace {

using zv::fuzz::check;

constexpr uint16_t kProduct = 0x0259;
constexpr size_t kMaxPacket = 1 << 21;  // past DAMSON's whole raw frame
constexpr size_t kMaxPackets = 3;
constexpr uint32_t kMaxSide = 1400;
constexpr uint8_t kGuard = 0xCD;

struct Model {
  const char* name;
  std::unique_ptr<ZORBASE> camera;
};

// One object of each class for the run, with its buffers: made once, as a record keeps it.
std::vector<Model>& Models() {
  static std::vector<Model> models = [] {
    zv::platform::set_time_scale(10000);
    std::vector<Model> m;
    for (const char* name : {"DAMSON", "VIEWALDERH"}) {
      m.push_back({name, zv::fuzz::MakeRegisteredCamera(name)});
      check(m.back().camera->AllocImageBuffers(0) == 0);
    }
    return m;
  }();
  return models;
}

uint32_t TakeSide(FuzzedDataProvider& in) { return in.ConsumeIntegralInRange<uint32_t>(0, kMaxSide); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  Model& model = Models()[in.ConsumeIntegralInRange<size_t>(0, Models().size() - 1)];
  ZORBASE& cam = *model.camera;
  auto device = std::make_shared<zv::fuzz::ScriptedUsbDevice>(
      kProduct, std::vector<zv::usb::EndpointInfo>{{cam.bulkinep, zv::usb::EndpointType::Bulk},
                                                   {cam.intoutep, zv::usb::EndpointType::Interrupt},
                                                   {cam.intinep, zv::usb::EndpointType::Interrupt}});
  zv::fuzz::PluggedDevice plugged(device);
  const uint64_t handle = plugged.handle();

  cam.SetChipBitsMode(handle, in.ConsumeBool() ? 8 : 16);
  cam.SetChipExposeTime(handle, in.ConsumeIntegralInRange<uint32_t>(0, 100000));
  cam.SetChipResolution(handle, TakeSide(in), TakeSide(in), TakeSide(in), TakeSide(in));
  if (in.ConsumeBool()) cam.SetFocusSetting(handle, TakeSide(in), TakeSide(in));
  cam.BeginSingleExposure(handle);
  device->script_pipe(cam.bulkinep, zv::fuzz::TakeAnswers(in, kMaxPackets, kMaxPacket));

  std::vector<uint8_t> buffer(cam.GetChipMemoryLength(), kGuard);
  uint32_t w = 0, h = 0, bpp = 0, channels = 0;
  if (cam.GetSingleFrame(handle, &w, &h, &bpp, &channels, buffer.data()) != 0) return 0;
  check(w == cam.roixsize && h == cam.roiysize);
  check((bpp == 8 || bpp == 16) && channels == 1);
  const size_t image = size_t{w} * h * (bpp / 8);
  check(image <= buffer.size());
  check(std::all_of(buffer.begin() + static_cast<ptrdiff_t>(image), buffer.end(), [](uint8_t b) { return b == kGuard; }));
  return 0;
}
