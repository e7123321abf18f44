// Captures the library's debugger output for the life of the object.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <deque>
#include <limits>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/win32/hooks.h"

namespace zv::test {

class LogCapture {
 public:
  LogCapture() : LogCapture(std::numeric_limits<size_t>::max(), {}) {}
  // Keeps only the latest `keep` lines (a long run logs far more than a test should hold; 0 keeps
  // none, for a test that only watches);
  // seen() tells whether a line containing `watched` ever came, and seen_lines() keeps those lines
  // apart from the others.
  LogCapture(size_t keep, std::string watched) : keep_(keep), watched_(std::move(watched)) {
    previous_ = platform::set_debug_sink([this](const char* line) {
      std::lock_guard lock(mutex_);
      if (!watched_.empty() && std::strstr(line, watched_.c_str()) != nullptr) seen_.emplace_back(line);
      if (keep_ == 0) return;
      lines_.emplace_back(line);
      if (lines_.size() > keep_) lines_.pop_front();
    });
  }
  ~LogCapture() { platform::set_debug_sink(previous_); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<std::string> lines() const {
    std::lock_guard lock(mutex_);
    return {lines_.begin(), lines_.end()};
  }
  // The kept lines, one a line.
  std::string text() const {
    std::lock_guard lock(mutex_);
    std::string all;
    for (const std::string& line : lines_) all += line + "\n";
    return all;
  }
  bool contains(const std::string& text) const {
    std::lock_guard lock(mutex_);
    return std::any_of(lines_.begin(), lines_.end(),
                       [&](const std::string& line) { return line.find(text) != std::string::npos; });
  }
  bool seen() const {
    std::lock_guard lock(mutex_);
    return !seen_.empty();
  }
  std::vector<std::string> seen_lines() const {
    std::lock_guard lock(mutex_);
    return seen_;
  }
  void clear() {
    std::lock_guard lock(mutex_);
    lines_.clear();
  }

 private:
  const size_t keep_;
  const std::string watched_;
  mutable std::mutex mutex_;
  std::deque<std::string> lines_;
  std::vector<std::string> seen_;
  platform::DebugSink previous_;
};

}  // namespace zv::test
