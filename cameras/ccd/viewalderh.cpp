// VIEWALDERH (1001): the VitaCCD block, gain and exposure commands, one-packet frames cut out of
// the readout behind its header, the timed guide port and the focus strip.
#include "cameras/ccd/viewalderh.h"

#include <cstring>
#include <mutex>

#include "camera/camera_registry.h"
#include "camera/guide_port.h"
#include "camera/saturate.h"
#include "cameras/ccd/centred_strip.h"
#include "cameras/ccd/host_cut_window.h"
#include "platform/log_level.h"

namespace zv::ccd {
namespace {

// The size of the picture handed out, which is smaller than the readout that carries it.
constexpr uint32_t kVitaWidth = 640, kVitaHeight = 480;
// The readout around the image, and where the image sits in it.
constexpr uint32_t kVitaRawWidth = 692, kVitaRawHeight = 504, kVitaImageX = 32, kVitaImageY = 12;
constexpr uint32_t kVitaStripLines = 200;
// The header ahead of the readout, in two-byte units, by depth.
constexpr uint16_t kVitaHeader8 = 208, kVitaHeader16 = 160;
// One whole readout with its header, in bytes: 692 x 504 + 2 x 208 = 349184 for 8 bits, and 692 x
// 504 x 2 + 2 x 160 = 697856 for 16 bits. A change to the readout size or a header length must be
// carried over here.
constexpr uint32_t kVitaPacket8 = 349184, kVitaPacket16 = 697856;
constexpr uint8_t kVitaFastSpeed = 3;
constexpr uint8_t kVitaLineByte = 32;
constexpr uint8_t kVitaStop = 0xFF;
constexpr uint32_t kVitaCommandPauseMs = 10;
// Block offsets.
constexpr size_t kVitaLineLength = 0, kVitaHeaderLength = 2, kVitaLineOffset = 6, kVitaSpeedOffset = 7,
                 kVitaDepthOffset = 8, kVitaModeOffset = 9;

// The exposure is in microseconds, up to one hour. The top gain of 67 is the last step vita_gain
// accepts.
constexpr ControlRange kVitaRanges[] = {
    {.id = CONTROL_GAIN, .min = 0.0, .max = 67.0, .step = 1.0},
    {.id = CONTROL_EXPOSETIME, .min = 1.0, .max = 3.6e9, .step = 1.0},
    {.id = CONTROL_SPEED, .min = 0.0, .max = 1.0, .step = 1.0},
};

constexpr ModelProfile kViewAlderhModel{
    .identity = {.camera_type = 1001, .class_name = "VIEWALDERH"},
    .geometry = {.width = kVitaWidth, .height = kVitaHeight, .pixel_width_um = 5.6, .pixel_height_um = 5.6,
                 .output_bits = 16},
    .controls = kVitaRanges,
    .capabilities = {CONTROL_GAIN, CONTROL_EXPOSETIME, CONTROL_SPEED, CAM_GUIDERPORT, CAM_16BITMODE,
                     CAM_SINGLEFRAME, CAM_LIVEFRAME},
    .bins = {.bin1 = true},
    .endpoints = {.bulk_in = 0x86}};

constexpr CcdProfile kViewAlderh{.model = kViewAlderhModel, .chip_width = 4.46, .chip_height = 3.8, .usbspeed = 1};

// memcpy reads the two bytes without asking for alignment, in the byte order of the host;
// put_block_u16 writes them the same way.
uint16_t block_u16(const uint8_t* block, size_t offset) {
  uint16_t v = 0;
  std::memcpy(&v, block + offset, sizeof v);
  return v;
}

void put_block_u16(uint8_t* block, size_t offset, uint16_t v) { std::memcpy(block + offset, &v, sizeof v); }

// The readout behind its header; the camera's region inside the image.
RawFrameSource vita_frame(const ZORBASE& cam) {
  // psize, totalp and the header length are what SetChipResolution left behind, so a window must
  // have been set before a frame is described. A header length of 160 gives 320 bytes to skip.
  // Depths other than 8 count as 16, just as in that setter.
  return {.packet_bytes = cam.psize,
          .packets = cam.totalp,
          .exposure_ms = saturate_to<uint32_t>(cam.camtime / 1000.0),
          .header_bytes = 2u * block_u16(cam.VitaCCDReg, kVitaHeaderLength),
          .width = kVitaRawWidth,
          .height = kVitaRawHeight,
          .bits = cam.cambits == 8 ? 8u : 16u,
          .x = kVitaImageX,
          .y = kVitaImageY};
}

// Live frames are the whole image, whatever the region.
RawFrameSource vita_live_frame(const ZORBASE& cam) {
  RawFrameSource source = vita_frame(cam);
  // Given in readout coordinates, hence the image offset as its origin: it spans columns 32 to 671
  // and rows 12 to 491, inside the 692 x 504 readout.
  source.region = image::Region{kVitaImageX, kVitaImageY, kVitaWidth, kVitaHeight};
  return source;
}

}  // namespace

// The two bytes choose the timing constants and getExpSetting fills both c and k from them. With
// the mode byte 0 that SetChipResolution writes, a, b and lines are 0.23, 3.2 and 503; a speed
// byte of 3 picks 0.037 as the row value.
VitaExposure vita_exposure(double microseconds, uint8_t speed_byte, uint8_t mode_byte) {
  const double row = speed_byte != 0 ? 0.037 : 0.066;
  const bool mode = mode_byte != 0;
  const double a = mode ? 0.845 : 0.23, b = mode ? 3.8 : 3.2, lines = mode ? 299 : 503;
  VitaExposure e;
  ZORCAM::getExpSetting(microseconds / 1000.0, &e.c, &e.k, a, b, lines, row);
  return e;
}

// Below 64 the gain is purely analog in sixteenths: 10 gives 160 and 63 gives 1008. On false, out
// is left unwritten, so the caller must not use it.
bool vita_gain(double gain, VitaGain& out) {
  constexpr double kAnalogSteps = 64.0;
  constexpr uint16_t kAnalogTop = 1023;
  if (gain < kAnalogSteps) {
    out = {0, saturate_to<uint16_t>(gain * 16.0)};
    return true;
  }
  // Above the analog range, whole steps of digital gain on top of the highest analog one.
  for (uint8_t digital = 0; digital <= 3; ++digital) {
    // An exact comparison, so only 64, 65, 66 and 67 match, giving digital 0 to 3 with analog
    // 1023. 64.5 and 68 are refused.
    if (gain == kAnalogSteps + digital) {
      out = {digital, kAnalogTop};
      return true;
    }
  }
  return false;
}

}  // namespace zv::ccd

