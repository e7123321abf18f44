// The CCD cameras' frame read in bulk packets, shared by the families' frame steps: every packet
// bounded in time, the first one once the exposure is over; and what the frame pipeline does with
// a readout after the family's conversion (no drops, no lookup table, no GPS rows).
#pragma once

#include <cstdint>
#include <span>

#include "camera/frame_pipeline.h"

class ZORBASE;

namespace zv::ccd {

struct PacketRead {
  uint32_t packet_bytes = 0;
  uint32_t packets = 0;
  uint64_t exposure_ms = 0;  // the camera sends its first packet once this is over
  uint32_t timeout_ms = 0;   // each packet's bound
};

// The packets into the start of `frame`, readp counting them. A frame longer than its packets
// gets zeros after them, never what an earlier frame left there. frame.size(), or -1 when the
// packets do not fit the frame or the read fails.
int32_t read_ccd_packets(ZORBASE& camera, uint64_t handle, const PacketRead& read, std::span<uint8_t> frame);

// The readout as converted, region cut, 16 bits or their high bytes.
inline constexpr FramePipelineOptions kCcdFramePipeline{.count_drops = false,
                                                        .drop_after_change = false,
                                                        .log_dropped = false,
                                                        .reduce_to_8 = true,
                                                        .gps = false,
                                                        .gps_decode = false,
                                                        .focus = false,
                                                        .auto_white_balance = false,
                                                        .auto_exposure = false,
                                                        .pause_after_mismatch = false,
                                                        .lut = false,
                                                        .update_parameters = false,
                                                        .demosaic = false,
                                                        .byte_order = StreamByteOrder::Host};

}  // namespace zv::ccd
