/*
 * Answers what gain, offset and read modes a camera id stands for, using constant tables and a
 * linear search by substring. Both lookups hand each row's key to the same matcher and stop at the
 * first hit or at the row with the null key. They differ on a miss: the range lookup returns null,
 * which its caller turns into an error, while the read-mode lookup falls back to a one-entry
 * standard list. Results point into static data, so nothing is allocated or freed, and no state
 * changes between calls.
 */
#include "sdk/before_open_tables.h"

#include <cstring>
#include <string_view>

#include "sdk/device_table.h"

namespace zv {

namespace {

// A key occurs anywhere in the id, not only at its start. The caller's id is read within the size
// of an id field, whether or not it ends with a zero there.
bool key_in(const char* key, const char* camid) {
  // Both lookups reject a null camid before coming here, because strnlen would read through it.
  // The view copies nothing and needs no terminating zero. A key has to lie wholly inside the
  // measured text, and the comparison is case-sensitive.
  const std::string_view id(camid, strnlen(camid, sizeof CyDev::camid));
  return id.find(key) != std::string_view::npos;
}

// A table longer than this has lost its terminating row.
constexpr size_t kMaxRows = 200;

}  // namespace

// Each row is key, minimum, maximum, step: 0, 729, 3 means 243 steps of 3. Because keys match in
// the middle of an id, one with "KITECAROBC-" is answered by the earlier "CAROBC-" row; both hold
// 0 to 480, and a new range must go into the earlier row to take effect. A trailing dash keeps
// names apart: "SALLOWPRO-1" does not contain "SALLOW-", so it passes that row and reaches its
// own, 0 to 255. New rows go before the null row, and the size here and in the header must grow
// with them.
const BeforeOpenRange beforeOpenGainTable[97] = {
    {"KITEKAURIM-", 0, 729, 3},
    {"KITEKAURIC-", 0, 729, 3},
    {"KITEEBONYC-", 0, 48, 1},
    {"ZORDevelopDev-", 0, 100, 1},
    {"KAURIC-", 0, 729, 3},
    {"FICUSC-", 0, 72, 1},
    {"CATALPAC-", 0, 51, 1},
    {"CATALPAM-", 0, 51, 1},
    {"CAROBC-", 0, 480, 1},
    {"CAROBM-", 0, 480, 1},
    {"PINE-", 0, 702, 1},
    {"EPIDOTE-", 0, 263, 1},
    {"FLUORITE-", 0, 279, 1},
    {"OSAGEVALE", 0, 339, 1},
    {"OSAGE", 0, 339, 1},
    {"GARNET", 0, 278, 1},
    {"CALCITE", 0, 278, 1},
    {"SASSAFRASM-", 0, 200, 1},
    {"SASSAFRASC-", 0, 140, 1},
    {"IRONWOODC-", 0, 339, 1},
    {"MIMOSAPROC-", 0, 4027, 1},
    {"HEMLOCK", 0, 200, 1},
    {"DOGWOODM-", 0, 54, 1},
    {"DOGWOODC-", 0, 54, 1},
    {"BAOBABC-", 1, 15, 1},
    {"HEMLOCKC-", 0, 4095, 1},
    {"MIMOSAC-", 1, 4027, 1},
    {"ACACIAC-", 1, 4027, 1},
    {"YARROWM-", 0, 580, 1},
    {"YARROWC-", 0, 580, 1},
    {"LAUREL-", 0, 3624, 1},
    {"KAURIM-", 0, 729, 3},
    {"WALNUTC-", 1, 4027, 1},
    {"KITECAROBC-", 0, 480, 1},
    {"KITECAROBM-", 0, 480, 1},
    {"TERNELDERF-", 0, 51, 1},
    {"KITECATALPAM-", 0, 51, 1},
    {"KITECATALPAC-", 0, 51, 1},
    {"KITEGUAVAC-", 0, 100, 1},
    {"SALLOW-", 0, 24, 1},
    {"KITEFICUSC-", 0, 72, 1},
    {"SALLOWPRO-", 0, 255, 1},
    {"HOLLYS-M-", 0, 63, 1},
    {"LARCH-C-", 0, 63, 1},
    {"JUNIPER-C-", 0, 63, 1},
    {"HAZELL-C-", 0, 63, 1},
    {"PEAR-M-", 0, 63, 1},
    {"OSIER-M-", 0, 63, 1},
    {"COREGYPSUM-M-", 0, 63, 1},
    {"WREN-M-", 0, 100, 1},
    {"EGRET-", 1, 100, 1},
    {"FINCH-C-", 0, 100, 1},
    {"SISKIN-M-", 0, 66, 1},
    {"SISKIN-C-", 0, 100, 1},
    {"LARK-M-", 1, 29, 1},
    {"LARK-C-", 1, 22, 1},
    {"POLARWISP-", 1, 100, 1},
    {"TERNDAMSONF-M-", 1, 29, 1},
    {"TERNDAMSONS-C-", 1, 100, 1},
    {"TERNDAMSONS-M-", 1, 100, 1},
    {"HAZEL-C-", 0, 63, 1},
    {"ELDER-M-", 0, 63, 1},
    {"BALSAPRO-M-", 0, 63, 1},
    {"VIEWBALSAP-M-", 0, 63, 1},
    {"PECAN-M-", 0, 63, 1},
    {"KAPOK-M-", 0, 63, 1},
    {"HAZELPRO-C-", 0, 63, 1},
    {"HOLLYT-M-", 0, 63, 1},
    {"QUINCEM-", 0, 63, 1},
    {"POPLAR-M-", 0, 63, 1},
    {"PLUM-M-", 0, 63, 1},
    {"MYRTLE-M-", 0, 63, 1},
    {"MAPLE-M-", 0, 63, 1},
    {"VIEWALDERH-M-", 0, 67, 1},
    {"GINKGO-M-", 0, 63, 1},
    {"DAMSON-M-", 0, 100, 1},
    {"MICAAD-M-", 0, 511, 1},
    {"JADE-M-", 0, 511, 1},
    {"HELIODOLOMITE-M-", 0, 19, 1},
    {"HELIOAGATEG-M-", 0, 511, 1},
    {"VIEWWILLOWE-C-", 1, 100, 1},
    {"SUMACGX-", 0, 511, 1},
    {"SPRUCEGX-", 0, 510, 1},
    {"BERYLG-", 0, 510, 1},
    {"JADEG-M-", 0, 511, 1},
    {"HALITEG-M-", 0, 100, 1},
    {"IOLITE-M-", 0, 63, 1},
    {"LAZULI-M-", 0, 63, 1},
    {"MARTIN-C-", 0, 100, 1},
    {"MARTIN-M-", 0, 100, 1},
    {"TAMARACKA-M-", 0, 63, 1},
    {"KYANITEA-M-", 0, 63, 1},
    {"BERYLA-Series-M-", 0, 63, 1},
    {"TEAKA-Series-M-", 0, 63, 1},
    {"KITEMOOR-M", 0, 24, 1},
    {"GOLEMTUPELO", 0, 4, 1},    {nullptr, 0, 0, 0},
};

// The same keys as the gain table but in another order in the middle, and "KITEMOOR-M-" with
// its dash.
const BeforeOpenRange beforeOpenOffsetTable[97] = {
    {"KITEKAURIM-", 0, 511, 1},
    {"KITEKAURIC-", 0, 511, 1},
    {"KITEEBONYC-", 0, 511, 1},
    {"ZORDevelopDev-", 0, 2047, 1},
    {"KAURIC-", 0, 511, 1},
    {"FICUSC-", 0, 511, 1},
    {"CATALPAC-", 0, 1023, 1},
    {"CATALPAM-", 0, 1023, 1},
    {"CAROBC-", 0, 511, 1},
    {"CAROBM-", 0, 511, 1},
    {"PINE-", 0, 3000, 1},
    {"EPIDOTE-", 0, 31, 1},
    {"FLUORITE-", 0, 67, 1},
    {"DOGWOODM-", 0, 255, 1},
    {"DOGWOODC-", 0, 255, 1},
    {"BAOBABC-", 0, 100, 1},
    {"HEMLOCKC-", 0, 255, 1},
    {"MIMOSAC-", 0, 255, 1},
    {"ACACIAC-", 0, 2047, 1},
    {"YARROWM-", 0, 256, 1},
    {"YARROWC-", 0, 256, 1},
    {"LAUREL-", 0, 80, 1},
    {"KAURIM-", 0, 511, 1},
    {"WALNUTC-", 0, 200, 1},
    {"KITECAROBC-", 0, 511, 1},
    {"KITECAROBM-", 0, 511, 1},
    {"TERNELDERF-", 0, 1023, 1},
    {"KITECATALPAM-", 0, 1023, 1},
    {"KITECATALPAC-", 0, 1023, 1},
    {"KITEGUAVAC-", 0, 511, 1},
    {"SALLOW-", 0, 870, 1},
    {"OSAGEVALE", 0, 255, 1},
    {"OSAGE", 0, 255, 1},
    {"GARNET", 0, 31, 1},
    {"CALCITE", 0, 31, 1},
    {"SASSAFRASM-", 0, 255, 1},
    {"SASSAFRASC-", 0, 255, 1},
    {"IRONWOODC-", 0, 255, 1},
    {"MIMOSAPROC-", 0, 255, 1},
    {"HEMLOCK", 0, 255, 1},
    {"KITEFICUSC-", 0, 511, 1},
    {"SALLOWPRO-", 0, 870, 1},
    {"HOLLYS-M-", 0, 255, 1},
    {"LARCH-C-", 0, 255, 1},
    {"JUNIPER-C-", 0, 255, 1},
    {"HAZELL-C-", 0, 255, 1},
    {"PEAR-M-", 0, 255, 1},
    {"OSIER-M-", 0, 255, 1},
    {"COREGYPSUM-M-", 0, 255, 1},
    {"WREN-M-", 0, 100, 1},
    {"EGRET-", 1, 100, 1},
    {"FINCH-C-", 0, 100, 1},
    {"SISKIN-M-", 0, 66, 1},
    {"SISKIN-C-", 0, 100, 1},
    {"LARK-M-", 1, 512, 1},
    {"LARK-C-", 1, 512, 1},
    {"POLARWISP-", 1, 512, 1},
    {"TERNDAMSONF-M-", 1, 512, 1},
    {"TERNDAMSONS-C-", 1, 100, 1},
    {"TERNDAMSONS-M-", 1, 100, 1},
    {"HAZEL-C-", 0, 255, 1},
    {"ELDER-M-", 0, 255, 1},
    {"BALSAPRO-M-", 0, 255, 1},
    {"VIEWBALSAP-M-", 0, 255, 1},
    {"PECAN-M-", 0, 255, 1},
    {"KAPOK-M-", 0, 255, 1},
    {"HAZELPRO-C-", 0, 255, 1},
    {"HOLLYT-M-", 0, 255, 1},
    {"QUINCEM-", 0, 255, 1},
    {"POPLAR-M-", 0, 255, 1},
    {"PLUM-M-", 0, 255, 1},
    {"MYRTLE-M-", 0, 255, 1},
    {"MAPLE-M-", 0, 255, 1},
    {"VIEWALDERH-M-", 0, 0, 0},
    {"GINKGO-M-", 0, 255, 1},
    {"DAMSON-M-", 0, 255, 1},
    {"MICAAD-M-", 0, 255, 1},
    {"JADE-M-", 0, 255, 1},
    {"HELIODOLOMITE-M-", 0, 19, 1},
    {"HELIOAGATEG-M-", 0, 511, 1},
    {"VIEWWILLOWE-C-", 0, 255, 1},
    {"SUMACGX-", 0, 511, 1},
    {"SPRUCEGX-", 0, 510, 1},
    {"BERYLG-", 0, 510, 1},
    {"JADEG-M-", 0, 510, 1},
    {"HALITEG-M-", 0, 100, 1},
    {"IOLITE-M-", 0, 255, 1},
    {"LAZULI-M-", 0, 255, 1},
    {"MARTIN-C-", 0, 255, 1},
    {"MARTIN-M-", 0, 255, 1},
    {"TAMARACKA-M-", 0, 255, 1},
    {"KYANITEA-M-", 0, 255, 1},
    {"BERYLA-Series-M-", 0, 255, 1},
    {"TEAKA-Series-M-", 0, 255, 1},
    {"KITEMOOR-M-", 0, 870, 1},
    {"GOLEMTUPELO", 0, 0, 0},    {nullptr, 0, 0, 0},
};

// The count tells how many names are valid and may not exceed the eight slots; slots without an
// initializer are null, so "EPIDOTE" has names 0 to 2 and nulls from 3 on. A name's position is
// its index in the list the application receives. Keys may be shorter than in the range tables:
// "SASSAFRAS" covers both the "SASSAFRASM-" and "SASSAFRASC-" ids. "REMAINDER" is compared like
// any other key and is not the default; that is kStandardReadModes.
const BeforeOpenReadModes beforeOpenReadModeTable[7] = {
    {"EPIDOTE", 3, {"HDR MODE", "STD MODE LGC", "STD MODE HGC"}},
    {"OSAGEVALE", 8,
     {"Full Frame Read Mode #0", "Full Frame Read Mode #1", "Full Frame Read Mode #2", "Full Frame Read Mode #3",
      "Full Frame Read Mode #4", "Full Frame Read Mode #5", "Full Frame Read Mode #6", "Full Frame Read Mode #7"}},
    {"SALLOW-", 2, {"HDR MODE", "STD MODE"}},
    {"SASSAFRAS", 3, {"PhotoGraphic DSO 16BIT", "High Gain Mode 16BIT", "Extend Fullwell Mode"}},
    {"IRONWOOD", 8,
     {"Full Frame Read Mode #0", "Full Frame Read Mode #1", "Full Frame Read Mode #2", "Full Frame Read Mode #3",
      "Full Frame Read Mode #4", "Full Frame Read Mode #5", "Full Frame Read Mode #6", "Full Frame Read Mode #7"}},
    {"REMAINDER", 1, {"STANDARD MODE"}},
    {nullptr, 0, {}},
};

// Kept outside the table, where the search cannot stumble on it, since its key is null like that
// of the end row. The extern declaration in the header gives this constant external linkage;
// without it a const at namespace scope would be private to this source.
const BeforeOpenReadModes kStandardReadModes = {nullptr, 1, {"STANDARD MODE"}};

// The pointer returned refers to a row of the caller's own table, so it lives as long as that
// table does. An empty span, which GetZORVEXBeforeOpenParam passes for an id other than gain or
// offset, yields null without any row being read.
const BeforeOpenRange* FindBeforeOpenRange(std::span<const BeforeOpenRange> table, const char* camid) {
  if (camid == nullptr) return nullptr;
  // The span's size keeps the index inside the array, and kMaxRows caps the search for a larger
  // table. With 97 rows the size is the tighter of the two.
  for (size_t i = 0; i < table.size() && i < kMaxRows; ++i) {
    // Must come before the match, because building a search text from a null key is undefined
    // behaviour.
    if (table[i].key == nullptr) return nullptr;
    if (key_in(table[i].key, camid)) return &table[i];
  }
  return nullptr;
}

// Returns a reference, so there is no miss for the caller to handle: an unknown or null id gives
// count 1 and "STANDARD MODE", and GetZORVEXBeforeOpenReadMode reports success for it.
const BeforeOpenReadModes& FindBeforeOpenReadModes(const char* camid) {
  if (camid == nullptr) return kStandardReadModes;
  for (const BeforeOpenReadModes& row : beforeOpenReadModeTable) {
    // Leaves the loop instead of returning, so that reaching the end row and running out of rows
    // share the fallback below.
    if (row.key == nullptr) break;
    if (key_in(row.key, camid)) return row;
  }
  return kStandardReadModes;
}

}  // namespace zv
