/*
 * Both setters write straight into the camera object, take no lock, check no range and return 0.
 */
#include "cameras/ccd/store_only_setters.h"

#include "camera/zorbase.h"

namespace zv::ccd {

int32_t store_gain(ZORBASE& camera, double gain) {
  camera.camgain = gain;
  return 0;
}

int32_t store_exposure_us(ZORBASE& camera, double microseconds) {
  camera.camtime = microseconds;
  return 0;
}

}  // namespace zv::ccd
