// The firmware protocol as a first-generation CCD camera answers it: the vendor requests of the
// common table (register files, EEPROM-style answers, DDR fill level, low-level commands, the
// firmware cooler), the interrupt messages of the model's dialect, the status block with the
// sensor thermistor, and the frame readout: after the register packet and the start request
// (0xB3 [100]) the camera exposes for the packet's time and sends the frame as bulk packets of
// its own packet size: ExtraPixels samples ahead of the readout, the readout in the raw layout of
// the model (ccd_raw_layout.h), then the filler the packet announces. The status block, its cooler
// messages and the 0xC1 wheel orders are the shared part of cooler_wheel_status.h; request 0xC9
// is the guide port.
//
//   auto cam = SimDevice::create(DeviceSpec::vendor_kit(0xC179));
//   auto* model = new CcdProtocolModel({.psize = 4096});
//   cam->set_model(std::unique_ptr<CameraModel>(model));
#pragma once

#include <array>
#include <cstdint>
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
#include "sim/cooler_wheel_status.h"
#include "sim/firmware_cooler.h"
#include "sim/protocol_decode.h"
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

  // What the camera received, decoded, in order.
  std::vector<RegisterPacketFields> register_packets() const;
  std::vector<VitaCcdFields> vita_packets() const;
  std::vector<LowLevelCommand> low_level_commands() const;
  std::vector<InterruptMessage> messages() const;
  // Bytes per frame the camera sends after the last register packet, filler included.
  std::optional<uint64_t> frame_bytes() const;

  // The image the last readout carried, as a correct reassembly gives it back (host row order),
  // and its width and height.
  std::vector<uint16_t> last_readout_image() const;
  std::pair<uint32_t, uint32_t> last_readout_size() const;

  // Accessories: the wheel position of status byte 9 (1 for the first slot) and the guide
  // requests' two bytes (direction code, duration / 10 ms).
  uint8_t wheel_position() const;
  std::vector<std::array<uint8_t, 2>> guide_requests() const;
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
};

}  // namespace zv::sim
