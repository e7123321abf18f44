#include "cameras/ccd/ccd_packet_read.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "camera/read_bound.h"
#include "camera/zorbase.h"

namespace zv::ccd {

int32_t read_ccd_packets(ZORBASE& camera, uint64_t handle, const PacketRead& read, std::span<uint8_t> frame) {
  camera.readp = 0;
  const uint64_t packet_bytes = uint64_t{read.packets} * read.packet_bytes;
  if (packet_bytes > frame.size() || frame.size() > uint64_t{std::numeric_limits<int32_t>::max()}) return -1;
  if (frame.size() > packet_bytes) std::memset(frame.data() + packet_bytes, 0, frame.size() - packet_bytes);
  const uint64_t whole = std::min<uint64_t>(read.exposure_ms + read.timeout_ms, std::numeric_limits<uint32_t>::max());
  // The caller's bound may end the wait sooner; a packet already on its way is still taken.
  const ReadBound& bound = camera.read_bound();
  const uint32_t own = bound.postponed() != 0 ? ReadBound::kFarthestMs : static_cast<uint32_t>(whole);
  const uint32_t first = std::max(bound.cap(own), 1u);
  // A cancel or a close raises flagquit: the wait for the exposure ends then, not when it is over.
  if (camera.readUSB2B(handle, frame.data(), read.packet_bytes, read.packets, &camera.readp, read.timeout_ms, first,
                       &camera.flagquit) != 0)
    return -1;
  return static_cast<int32_t>(frame.size());
}

}  // namespace zv::ccd
