// The options persisted per camera section, and the dialog's edit of the read mode.
#pragma once

#include <string_view>

namespace zv::x2 {

inline constexpr int kIdBytes = 256;
inline constexpr char kNoCamera[] = "None";

struct Options {
  char selected[kIdBytes] = {};  // "Selected Device": the id this driver links to
  int gain = 10;
  int offset = 10;
  int read_mode = 0;
  int read_mode_edited = 0;  // the dialog's spin box, copied to read_mode on OK
  int rotate = 0;            // 1 = transpose frames of the cameras that allow it
};

// Clears the id buffer and copies id into it, cut to fit.
void copy_id(char (&out)[kIdBytes], std::string_view id);

// Whether an id names no camera: empty or "None".
bool names_no_camera(const char* id);

// Whether frames of the camera with this id may be transposed.
bool may_rotate(const char* id);

}  // namespace zv::x2
