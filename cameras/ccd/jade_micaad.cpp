// JADE (361) and MICAAD (9009): the shared register-write body, then each class.
#include "cameras/ccd/jade_micaad.h"

#include <cstring>
#include <mutex>

#include "camera/camera_registry.h"
#include "camera/saturate.h"
#include "cameras/ccd/ccd_frame_pipeline.h"
#include "cameras/ccd/damson.h"
#include "cameras/ccd/ccd_packet_read.h"
#include "platform/log_level.h"
#include "platform/win32/win32.h"
#include "transport/requests.h"

namespace zv::ccd {

namespace {

constexpr int32_t kRegisterCcdRefused = -1;  // ZORVEX_ERROR
constexpr uint16_t kRegisterCcdMaxMs = 0xFFFF;

// The shared focus strip: a 3584 x 200 output with nothing sent.
constexpr uint32_t kRegisterCcdStripWidth = 3584;
constexpr uint32_t kRegisterCcdStripHeight = 200;
constexpr uint32_t kRegisterCcdStripPacket = 7168;

}  // namespace

// The pipeline's steps for a register-write camera: the packets of its mode, then the class's
// conversion. What the read and the conversion use is taken with the frame's settings.
class RegisterCcdSteps final : public FrameSteps {
 public:
  explicit RegisterCcdSteps(RegisterCcd& camera) : camera_(camera) {}

  bool take_settings(const ZORBASE& /*camera*/, FrameSettings& s, FrameDropCounter& /*drop*/) override {
    packets_ = {.packet_bytes = camera_.psize,
                .packets = camera_.totalp,
                .exposure_ms = RegisterCcd::exposure_register_ms(camera_.camtime),
                .timeout_ms = camera_.pipetimeoutms};
    s.bins = {1, 1};
    s.demosaic = false;
    s.channels = 1;
    s.widen_to_16 = false;
    camera_.frame_settings(s, readout_);
    const char* tag = camera_.profile_.model.log_tag();
    if (packets_.packets == 0 || s.read_bytes > camera_.imagebufferbytes) {
      OutputDebugPrintf(kLogLevel, "ZORVEX|%s|GetSingleFrame|no readout to read: %u packets of %u bytes", tag,
                        packets_.packets, packets_.packet_bytes);
      return false;
    }
    // A mode's packets leave at most the readout's last line out; a set that leaves out more
    // (a focus strip's packet under the full readout) is not this frame.
    const uint64_t packet_bytes = uint64_t{packets_.packets} * packets_.packet_bytes;
    if (packet_bytes + readout_.width < s.read_bytes) {
      OutputDebugPrintf(kLogLevel, "ZORVEX|%s|GetSingleFrame|%u packets of %u bytes do not cover a readout of %llu",
                        tag, packets_.packets, packets_.packet_bytes, static_cast<unsigned long long>(s.read_bytes));
      return false;
    }
    return true;
  }

  int32_t read(ZORBASE& /*camera*/, uint64_t handle, const FrameSettings& /*s*/, std::span<uint8_t> raw) override {
    const int32_t r = read_ccd_packets(camera_, handle, packets_, raw);
    if (r < 0 && camera_.profile_.read_failure_log != nullptr)
      OutputDebugPrintf(kLogLevel, "%s", camera_.profile_.read_failure_log);
    return r;
  }

  bool convert(const FrameSettings& /*s*/, std::span<uint8_t> raw) override {
    return camera_.convert_readout(readout_, raw);
  }

