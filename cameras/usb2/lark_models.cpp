// The models on LARKBASE: LARK_M (3002, monochrome, single frames), LARK_C (3003, Bayer mosaic,
// colour gain with white balance) and POLARWISP (3016, monochrome at a fixed speed and traffic),
// each a constant profile and a thin class; then the cooled models on TERNDAMSONBASE: TERNDAMSONS_M
// (3009), TERNDAMSONS_C (3010, its own start and gain) and TERNDAMSONF_M (3013, offset and wheel).
#include <mutex>

#include "camera/camera_registry.h"
#include "cameras/usb2/ar_gain.h"
#include "cameras/usb2/larkbase.h"
#include "cameras/usb2/terndamsonbase.h"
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

// ---- The cooled models ----

namespace {

constexpr zv::ModelProfile terndamson_profile(int32_t type, const char* name, uint32_t bayer,
                                              const u2::ControlTable& controls) {
  zv::ModelProfile p = lark_profile(type, name, name, bayer, controls);
  p.capabilities = u2::terndamson_capabilities(type);
  p.flags.cooled = true;
  return p;
}

constexpr u2::ControlTable kTernSMControls = u2::terndamson_controls(u2::kTernSM);
constexpr u2::ControlTable kTernSCControls = u2::terndamson_controls(u2::kTernSC);
constexpr u2::ControlTable kTernFMControls = u2::terndamson_controls(u2::kTernFM);
constexpr zv::ModelProfile kTernSM = terndamson_profile(u2::kTernSM, "TERNDAMSONS_M", 0, kTernSMControls);
constexpr zv::ModelProfile kTernSC = terndamson_profile(u2::kTernSC, "TERNDAMSONS_C", 2, kTernSCControls);
constexpr zv::ModelProfile kTernFM = terndamson_profile(u2::kTernFM, "TERNDAMSONF_M", 0, kTernFMControls);

// TERNDAMSONS_C's start gain: 30 while streaming, x1 for single frames.
constexpr double kTernSCStreamGain = 30.0;
constexpr double kTernSCSingleGain = 1.0;

}  // namespace

// With the guide port on, the default 16-bit request gives 8-bit transfers widened to 16 bits.
class TERNDAMSONS_M : public TERNDAMSONBASE {
 public:
  TERNDAMSONS_M() : TERNDAMSONBASE(kTernSM) { guideportonoff = 1; }
};

// Loads its sensor at init, and spreads its gain over the column gain, the x1.25 step and a
// digital gain the colour entries scale by their white balance.
class TERNDAMSONS_C : public TERNDAMSONBASE {
 public:
  TERNDAMSONS_C() : TERNDAMSONBASE(kTernSC) { guideportonoff = 1; }

  int32_t InitChipRegs(uint64_t handle) override {
    return program_chip(handle, "TERNDAMSONS_C", [&] {
      camgain = streammode == 1 ? kTernSCStreamGain : kTernSCSingleGain;
      InitCmos(handle);
    });
  }

  int32_t SetChipGain(uint64_t /*handle*/, double requested) override {
    std::lock_guard lock(settings_lock());
    const double gain = clamped_gain(requested);
    camgain = gain;
    const u2::ArGainChoice g = u2::search_ar_gain(gain);
    want_column_gain(g.column.code, g.column.extra_step);
    want(Reg::reg305c, g.value);
    want(Reg::reg3056, g.value);
    want(Reg::reg305e, g.value);
    want(Reg::reg3058, u2::terndamson_colour_gain(g.value, camblue2green));
    want(Reg::reg305a, u2::terndamson_colour_gain(g.value, camred2green));
    OutputDebugPrintf(zv::kLogLevel, "ZORVEX|TERNDAMSONS_C|SetChipGain|SetChipGain %f", requested);
    return 0;
  }
};

// No guide port: the 16-bit request gives 12-bit transfers.
class TERNDAMSONF_M : public TERNDAMSONBASE {
 public:
  TERNDAMSONF_M() : TERNDAMSONBASE(kTernFM) { guideportonoff = 0; }
};

ZORVEX_REGISTER_CAMERA(TERNDAMSONS_M)
ZORVEX_REGISTER_CAMERA(TERNDAMSONS_C)
ZORVEX_REGISTER_CAMERA(TERNDAMSONF_M)
