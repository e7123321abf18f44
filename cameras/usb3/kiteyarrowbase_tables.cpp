// The YARROW start-up lists. Both begin with the same head of mode and timing registers (the
// 8-bit list with its own values for a few of them), walk the sensor's register blocks in
// ascending order and end with the readout settings. The block registers are the sensor's
// calibration area; this library sends them as 0.
#include "cameras/usb3/kiteyarrowbase_tables.h"

#include <array>
#include <cassert>
#include <cstddef>
#include <initializer_list>

namespace zv::yarrow {
namespace {

template <size_t N>
class PairList {
 public:
  constexpr void add(uint16_t address, uint16_t value) {
    assert(count_ < N);
    if (count_ < N) items_[count_++] = {address, value};
  }
  constexpr void add(std::initializer_list<SensorWordWrite> pairs) {
    for (const SensorWordWrite& p : pairs) add(p.address, p.value);
  }
  constexpr void repeat(SensorWordWrite pair, int times) {
    for (int i = 0; i < times; ++i) add(pair.address, pair.value);
  }
  // Every register of a block once, in ascending order.
  constexpr void block(uint16_t first, uint16_t last) {
    for (uint32_t a = first; a <= last; ++a) add(static_cast<uint16_t>(a), 0);
  }
  constexpr size_t size() const { return count_; }
  constexpr const std::array<SensorWordWrite, N>& items() const { return items_; }

 private:
  std::array<SensorWordWrite, N> items_{};
  size_t count_ = 0;
};

struct HeadValues {
  uint16_t reg1, reg2, reg4, reg8, reg21, reg27;
};

template <size_t N>
constexpr void add_head(PairList<N>& list, const HeadValues& v, bool with_first, bool with_last) {
  if (with_first) list.add(10, 1);
  list.add({{1, v.reg1}, {2, v.reg2}, {3, 2025}, {0, 3}, {4, v.reg4}, {5, 4096}, {6, 29696}, {7, 495},
            {8, v.reg8}, {9, 0}, {11, 0}, {12, 256}, {13, 0}, {14, 0}, {15, 0}, {16, 1408}, {17, 15427},
            {18, 64515}, {19, 65535}, {21, v.reg21}});
  for (uint16_t r = 22; r <= 26; ++r) list.add(r, 0);
  list.add({{27, v.reg27}, {28, 8}, {0, 83}});
  if (with_last) list.add(10, 0);
}

constexpr HeadValues kHead12{50, 5, 359, 4224, 1040, 88};
constexpr HeadValues kHead8{44, 3, 4454, 4096, 2567, 67};
constexpr HeadValues kHead8Again{44, 3, 4454, 4224, 1040, 88};

constexpr size_t kList12Size = 506;
constexpr size_t kList8Size = 759;

constexpr PairList<kList12Size> make_list_12bit() {
  PairList<kList12Size> l;
  add_head(l, kHead12, true, true);
  l.repeat({31, 0}, 5);
  l.block(32, 67);
  l.block(80, 240);
  l.block(512, 755);
  l.repeat({255, 0}, 16);
  l.add({{0, 83}, {0, 83}, {10, 0}, {0, 371}});
  l.add({{99, 60}, {137, 1552}, {50, 2048}, {56, 4096}, {54, 0}, {55, 0}, {57, 2736}, {58, 2048}, {59, 2912},
         {60, 2512}});
  return l;
}

constexpr PairList<kList8Size> make_list_8bit() {
  PairList<kList8Size> l;
  add_head(l, kHead8, true, true);
  l.add(31, 0);
  l.block(32, 67);
  l.block(80, 240);
  l.block(256, 499);
  l.block(512, 755);
  l.add({{99, 60}, {137, 1552}, {50, 2048}, {56, 4096}, {54, 0}, {55, 0}, {57, 684}, {58, 512}, {59, 728},
         {60, 628}, {255, 0}, {0, 371}, {10, 7}});
  add_head(l, kHead8Again, false, false);
  l.add({{10, 0}, {0, 371}});
  return l;
}

constexpr auto kList12 = make_list_12bit();
constexpr auto kList8 = make_list_8bit();
static_assert(kList12.size() == kList12Size);
static_assert(kList8.size() == kList8Size);

}  // namespace

std::span<const SensorWordWrite> register_list_12bit() { return kList12.items(); }
std::span<const SensorWordWrite> register_list_8bit() { return kList8.items(); }

}  // namespace zv::yarrow
