// Repair of a defect column segment from its good neighbours. The segments come from the camera's
// EEPROM defect table, so each one is checked against the frame before a sample is touched.
#include <cmath>

#include "image/image_ops.h"
#include "image/sample.h"
#include "platform/log_level.h"
#include "zorvex.h"

namespace zv {
namespace {

constexpr double kSqrt2 = 1.4142135623730951;
constexpr double kSqrt5 = 2.2360679774997896;

// Two thirds and one third of a sample, each truncated, as fixed-point products.
constexpr uint32_t two_thirds(uint32_t v) { return static_cast<uint32_t>((uint64_t{v} * 0xAAAAAAACu) >> 32); }
constexpr uint32_t one_third(uint32_t v) { return static_cast<uint32_t>((uint64_t{v} * 0x55555556u) >> 32); }

template <unsigned Bytes>
class Segment {
 public:
  Segment(uint8_t* frame, uint32_t width) : frame_(frame), width_(width) {}

  // Repairs the sample at (row, column) and, for kind 2, the one to its right.
  void repair(uint64_t row, uint64_t column, uint32_t kind, bool simple) {
    at_ = row * width_ + column;
    if (kind == kBadLineOneColumn) {
      if (simple) {
        set(0, (p(-1, 0) >> 1) + (p(1, 0) >> 1));
      } else {
        const double corners = double(p(-1, -1)) + p(1, -1) + p(-1, 1) + p(1, 1);
        set(0, static_cast<uint32_t>((corners + kSqrt2 * (double(p(-1, 0)) + p(1, 0))) / (4 + 2 * kSqrt2)));
      }
    } else if (simple) {
      const uint32_t l = p(-1, 0), r = p(2, 0);
      set(0, two_thirds(l) + one_third(r));
      set(1, two_thirds(r) + one_third(l));
    } else if (Bytes == 2) {  // the weighted two-column form exists for 16-bit frames only
      const double l = p(-1, 0), r = p(2, 0);
      const double d = 6 + kSqrt2 + kSqrt5;
      const double left_corners = double(p(-1, -1)) + p(-1, 1), right_corners = double(p(2, -1)) + p(2, 1);
      set(0, static_cast<uint32_t>((2 * left_corners + right_corners + kSqrt5 * l + kSqrt2 * r) / d));
      set(1, static_cast<uint32_t>((left_corners + 2 * right_corners + kSqrt2 * l + kSqrt5 * r) / d));
    }
  }

 private:
  // The sample dx columns right and dy rows below the visited one.
  uint32_t p(int dx, int dy) const { return pixel::load_sample<Bytes>(frame_, offset(dx, dy)); }
  void set(int dx, uint32_t v) { pixel::store_sample<Bytes>(frame_, offset(dx, 0), v); }
  uint64_t offset(int dx, int dy) const { return at_ + int64_t{dy} * width_ + dx; }

  uint8_t* frame_;
  uint64_t width_;
  uint64_t at_ = 0;
};

// The segment and every neighbour its repair reads lie inside the frame.
bool segment_inside(uint32_t width, uint32_t height, uint32_t column, uint32_t startrow, uint32_t kind,
                    uint32_t endrow, bool simple) {
  const uint64_t right_reach = kind == kBadLineTwoColumns ? 2 : 1;
  if (width == 0 || column < 1 || uint64_t{column} + right_reach > uint64_t{width} - 1) return false;
  if (startrow > endrow || endrow > height) return false;
  if (!simple && startrow < endrow && (startrow < 1 || endrow > height - 1)) return false;
  return true;
}

}  // namespace

int32_t ZORBadLineProc(image::FrameView view, BadLine line, uint8_t simple) {
  uint8_t* frame = view.data;
  const uint32_t width = view.width, height = view.height, bits = view.bits;
  const uint32_t column = line.column, startrow = line.start_row, kind = line.kind, endrow = line.end_row;
  const uint64_t start = uint64_t{width} * startrow + column;
  const uint64_t end = uint64_t{width} * endrow + column;
  OutputDebugPrintf(kLogLevel, "ZORVEX|ZORBASE|ZORBadLineProc|start=%d,end=%d", static_cast<int>(start),
                    static_cast<int>(end));
  if (kind != kBadLineOneColumn && kind != kBadLineTwoColumns) return 0;
  const unsigned bytes = bits == 16 ? 2 : 1;
  if (!segment_inside(width, height, column, startrow, kind, endrow, simple != 0)) {
    OutputDebugPrintf(kLogLevel, "ZORVEX|ZORBASE|ZORBadLineProc|column %u rows %u..%u outside %ux%u, skipped", column,
                      startrow, endrow, width, height);
    return -1;
  }
  if (!pixel::buffer_fits("ZORBASE", "ZORBadLineProc", "frame", frame, view.bytes,
                          pixel::frame_bytes(width, height, bytes)))
    return -1;
  auto repair_rows = [&](auto segment) {
    for (uint64_t row = startrow; row < endrow; ++row) segment.repair(row, column, kind, simple != 0);
  };
  if (bytes == 2)
    repair_rows(Segment<2>(frame, width));
  else
    repair_rows(Segment<1>(frame, width));
  return 0;
}

}  // namespace zv
