// KITEMOORM's own bodies: its short packets, the gain table, the depth setter and the stream set up for the depth;
// geometry, bins, speed, the DDR switch and both frame getters are the layer's over the profile below.
#include "cameras/lowlevel/kitemoorm.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <mutex>

#include "camera/camera_registry.h"
#include "camera/saturate.h"
#include "platform/log_level.h"
#include "transport/command_packets.h"
#include "transport/requests.h"

namespace zv {
namespace {

// ---- the model ----

constexpr ControlRange kMoorRanges[] = {
    {.id = CONTROL_BRIGHTNESS, .min = -1.0, .max = 1.0, .step = 0.1},
    {.id = CONTROL_CONTRAST, .min = -1.0, .max = 1.0, .step = 0.1},
    {.id = CONTROL_GAMMA, .min = 0.0, .max = 2.0, .step = 0.1},
    {.id = CONTROL_GAIN, .min = 0.0, .max = 24.0, .step = 1.0},
    {.id = CONTROL_OFFSET, .min = 0.0, .max = 870.0, .step = 1.0},
    {.id = CONTROL_EXPOSETIME, .min = 1.0, .max = 3600000000.0, .step = 1.0},
    {.id = CONTROL_SPEED, .min = 0.0, .max = 1.0, .step = 1.0},
    {.id = CONTROL_BITSMODE, .min = 8.0, .max = 16.0, .step = 8.0},
    {.id = CONTROL_USBTRAFFIC, .min = 0.0, .max = 255.0, .step = 1.0},
    {.id = CONTROL_COOLER, .min = -50.0, .max = 50.0, .step = 0.5},
};

constexpr ModelProfile kMoorModel{
    .identity = {.camera_type = 4036, .class_name = "KITEMOORM"},
    .geometry = {.width = 2048, .height = 2048, .pixel_width_um = 11.0, .pixel_height_um = 11.0, .output_bits = 8},
    .controls = kMoorRanges,
    .capabilities = {CONTROL_BRIGHTNESS, CONTROL_CONTRAST, CONTROL_GAMMA, CONTROL_GAIN, CONTROL_OFFSET,
                     CONTROL_EXPOSETIME, CONTROL_SPEED, CONTROL_BITSMODE, CONTROL_USBTRAFFIC, CONTROL_COOLTEMP,
                     CONTROL_COOLPWM, CONTROL_MANUALPWM, CONTROL_COOLER, CAM_8BITMODE, CAM_16BITMODE, CONTROL_AMPV,
                     CONTROL_VCAM, CAM_SINGLEFRAME, CAM_LIVEFRAME},
    .bins = {.bin1 = true, .bin2 = true},
    .endpoints = {.bulk_in = 0x82, .interrupt_read_length = 64},
    .flags = {.usb3 = true, .cooled = true},
};

constexpr uint32_t kMoorSide = 2048;

// The layer's whole-output geometry; speed by KITEBASE's capability check, the DDR switch and level ZORBASE's.
constexpr LowLevelProfile kMoor{
    .model = kMoorModel,
    .bits = 8,
    .stream_mode = 1,
    .skip_frames = 1,
    .chip_width_mm = 22.5,
    .chip_height_mm = 22.5,
    .speed_policy = SpeedPolicy::Capability,
    .reads_ddr_level = false,
    .output = {.width = kMoorSide, .height = kMoorSide},
    .realign = Realign::KiteMoorM,
};

// Both frames come from the stream and are re-aligned once their length is right. Live frames keep the GPS rows
// without their header and do not set the stream up again; a single frame does when the camera is live.
constexpr FramePipelines moor_frames() {
  FramePipelines frames;
  frames.live.gps_decode = false;
  frames.live.auto_exposure = true;
  frames.live.update_parameters = false;
  frames.live.after_length_check = &LowLevelBase::realign_hook;
  frames.single.after_length_check = &LowLevelBase::realign_hook;
  return frames;
}
constexpr FramePipelines kMoorFrames = moor_frames();

// ---- the packets (request 0xD1, values most significant byte first, unnamed bytes 0) ----

constexpr uint8_t kMoorOpInit = 0xA0;
constexpr uint8_t kMoorOpExposure = 0xA3;
constexpr uint8_t kMoorOpGain = 0xA4;
constexpr uint8_t kMoorOpDepth = 0xA7;
constexpr uint8_t kMoorOpOffset = 0xA8;
constexpr size_t kMoorShortPacket = 2;
constexpr size_t kMoorValuePacket = 6;

int32_t send_moor_packet(ZORCAM& camera, uint64_t handle, LowLevelPacket packet) {
  return camera.vendTXD(handle, kRequestLowLevel, packet.data(), packet.size());
}

constexpr double kMoorExposureFloorUs = 50.0;
constexpr KITEMOORM::GainRow kMoorGainRows[] = {
    {0, 8}, {1, 8},  {2, 8},  {3, 8},  {6, 8},  {7, 8},  {7, 10},  {7, 12},  {7, 14},  {7, 17},  {7, 20},  {7, 24},
    {7, 29}, {7, 34}, {7, 41}, {7, 50}, {7, 59}, {7, 71}, {7, 86}, {7, 103}, {7, 123}, {7, 148}, {7, 177}, {7, 213},
    {7, 255}};
constexpr int32_t kMoorLastGainRow = static_cast<int32_t>(std::size(kMoorGainRows)) - 1;

}  // namespace
}  // namespace zv

