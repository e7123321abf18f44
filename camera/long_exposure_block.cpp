/*
 * Sends an already encoded block as one vendor request and returns the transfer's result; the line
 * bias and byte order are applied before this.
 */
#include "camera/long_exposure_block.h"

#include "transport/requests.h"

namespace zv {

int32_t send_long_exposure_block(ZORCAM& camera, uint64_t handle, const LongExposureBlock& block, uint16_t index,
                                 uint16_t value) {
  LongExposureBlock data = block;  // the transfer takes a mutable buffer
  return camera.vendTXD_Ex(handle, kRequestLongExposureBlock, value, index, data.data(), static_cast<uint16_t>(data.size()));
}

}  // namespace zv
