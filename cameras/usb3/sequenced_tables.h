// The start-up data of the FPGA-sequenced sensors.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace zv::sequenced {

struct RegisterByte {
  uint16_t reg = 0;
  uint8_t value = 0;
};

// The large sensor of MIMOSA and WALNUT: the FPGA's single-byte preamble, before and after its
// frame timing, and the sensor's 68 writes.
std::span<const RegisterByte> large_sensor_fpga_preamble();
std::span<const RegisterByte> large_sensor_fpga_window();
inline constexpr uint32_t kLargeSensorPreambleVmax = 5000;
inline constexpr uint32_t kLargeSensorPreambleHmax = 2250;
std::span<const RegisterByte> large_sensor_startup();

// ACACIA: registers 0..255 from a block, then a list of pairs. Only part of either is known;
// the rest is 0.
std::span<const uint8_t, 256> acacia_block();
std::span<const RegisterByte> acacia_pairs();

// HEMLOCK's and BAOBAB's sensor start-up as bursts, packed one after the other: the first
// register, the number of values, then the values.
std::span<const uint8_t> hemlock_bursts();
std::span<const uint8_t> baobab_bursts();

}  // namespace zv::sequenced
