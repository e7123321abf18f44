// The firmware protocol as a first-generation CCD camera answers it: the vendor requests of the
// common table (register files, EEPROM-style answers, DDR fill level, low-level commands, the
// firmware cooler), the interrupt messages of the model's dialect, the status block with the
// sensor thermistor, and the frame readout: after the register packet and the start request
// (0xB3 [100]) the camera exposes for the packet's time and sends the frame as bulk packets of
// its own packet size: ExtraPixels samples ahead of the readout, the readout in the raw layout of
// the model (ccd_raw_layout.h), then the filler the packet announces. The status block, its cooler
// messages and the wheel orders are the shared part of cooler_wheel_status.h; request 0xC9
// is the guide port.
//
// A camera of a stream series (profile.framing, the A-series) sends the readout without filler,
// padded with zeros to whole transfers, and then the end block in a transfer of its own; the
// stream simply goes on with the next exposure. [0x00] drops the exposure or what is left of the
// frame being sent; [0xFF] ends a running exposure now (a frame already leaving goes on).
//
// The A-series accessory board (profile.accessory_status, and the endpoints 8 and 0x86 where the
// device has them):
//   status byte 9      the wheel (set_wheel_position, or moved by the model's wheel orders)
//   status byte 11     the shutter: ShutterMode of the last register packet
//   status bytes 12-13 the raw humidity, high byte first (set_humidity)
//   endpoint 8 OUT     the serial port's transfers, recorded as they came (serial_out)
//   endpoint 0x86 IN   512-byte messages [length, high byte first; data]: one queued reply per
//                      read (queue_serial_reply), a message of length 0 when none is queued
// Interrupt messages are counted by kind (message_count(MessageKind::Abort), ... Trigger).
// The defect-column record of the EEPROM is written with sim/defect_column_record.h.
//
//   auto cam = SimDevice::create(DeviceSpec::vendor_kit(0xC179));
//   auto* model = new CcdProtocolModel({.psize = 4096});
//   cam->set_model(std::unique_ptr<CameraModel>(model));
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "sim/camera_model.h"
#include "sim/ccd_raw_layout.h"
#include "sim/ccd_register_readout.h"
#include "sim/ccd_readout_source.h"
#include "sim/damson_block.h"
#include "sim/vita_video_source.h"
#include "sim/cooler_wheel_status.h"
#include "sim/firmware_cooler.h"
#include "sim/protocol_decode.h"
#include "sim/stream_engine.h"
#include "sim/thermal_model.h"

namespace zv::sim {

class SimDevice;

struct CcdModelProfile {
  InterruptDialect dialect = InterruptDialect::Ccd;
  // Filler of the register packet: bytes (old form, high half in 59-60) or 16-bit words + 16.
  bool new_register_form = false;
  uint32_t psize = 1024;  // bytes per bulk packet of a frame (0: the readout streams as one transfer)
  uint8_t bulk_in = 0x82;
  uint8_t command_out = 0x01;
  uint8_t status_in = 0x81;
  size_t status_length = 4;       // the status block the camera sends
  ThermalSpec thermal;
  CcdRawLayout layout;           // empty: the test pattern of pattern.h in rows
  uint32_t scene_gain = 1;       // of the layout's scene (ccd_raw_layout.h)
  bool never_sends = false;      // takes the packets and the start request, sends no readout
  bool abort_reads_out = true;   // [0xFF] ends the exposure early and sends (else it drops the frame)
  // The stream series' framing of every readout (sent in transfers of framing->transfer_size);
  // none: the readout and the packet's filler in packets of psize.
  std::optional<Framing> framing;
  WheelOrderForm wheel_orders = WheelOrderForm::SlotNumber;
  uint8_t wheel_slots = 9;
  bool accessory_status = false;  // status bytes 11 (shutter) and 12-13 (humidity)
  // The guide camera's 18-byte block (0x13, 0x14, 0x16) and its exposure request 0x12 instead of
  // the register packet; the VitaCCD dialect streams its frames (vita_video_source.h).
  bool parameter_block = false;
  // Settings as single register writes and the frame they start (ccd_register_readout.h).
  const CcdRegisterReadoutSpec* register_readout = nullptr;
};

class CcdProtocolModel : public CameraModel {
 public:
  explicit CcdProtocolModel(CcdModelProfile profile = {});
  void install(SimDevice& device) override;

  const CcdModelProfile& profile() const { return profile_; }
  ThermalModel& thermal() { return status_.thermal(); }
  CcdReadoutSource& readout() { return *readout_; }
  VitaVideoSource& vita_video() { return *vita_; }
  // The raw frame the last 0x12 exposure sent (the parameter-block camera).
  std::vector<uint8_t> last_block_frame() const;

  // What the camera received, decoded, in order.
  std::vector<RegisterPacketFields> register_packets() const;
  std::vector<VitaCcdFields> vita_packets() const;
  std::vector<LowLevelCommand> low_level_commands() const;
  std::vector<InterruptMessage> messages() const;
  size_t message_count(MessageKind kind) const;
  // Bytes per frame the camera sends after the last register packet, filler included.
  std::optional<uint64_t> frame_bytes() const;

  // The image the last readout carried, as a correct reassembly gives it back (host row order),
  // and its width and height.
  std::vector<uint16_t> last_readout_image() const;
  std::pair<uint32_t, uint32_t> last_readout_size() const;

