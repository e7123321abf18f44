// The read-mode operations: the single full-image "STANDARD MODE" of a camera without read modes,
// or the modes of the camera's profile.
#include <cstring>

#include "camera/zorbase.h"
#include "platform/log_level.h"

namespace {

constexpr char kStandardModeName[] = "STANDARD MODE";
constexpr char kMissingModeName[] = "NON-EXIST";

}  // namespace

int32_t ZORBASE::GetZORVEXNumberOfReadModes(uint64_t /*handle*/, uint32_t* count) {
  // An empty list in a profile counts the same as no profile: one mode, number 0. The other
  // operations here make the same test, so they must change together.
  const bool listed = profile() != nullptr && !profile()->read_modes.empty();
  if (count != nullptr) *count = listed ? static_cast<uint32_t>(profile()->read_modes.size()) : 1;
  return 0;
}

int32_t ZORBASE::GetZORVEXReadModeResolution(uint64_t /*handle*/, uint32_t mode, uint32_t* width, uint32_t* height) {
  if (profile() == nullptr || profile()->read_modes.empty()) {
    // Here a refused mode leaves both outputs untouched, whereas the listed branch below writes
    // zeros.
    if (mode != 0) return -1;
    if (width != nullptr) *width = ccdimagew;
    if (height != nullptr) *height = ccdimageh;
    return 0;
  }
  const auto& modes = profile()->read_modes;
  // With three modes listed, 0 to 2 are known; mode 3 writes 0 x 0 and returns -1.
  const bool known = mode < modes.size();
  if (width != nullptr) *width = known ? modes[mode].width : 0;
  if (height != nullptr) *height = known ? modes[mode].height : 0;
  return known ? 0 : -1;
}

// No buffer size is passed, so the caller must provide room for the longest mode name and its
// terminator; "STANDARD MODE" alone takes 14 bytes.
int32_t ZORBASE::GetZORVEXReadModeName(uint64_t /*handle*/, uint32_t mode, char* name) {
  if (name == nullptr) return -1;
  const bool listed = profile() != nullptr && !profile()->read_modes.empty();
  const size_t count = listed ? profile()->read_modes.size() : 1;
  const bool known = mode < count;
  // An unknown mode still gets a text, so the buffer holds a valid string even when the result is
  // -1.
  const char* text = !known ? kMissingModeName : listed ? profile()->read_modes[mode].name : kStandardModeName;
  std::strcpy(name, text);
  return known ? 0 : -1;
}

int32_t ZORBASE::SetZORVEXReadMode(uint64_t /*handle*/, uint32_t mode) {
  if (profile() == nullptr || profile()->read_modes.empty()) return mode == 0 ? 0 : -1;
  if (mode >= profile()->read_modes.size()) {
    OutputDebugPrintf(zv::kLogLevel, "ZORVEX|%s|SetZORVEXReadMode|mode %u refused", log_tag(), mode);
    return -1;
  }
  // Only the number is recorded; nothing is sent to the camera here. A refused mode leaves the
  // earlier choice in force.
  kit_.read_mode = mode;
  return 0;
}

int32_t ZORBASE::GetZORVEXReadMode(uint64_t /*handle*/, uint32_t* mode) {
  if (mode != nullptr) *mode = kit_.read_mode;
  return 0;
}