using zv::kLogLevel;

KITEMOORM::KITEMOORM() : LowLevelBase(zv::kMoor, zv::kMoorFrames) { cambits = 16; }

KITEMOORM::GainRow KITEMOORM::gain_row(double gain) {
  // The range is 0..24; anything beyond it (or NaN) takes the nearest row.
  const int32_t row = std::clamp(zv::saturate_to<int32_t>(std::floor(gain)), 0, zv::kMoorLastGainRow);
  return zv::kMoorGainRows[row];
}

int32_t KITEMOORM::init_camera(uint64_t handle) {
  std::lock_guard lock(settings_lock());
  OutputDebugPrintf(kLogLevel, "ZORVEX|KITEMOORM|InitChipRegs|streammode %u", streammode);
  frame_drop.readnum = 0;
  if (streammode == 1) usbspeed = 1;
  cambits = 8;
  // No region yet: the whole output, so that a first frame is the whole frame and not an empty one.
  if (lastxsize == 0 || lastysize == 0) whole_output();
  zv::send_moor_packet(*this, handle, zv::LowLevelPacket(zv::kMoorOpInit, zv::kMoorShortPacket).u8(0));
  return 0;
}

int32_t KITEMOORM::SetChipExposeTime(uint64_t handle, double microseconds) {
  std::lock_guard lock(settings_lock());
  OutputDebugPrintf(kLogLevel, "ZORVEX|KITEMOORM|SetChipExposeTime|SetChipExposeTime %f", microseconds);
  camtime = std::max(microseconds, zv::kMoorExposureFloorUs);
  // The packet holds a signed 32-bit value: longer exposures are sent as the longest it holds, said
  // once for the exposure asked (a stream start sends it again).
  const int32_t sent = zv::saturate_to<int32_t>(camtime);
  const bool shortened = camtime >= static_cast<double>(std::numeric_limits<int32_t>::max());
  if (shortened_said_.say_if(shortened, camtime))
    OutputDebugPrintf(kLogLevel, "ZORVEX|KITEMOORM|SetChipExposeTime|%f us shortened to %d us", camtime.load(), sent);
  zv::LowLevelPacket packet(zv::kMoorOpExposure, zv::kMoorValuePacket);
  packet.u32(static_cast<uint32_t>(sent));
  const uint8_t* d = packet.data();
  OutputDebugPrintf(kLogLevel,
                    "ZORVEX|KITEMOORM|SetChipExposeTime|SetChipExposeTime data[0]=%x,data[1]=%x,data[2]=%x,data[3]=%x,"
                    "data[4]=%x",
                    d[0], d[1], d[2], d[3], d[4]);
  zv::send_moor_packet(*this, handle, packet);
  OutputDebugPrintf(kLogLevel, "ZORVEX|KITEMOORM|SetChipExposeTime|exposure %d us", sent);
  return 0;
}

int32_t KITEMOORM::SetChipGain(uint64_t handle, double gain) {
  camgain = gain;
  OutputDebugPrintf(kLogLevel, "ZORVEX|KITEMOORM|SetChipGain|  SetChipGain   START   gain = %f", gain);
  const GainRow row = gain_row(gain);
  zv::send_moor_packet(*this, handle, zv::LowLevelPacket(zv::kMoorOpGain, zv::kMoorValuePacket).u8(0).u8(row.coarse).u8(0).u8(row.fine));
  OutputDebugPrintf(kLogLevel, "ZORVEX|KITEMOORM|SetChipGain|SetChipGain END coarse %u fine %u", row.coarse, row.fine);
  return 0;
}

