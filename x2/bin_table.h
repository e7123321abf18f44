// The bins the host may choose: bin 1 at full size, then 2, 3 and 4 as the camera offers them.
#pragma once

namespace zv::x2 {

struct BinTable {
  static constexpr int kCapacity = 10;
  int count = 0;
  int values[kCapacity] = {};
  int widths[kCapacity] = {};
  int heights[kCapacity] = {};

  bool has(int index) const { return index >= 0 && index < count; }
  // The entry of a bin value; 0 when none has it.
  int index_of(int bin) const;
};

struct BinOffers {
  bool bin2 = false;
  bool bin3 = false;
  bool bin4 = false;
};

BinTable make_bin_table(int width, int height, BinOffers offers);

}  // namespace zv::x2
