// What a camera was last told of the frames it sends (its window, its depth, the sensor rows it
// reads) and what the host cuts from them, with a generation that moves exactly when any of it
// changes. Two questions are answered from it alone:
//  - is a request new? One that asks for what is recorded goes nowhere: the camera runs with it.
//  - is a live frame current? The stream's frames are of the generation noted when they were last
//    dropped or the reader set up; a read under a later generation drops them first, so a frame
//    delivered after any change is one the camera began after it.
// Where the camera's state is no longer known (an opening, an initialisation, a stop, a cancel, a
// mode change) everything is forgotten: the next request of each kind goes out in full.
// Kept under the camera's settings lock.
#pragma once

#include <cstdint>
#include <optional>
#include <variant>

#include "camera/window.h"
#include "image/frame_view.h"

namespace zv {

// What a frame is cut to: the frame on the wire (size, depth) and the depth, region and bins
// delivered. A frame exposed for one output is no frame of another, though it may have its length.
struct FrameOutput {
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t wire_bits = 0;
  uint32_t bits = 0;
  image::Region region{};
  image::Bins bins{};
  bool operator==(const FrameOutput&) const = default;
};

// A focus strip the host cuts from the camera's output: its place and size there.
struct FocusStrip {
  Rect cut{};
  bool operator==(const FocusStrip&) const = default;
};

// The sensor rows a camera reads apart from its window: how many from which, for a window request.
struct SensorRows {
  WindowKey key{};
  uint32_t rows = 0;
  uint32_t first = 0;
  bool operator==(const SensorRows&) const = default;
};

class ToldRecord {
 public:
  uint64_t generation() const { return generation_; }

  // The window of a request under `key` (its place, size, bins, depth and mode) is what the camera
  // has now. A focus strip is a window of its own that no window request repeats; the same strip
  // asked again is no change.
  bool repeats_window(const WindowKey& key) const { return window_ == ToldWindow{key}; }
  void tell_window(const WindowKey& key) { record(window_, ToldWindow{key}); }
  void tell_focus_strip(const FocusStrip& strip) { record(window_, ToldWindow{strip}); }
  // A strip whose place the camera is told by settings the record does not hold (the rows a CCD
  // skips): each one is a change.
  void tell_unkeyed_strip() { record(window_, ToldWindow{}); }

  bool repeats_depth(uint32_t bits) const { return depth_ == bits; }
  // A failed request leaves the depth unknown.
  void tell_depth(std::optional<uint32_t> bits) { record(depth_, bits); }

  bool repeats_rows(const SensorRows& rows) const { return rows_ == rows; }
  void tell_rows(std::optional<SensorRows> rows) { record(rows_, rows); }

  // The output a live frame is about to be cut to: a change moves the generation as a request does.
  void note_output(const FrameOutput& output) {
    if (!output_) {
      output_ = output;  // the first since the reader was set up: its frames are of it
      return;
    }
    record(output_, std::optional<FrameOutput>{output});
  }

  // The camera's state is unknown: every request after this is new.
  void forget() {
    window_ = {};
    depth_.reset();
    rows_.reset();
    output_.reset();
    ++generation_;
  }

  // The frames the stream holds were made under an earlier generation: they are to be dropped.
  bool frames_behind() const { return frames_of_ != generation_; }
  // The stream's frames are dropped or its reader set up: what comes next is of this generation.
  // The output the first live frame is cut to is then taken as it finds it.
  void frames_from_now() {
    frames_of_ = generation_;
    output_.reset();
  }
  // The frames held are dropped where a live read finds them behind.
  void frames_dropped() { frames_of_ = generation_; }

 private:
  // monostate: not known.
  using ToldWindow = std::variant<std::monostate, WindowKey, FocusStrip>;

  template <class T>
  static bool known(const std::optional<T>& value) {
    return value.has_value();
  }
  static bool known(const ToldWindow& value) { return !std::holds_alternative<std::monostate>(value); }
  // A known value told again is no change; anything else moves the generation.
  template <class Slot>
  void record(Slot& slot, const Slot& value) {
    if (slot == value && known(slot)) return;
    slot = value;
    ++generation_;
  }

  uint64_t generation_ = 0;
  uint64_t frames_of_ = 0;
  ToldWindow window_;
  std::optional<uint32_t> depth_;
  std::optional<SensorRows> rows_;
  std::optional<FrameOutput> output_;
};

}  // namespace zv
