/*
 * Passes the model's profile to ZORBASE and logs each construction.
 */
#include "cameras/ccd/zoroldbase.h"

#include "platform/log_level.h"

ZOROLDBASE::ZOROLDBASE(const zv::ModelProfile& profile) : ZORBASE(profile) {
  OutputDebugPrintf(zv::kLogLevel, "ZORVEX|ZOROLDBASE_|ZOROLDBASE_|ZOROLDBASE_");
}
