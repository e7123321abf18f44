/* For programs that use only the public API: a simulated camera to talk to when no real one is
   attached. Part of the simulator, not of the library (libzorvex exports nothing of it). */
#ifndef ZORVEX_SIM_ATTACH_H
#define ZORVEX_SIM_ATTACH_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Plugs a simulated generic USB3 camera (type 4046, product 0x5301) whose sensor streams
   width x height frames of 16-bit samples carrying the simulator's test pattern. It stays on
   the bus until the process ends. 0 when plugged, -1 for an empty size. */
int zorvex_sim_attach_camera(uint32_t width, uint32_t height);

#ifdef __cplusplus
}
#endif

#endif /* ZORVEX_SIM_ATTACH_H */
