// A camera made from a model profile: the constants the profile gives, the camera's log tag and
// the stop of its threads.
#include "camera/zorbase.h"
#include "platform/log_level.h"

namespace {

// Where a control's starting value lives in the camera.
std::atomic<double>* starting_value(ZORBASE& camera, CONTROL_ID id) {
  switch (id) {
    case CONTROL_BRIGHTNESS: return &camera.cambrightness;
    case CONTROL_CONTRAST: return &camera.camcontrast;
    case CONTROL_WBRED: return &camera.camred2green;
    case CONTROL_WBBLUE: return &camera.camblue2green;
    case CONTROL_WBGREEN: return &camera.camgreen;
    case CONTROL_GAMMA: return &camera.camgamma;
    case CONTROL_GAIN: return &camera.camgain;
    case CONTROL_OFFSET: return &camera.camoffset;
    case CONTROL_EXPOSETIME: return &camera.camtime;
    case CONTROL_AMPV: return &camera.camampv;
    // Controls without a floating-point member end here. Speed, USB traffic and bit depth are
    // among them: applyProfile stores those itself, since their members are unsigned.
    default: return nullptr;
  }
}

}  // namespace

// The default constructor runs first, so the profile's values overwrite its defaults. Only the
// profile's address is kept, so the profile must outlive the camera.
ZORBASE::ZORBASE(const zv::ModelProfile& profile) : ZORBASE() {
  kit_.profile = &profile;
  applyProfile(profile);
}

void ZORBASE::applyProfile(const zv::ModelProfile& p) {
  const zv::ModelGeometry& g = p.geometry;
  // The current image size starts as the full sensor, before any window is set.
  ccdimagew = camx = g.width;
  ccdimageh = camy = g.height;
  ccdpixelw = g.pixel_width_um;
  ccdpixelh = g.pixel_height_um;
  // Pixels times micrometres, divided by 1000, gives millimetres: 4000 pixels of 3.0 um make a
  // chip 12.0 mm wide.
  ccdchipw = g.width * g.pixel_width_um / 1000.0;
  ccdchiph = g.height * g.pixel_height_um / 1000.0;
  bayerpattern = g.bayer_pattern;
  chipoutputbits = g.output_bits;
  bulkinep = p.endpoints.bulk_in;
  intinep = p.endpoints.interrupt_in;
  intoutep = p.endpoints.interrupt_out;
  intreadlen = p.endpoints.interrupt_read_length;
  isfx3 = p.flags.usb3 ? 1 : 0;
  for (const zv::ControlRange& c : p.controls) {
    // A control without a starting value keeps what the default constructor gave it; the optional
    // may not be dereferenced below in that case.
    if (!c.initial) continue;
    if (std::atomic<double>* value = starting_value(*this, c.id)) *value = *c.initial;
    // The unsigned settings are whole numbers by their ranges.
    if (c.id == CONTROL_SPEED) usbspeed = static_cast<uint32_t>(*c.initial);
    if (c.id == CONTROL_USBTRAFFIC) usbtraffic = static_cast<uint32_t>(*c.initial);
    if (c.id == CONTROL_BITSMODE) cambits = static_cast<uint32_t>(*c.initial);
  }
}

const char* ZORBASE::log_tag() const { return kit_.profile != nullptr ? kit_.profile->log_tag() : "ZORBASE"; }

// Disarming comes first, then the stop request, then the wait of at most bound_ms. On false a
// thread may still be using this camera, so the caller must not destroy it yet.
bool ZORBASE::quiesce(uint32_t bound_ms) {
  kit_.live.disarm();
  kit_.threads.request_stop();
  const bool ended = kit_.threads.join(bound_ms);
  if (!ended) OutputDebugPrintf(zv::kLogLevel, "ZORVEX|%s|quiesce|a thread did not end in %u ms", log_tag(), bound_ms);
  return ended;
}

// Unlike a bare quiesce, this also closes the thread set before stopping it; admit_threads is the
// counterpart that opens it again.
bool ZORBASE::shut_threads(uint32_t bound_ms) {
  kit_.threads.close();
  return quiesce(bound_ms);
}

void ZORBASE::admit_threads() { kit_.threads.open(); }

// Only the first step of quiesce: no thread is asked to stop and nothing is waited for.
void ZORBASE::abandon_frames() { kit_.live.disarm(); }

bool ZORBASE::threads_running() const { return kit_.threads.running(); }
