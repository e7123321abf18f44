// The base camera's view of its device record. The device table and its stream reader are not
// part of this build yet: until they are, no record holds any handle, so there is no reader to
// start and no identity to read.
#include "camera/record_link.h"

namespace zv::record_link {

bool usb_ids(uint64_t /*handle*/, uint16_t* /*vid*/, uint16_t* /*pid*/) { return false; }

bool begin_stream(uint64_t /*handle*/) { return false; }

void stop_stream(uint64_t /*handle*/) {}

void discard_frames(uint64_t /*handle*/) {}

// Automatic exposure keeps its metering state in the record; connected with the 3A code.
void init_auto_exposure(uint64_t /*handle*/, double /*exposure_us*/, double /*gain*/) {}

void release_auto_exposure(uint64_t /*handle*/) {}

}  // namespace zv::record_link
