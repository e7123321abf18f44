// Runs LAUREL's raw-frame operations (the row-pair swap, and the blanking of the rows below the
// image and the columns past it) over fuzzed frames: any geometry, depth and channel count, and
// room in the buffer shorter than the frame, exactly it, or past it (the row after an even
// frame's last lies in the camera's buffer). Nothing past the room is touched; the swap only trades
// the rows of a pair (row 0 stays) and undoes itself; the blanking zeros its band, clipped, and
// nothing else.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz_check.h"
#include "image/blank_ops.h"
#include "image/row_pair_swap.h"

namespace {

using zv::fuzz::check;

constexpr uint32_t kMaxWidth = 64;
constexpr uint32_t kMaxHeight = 40;

bool RowIs(const std::vector<uint8_t>& a, size_t row_a, const std::vector<uint8_t>& b, size_t row_b, size_t row) {
  return std::memcmp(a.data() + row_a * row, b.data() + row_b * row, row) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  const uint32_t width = in.ConsumeIntegralInRange<uint32_t>(0, kMaxWidth);
  const uint32_t height = in.ConsumeIntegralInRange<uint32_t>(0, kMaxHeight);
  const uint32_t bits = in.ConsumeIntegralInRange<uint32_t>(0, 32);
  const uint32_t channels = in.ConsumeIntegralInRange<uint32_t>(1, 3);
  const size_t row = size_t{width} * ((bits + 7) / 8) * channels;
  const size_t frame_bytes = row * height;
  const size_t room = in.ConsumeBool() ? frame_bytes + (in.ConsumeBool() ? row : 0)
                                       : in.ConsumeIntegralInRange<size_t>(0, frame_bytes + 2 * row);
  const uint32_t first = in.ConsumeIntegralInRange<uint32_t>(0, kMaxHeight + 4);
  const uint32_t count = in.ConsumeIntegralInRange<uint32_t>(0, kMaxHeight + 4);
  const int operation = in.ConsumeIntegralInRange(0, 2);
  // Exactly the room, so the sanitizer sees the first byte past it.
  std::vector<uint8_t> buffer(room);
  const std::vector<uint8_t> seed = in.ConsumeRemainingBytes<uint8_t>();
  for (size_t i = 0; i < buffer.size() && !seed.empty(); ++i)
    buffer[i] = static_cast<uint8_t>(seed[i % seed.size()] + i / seed.size());
  const std::vector<uint8_t> sent = buffer;
  const zv::image::FrameView frame{.data = buffer.data(), .bytes = buffer.size(), .width = width, .height = height,
                                   .bits = bits, .channels = channels};

  if (operation == 0) {
    zv::image::swap_row_pairs(frame);
    if (row == 0) {
      check(buffer == sent);
      return 0;
    }
    const size_t rows = room / row;  // whole rows in the room
    if (rows > 0) check(RowIs(buffer, 0, sent, 0, row));
    for (size_t r = 1; r < rows; ++r) {
      const size_t partner = r % 2 == 1 ? r + 1 : r - 1;
      // A pair is traded when its first row is in the frame and both are in the room.
      check(RowIs(buffer, r, sent, r, row) || (partner < rows && RowIs(buffer, r, sent, partner, row)));
      if (r > height) check(RowIs(buffer, r, sent, r, row));
    }
    check(std::equal(sent.begin() + static_cast<ptrdiff_t>(rows * row), sent.end(),
                     buffer.begin() + static_cast<ptrdiff_t>(rows * row)));
    zv::image::swap_row_pairs(frame);
    check(buffer == sent);
    return 0;
  }

  const bool by_rows = operation == 1;
  if (by_rows)
    zv::image::blank_rows(frame, first, count);
  else
    zv::image::blank_columns(frame, first, count);
  // A row's band of columns is blanked whole or, where the room ends inside it, not at all.
  const size_t sample = row / std::max<size_t>(width, 1);
  const size_t band_end = std::min<size_t>(size_t{first} + count, width) * sample;
  for (size_t i = 0; i < buffer.size(); ++i) {
    const size_t r = row == 0 ? 0 : i / row, c = row == 0 ? 0 : i % row / sample;
    const bool in_frame = i < frame_bytes;
    const bool in_band = by_rows ? r >= first && r - first < count
                                 : c >= first && c - first < count && r * row + band_end <= room;
    check(buffer[i] == (in_frame && in_band ? 0 : sent[i]));
  }
  return 0;
}
