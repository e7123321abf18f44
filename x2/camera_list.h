// The cameras every driver object in the process shares: the ids found by the last scan, their
// count and whether the library's resources were started. Behind a lock of its own, as drivers
// and their dialogs run on different threads.
#pragma once

#include <string>

namespace zv::x2 {

inline constexpr int kListEntries = 8;

// Starts the library's resources once per process.
void ensure_library_started();

// Scans when no camera has been found yet (construction of a driver).
void scan_if_none_found();

// Scans again whatever was found before (each opening of the settings dialog).
void rescan();

// Cameras in the list (below 1: none found, or no scan yet).
int camera_count();

// The id of entry index, "" outside the list.
std::string camera_id(int index);

}  // namespace zv::x2
