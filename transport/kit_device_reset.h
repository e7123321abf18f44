// The reset of a camera's vendor-kit device at start-up (a reset of its parent port), as the
// transfer recovery resets one.
#pragma once

#include <cstdint>

class ZORCAM;

namespace zv {

// Resets the open vendor-kit device of `handle`; the handle stays valid. False, with nothing
// sent, on any other driver or a device not open.
bool reset_kit_device(ZORCAM& camera, uint64_t handle);

}  // namespace zv
