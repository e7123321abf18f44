// A test-only model on KITEBASE, attached to the simulated USB3 camera the way a record attaches a
// camera: its vendor requests cross the USB layer into the simulator, and its frames come through
// a stream port whose reader thread reads the simulator's bulk stream.
#pragma once

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include <functional>
#include <memory>
#include <vector>

#include "cameras/usb3/kitebase.h"
#include "platform/usb/cyapi.h"
#include "platform/usb/usb_backend.h"
#include "sim/pattern.h"
#include "sim/sim_device.h"
#include "sim/usb3_camera_model.h"
#include "support/usb3_test_camera.h"
#include "support/wait_until.h"
#include "transport/stream_port.h"

namespace zv::test {

inline constexpr ControlRange kKiteTestRanges[] = {
    {.id = CONTROL_GAIN, .min = 0, .max = 100, .step = 1, .initial = 10},
    {.id = CONTROL_EXPOSETIME, .min = 32, .max = 3.6e9, .step = 1, .initial = 1000},
};

// A monochrome 64 x 32 sensor sending 16-bit samples, bins 1, 2 and 4, a guide port.
inline constexpr ModelProfile kKiteTestProfile{
    .identity = {.camera_type = 4999, .class_name = "KITETESTM"},
    .geometry = {.width = 64, .height = 32, .pixel_width_um = 2.9, .pixel_height_um = 2.9, .output_bits = 16},
    .controls = kKiteTestRanges,
    .capabilities = {CONTROL_GAIN, CONTROL_EXPOSETIME, CONTROL_WBRED, CONTROL_WBGREEN, CONTROL_WBBLUE, CAM_GUIDERPORT},
    .bins = {.bin1 = true, .bin2 = true, .bin4 = true},
    .flags = {.usb3 = true},
};

// The same sensor with a Bayer mosaic.
inline constexpr ModelProfile kKiteColourProfile = [] {
  ModelProfile p = kKiteTestProfile;
  p.identity.class_name = "KITETESTC";
  p.geometry.bayer_pattern = 1;
  return p;
}();

// The same sensor sending 12-bit samples in 16-bit words.
inline constexpr ModelProfile kKite12BitProfile = [] {
  ModelProfile p = kKiteTestProfile;
  p.identity.class_name = "KITETEST12";
  p.geometry.output_bits = 12;
  return p;
}();

// A model without a guide port.
inline constexpr ModelProfile kKiteNoGuideProfile = [] {
  ModelProfile p = kKiteTestProfile;
  p.identity.class_name = "KITETESTNG";
  p.capabilities = p.capabilities.without({CAM_GUIDERPORT});
  return p;
}();

// Its settings are only stored, as the plainest USB3 models do.
class KiteTestCamera : public StoredSettings<KITEBASE> {
 public:
  explicit KiteTestCamera(const ModelProfile& profile, const FramePipelines& frames = kStreamFramePipelines)
      : StoredSettings<KITEBASE>(profile, frames) {}
  // What a family's pending settings do while live.
  void UpdateParameters(uint64_t) override {
    if (on_update) on_update(*this);
  }
  std::function<void(KiteTestCamera&)> on_update;
  using KITEBASE::frame_drop;
  using KITEBASE::threads;
};

class KiteRig {
 public:
  static constexpr uint16_t kVendor = 0x1618;
  static constexpr uint16_t kProduct = 0x5301;

  explicit KiteRig(const ModelProfile& profile = kKiteTestProfile, sim::Usb3ModelProfile sim = {},
                   const FramePipelines& frames = kStreamFramePipelines) {
    // OpenCV's worker pool (the 3A steps) is not built for the thread sanitizer; the frames are
    // small, so they are worked on the calling thread.
    cv::setNumThreads(0);
    const PluggedUsb3Camera plugged = plug_usb3_camera(kProduct, std::move(sim));
    device = plugged.device;
    model = plugged.model;
    host = std::make_unique<CCyUSBDevice>();
    handle = reinterpret_cast<uintptr_t>(host.get());
    cam = std::make_unique<KiteTestCamera>(profile, frames);
    cam->usbtype = ZORVEX_USBTYPE_CYUSB;
    port.set_usb_driver(ZORVEX_USBTYPE_CYUSB);
    port.bind(kVendor, kProduct);
    port.bind_device(host.get(), &cam->pipelock);
    cam->attach({&port, kVendor, kProduct});
    cam->flagquit = 1;  // idle until a stream starts
    EXPECT_EQ(cam->AllocImageBuffers(0), 0);
    EXPECT_EQ(cam->SetChipResolution(handle, 0, 0, cam->ccdimagew, cam->ccdimageh), 0);
    buffer.assign(cam->imagebufferbytes, 0);
  }
  ~KiteRig() {
    port.stop();
    cam.reset();
    port.release(true);
    host.reset();
    usb::UsbBus::instance().detach_all();
  }
  KiteRig(const KiteRig&) = delete;
  KiteRig& operator=(const KiteRig&) = delete;

  struct Frame {
    int32_t result = -1;
    uint32_t width = 0, height = 0, bpp = 0, channels = 0;
  };
  // The next answer of GetLiveFrame (or GetSingleFrame) other than "no frame yet", within a bound.
  Frame next(bool live = true) {
    Frame f;
    wait_until([&] {
      f.result = live ? cam->GetLiveFrame(handle, &f.width, &f.height, &f.bpp, &f.channels, buffer.data())
                      : cam->GetSingleFrame(handle, &f.width, &f.height, &f.bpp, &f.channels, buffer.data());
      return f.result != static_cast<int32_t>(ZORVEX_ERROR);
    });
    return f;
  }
  // Vendor requests of one code as sent, in order.
  std::vector<sim::TraceEntry> requests(uint8_t code) const { return device->trace().controls(code); }

  std::shared_ptr<sim::SimDevice> device;
  sim::Usb3CameraModel* model = nullptr;  // owned by the device
  std::unique_ptr<CCyUSBDevice> host;
  uint64_t handle = 0;
  StreamPort port;
  std::unique_ptr<KiteTestCamera> cam;  // goes before the port it reads through
  std::vector<uint8_t> buffer;          // the caller's buffer: GetChipMemoryLength bytes
};

}  // namespace zv::test
