// The camera types the factory knows: the class each makes, the id prefix of its ids (and whether
// a vendor-kit camera's serial follows it) and the firmware date it needs. Ids built from these
// prefixes are stored by applications, so a prefix never changes. Two types share MIMOSAC and
// differ in prefix and firmware date.
#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>

#include "sdk/camera_factory.h"

namespace zv {
namespace {

// clang-format off
constexpr CamTypeInfo kCamTypes[] = {
    {16, "MYRTLE", "MYRTLE-M-", FirmwareCheck::None, {}},
    {60, "ELDER", "ELDER-M-", FirmwareCheck::None, {}},
    {70, "GINKGO", "GINKGO-M-", FirmwareCheck::None, {}},
    {220, "VIEWBALSAP", "VIEWBALSAP-M-", FirmwareCheck::None, {}},
    {221, "BALSAPRO", "BALSAPRO-M-", FirmwareCheck::None, {}},
    {361, "JADE", "JADE-M-", FirmwareCheck::None, {}},
    {400, "HAZEL", "HAZEL-C-", FirmwareCheck::None, {}},
    {453, "HAZELPRO", "HAZELPRO-C-", FirmwareCheck::None, {}},
    {613, "LARCH", "LARCH-C-", FirmwareCheck::None, {}},
    {890, "COREGYPSUM", "COREGYPSUM-M-", FirmwareCheck::Usb2, {16, 7, 5}},
    {891, "HAZELL", "HAZELL-C-", FirmwareCheck::None, {}},
    {892, "HOLLYS", "HOLLYS-M-", FirmwareCheck::None, {}, CamIdForm::PrefixOnly},
    {893, "JUNIPER", "JUNIPER-C-", FirmwareCheck::None, {}},
    {894, "KAPOK", "KAPOK-M-", FirmwareCheck::None, {}},
    {895, "OSIER", "OSIER-M-", FirmwareCheck::None, {}},
    {896, "PEAR", "PEAR-M-", FirmwareCheck::None, {}},
    {897, "PECAN", "PECAN-M-", FirmwareCheck::None, {}},
    {898, "MAPLE", "MAPLE-M-", FirmwareCheck::None, {}, CamIdForm::PrefixOnly},
    {899, "PLUM", "PLUM-M-", FirmwareCheck::None, {}},
    {900, "TEAKA", "TEAKA-Series-M-", FirmwareCheck::Usb2, {16, 9, 20}},
    {901, "KYANITEA", "KYANITEA-M-", FirmwareCheck::Usb2, {16, 9, 20}},
    {902, "POPLAR", "POPLAR-M-", FirmwareCheck::None, {}},
    {903, "BERYLA", "BERYLA-Series-M-", FirmwareCheck::Usb2, {16, 9, 20}},
    {905, "HOLLYT", "HOLLYT-M-", FirmwareCheck::None, {}},
    {906, "LAZULIA", "LAZULI-M-", FirmwareCheck::None, {}},
    {907, "QUINCE", "QUINCEM-", FirmwareCheck::Usb2, {16, 6, 2}},
    {908, "HELIODOLOMITE", "HELIODOLOMITE-M-", FirmwareCheck::None, {}},
    {916, "TAMARACKA", "TAMARACKA-M-", FirmwareCheck::Usb2, {16, 9, 19}},
    {930, "IOLITEA", "IOLITE-M-", FirmwareCheck::None, {}},
    {1001, "VIEWALDERH", "VIEWALDERH-M-", FirmwareCheck::None, {}, CamIdForm::PrefixOnly},
    {1006, "VIEWWILLOWE", "VIEWWILLOWE-C-", FirmwareCheck::None, {}},
    {2001, "DAMSON", "DAMSON-M-", FirmwareCheck::None, {}, CamIdForm::PrefixOnly},
    {3001, "WREN", "WREN-M-", FirmwareCheck::None, {}},
    {3002, "LARK_M", "LARK-M-", FirmwareCheck::None, {}},
    {3003, "LARK_C", "LARK-C-", FirmwareCheck::None, {}},
    {3008, "EGRET", "EGRET-", FirmwareCheck::None, {}},
    {3009, "TERNDAMSONS_M", "TERNDAMSONS-M-", FirmwareCheck::Usb2, {17, 1, 3}},
    {3010, "TERNDAMSONS_C", "TERNDAMSONS-C-", FirmwareCheck::Usb2, {17, 1, 3}},
    {3011, "SISKIN_C", "SISKIN-C-", FirmwareCheck::None, {}},
    {3012, "MARTIN_C", "MARTIN-C-", FirmwareCheck::None, {}},
    {3013, "TERNDAMSONF_M", "TERNDAMSONF-M-", FirmwareCheck::Usb2, {17, 1, 3}},
    {3014, "SISKIN_M", "SISKIN-M-", FirmwareCheck::None, {}},
    {3015, "FINCH_C", "FINCH-C-", FirmwareCheck::None, {}},
    {3016, "POLARWISP", "POLARWISP-", FirmwareCheck::None, {}},
    {4001, "KITECAROBM", "KITECAROBM-", FirmwareCheck::Usb3, {16, 1, 28}},
    {4002, "KITECAROBC", "KITECAROBC-", FirmwareCheck::Usb3, {16, 1, 28}},
    {4004, "CAROBM", "CAROBM-", FirmwareCheck::Usb3, {18, 3, 30}},
    {4005, "CAROBC", "CAROBC-", FirmwareCheck::Usb3, {18, 3, 30}},
    {4007, "KITECATALPAC", "KITECATALPAC-", FirmwareCheck::Usb3, {15, 12, 29}},
    {4008, "KITECATALPAM", "KITECATALPAM-", FirmwareCheck::Usb3, {15, 12, 29}},
    {4010, "CATALPAM", "CATALPAM-", FirmwareCheck::Usb3, {18, 3, 30}},
    {4011, "CATALPAC", "CATALPAC-", FirmwareCheck::Usb3, {18, 3, 30}},
    {4013, "KITEEBONYC", "KITEEBONYC-", FirmwareCheck::Usb3, {16, 1, 10}},
    {4019, "KITEFICUSC", "KITEFICUSC-", FirmwareCheck::Usb3, {15, 12, 23}},
    {4023, "FICUSC", "FICUSC-", FirmwareCheck::Usb3, {18, 3, 30}},
    {4025, "KITEKAURIC", "KITEKAURIC-", FirmwareCheck::Usb3, {16, 1, 27}},
    {4026, "KITEKAURIM", "KITEKAURIM-", FirmwareCheck::Usb3, {16, 1, 27}},
    {4028, "KAURIM", "KAURIM-", FirmwareCheck::Usb3, {18, 3, 30}},
    {4029, "KAURIC", "KAURIC-", FirmwareCheck::Usb3, {18, 3, 30}},
    {4031, "KITEGUAVAC", "KITEGUAVAC-", FirmwareCheck::None, {}},
    {4036, "KITEMOORM", "SALLOW-", FirmwareCheck::Usb3, {18, 3, 12}},
    {4038, "YARROWM", "YARROWM-", FirmwareCheck::Usb3, {18, 3, 30}},
    {4039, "YARROWC", "YARROWC-", FirmwareCheck::Usb3, {18, 3, 30}},
    {4041, "ACACIAC", "ACACIAC-", FirmwareCheck::None, {}},
    {4043, "MIMOSAC", "MIMOSAC-", FirmwareCheck::Usb3, {18, 3, 30}},
    {4044, "DOGWOOD", "DOGWOODM-", FirmwareCheck::Usb3, {18, 3, 30}},
    {4045, "DOGWOODC", "DOGWOODC-", FirmwareCheck::Usb3, {18, 3, 30}},
    {4046, "KITECOMMON", "ZORDevelopDev-", FirmwareCheck::None, {}},
    {4048, "HEMLOCKC", "HEMLOCKC-", FirmwareCheck::Usb3, {19, 10, 3}},
    {4049, "TERNELDERF", "TERNELDERF-", FirmwareCheck::None, {}},
    {4051, "BAOBABC", "BAOBABC-", FirmwareCheck::Usb3, {18, 3, 30}},
    {4053, "WALNUTC", "WALNUTC-", FirmwareCheck::Usb3, {18, 3, 30}},
    {4054, "LAUREL", "LAUREL-", FirmwareCheck::Usb3, {18, 3, 30}},
    {4055, "EPIDOTE", "EPIDOTE-", FirmwareCheck::None, {}},
    {4056, "FLUORITE", "FLUORITE-", FirmwareCheck::None, {}},
    {4057, "PINE", "PINE-", FirmwareCheck::None, {}},
    {4058, "SALLOWPRO", "SALLOWPRO-", FirmwareCheck::None, {}},
    {4059, "GARNET", "GARNET-", FirmwareCheck::None, {}},
    {4060, "OSAGE", "OSAGE-", FirmwareCheck::None, {}},
    {4062, "SASSAFRASC", "SASSAFRASC-", FirmwareCheck::Usb3, {19, 12, 3}},
    {4063, "SASSAFRASM", "SASSAFRASM-", FirmwareCheck::Usb3, {19, 12, 3}},
    {4064, "CALCITE", "KITECALCITE-", FirmwareCheck::None, {}},
    {4065, "OSAGEVALE", "OSAGEVALE-", FirmwareCheck::None, {}},
    {4066, "MIMOSAC", "MIMOSAPROC-", FirmwareCheck::Usb3, {19, 10, 21}},
    {4067, "IRONWOODC", "IRONWOODC-", FirmwareCheck::Usb3, {19, 11, 11}},
    {4068, "NEEMC", "NEEMC-", FirmwareCheck::None, {}},
    {4069, "PAPAYA", "PAPAYA-", FirmwareCheck::None, {}},
    {4070, "MAGNOLIA", "MAGNOLIA-", FirmwareCheck::None, {}},
    {9001, "HELIOAGATEG", "HELIOAGATEG-M-", FirmwareCheck::None, {}},
    {9004, "HALITEG", "HALITEG-M-", FirmwareCheck::None, {}},
    {9008, "JADEG", "JADEG-M-", FirmwareCheck::None, {}},
    {9009, "MICAAD", "MICAAD-M-", FirmwareCheck::None, {}, CamIdForm::PrefixOnly},
    {9010, "BERYLG", "BERYLG-", FirmwareCheck::None, {}},
    {9011, "SPRUCEGX", "SPRUCEGX-", FirmwareCheck::None, {}},
    {9013, "SUMACGX", "SUMACGX-", FirmwareCheck::None, {}},
};
// clang-format on

static_assert(std::is_sorted(std::begin(kCamTypes), std::end(kCamTypes),
                             [](const CamTypeInfo& a, const CamTypeInfo& b) { return a.camType < b.camType; }));

// Binary search, which relies on the ascending order asserted above: a row out of order could be
// missed. It reads constant data, so callers need no lock.
const CamTypeInfo* FindTableType(int32_t camType) {
  const auto* it = std::lower_bound(std::begin(kCamTypes), std::end(kCamTypes), camType,
                                    [](const CamTypeInfo& row, int32_t t) { return row.camType < t; });
  // The search stops at the first type not below the one asked, which need not be equal: 904 lands
  // on the row of 905 and gives null. 9014 is past the last row and lands on the end, so the end
  // test must come before the row is read.
  return it != std::end(kCamTypes) && it->camType == camType ? it : nullptr;
}

// The test types by type; map nodes stay put, so a row found stays valid until it is removed.
struct TestType {
  // A copy of the caller's row, but its className and idPrefix are still the caller's pointers;
  // the characters are not copied.
  CamTypeInfo row;
  // 0 when the type was added without a product; TestCamTypeOfProduct never matches such an entry.
  uint16_t product;
};
// The mutex guards rows, which tests change at run time. Every function that touches the map takes
// it first.
struct TestTypes {
  std::mutex mutex;
  std::map<int32_t, TestType> rows;
};
// Built on the first call, which the language makes safe between threads, so a static initializer
// in another source file can add a type before this one's statics would have been set up.
TestTypes& test_types() {
  static TestTypes t;
  return t;
}

}  // namespace

// Shows the constant table only; types added through AddTestCamType are not in the span.
std::span<const CamTypeInfo> CamTypeTable() { return kCamTypes; }

// The table is searched first and without the lock, so a lookup of a real type never waits for a
// test that is changing the map. The lock ends with the return and does not protect the row handed
// back: for a test type, the caller must be done with the pointer before RemoveTestCamType is
// called for it.
const CamTypeInfo* FindCamType(int32_t camType) {
  if (const CamTypeInfo* row = FindTableType(camType)) return row;
  TestTypes& t = test_types();
  std::lock_guard lock(t.mutex);
  const auto it = t.rows.find(camType);
  return it == t.rows.end() ? nullptr : &it->second.row;
}

// A linear search, because the table is sorted by type and not by class. The first match is the
// lowest type: MIMOSAC gives 4043, never 4066, so a caller that needs the prefix or firmware date
// of 4066 has to look it up by type.
const CamTypeInfo* FindCamTypeOfClass(const char* className) {
  if (className == nullptr) return nullptr;
  // Compares the characters, not the pointers, so a name built at run time matches too. Neither
  // side can be null here: className was tested above, the table holds literals, and
  // AddTestCamType refuses a row without a class name.
  const auto makes = [&](const CamTypeInfo& row) { return std::strcmp(row.className, className) == 0; };
  if (const auto* it = std::find_if(std::begin(kCamTypes), std::end(kCamTypes), makes); it != std::end(kCamTypes))
    return it;
  TestTypes& t = test_types();
  std::lock_guard lock(t.mutex);
  // The map runs in ascending type order. Two test types may share a class, since AddTestCamType
  // compares class names with the table only; the lower type is then found, whichever was added
  // first.
  const auto it = std::find_if(t.rows.begin(), t.rows.end(), [&](const auto& entry) { return makes(entry.second.row); });
  return it == t.rows.end() ? nullptr : &it->second.row;
}

// The checks against the table come before the lock because they read only the argument and
// constant data. The check against other test types is left to the insertion, where looking and
// adding are one step under the lock.
bool AddTestCamType(const CamTypeInfo& row, uint16_t product) {
  // The null tests must stay ahead of the class comparison below, which passes className to
  // strcmp.
  if (row.className == nullptr || row.idPrefix == nullptr || FindTableType(row.camType) != nullptr) return false;
  const auto made_by_table = [&](const CamTypeInfo& real) { return std::strcmp(real.className, row.className) == 0; };
  // A free type number is not enough: a row with type 5000 and class MIMOSAC is refused here,
  // though no table row has type 5000. Otherwise one class name would stand for both a real camera
  // and a double.
  if (std::any_of(std::begin(kCamTypes), std::end(kCamTypes), made_by_table)) return false;
  TestTypes& t = test_types();
  std::lock_guard lock(t.mutex);
  // emplace leaves an existing entry as it is and reports false, so adding a type twice keeps the
  // first row and the pointers already handed out to it. To change a row, remove its type and add
  // it again.
  return t.rows.emplace(row.camType, TestType{row, product}).second;
}

// Erasing destroys the stored row, so pointers that FindCamType or FindCamTypeOfClass returned for
// it end here. Table types are never in the map: a call with 4043 changes nothing.
void RemoveTestCamType(int32_t camType) {
  TestTypes& t = test_types();
  std::lock_guard lock(t.mutex);
  t.rows.erase(camType);
}

int32_t TestCamTypeOfProduct(uint16_t product) {
  // 0 is the default product of AddTestCamType and means none. Without this test, a call with 0
  // would return the first test type that was added without a product.
  if (product == 0) return -1;
  TestTypes& t = test_types();
  std::lock_guard lock(t.mutex);
  // Nothing refuses a second test type with the same product. The map's order decides: with types
  // 5000 and 5001 both on one product, 5000 is returned.
  for (const auto& [type, entry] : t.rows)
    if (entry.product == product) return type;
  return -1;
}

}  // namespace zv