 private:
  RegisterCcd& camera_;
  PacketRead packets_;
  RegisterCcdReadout readout_;
};

RegisterCcd::RegisterCcd(const RegisterCcdProfile& profile) : ZORBASE(profile.model), profile_(profile) {
  camtime = 1.0;
  camgain = 0.0;
  camx = profile.width;
  camy = profile.height;
  ccdchipw = profile.chip_width;
  ccdchiph = profile.chip_height;
  cambits = profile.bits;
  camchannels = 1;
  usbspeed = 1;
  camxbin = camybin = 1;
}

int32_t RegisterCcd::write_register(uint64_t handle, uint8_t reg, uint8_t value) {
  uint8_t data[2] = {reg, value};
  return vendTXD_Ex(handle, kRequestRegisterWrite, kRegisterWriteValue, kRegisterWriteIndex, data, sizeof data);
}

int32_t RegisterCcd::write_word_register(uint64_t handle, uint8_t reg, uint16_t value) {
  uint8_t data[3] = {reg, getMSB(value), getLSB(value)};
  return vendTXD_Ex(handle, kRequestWordRegisterWrite, kWordRegisterWriteValue, kRegisterWriteIndex, data,
                    sizeof data);
}

uint16_t RegisterCcd::exposure_register_ms(double microseconds) {
  const uint64_t ms = saturate_to<uint64_t>(microseconds / 1000.0);
  return ms > kRegisterCcdMaxMs ? kRegisterCcdMaxMs : static_cast<uint16_t>(ms);
}

int32_t RegisterCcd::InitChipRegs(uint64_t handle) {
  std::lock_guard settings(settings_lock());  // the settings reach the camera as one set
  if (int32_t r = SetChipExposeTime(handle, camtime)) return r;
  if (int32_t r = SetChipGain(handle, camgain)) return r;
  if (int32_t r = SetChipBinMode(handle, camxbin, camybin)) return r;
  write_register(handle, profile_.ready_register, 1);
  return 0;
}

int32_t RegisterCcd::send_exposure_and_gain(uint64_t handle) {
  std::lock_guard settings(settings_lock());
  return reapply_exposure_then_gain(*this, handle);
}

int32_t RegisterCcd::SetChipGain(uint64_t handle, double gain) {
  std::lock_guard settings(settings_lock());
  camgain = gain;
  const auto g = static_cast<uint32_t>(saturate_to<int32_t>(gain));
  const bool whole = profile_.gain_bytes == GainBytes::kWhole;
  const uint8_t bytes[4] = {whole ? static_cast<uint8_t>(g >> 24) : uint8_t{0},
                            whole ? static_cast<uint8_t>(g >> 16) : uint8_t{0}, static_cast<uint8_t>(g >> 8),
                            static_cast<uint8_t>(g)};
  for (uint8_t i = 0; i < 4; ++i) {
    uint8_t data[2] = {static_cast<uint8_t>(profile_.gain_register + i), bytes[i]};
    vendTXD(handle, kRequestGainRegisterWrite, data, sizeof data);
  }
  return 0;
}

int32_t RegisterCcd::SetChipExposeTime(uint64_t handle, double microseconds) {
  std::lock_guard settings(settings_lock());
  camtime = microseconds;
  const uint16_t ms = exposure_register_ms(microseconds);
  // The registers hold 16 bits of milliseconds: a longer exposure is the longest they hold, not
  // what is left of it modulo 65536.
  if (ms == kRegisterCcdMaxMs && microseconds >= (kRegisterCcdMaxMs + 1) * 1000.0)
    OutputDebugPrintf(kLogLevel, "ZORVEX|%s|SetChipExposeTime|%.0f us is longer than the camera holds, %u ms sent",
                      profile_.model.log_tag(), microseconds, ms);
  write_register(handle, profile_.exposure_low, getLSB(ms));
  write_register(handle, profile_.exposure_high, getMSB(ms));
  return 0;
}

const RegisterCcdMode& RegisterCcd::store_mode(uint32_t xbin, uint32_t ybin) {
  const RegisterCcdMode& mode = xbin == 1 && ybin == 1 ? profile_.full : profile_.binned;
  camxbin = camybin = mode.bin;
  onlyStartX = onlyStartY = 0;
  onlySizeX = mode.width;
  onlySizeY = mode.height;
  overScanStartX = overScanStartY = overScanSizeX = overScanSizeY = 0;
  psize = mode.packet_bytes;
  totalp = mode.packets;
  return mode;
}

int32_t RegisterCcd::SetFocusSetting(uint64_t /*handle*/, uint32_t /*focusx*/, uint32_t /*focusy*/) {
  std::lock_guard settings(settings_lock());
  camxbin = camybin = 1;
  camx = kRegisterCcdStripWidth;
  camy = kRegisterCcdStripHeight;
  psize = kRegisterCcdStripPacket;
  onlyStartX = onlyStartY = 0;
  onlySizeX = kRegisterCcdStripWidth;
  onlySizeY = kRegisterCcdStripHeight;
  overScanStartX = overScanStartY = overScanSizeX = overScanSizeY = 0;
  return 0;
}

int32_t RegisterCcd::GetSingleFrame(uint64_t handle, uint32_t* width, uint32_t* height, uint32_t* bpp,
                                    uint32_t* channels, uint8_t* buffer) {
  RegisterCcdSteps steps(*this);
  FrameDropCounter no_drops;
  return run_frame_pipeline(*this, handle, no_drops, kCcdFramePipeline, {width, height, bpp, channels, buffer},
                            &steps);
}

int32_t RegisterCcd::BeginLiveExposure(uint64_t /*handle*/) { return kRegisterCcdRefused; }
int32_t RegisterCcd::StopLiveExposure(uint64_t /*handle*/) { return kRegisterCcdRefused; }
int32_t RegisterCcd::GetLiveFrame(uint64_t, uint32_t*, uint32_t*, uint32_t*, uint32_t*, uint8_t*) { return kRegisterCcdRefused; }

}  // namespace zv::ccd