using zv::ccd::kViewAlderh;

VIEWALDERH::VIEWALDERH() : OldCcdCamera<ZOROLDBASE>(kViewAlderh) {
  // In microseconds here, so this is one millisecond.
  camtime = 1000.0;
  cambits = 16;
  camchannels = 1;
  camgain = 0.0;
  camxbin = camybin = 1;
  zv::ccd::start_with_whole_image(*this);
}

int32_t VIEWALDERH::DisConnectCamera(uint64_t handle) {
  // Sent while the handle is still in use, ahead of the base class's disconnect. Its result is
  // dropped, so a failed command does not stop the disconnect.
  setVitaCCDExp_INT(handle, 0);
  return OldCcdCamera<ZOROLDBASE>::DisConnectCamera(handle);
}

// Each setter takes settings_lock() again inside this one, so the lock must allow re-entry.
// SetChipSpeed only stores its value; the block goes out with the last step.
int32_t VIEWALDERH::InitChipRegs(uint64_t handle) {
  std::lock_guard settings(settings_lock());
  if (int32_t r = SetChipSpeed(handle, usbspeed)) return r;
  if (int32_t r = SetChipExposeTime(handle, camtime)) return r;
  if (int32_t r = SetChipGain(handle, camgain)) return r;
  return SetChipResolution(handle, 0, 0, zv::ccd::kVitaWidth, zv::ccd::kVitaHeight);
}

int32_t VIEWALDERH::SetChipExposeTime(uint64_t handle, double microseconds) {
  using zv::ccd::kVitaModeOffset;
  using zv::ccd::kVitaSpeedOffset;
  std::lock_guard settings(settings_lock());
  camtime = microseconds;
  // The timing follows the speed and mode bytes now in the block, not usbspeed. After a change of
  // speed, SetChipResolution has to rewrite the block before a new call here works with the other
  // row value.
  const zv::ccd::VitaExposure e =
      zv::ccd::vita_exposure(microseconds, VitaCCDReg[kVitaSpeedOffset], VitaCCDReg[kVitaModeOffset]);
  int32_t r = setVitaCCDExp_INT(handle, e.c);
  Sleep(zv::ccd::kVitaCommandPauseMs);
  // The second command is sent even if the first failed. The results are or-ed, so non-zero means
  // at least one failed but need not be either one's own code.
  r |= setVitaCCDLiveExp_INT(handle, static_cast<uint16_t>(e.k));
  return r;
}

int32_t VIEWALDERH::SetChipGain(uint64_t handle, double gain) {
  std::lock_guard settings(settings_lock());
  // Stored before the check, so camgain holds the requested value even when nothing is sent.
  camgain = gain;
  zv::ccd::VitaGain g;
  if (!zv::ccd::vita_gain(gain, g)) return 0;  // not a gain the camera has: nothing sent
  // The | does not short-circuit: both commands are sent even if one fails.
  return setVitaCCDDigitalGain_INT(handle, g.digital) | setVitaCCDGain_INT(handle, g.analog);
}

int32_t VIEWALDERH::SetChipSpeed(uint64_t /*handle*/, uint32_t speed) {
  std::lock_guard settings(settings_lock());
  // 16-bit frames have one speed; the block takes it with the next window.
  usbspeed = cambits == 16 ? 0 : speed;
  return 0;
}

