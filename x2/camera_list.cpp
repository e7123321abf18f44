#include "x2/camera_list.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "x2/x2_log.h"
#include "zorvex.h"

namespace zv::x2 {
namespace {

constexpr int kEntryBytes = 256;

struct CameraList {
  std::mutex mutex;
  int library_started = -1;
  int count = -1;
  char ids[kListEntries][kEntryBytes] = {};
};

CameraList& list() {
  static CameraList instance;
  return instance;
}

// GetZORVEXId gives the next camera's id after a gap in the library's records, so an index can
// repeat the id before it: records are walked in order, repeats skipped, up to the count.
void fill_locked(CameraList& l) {
  std::memset(l.ids, 0, sizeof l.ids);
  const uint32_t found = ScanZORVEX();
  const int wanted = static_cast<int>(std::min<uint32_t>(found, kListEntries));
  int listed = 0;
  for (int record = 0; record < kListEntries && listed < wanted; ++record) {
    char* entry = l.ids[listed];
    std::memset(entry, 0, kEntryBytes);
    if (GetZORVEXId(static_cast<uint32_t>(record), entry) != 0 || entry[0] == '\0') continue;
    if (listed > 0 && std::strncmp(entry, l.ids[listed - 1], kEntryBytes) == 0) continue;
    ++listed;
  }
  if (listed < kListEntries) std::memset(l.ids[listed], 0, kEntryBytes);  // a skipped repeat
  l.count = listed;
  X2_LOG("ZORVEX|X2CAMERA|CameraList|ScanZORVEX() found %u cameras, %d listed", found, listed);
}

}  // namespace

void ensure_library_started() {
  CameraList& l = list();
  std::lock_guard lock(l.mutex);
  if (l.library_started >= 1) return;
  l.library_started = 1;
  InitZORVEXResource();
}

void scan_if_none_found() {
  CameraList& l = list();
  std::lock_guard lock(l.mutex);
  if (l.count < 1) fill_locked(l);
}

void rescan() {
  CameraList& l = list();
  std::lock_guard lock(l.mutex);
  fill_locked(l);
}

int camera_count() {
  CameraList& l = list();
  std::lock_guard lock(l.mutex);
  return l.count;
}

std::string camera_id(int index) {
  CameraList& l = list();
  std::lock_guard lock(l.mutex);
  if (index < 0 || index >= l.count || index >= kListEntries) return {};
  return std::string(l.ids[index], strnlen(l.ids[index], kEntryBytes));
}

}  // namespace zv::x2