namespace zv::ccd {
namespace {

constexpr ControlRange kRegisterCcdRanges[] = {
    {.id = CONTROL_GAIN, .min = 0.0, .max = 511.0, .step = 1.0},
    {.id = CONTROL_EXPOSETIME, .min = 1000.0, .max = 3.6e9, .step = 1000.0},
};
constexpr CapabilitySet kJadeControls{CONTROL_GAIN, CONTROL_EXPOSETIME, CAM_SINGLEFRAME};
constexpr CapabilitySet kMicaadControls = kJadeControls.with({CONTROL_CFW, CAM_FINETONE});
constexpr uint32_t kRegisterCcdLines = 3328;
constexpr double kRegisterCcdPixelUm = 7.4;

constexpr ModelProfile register_ccd_model(int32_t type, const char* name, uint32_t width, CapabilitySet controls) {
  return {.identity = {.camera_type = type, .class_name = name},
          .geometry = {.width = width,
                       .height = kRegisterCcdLines,
                       .pixel_width_um = kRegisterCcdPixelUm,
                       .pixel_height_um = kRegisterCcdPixelUm},
          .controls = kRegisterCcdRanges,
          .capabilities = controls,
          .bins = {.bin1 = true, .bin4 = true},
          .endpoints = {.bulk_in = 0x86}};
}

constexpr ModelProfile kJadeModel = register_ccd_model(361, "JADE", 4960, kJadeControls);
// The reported image is 4980 wide; the camera reads 5120 columns, a seam of them between its halves.
constexpr ModelProfile kMicaadModel = register_ccd_model(9009, "MICAAD", 4980, kMicaadControls);

// JADE's binned mode reads 560 lines, not a quarter of the sensor's.
constexpr RegisterCcdProfile kJade{
    .model = kJadeModel,
    .width = 4960,
    .height = kRegisterCcdLines,
    .chip_width = 36.1,
    .chip_height = 24.0,
    .bits = 16,
    .gain_register = reg_ccd::kJadeGain,
    .gain_bytes = GainBytes::kWhole,
    .exposure_high = reg_ccd::kJadeExposureHigh,
    .exposure_low = reg_ccd::kJadeExposureLow,
    .ready_register = reg_ccd::kStart,
    .full = {.bin = 1, .width = 4960, .height = kRegisterCcdLines, .packet_bytes = 27648, .packets = 597},
    .binned = {.bin = 4, .width = 4960, .height = 560, .packet_bytes = 2776576, .packets = 1},
    .read_failure_log = "ZORVEX|JADE|GetSingleFrame|read usb failed\n"};

constexpr RegisterCcdProfile kMicaad{
    .model = kMicaadModel,
    .width = 5120,
    .height = kRegisterCcdLines,
    .chip_width = 36.1,
    .chip_height = 24.0,
    .bits = 8,
    .gain_register = reg_ccd::kMicaadGain,
    .gain_bytes = GainBytes::kLowTwo,
    .exposure_high = reg_ccd::kMicaadExposureHigh,
    .exposure_low = reg_ccd::kMicaadExposureLow,
    .ready_register = reg_ccd::kMicaadBin,
    .full = {.bin = 1,
             .width = 5120,
             .height = kRegisterCcdLines,
             .packet_bytes = 17034240,
             .packets = 1,
             .seam_width = 141},
    .binned = {.bin = 4, .width = 5120, .height = 832, .packet_bytes = 4258816, .packets = 1, .seam_width = 144},
    .seam_x = 2489};

constexpr uint8_t kMicaadReadDone = 0xFF;
constexpr uint8_t kMicaadEndExposure = 0xFF;  // the one-byte interrupt message after the abort
constexpr uint8_t kFineToneCommand = 15;
constexpr uint16_t kJadeWord30Value = 0x0400;
constexpr double kJadeParkedExposureUs = 2000.0;

}  // namespace

// Odd bytes of a line are the left half from its first column, even bytes the right half from
// its last column (an odd line's middle sample is the right half's last). Rebuilt in the scratch
// buffer, then back into the raw frame for the cut.
bool micaad_rebuild_readout(const RegisterCcdReadout& r, std::span<uint8_t> raw, std::span<uint8_t> scratch) {
  const size_t bytes = size_t{r.width} * r.height;
  if (raw.size() < bytes || scratch.size() < bytes) return false;
  for (size_t k = 0; k < r.height; ++k) {
    const uint8_t* in = raw.data() + k * r.width;
    uint8_t* out = scratch.data() + k * r.width;
    for (uint32_t i = 0; 2 * i < r.width; ++i) {
      out[r.width - 1 - i] = in[2 * i];
      if (2 * i + 1 < r.width) out[i] = in[2 * i + 1];
    }
  }
  if (bytes != 0) std::memcpy(raw.data(), scratch.data(), bytes);
  // Its answer tells whether both halves carry light; the band is cut either way.
  if (r.seam.width != 0)
    EqualizeDualADLevels({.data = raw.data(), .bytes = bytes, .width = r.width, .height = r.height, .bits = 8}, r.seam);
  return true;
}

}  // namespace zv::ccd

