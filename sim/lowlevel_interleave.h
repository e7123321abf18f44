// How the low-level cameras send a line: the sensor is read out by C channels in parallel, each
// covering G neighbouring pixels of a run (one line, or two lines for some sensors), and the
// camera sends the run channel-interleaved, pixel by pixel: pixel 0 of every channel in the
// channel order, then pixel 1 of every channel, and so on. The channel sent in slot c of a group
// covers the run's pixels G*k .. G*k + G - 1 for the k with order[k] = c:
//
//   wire pixel C*i + order[k]  =  run pixel G*k + i        (k < C, i < G)
//
// Lines that do not fill a whole run (an odd last line of a two-line sensor) go as they are.
// Samples move whole; their bytes keep their order.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace zv::sim {

struct ChannelLayout {
  uint32_t channels = 1;       // C
  uint32_t group = 1;          // G, pixels of a run per channel
  std::array<uint8_t, 16> order{};  // the wire slot of each run group k
  uint32_t lines_per_run = 1;
  uint32_t run_pixels() const { return channels * group; }
};

// The layout of a model's frames at this output width; null when it sends its lines as they are
// (or for a width the model does not send).
const ChannelLayout* channel_layout(std::string_view model, uint32_t width);

// Lays out `run` (layout.run_pixels() samples of `bytes_per_pixel` bytes, 1 or 2) as the camera sends it.
void interleave_run(const ChannelLayout& layout, unsigned bytes_per_pixel, const uint8_t* run, uint8_t* wire);

// The whole frame as the camera sends it, from the plain frame (width x height samples).
std::vector<uint8_t> interleave_frame(const ChannelLayout& layout, std::span<const uint8_t> plain, uint32_t width,
                                      uint32_t height, unsigned bytes_per_pixel);

// Pixels each row is turned left by before its run is interleaved, by the depth sent (0: not turned). KITEMOORM
// trades the halves of its 2048-pixel rows at 8 bits and sends a row's first 512 pixels last at 12 to 16 bits.
uint32_t row_turn(std::string_view model, unsigned bits);
// Turns each of `lines` rows of `width` pixels left by `turn` pixels, in place.
void turn_rows(uint32_t turn, uint32_t width, uint32_t lines, unsigned bytes_per_pixel, uint8_t* rows);

// Where wire pixel `wire_pixel` of a run comes from in the plain run.
uint32_t run_pixel_of_wire(const ChannelLayout& layout, uint32_t wire_pixel);

}  // namespace zv::sim
