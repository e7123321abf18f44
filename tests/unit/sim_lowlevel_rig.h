// A host's view of a simulated low-level camera: raw commands, register writes and bulk reads,
// nothing of the library's encoders.
#pragma once

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

#include "sim/lowlevel_camera.h"
#include "sim_usb3_rig.h"
#include "support/wait_until.h"

namespace zv::test {

inline const std::vector<uint8_t> kImageHead = {0xEE, 0x11, 0xDD, 0x22};

class SimLowLevel : public SimUsb3 {
 protected:
  sim::LowLevelCamera& attach_model(std::string_view name, sim::LowLevelKnobs knobs = {}) {
    usb::set_wait_ceiling_ms(15000);
    device_ = sim::make_lowlevel_camera(name, knobs);
    device_->plug();
    camera_ = static_cast<sim::LowLevelCamera*>(device_->model());
    bulk_in_ = camera_->model().bulk_in;
    return *camera_;
  }
  // A command packet: the bytes given, then zeros to 16 bytes (32 when more are given).
  void command(std::vector<uint8_t> bytes) {
    bytes.resize(bytes.size() <= 16 ? 16 : 32);
    ASSERT_EQ(out(0xD1, 0, 0, bytes), usb::Status::Ok);
  }
  void mode(uint8_t m) { command({0xA0, m, 0, 0, 0, 0}); }
  void exposure(uint32_t us) {
    command({0xA3, static_cast<uint8_t>(us >> 24), static_cast<uint8_t>(us >> 16), static_cast<uint8_t>(us >> 8),
             static_cast<uint8_t>(us)});
  }
  void start() { command({0xA6, 0}); }
  // An exposure in single-frame mode, its frame on its way into the DDR.
  void expose(uint32_t us = 1000) {
    exposure(us);
    start();
  }

  // Waits until the level reaches `units` and two readings agree; the last reading.
  uint32_t wait_level(uint32_t units) {
    uint32_t last = UINT32_MAX, now = 0;
    EXPECT_TRUE(wait_until(
        [&] {
          now = level3();
          const bool settled = now >= units && now == last;
          last = now;
          return settled;
        },
        std::chrono::milliseconds(20000)));
    return now;
  }

  struct DdrRead {
    std::vector<uint8_t> data;  // from the byte after the head on
    bool head_ended_packet = false;
  };
  // A single frame as a host drains it: whole 81920-byte packets while the level counts them
  // (a packet ending with the head starts the frame again), then 2048-byte pieces for the rest
  // of the level and `extra` more.
  DdrRead drain(uint32_t level, uint32_t extra = 0, uint32_t piece_timeout_ms = 1000) {
    DdrRead r;
    for (uint64_t n = uint64_t{level} * 2048 / sim::LowLevelCamera::kPacketBytes; n > 0; --n) {
      const auto p = read(sim::LowLevelCamera::kPacketBytes);
      if (p.size() >= 4 && std::equal(p.end() - 4, p.end(), kImageHead.begin())) {
        r.data.clear();
        r.head_ended_packet = true;
        continue;
      }
      r.data.insert(r.data.end(), p.begin(), p.end());
    }
    for (uint32_t n = level3() + extra; n > 0; --n) {
      std::vector<uint8_t> piece(2048);
      const auto t = device_->read_pipe(bulk_in_, piece.data(), piece.size(), piece_timeout_ms);
      piece.resize(t.transferred);
      r.data.insert(r.data.end(), piece.begin(), piece.end());
    }
    return r;
  }

  sim::LowLevelCamera* camera_ = nullptr;  // owned by the device
};

}  // namespace zv::test