// 8-bit samples, delivered widened to 16 bits (its only depth).
class JADE : public zv::ccd::RegisterCcd {
 public:
  JADE() : RegisterCcd(zv::ccd::kJade) {}

  int32_t SetChipBinMode(uint64_t handle, uint32_t xbin, uint32_t ybin) override {
    namespace reg = zv::reg_ccd;
    std::lock_guard settings(settings_lock());
    write_register(handle, reg::kJadeBinSetting, 0);
    write_word_register(handle, reg::kJadeWord28, 0);
    write_word_register(handle, reg::kJadeWord30, zv::ccd::kJadeWord30Value);
    const zv::ccd::RegisterCcdMode& mode = store_mode(xbin, ybin);
    camx = mode.width;
    camy = mode.height;
    return 0;
  }

  // The transfers' results are not the exposure's: the frame read finds out.
  int32_t BeginSingleExposure(uint64_t handle) override {
    std::lock_guard settings(settings_lock());
    live_session().arm();
    beginVideo(handle);
    if (full_frame_bins()) write_register(handle, zv::reg_ccd::kStart, 0);
    if (binned_bins()) write_register(handle, zv::reg_ccd::kStart, 1);
    return 0;
  }

  // The camera is left with a 2 ms exposure.
  int32_t DisConnectCamera(uint64_t handle) override {
    SetChipExposeTime(handle, zv::ccd::kJadeParkedExposureUs);
    closeCamera(handle);
    OutputDebugPrintf(zv::kLogLevel, "ZORVEX|JADE|DisConnectCamera|DisConnectCamera");
    return 0;
  }

 protected:
  void frame_settings(zv::FrameSettings& s, zv::ccd::RegisterCcdReadout& readout) const override {
    readout = {.width = camx, .height = camy};
    s.width = camx;
    s.height = camy;
    s.wire_bits = 8;
    s.read_bytes = uint64_t{camx} * camy;
    s.bits = 8;
    s.widen_to_16 = cambits == 16;
    s.region = {0, 0, camx, camy};
  }
};

// A sensor read by two output amplifiers: each line comes with the samples of the halves
// interleaved; the line is rebuilt and the seam between the halves cut out, and the 4 x 4 mode
// (lines binned by the camera) is binned across on the host.
class MICAAD : public zv::ccd::RegisterCcd {
 public:
  MICAAD() : RegisterCcd(zv::ccd::kMicaad) {}

  int32_t ReSetParams2cam(uint64_t handle) override { return send_exposure_and_gain(handle); }

