// Blocks of hundreds of megabytes (frame buffers, the frame queue) taken from the system's pages
// rather than the heap. Zeroed, and committed only as they are first written; on large pages where
// the system offers them (a first frame into a fresh buffer then costs a fault per 2 MB instead of
// per 4 kB); and ending flush against a page that cannot be touched, as does the page before them,
// so that a write past either end faults at once instead of corrupting whatever lies there.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zv::platform {

// `bytes` zeroed bytes, aligned to 16; null when the system has no room for them.
uint8_t* allocate_pages(size_t bytes);
// Gives back a block of allocate_pages; `bytes` as it was asked for. Null is left alone.
void free_pages(uint8_t* block, size_t bytes);

}  // namespace zv::platform
