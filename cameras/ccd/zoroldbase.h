// ZOROLDBASE: the base class of the first-generation CCD cameras. It holds nothing of its own; the
// family's operation bodies stand over it (old_ccd_camera.h) as they stand over ZORBASE for the
// two models of the same protocol that derive from ZORBASE directly.
#pragma once

#include "camera/zorbase.h"

class ZOROLDBASE : public ZORBASE {
 public:
  ~ZOROLDBASE() override = default;

 protected:
  explicit ZOROLDBASE(const zv::ModelProfile& profile);
};