// A stream start sends the offset again (ReSetParams2cam), and with it sets the stream up for the depth.
int32_t KITEMOORM::SetChipOffset(uint64_t handle, double offset) {
  camoffset = offset;
  const uint16_t value = zv::saturate_to<uint16_t>(offset);
  OutputDebugPrintf(kLogLevel, "ZORVEX|KITEMOORM|SetChipOffset|%f", offset);
  zv::send_moor_packet(*this, handle, zv::LowLevelPacket(zv::kMoorOpOffset, zv::kMoorValuePacket).u16(value));
  UpdateParameters(handle);
  return 0;
}

// cambits picks the depth delivered and the re-alignment; the transfer depth waits for UpdateParameters (12 until
// then, so that 8- and 16-bit requests alike travel in 16-bit words). The camera sends the new depth at once, so a
// stream that runs is set up for it here: left to the next stream start, every frame until then would be refused.
int32_t KITEMOORM::set_depth(uint64_t handle, uint32_t bits) {
  std::lock_guard lock(settings_lock());
  uint8_t depth = 0;
  if (bits == 8) {
    cambits = 8;
    chipoutputbits = 12;
    outputdatabits = 8.0;
    OutputDebugPrintf(kLogLevel, "ZORVEX|KITEMOORM|SetChipBitsMode| 8bits mode");
  } else if (bits == 16) {
    cambits = 16;
    chipoutputbits = 12;
    outputdatabits = 12.0;
    depth = 1;
    OutputDebugPrintf(kLogLevel, "ZORVEX|KITEMOORM|SetChipBitsMode| 16bits mode");
  } else {
    cambits = 8;
    outputdatabits = 8.0;
  }
  OutputDebugPrintf(kLogLevel, "ZORVEX|KITEMOORM|SetChipBitsMode|buf=%d,buf[1]=%d", zv::kMoorOpDepth, depth);
  if (const int32_t r = zv::send_moor_packet(*this, handle, zv::LowLevelPacket(zv::kMoorOpDepth, zv::kMoorShortPacket).u8(depth))) {
    OutputDebugPrintf(kLogLevel, "ZORVEX|KITEMOORM|SetChipBitsMode|transfer %d", r);
    return r;
  }
  if (live_session().running()) UpdateParameters(handle);
  return 0;
}

int32_t KITEMOORM::SetChipUSBTraffic(uint64_t /*handle*/, uint32_t traffic) {
  std::lock_guard lock(settings_lock());
  if (streammode == 1) usbtraffic = traffic;
  OutputDebugPrintf(kLogLevel, "ZORVEX|KITEMOORM|SetChipUSBTraffic|%u", traffic);
  return 0;
}

// Single frames come from the stream too, so the depth is set up in either stream mode: the transfer bits and the
// FPGA's depth follow cambits (InitChipRegs moves cambits to 8 and tells the camera nothing). The reader is set up
// again in stream mode or where the stream runs; out of stream mode an idle one is started by the next exposure. A
// reader that already serves the output is left running.
void KITEMOORM::UpdateParameters(uint64_t handle) {
  std::lock_guard lock(settings_lock());
  const bool eight = cambits == 8;
  chipoutputbits = eight ? 8 : 14;
  const zv::StreamFormat format = output_format();
  if (live_session().serves(format)) return;
  OutputDebugPrintf(kLogLevel, eight ? "ZORVEX|KITEMOORM|UpdateParameters|8bits mode"
                                     : "ZORVEX|KITEMOORM|UpdateParameters|16bits mode");
  fpga.WriteFPGABits(handle, eight ? 8 : 16);
  if (streammode == 1 || live_session().running()) live_session().ensure(format);
}

int32_t KITEMOORM::BeginSingleExposure(uint64_t handle) { return KITEBASE::BeginSingleExposure(handle); }

int32_t KITEMOORM::BeginLiveExposure(uint64_t handle) { return KITEBASE::BeginLiveExposure(handle); }

ZORVEX_REGISTER_CAMERA(KITEMOORM)