  // The bin reaches the camera with the next exposure.
  int32_t SetChipBinMode(uint64_t /*handle*/, uint32_t xbin, uint32_t ybin) override {
    std::lock_guard settings(settings_lock());
    const zv::ccd::RegisterCcdMode& mode = store_mode(xbin, ybin);
    chipoutputsizex = mode.width;
    chipoutputsizey = mode.height;
    chipoutputbits = 8;
    seamStartX = register_profile().seam_x;
    seamStartY = 0;
    seamSizeX = mode.seam_width;
    seamSizeY = mode.height;
    return 0;
  }
  int32_t SetChipResolution(uint64_t, uint32_t, uint32_t, uint32_t, uint32_t) override { return 0; }
  int32_t SetChipBitsMode(uint64_t, uint32_t) override { return 0; }

  int32_t BeginSingleExposure(uint64_t handle) override {
    std::lock_guard settings(settings_lock());
    live_session().arm();
    if (full_frame_bins() || binned_bins()) write_register(handle, zv::reg_ccd::kMicaadBin, static_cast<uint8_t>(camxbin));
    beginVideo(handle);
    write_register(handle, zv::reg_ccd::kStart, 1);
    return 0;
  }

  // The camera is told the read is over whatever became of it.
  int32_t GetSingleFrame(uint64_t handle, uint32_t* width, uint32_t* height, uint32_t* bpp, uint32_t* channels,
                         uint8_t* buffer) override {
    {
      std::lock_guard settings(settings_lock());
      camx = chipoutputsizex;
      camy = chipoutputsizey;
      cambits = chipoutputbits;
      camchannels = 1;
    }
    const int32_t r = RegisterCcd::GetSingleFrame(handle, width, height, bpp, channels, buffer);
    write_register(handle, zv::reg_ccd::kStart, zv::ccd::kMicaadReadDone);
    return r;
  }

  int32_t CancelExposing(uint64_t handle) override { return cancel(handle, "CancelExposing"); }
  int32_t CancelExposingAndReadout(uint64_t handle) override { return cancel(handle, "CancelExposingAndReadout"); }

  // v = a + (b << 6) + (c << 12), most significant byte first after the command byte.
  int32_t SetFineTone(uint64_t handle, uint8_t /*unused*/, uint8_t a, uint8_t b, uint8_t c) override {
    const uint32_t v = a + (uint32_t{b} << 6) + (uint32_t{c} << 12);
    uint8_t data[5] = {zv::ccd::kFineToneCommand, static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16),
                       static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
    return vendTXD(handle, zv::kRequestFineTone, data, sizeof data);
  }

 protected:
  void frame_settings(zv::FrameSettings& s, zv::ccd::RegisterCcdReadout& readout) const override {
    readout = {.width = chipoutputsizex,
               .height = chipoutputsizey,
               .seam = {seamStartX, seamStartY, seamSizeX, seamSizeY}};
    // A band that is not inside the line is not cut.
    if (uint64_t{seamStartX} + seamSizeX > chipoutputsizex) readout.seam.width = 0;
    const uint32_t width = chipoutputsizex - readout.seam.width;
    s.width = width;
    s.height = chipoutputsizey;
    s.wire_bits = 8;
    s.read_bytes = uint64_t{chipoutputsizex} * chipoutputsizey;
    s.bits = 8;
    s.region = {0, 0, width, chipoutputsizey};
    s.bins = {binned_bins() ? 4u : 1u, 1};
  }

  bool convert_readout(const zv::ccd::RegisterCcdReadout& r, std::span<uint8_t> raw) override {
    if (roibuffer == nullptr) return false;
    return zv::ccd::micaad_rebuild_readout(r, raw, {roibuffer, imagebufferbytes});
  }

 private:
  int32_t cancel(uint64_t handle, const char* op) {
    if (streammode == 1) return -1;
    OutputDebugPrintf(zv::kLogLevel, "ZORVEX|MICAAD|%s|%s", op, op);
    live_session().disarm();
    sendAbortCommand(handle);
    uint8_t end = zv::ccd::kMicaadEndExposure;
    iTXD(handle, 1, &end);
    return 0;
  }
};

ZORVEX_REGISTER_CAMERA(JADE)
ZORVEX_REGISTER_CAMERA(MICAAD)
