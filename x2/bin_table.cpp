/*
 * Turns a full frame size and the offered bins into parallel arrays sharing one index; integer
 * division drops leftover pixels, so a width of 1001 at bin 2 gives 500.
 */
#include "x2/bin_table.h"

namespace zv::x2 {

int BinTable::index_of(int bin) const {
  for (int i = 0; i < count; ++i)
    if (values[i] == bin) return i;
  // Index 0 is bin 1, which make_bin_table adds first.
  return 0;
}

BinTable make_bin_table(int width, int height, BinOffers offers) {
  BinTable table;
  const auto add = [&](int bin) {
    table.values[table.count] = bin;
    table.widths[table.count] = width / bin;
    table.heights[table.count] = height / bin;
    ++table.count;
  };
  add(1);
  if (offers.bin2) add(2);
  if (offers.bin3) add(3);
  if (offers.bin4) add(4);
  return table;
}

}  // namespace zv::x2