// The region is not written to the block: the camera delivers its full readout and the host cuts
// the region out later. The region check comes first, so a refused one returns before the block is
// changed or sent.
int32_t VIEWALDERH::SetChipResolution(uint64_t handle, uint32_t x, uint32_t y, uint32_t xsize, uint32_t ysize) {
  using namespace zv::ccd;
  std::lock_guard settings(settings_lock());
  // The image is cut out of a readout only this large: a region past it would read past the frame.
  if (int32_t r = store_host_cut_window(*this, x, y, xsize, ysize, kVitaWidth, kVitaHeight, false)) return r;
  uint8_t* block = VitaCCDReg;
  if (cambits == 8) {
    block[kVitaDepthOffset] = 1;
    put_block_u16(block, kVitaHeaderLength, kVitaHeader8);
    // Only speed 1 selects the fast byte; other values count as slow.
    block[kVitaSpeedOffset] = usbspeed == 1 ? kVitaFastSpeed : 0;
    psize = kVitaPacket8;
  } else {
    block[kVitaDepthOffset] = 0;
    psize = kVitaPacket16;
    // Clears a speed that may have been stored while the depth was still 8 bits.
    usbspeed = 0;
    block[kVitaSpeedOffset] = 0;
    put_block_u16(block, kVitaHeaderLength, kVitaHeader16);
  }
  block[11] = block[4] = block[5] = 0;
  block[kVitaLineOffset] = kVitaLineByte;
  block[kVitaModeOffset] = 0;
  put_block_u16(block, kVitaLineLength, static_cast<uint16_t>(kVitaRawWidth));
  block[10] = 0;
  // psize covers header and readout together, so one packet is one frame.
  totalp = 1;
  // A copy is sent so that nothing done to the buffer on the way can alter VitaCCDReg, which the
  // exposure setter and the frame description read back later.
  uint8_t copy[kVitaCCDRegBytes];
  std::memcpy(copy, block, sizeof copy);
  return sendRegisterVitaCCD(handle, copy);
}

// The model declares bin 1 only. Other requests also answer 0 but change nothing, so camxbin and
// camybin keep the 1 from the constructor.
int32_t VIEWALDERH::SetChipBinMode(uint64_t /*handle*/, uint32_t /*xbin*/, uint32_t /*ybin*/) { return 0; }

int32_t VIEWALDERH::begin(uint64_t handle) {
  uint8_t stop = zv::ccd::kVitaStop;
  // A stop goes out ahead of each start, so a run still going is ended first. Its result is
  // ignored; only beginVideo decides the answer.
  iTXD_Ex(handle, &stop, 1, intoutep);
  return beginVideo(handle);
}

int32_t VIEWALDERH::BeginSingleExposure(uint64_t handle) {
  // Armed before the camera is started, so the session is already up when data can arrive.
  live_session().arm();
  return begin(handle);
}

int32_t VIEWALDERH::BeginLiveExposure(uint64_t handle) {
  live_session().arm();
  return begin(handle);
}

int32_t VIEWALDERH::StopLiveExposure(uint64_t handle) {
  // Disarmed first, so the session is down even if the stop byte cannot be sent.
  live_session().disarm();
  uint8_t stop = zv::ccd::kVitaStop;
  return iTXD_Ex(handle, &stop, 1, intoutep);
}

int32_t VIEWALDERH::Send2GuiderPort(uint64_t handle, uint32_t direction, uint16_t duration_ms) {
  return zv::send_timed_guide_pulse(*this, handle, direction, duration_ms, zv::TimedGuideClose::kReadBack);
}

int32_t VIEWALDERH::SetFocusSetting(uint64_t /*handle*/, uint32_t /*focusx*/, uint32_t focusy) {
  using namespace zv::ccd;
  std::lock_guard settings(settings_lock());
  zv::Window w = current_window();
  // The strip is 640 x 200 and only changes the region the host cuts out; nothing is sent to the
  // camera. Single frames follow it, live frames keep the whole image.
  w.region = {0, centred_strip_start(focusy, kVitaHeight, kVitaStripLines), kVitaWidth, kVitaStripLines};
  apply_window(w);
  return 0;
}

int32_t VIEWALDERH::GetSingleFrame(uint64_t handle, uint32_t* width, uint32_t* height, uint32_t* bpp,
                                   uint32_t* channels, uint8_t* buffer) {
  return bodies().get_single_frame(handle, width, height, bpp, channels, buffer, zv::ccd::vita_frame);
}

int32_t VIEWALDERH::GetLiveFrame(uint64_t handle, uint32_t* width, uint32_t* height, uint32_t* bpp,
                                 uint32_t* channels, uint8_t* buffer) {
  // The same read as for a single frame; only the function that describes the frame differs, which
  // is what makes the region count in one and not in the other.
  return bodies().get_single_frame(handle, width, height, bpp, channels, buffer, zv::ccd::vita_live_frame);
}

ZORVEX_REGISTER_CAMERA(VIEWALDERH)
