// What the base camera needs of its device record: the USB identity, the stream reader and the
// auto-exposure state kept there. The camera finds its record by its handle; a handle that no
// record holds makes every call here do nothing.
#pragma once

#include <cstdint>

namespace zv::record_link {

// The record's vendor and product id; false when no record holds the handle.
bool usb_ids(uint64_t handle, uint16_t* vid, uint16_t* pid);

// Starts the record's stream reader; true when it runs.
bool begin_stream(uint64_t handle);
void stop_stream(uint64_t handle);
// Drops the frames the reader has queued, from the consumer's side; while the reader is stopped
// also restarts its frame assembly.
void discard_frames(uint64_t handle);

// The metering state of automatic exposure.
void init_auto_exposure(uint64_t handle, double exposure_us, double gain);
void release_auto_exposure(uint64_t handle);

// Gives the stream reader its way to a camera object (frame memory, pipe reset). Entries another
// part installed stay. The first camera constructed does this, so it is in place before any
// record holds a camera.
void link_camera_hooks();

}  // namespace zv::record_link
