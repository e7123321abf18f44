// The frames of a low-level camera: what its sensor reads (a pattern that encodes position and
// frame number) and how the camera sends it: rows from the window's first row, 8-bit samples, or
// 16-bit words most significant byte first (12-bit samples in 16-bit words where the firmware
// says so), each line (or pair of lines) channel-interleaved as lowlevel_interleave.h tells, and
// the frame number, big-endian, over the first four bytes sent.
//
// The sensor's rows count from the first row it reads out: the model's trim rows, then the image.
// A frame begins with the trim rows whatever its window; frame row r after them is sensor row
// first_row + r, so image row y of a window from image row y0 is frame row trim_top + y - y0.
#pragma once

#include <cstdint>
#include <vector>

#include "sim/lowlevel_interleave.h"
#include "sim/lowlevel_models.h"

namespace zv::sim {

// The sample at column x of sensor row `row` in frame `frame`, at 8, 12, 14 or 16 bits: the test
// pattern over the image (a colour mosaic sets the top two bits by the photosite: 0 red, 1 green
// beside red, 2 green beside blue, 3 blue); trim rows and overscan columns hold a dark level.
uint16_t sensor_sample(const LowLevelModel& model, uint32_t x, uint32_t row, uint64_t frame, unsigned bits);

struct FrameShape {
  const LowLevelModel* model = nullptr;
  uint32_t width = 0, height = 0;  // as sent
  unsigned bits = 16;              // 8, 12, 14 or 16
  uint32_t first_row = 0;          // the window's first image row (0: the first after the trims)
  uint32_t number = 0;             // the frame number the camera writes
  unsigned bytes_per_pixel() const { return bits > 8 ? 2 : 1; }
  uint64_t bytes() const { return uint64_t{width} * height * bytes_per_pixel(); }
};

// The frame in raster order as the sensor reads it (samples most significant byte first), with
// the frame number where the host's re-alignment leaves it: in bytes 0-3, or, for a model whose
// re-alignment moves them, at the pixels the first four wire bytes come from.
std::vector<uint8_t> raster_frame(const FrameShape& shape);
// Rows [first, first + count) of that raster, into `dst`: a test compares a window of a large
// frame without building the whole of it.
void raster_rows(const FrameShape& shape, uint32_t first, uint32_t count, uint8_t* dst);
// The frame exactly as the camera sends it.
std::vector<uint8_t> wire_frame(const FrameShape& shape);

// The bytes sent, produced a run at a time: reading in order costs about a memcpy per byte and
// holds only one run, whatever the frame's size. A model that sends its rows in pairs sends rows
// 2 and 1, 4 and 3, ... after row 0; a last row without a partner goes as it is.
class WireFrame {
 public:
  explicit WireFrame(FrameShape shape);
  uint64_t bytes() const { return shape_.bytes(); }
  void write(uint64_t offset, uint8_t* dst, size_t length);

 private:
  void build(uint64_t run);
  void write_in_order(uint64_t offset, uint8_t* dst, size_t length);
  uint32_t sent_row(uint32_t position) const;

  FrameShape shape_;
  const ChannelLayout* layout_;  // null: lines sent as they are
  uint32_t run_lines_;
  uint64_t run_bytes_;
  std::vector<uint8_t> plain_, wire_;
  uint64_t built_ = UINT64_MAX;
};

}  // namespace zv::sim
