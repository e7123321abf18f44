// Setters of the CCD cameras that program nothing when called: the value is kept for the next
// exposure or parameter block, which reads it from the camera object.
#pragma once

#include <cstdint>

class ZORBASE;

namespace zv::ccd {

// camgain = gain; 0.
int32_t store_gain(ZORBASE& camera, double gain);
// camtime = the microseconds as given; 0.
int32_t store_exposure_us(ZORBASE& camera, double microseconds);

}  // namespace zv::ccd
