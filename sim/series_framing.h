// How the cameras of each stream series frame their bulk stream, as the camera side does it.
// Written from the cameras' description; it shares nothing with the host's parser.
//
//  - CCD cameras (series 200-299): the image padded with zeros to whole 512 KiB transfers,
//    then a transfer of its own with AA 11 CC EE and the temperature byte.
//  - USB2 CMOS cameras (series 355, 359): the image, then AA 11 CC EE and the temperature byte
//    in the same stream; the last transfer holds the rest of the image and the five bytes.
//  - USB3 CMOS cameras (series 900-999): the image, then EE 11 DD 22 ending the last transfer.
//    Most of them begin each frame with a 4-byte lead-in and send EE 11 DD 22 in place of the
//    image's last four bytes; the host sees the image as the frame after the lead-in.
#pragma once

#include <cstdint>
#include <optional>

#include "sim/stream_engine.h"

namespace zv::sim {

constexpr uint32_t kStreamTransferBytes = 0x80000;

// The framing of a vendor-0x1618 product's stream; none for a product without one.
std::optional<Framing> SeriesFraming(uint16_t product_id, uint8_t temperature = 0);

}  // namespace zv::sim
