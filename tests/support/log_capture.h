// Captures the library's debugger output for the life of the object.
#pragma once

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "platform/win32/hooks.h"

namespace zv::test {

class LogCapture {
 public:
  LogCapture() {
    previous_ = platform::set_debug_sink([this](const char* line) {
      std::lock_guard lock(mutex_);
      lines_.emplace_back(line);
    });
  }
  ~LogCapture() { platform::set_debug_sink(previous_); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<std::string> lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  bool contains(const std::string& text) const {
    std::lock_guard lock(mutex_);
    return std::any_of(lines_.begin(), lines_.end(),
                       [&](const std::string& line) { return line.find(text) != std::string::npos; });
  }
  void clear() {
    std::lock_guard lock(mutex_);
    lines_.clear();
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
  platform::DebugSink previous_;
};

}  // namespace zv::test
