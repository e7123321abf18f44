// A line a setter says once for the value asked, not each time the same value is sent again (a
// stream start, a begin, a re-apply): that the camera holds less than asked, say. Another value
// that needs the line is said again. Not synchronised: the owner's lock covers it.
#pragma once

#include <optional>
#include <utility>

namespace zv {

template <typename T>
class SaidOnce {
 public:
  // Whether the line is to be said now for `asked`, a value that needs it: not when the last one
  // said was this one. Values that need none between leave it said.
  bool say(T asked) { return std::exchange(said_, asked) != asked; }
  // As say where `needed`; a value that needs no line is forgotten, so that the next one that needs
  // it is said again, the last one said too.
  bool say_if(bool needed, T asked) {
    if (needed) return say(asked);
    said_.reset();
    return false;
  }

 private:
  std::optional<T> said_;
};

}  // namespace zv
