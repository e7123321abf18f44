/*
 * Builds the bytes laid over a frame's image, the header first and then one patch per raw block,
 * from a setup that stays locked meanwhile.
 */
#include "sim/gps_unit.h"

namespace zv::sim {
namespace {

void put_be(std::vector<uint8_t>& out, uint64_t value, int bytes) {
  // Bits above the given byte count are dropped: 0x10203 in two bytes gives 02 03.
  for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

void put_time(std::vector<uint8_t>& out, const GpsTime& t) {
  out.push_back(t.flag);
  put_be(out, t.seconds, 4);
  put_be(out, t.micros, 3);
}

}  // namespace

void GpsUnit::set_setup(GpsSetup setup) {
  std::lock_guard lock(mutex_);
  setup_ = std::move(setup);
}

std::vector<ImagePatch> GpsUnit::patches(uint64_t frame, uint32_t width, uint32_t height) const {
  std::lock_guard lock(mutex_);
  ImagePatch header;
  std::vector<uint8_t>& h = header.bytes;
  // Added in 64 bits and cut to 32, so the sequence number wraps to 0 after 0xFFFFFFFF.
  put_be(h, setup_.first_sequence + frame, 4);
  h.push_back(setup_.temp_number);
  put_be(h, width, 2);
  put_be(h, height, 2);
  put_be(h, static_cast<uint32_t>(setup_.latitude), 4);
  put_be(h, static_cast<uint32_t>(setup_.longitude), 4);
  put_time(h, setup_.start);
  put_time(h, setup_.end);
  put_time(h, setup_.now);
  std::vector<ImagePatch> patches = {std::move(header)};
  for (const GpsRawBlock& b : setup_.blocks) {
    ImagePatch p{b.offset, {kMarker, kMarker + 4}};
    // Only the length field can be overridden; the text still goes out whole.
    put_be(p.bytes, b.length.value_or(static_cast<uint32_t>(b.text.size())), 4);
    p.bytes.insert(p.bytes.end(), b.text.begin(), b.text.end());
    patches.push_back(std::move(p));
  }
  return patches;
}

}  // namespace zv::sim
