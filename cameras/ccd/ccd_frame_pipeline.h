// The frame pipeline of the CCD cameras: no drop count, no lookup table, no GPS rows; the readout
// as the family's steps converted it, the region cut, 16 bits or their high bytes.
#pragma once

#include "camera/frame_pipeline.h"

namespace zv::ccd {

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
                                                        .follow_output = false,
                                                        .byte_order = StreamByteOrder::Host};

}  // namespace zv::ccd
