// The CCD cameras' frame read in bulk packets, shared by the families' frame steps: every packet
// bounded in time, the first one once the exposure is over; and what the frame pipeline does with
// a readout after the family's conversion is ccd_frame_pipeline.h's.
#pragma once

#include <cstdint>
#include <span>

class ZORBASE;

namespace zv::ccd {

struct PacketRead {
  uint32_t packet_bytes = 0;
  uint32_t packets = 0;
  uint64_t exposure_ms = 0;  // the camera sends its first packet once this is over
  uint32_t timeout_ms = 0;   // each packet's bound
};

// The packets into the start of `frame`, readp counting them. The first is waited for the whole
// exposure, however long, unless the camera's flagquit is raised or its read bound ends meanwhile;
// where the camera postponed the bound (its exposure began with this read), until the bound: the
// next attempt would only ask the exposure again. A frame longer than its packets gets zeros after
// them, never what an earlier frame left there. frame.size(), or -1 when the packets do not fit
// the frame or the read fails.
int32_t read_ccd_packets(ZORBASE& camera, uint64_t handle, const PacketRead& read, std::span<uint8_t> frame);

}  // namespace zv::ccd