  // Accessories: the wheel position of status byte 9 (1 for the first slot) and the guide
  // requests' two bytes (direction code, duration / 10 ms).
  uint8_t wheel_position() const;
  void set_wheel_position(uint8_t position);  // 0: between slots
  // The shutter request's bytes (0xC7), in order.
  std::vector<uint8_t> shutter_requests() const;
  std::vector<std::array<uint8_t, 2>> guide_requests() const;
  // Holds status byte 3 (the cooler's drive byte) at a value; none: the cooler's own again.
  void hold_drive_byte(std::optional<uint8_t> value);

  // The accessory board: humidity, serial port.
  void set_humidity(uint16_t raw);
  std::vector<std::vector<uint8_t>> serial_out() const;  // endpoint 8, one entry per transfer
  // The next read of 0x86 answers `data` behind the length field: data.size(), or `length` as
  // given (a length the message cannot hold, say); the message is cut to 512 bytes.
  void queue_serial_reply(std::span<const uint8_t> data, std::optional<uint16_t> length = std::nullopt);
  size_t serial_replies_left() const;
  // The registers of a camera set by single register writes; empty for the others.
  std::optional<CcdRegisterReadout> register_readout() const;

  // Register files.
  uint16_t sensor_register(uint8_t chip, uint16_t reg) const;        // 0xB8
  uint8_t burst_register(uint8_t reg) const;                         // 0xBA
  uint16_t two_byte_register(uint16_t reg) const;                    // 0xBB, read by 0xB7
  void set_two_byte_register(uint16_t reg, uint16_t value);
  uint16_t fpga_register(uint16_t reg) const;                        // 0xB9
  uint16_t burst_bank_register(uint16_t reg) const;                  // 0xBD
  std::optional<bool> oled_on() const;
  std::optional<uint8_t> transfer_bits() const;                      // 0xD1 with one byte

  // Answers.
  void set_ddr_level(uint32_t units, uint32_t raw);  // 0xBC: 3 bytes = units, 4 bytes = raw
  void set_wheel_answer(std::vector<uint8_t> answer);  // 0xC3
  std::vector<std::vector<uint8_t>> wheel_orders() const;  // 0xC1

  // Firmware cooler of the 0xF2..0xF4 requests.
  std::optional<double> firmware_target_c() const;
  std::optional<bool> firmware_auto() const;

 private:
  using Span = std::span<uint8_t>;
  void install_registers(SimDevice& device);
  void install_answers(SimDevice& device);
  void install_readout(SimDevice& device);
  void install_interrupts(SimDevice& device);
  void install_accessories(SimDevice& device);
  std::vector<uint8_t> status_block();
  // ccd_own_frames.cpp: the cameras that do not read out by the register packet.
  void install_parameter_block(SimDevice& device);
  void start_vita_video();
  void install_register_writes(SimDevice& device);
  bool on_register_write(std::span<const uint8_t> data);  // false: a malformed write
  void on_begin_video();
  void on_register_packet(uint16_t value, uint16_t index, std::span<const uint8_t> packet);
  void start_readout();
  void apply(const InterruptMessage& m);
  template <typename T>
  T locked(const T& member) const {
    std::lock_guard lock(mutex_);
    return member;
  }
  // A register file's value, 0 for a register never written.
  template <typename Map, typename Key>
  typename Map::mapped_type locked_value(const Map& map, const Key& key) const {
    std::lock_guard lock(mutex_);
    const auto it = map.find(key);
    return it == map.end() ? typename Map::mapped_type{} : it->second;
  }

  const CcdModelProfile profile_;
  // The status block with the sensor's cooler and the 0xC1 wheel.
  CoolerWheelStatus status_;
  FirmwareCooler cooler_{status_.thermal()};
  std::shared_ptr<CcdReadoutSource> readout_ = std::make_shared<CcdReadoutSource>();
  std::shared_ptr<VitaVideoSource> vita_ = std::make_shared<VitaVideoSource>();

  mutable std::mutex mutex_;
  std::vector<RegisterPacketFields> register_packets_;
  std::vector<VitaCcdFields> vita_packets_;
  std::vector<std::vector<uint8_t>> register_writes_;  // 0xB5 with value and index set
  std::vector<LowLevelCommand> low_level_;
  std::vector<InterruptMessage> messages_;
  std::optional<uint64_t> frame_bytes_;
  uint64_t readouts_started_ = 0;
  uint64_t cancels_ = 0;
  CcdReadout last_readout_;  // bytes moved to the pipe; the image kept
  std::vector<std::array<uint8_t, 2>> guide_requests_;
  std::vector<uint8_t> shutter_requests_;
  std::optional<CcdRegisterReadout> register_readout_;
  std::map<std::pair<uint8_t, uint16_t>, uint16_t> sensor_;
  std::map<uint8_t, uint8_t> burst_;
  std::map<uint16_t, uint16_t> two_byte_;
  std::map<uint16_t, uint16_t> fpga_;
  std::map<uint16_t, uint16_t> burst_bank_;
  std::optional<bool> oled_on_;
  std::optional<uint8_t> transfer_bits_;
  uint32_t ddr_units_ = 0, ddr_raw_ = 0;
  std::vector<uint8_t> wheel_answer_ = {0};
  uint8_t shutter_ = 0;
  uint16_t humidity_ = 0;
  std::deque<std::vector<uint8_t>> serial_replies_;
  std::optional<DamsonBlockFields> damson_block_;
  std::vector<uint8_t> last_block_frame_;
  uint32_t vita_exposure_ms_ = 0;
};

}  // namespace zv::sim
