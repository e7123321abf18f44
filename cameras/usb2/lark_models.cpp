// The models on LARKBASE: LARK_M (3002, monochrome, single frames), LARK_C (3003, Bayer mosaic,
// colour gain with white balance) and POLARWISP (3016, monochrome at a fixed speed and traffic),
// each a constant profile and a thin class.
#include <mutex>

#include "camera/camera_registry.h"
#include "cameras/usb2/ar_gain.h"
#include "cameras/usb2/larkbase.h"
#include "cameras/usb2/wrenbase_controls.h"
#include "platform/log_level.h"
#include "transport/requests.h"

namespace {

namespace u2 = zv::usb2;

constexpr u2::ControlTable kLarkMControls = u2::wren_controls(3002);
constexpr u2::ControlTable kLarkCControls = u2::wren_controls(3003);
constexpr u2::ControlTable kPolarwispControls = u2::wren_controls(3016);

constexpr zv::ModelProfile lark_profile(int32_t type, const char* name, const char* tag, uint32_t bayer,
                                        const u2::ControlTable& controls) {
  return {.identity = {.camera_type = type, .class_name = name, .log_tag = tag},
          .geometry = {.width = 1280, .height = 960, .pixel_width_um = 3.75, .pixel_height_um = 3.75,
                       .bayer_pattern = bayer},
          .controls = controls.span(),
          .capabilities = u2::wren_capabilities(type),
          .bins = {.bin1 = true, .bin2 = true},
          .endpoints = {.bulk_in = 0x82, .interrupt_read_length = 64}};
}

constexpr zv::ModelProfile kLarkM = lark_profile(3002, "LARK_M", "LARK_M", 0, kLarkMControls);
constexpr zv::ModelProfile kLarkC = lark_profile(3003, "LARK_C", "LARK_C", 2, kLarkCControls);
constexpr zv::ModelProfile kPolarwisp = lark_profile(3016, "POLARWISP", "POLARWISP", 0, kPolarwispControls);

// POLARWISP's line length: traffic 100 in stream mode.
constexpr uint32_t kPolarwispStreamTraffic = 100;

}  // namespace

class LARK_M : public LARKBASE {
 public:
  LARK_M() : LARKBASE(kLarkM) {
    OutputDebugPrintf(zv::kLogLevel, "ZORVEX|LARK_M|LARK_M");
    streammode = 0;
    islongexposure = 0;
  }
  ~LARK_M() override { OutputDebugPrintf(zv::kLogLevel, "ZORVEX|LARK_M|~LARK_M|~LARK_M"); }
};

// The four colour entries follow the base gain and each channel's white balance; the global
// gain stays at x1.
class LARK_C : public LARKBASE {
 public:
  LARK_C() : LARKBASE(kLarkC) { islongexposure = 0; }

  int32_t SetChipGain(uint64_t /*handle*/, double requested) override {
    std::lock_guard lock(settings_lock());
    OutputDebugPrintf(zv::kLogLevel, "ZORVEX|LARKC|SetChipGain| SetChipGain %f", requested);
    const double gain = clamped_gain(requested);
    const u2::LarkColourGain g = u2::lark_colour_gain(gain, camgain);
    camgain = gain;
    if (g.column) want_column_gain(g.column->code, g.column->extra_step);
    want(Reg::reg3058, u2::lark_colour_entry(g.base, camblue2green));
    want(Reg::reg305a, u2::lark_colour_entry(g.base, camred2green));
    want(Reg::reg305c, u2::lark_colour_entry(g.base, camgreen));
    want(Reg::reg3056, u2::lark_colour_entry(g.base, camgreen));
    OutputDebugPrintf(zv::kLogLevel, "ZORVEX|LARKC|SetChipGain| reg3056 = %d reg3058 = %d reg305a = %d reg305c = %d",
                      wanted(Reg::reg3056), wanted(Reg::reg3058), wanted(Reg::reg305a), wanted(Reg::reg305c));
    return 0;
  }
};

// Speed and traffic are fixed: whatever is asked, the camera runs at speed 0 and, in stream
// mode, at the line length of traffic 100, sent at once and kept in the table.
class POLARWISP : public LARKBASE {
 public:
  POLARWISP() : LARKBASE(kPolarwisp) {
    usbtraffic = 0;
    usbspeed = 1;
  }

  int32_t SetChipUSBTraffic(uint64_t handle, uint32_t traffic) override {
    std::lock_guard lock(settings_lock());
    OutputDebugPrintf(zv::kLogLevel, "ZORVEX|POLARWISP|SetChipUSBTraffic|SetChipUSBTraffic %d", traffic);
    usbtraffic = streammode == 1 ? kPolarwispStreamTraffic : 0;
    if (streammode == 1) OutputDebugPrintf(zv::kLogLevel, "ZORVEX|POLARWISP|SetChipUSBTraffic|usbtraffic=%d", usbtraffic);
    const uint32_t length = line_length(usbtraffic);
    want(Reg::reg300c, length);
    const int32_t written = write_register(handle, zv::ar::kLineLength, length);
    SetChipExposeTime(handle, camtime);
    return written;
  }

  int32_t SetChipSpeed(uint64_t handle, uint32_t speed) override {
    std::lock_guard lock(settings_lock());
    OutputDebugPrintf(zv::kLogLevel, "ZORVEX|POLARWISP|SetChipSpeed|SetChipSpeed %d", speed);
    usbspeed = 0;
    uint8_t wire = 0;
    vendTXD_Ex(handle, zv::kRequestReadoutClock, 0, 0, &wire, 1);
    return SetChipExposeTime(handle, camtime);
  }
};

ZORVEX_REGISTER_CAMERA(LARK_M)
ZORVEX_REGISTER_CAMERA(LARK_C)
ZORVEX_REGISTER_CAMERA(POLARWISP)
