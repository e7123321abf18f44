// The controls of every camera type WRENBASE serves (3001, 3002, 3003, 3008, 3011, 3014, 3015,
// 3016): which it offers and their ranges, one table for the family keyed by the type, so that a
// model's profile takes its rows from here.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>

#include "camera/model_profile.h"

namespace zv::usb2 {

// Being constexpr, it can pick rows while a table is built at compile time. An empty list matches
// no type.
constexpr bool any_of(int32_t type, std::initializer_list<int32_t> types) {
  for (int32_t t : types)
    if (t == type) return true;
  return false;
}

constexpr CapabilitySet wren_capabilities(int32_t type) {
  CapabilitySet set{CONTROL_GAIN,   CONTROL_EXPOSETIME, CONTROL_SPEED,   CONTROL_USBTRAFFIC, CAM_GUIDERPORT,
                    CAM_8BITMODE,   CONTROL_VCAM,       CAM_SINGLEFRAME, CAM_LIVEFRAME};
  if (type != 3016) set = set.with({CONTROL_BRIGHTNESS, CONTROL_CONTRAST, CONTROL_GAMMA});
  // The same four types get white-balance rows in wren_controls, so a colour type added to one
  // list must be added to the other as well.
  if (any_of(type, {3003, 3008, 3011, 3015}))
    set = set.with({CONTROL_WBRED, CONTROL_WBBLUE, CONTROL_WBGREEN, CAM_COLORBUFFER, CAM_BAYERPATTERN});
  if (any_of(type, {3002, 3003})) set = set.with({CONTROL_OFFSET, CONTROL_CHIPTEMP});
  if (any_of(type, {3002, 3003, 3008, 3011, 3014})) set = set.with({CONTROL_BITSMODE, CAM_16BITMODE, CONTROL_GUIDEMODE});
  if (type == 3001) set = set.with({CONTROL_ROWNOISE});
  if (type == 3002) set = set.with({CAM_RESERVED31});
  return set;
}

// The range rows of one type.
struct ControlTable {
  // The array must have room for the longest table, since add() relies on it. That is type 3003
  // with 12 rows: three picture rows, three white-balance rows, gain, offset, exposure, speed,
  // depth and traffic.
  std::array<ControlRange, 16> rows{};
  size_t count = 0;
  constexpr void add(const ControlRange& row) { rows[count++] = row; }
  // The span points into this object's own rows, so the table must outlive whatever keeps the
  // span.
  constexpr std::span<const ControlRange> span() const { return {rows.data(), count}; }
};

constexpr ControlTable wren_controls(int32_t type) {
  ControlTable t;
  if (type != 3016) {
    t.add({.id = CONTROL_BRIGHTNESS, .min = -1.0, .max = 1.0, .step = 0.1});
    t.add({.id = CONTROL_CONTRAST, .min = -1.0, .max = 1.0, .step = 0.1});
    t.add({.id = CONTROL_GAMMA, .min = 0.0, .max = 2.0, .step = 0.1});
  }
  const double wb_min = type == 3015 ? 50.0 : 0.0;
  // Types 3008 and 3011 fall through to 0 to 150, while 3003 gets 0 to 127 and 3015 gets 50 to
  // 200.
  const double wb_max = type == 3003 ? 127.0 : type == 3015 ? 200.0 : 150.0;
  if (any_of(type, {3003, 3008, 3011, 3015}))
    for (CONTROL_ID id : {CONTROL_WBRED, CONTROL_WBBLUE, CONTROL_WBGREEN})
      t.add({.id = id, .min = wb_min, .max = wb_max, .step = 1.0});
  const double gain_min = any_of(type, {3001, 3011, 3014, 3015}) ? 0.0 : 1.0;
  // Read together with gain_min: 3014 runs from 0 to 66, 3003 from 1 to 22 and 3002 from 1 to 29.
  // The rest end at 100, with 3001, 3011 and 3015 starting at 0 and 3008 and 3016 at 1.
  const double gain_max = type == 3014 ? 66.0 : type == 3003 ? 22.0 : type == 3002 ? 29.0 : 100.0;
  t.add({.id = CONTROL_GAIN, .min = gain_min, .max = gain_max, .step = 1.0});
  if (any_of(type, {3002, 3003, 3016})) t.add({.id = CONTROL_OFFSET, .min = 1.0, .max = 512.0, .step = 1.0});
  t.add({.id = CONTROL_EXPOSETIME, .min = 1.0, .max = 3.6e9, .step = 1.0});
  t.add({.id = CONTROL_SPEED, .min = 0.0, .max = 2.0, .step = 1.0});
  // These types answer the depth query without giving a range.
  if (any_of(type, {3002, 3003, 3008, 3016})) t.add({.id = CONTROL_BITSMODE, .writes_values = false});
  t.add({.id = CONTROL_USBTRAFFIC, .min = 0.0, .max = any_of(type, {3011, 3015}) ? 60.0 : 255.0, .step = 1.0});
  return t;
}

}  // namespace zv::usb2
