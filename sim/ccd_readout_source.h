// The bulk pipe of an old CCD camera: one readout at a time, held back until the exposure is over,
// then sent as device transfers of the camera's packet size. A cancel drops what is left of it.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "sim/pipe_source.h"

namespace zv::sim {

class CcdReadoutSource : public PipeSource {
 public:
  // Replaces any readout still pending; `due_us` is the library time the first byte may leave.
  void send(std::vector<uint8_t> bytes, uint32_t packet_size, int64_t due_us);
  void cancel();
  // A readout still waiting for its exposure to end goes out now.
  void end_exposure();
  bool pending() const;

  Chunk fill(uint8_t* dst, size_t max) override;

 private:
  mutable std::mutex mutex_;
  std::vector<uint8_t> bytes_;
  uint32_t packet_size_ = 0;
  int64_t due_us_ = 0;
  size_t offset_ = 0;
  size_t packet_left_ = 0;  // bytes of the device transfer now being sent
  bool pending_ = false;
};

}  // namespace zv::sim
