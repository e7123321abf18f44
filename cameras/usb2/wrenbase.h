// WRENBASE: the base of the USB2 CMOS cameras whose sensor is programmed register by register
// through the camera's I2C bridge. The camera streams frames all the time once started; single
// and live frames are both cut from that stream by the record's reader and go through the frame
// pipeline. The base holds what every model shares: the programming order, the control table,
// bins, guide port, focus strip, stream and guide mode, cancel and stop, the window bookkeeping
// around a model's own window programming, the bit-depth choice and the reader (re)start.
#pragma once

#include <cstdint>
#include <mutex>

#include "camera/frame_pipeline.h"
#include "camera/init_sequence.h"
#include "camera/zorbase.h"
#include "cameras/usb2/wrenbase_depth.h"
#include "image/frame_view.h"

namespace zv::usb2 {

// Single frames: the API's loop drops the frames a change spoilt; the delivered image is widened
// to 16 bits while the camera's isguide8to16 says so. No GPS rows, no 3A, no 16-to-8 step.
inline constexpr FramePipelineOptions kWrenSingleFrame{
    .count_drops = true, .drop_after_change = false, .log_dropped = false, .reduce_to_8 = false, .gps = false,
    .gps_decode = false, .focus = false, .auto_white_balance = false, .auto_exposure = false,
    .pause_on_every_mismatch = false, .pause_after_mismatch = true, .lut = true, .update_parameters = false,
    .follow_output = false, .byte_order = StreamByteOrder::Packed, .row_noise = true, .widen_to_16 = true};

// Live frames: GPS rows kept raw, automatic exposure (8 bits) and white balance; no drop count,
// no row-noise removal, no widening.
inline constexpr FramePipelineOptions kWrenLiveFrame{
    .count_drops = false, .drop_after_change = false, .log_dropped = false, .reduce_to_8 = false, .gps = true,
    .gps_decode = false, .focus = false, .auto_white_balance = true, .auto_exposure = true,
    .pause_on_every_mismatch = false, .pause_after_mismatch = true, .lut = true, .update_parameters = false,
    .byte_order = StreamByteOrder::Packed, .row_noise = false};

// The frame paths of the models that send their settings as they are set.
inline constexpr FramePipelines kWrenFrames{.live = kWrenLiveFrame, .single = kWrenSingleFrame};

}  // namespace zv::usb2

class WRENBASE : public ZORBASE {
 public:
  ~WRENBASE() override;

  int32_t DisConnectCamera(uint64_t handle) override;
  int32_t InitChipRegs(uint64_t handle) override;
  int32_t ReSetParams2cam(uint64_t handle) override;
  int32_t GetControlMinMaxStepValue(CONTROL_ID id, double* min, double* max, double* step) override;
  int32_t IsChipHasFunction(CONTROL_ID id) override;
  int32_t BeginSingleExposure(uint64_t handle) override;
  int32_t CancelExposing(uint64_t handle) override;
  int32_t CancelExposingAndReadout(uint64_t handle) override;
  int32_t BeginLiveExposure(uint64_t handle) override;
  int32_t StopLiveExposure(uint64_t handle) override;
  int32_t SetChipBinMode(uint64_t handle, uint32_t xbin, uint32_t ybin) override;
  int32_t Send2GuiderPort(uint64_t handle, uint32_t direction, uint16_t duration_ms) override;
  // The base strip: 728 x 200 cut in software from the current output.
  int32_t SetFocusSetting(uint64_t handle, uint32_t focusx, uint32_t focusy) override;
  int32_t SetStreamMode(uint64_t handle, uint8_t mode) override;
  int32_t SetGuideModeOnOff(uint64_t handle, double value) override;
  int32_t GetLiveFrame(uint64_t handle, uint32_t* width, uint32_t* height, uint32_t* bpp, uint32_t* channels,
                       uint8_t* buffer) override;
  int32_t GetSingleFrame(uint64_t handle, uint32_t* width, uint32_t* height, uint32_t* bpp, uint32_t* channels,
                         uint8_t* buffer) override;

  // Frames a single exposure drops after a parameter change (copied into badframenum).
  uint8_t badframecount = 0;
  // Single frames of 8 bits are widened to 16 and reported so.
  uint8_t isguide8to16 = 1;

 protected:
  // `frames`: the model's live and single frame paths (constant data that outlives the camera).
  explicit WRENBASE(const zv::ModelProfile& profile, const zv::FramePipelines& frames = zv::usb2::kWrenFrames);

  // A window request in output pixels (before the bins).
  using Window = zv::Rect;
  // What a model's window programming leaves: the window the camera transfers and the region
  // cut from it, in sensor pixels.
  struct WindowLayout {
    uint32_t output_x = 0, output_y = 0, output_width = 0, output_height = 0;
    zv::image::Region roi{};
    // camx x camy when not the region's size (0: the region's).
    uint32_t image_width = 0, image_height = 0;
    // The programming left the sensor's exposure or gain at values of its own (a setup loaded,
    // a clock setting, fixed integration rows).
    bool settings_reset = false;
  };
  // Whether the request lies on a sensor of the size at the current bins (no sum wraps).
  bool window_fits(const Window& w, uint32_t sensor_width, uint32_t sensor_height) const;
  // The frame around a model's window programming: when the request, depth, bins and stream mode
  // equal the last programmed ones (and `same_extra`), logs `same_message` and returns 0;
  // otherwise runs `program` (which writes the sensor and answers the layout), stores the window
  // of that layout, writes the settings again where the programming reset them and brings the
  // reader up to date.
  template <typename Program>
  int32_t set_window(uint64_t handle, const Window& w, bool same_extra, const char* same_message, Program program) {
    std::lock_guard lock(settings_lock());
    const zv::WindowKey key = window_key(w.x, w.y, w.width, w.height);
    if (unchanged(key, same_extra, same_message)) return 0;
    const WindowLayout layout = program();
    keep_window(key, layout);
    if (layout.settings_reset) restore_settings(handle);
    UpdateParameters(handle);
    follow_output("SetChipResolution");
    return 0;
  }
  // The window of a model's layout: a region outside the output is pulled back to it.
  static zv::Window layout_window(const zv::WindowKey& key, const WindowLayout& layout);
  // The window of the layout stored, with its byte count and the change flag.
  void keep_window(const zv::WindowKey& key, const WindowLayout& layout);
  // The depth the request chooses (under guide and stream mode) set and sent with 0xCD; the
  // request's result.
  int32_t choose_bit_depth(uint64_t handle, uint32_t bits);
  // The same choice only set (and logged), for a model that sends the depth later.
  zv::usb2::DepthChoice keep_bit_depth(uint32_t bits);
  // The change of a setting the row period depends on, made under a parked exposure: camtime
  // kept, `park_us` programmed, camtime restored, `change` run, camtime programmed again.
  struct ParkedResult {
    int32_t change = 0;
    int32_t exposure = 0;
  };
  template <typename Change>
  ParkedResult with_parked_exposure(uint64_t handle, double park_us, Change change) {
    const double kept = camtime;
    SetChipExposeTime(handle, park_us);
    camtime = kept;
    const int32_t changed = change();
    return {changed, SetChipExposeTime(handle, camtime)};
  }
  // The gain a model programs: saturated from the caller's double (NaN: 0) and clamped to
  // 0 .. the type's range maximum (logged when clamped). The floor is 0 whatever the range's
  // minimum, so that a gain of 0 keeps the tables' and searches' first entry.
  double clamped_gain(double gain) const;
  // The firmware timer: request 0xC1 with the count, or four zeros to switch it off.
  int32_t send_timer(uint64_t handle, uint32_t milliseconds);
  // The output as the reader carries it: samples at the camera's depth.
  zv::StreamFormat reader_format() const;
  // Stream on (0xB3), settings again, reader set up for the output; the stream request's result,
  // -1 when the reader did not start.
  int32_t start_reader(uint64_t handle);
  // The strip of `width` x 200 at rows focusy - 100 of an image `width` x `height`, kept inside
  // the output the camera sends; the next window request is programmed in full.
  void set_focus_strip(uint32_t width, uint32_t height, uint32_t focusy);
  // The end of every programming order: the white balance the camera offers, then the gain.
  void white_balance_and_gain(zv::InitSequence& seq, uint64_t handle);


 private:
  // While the reader runs, it is set up again for an output of another size or depth: the camera
  // sends the new frames at once, and frames of the old size would fail the size check until a
  // stop. False (the camera left idle) when the reader did not start again.
  bool follow_output(const char* op);
  // While the camera streams, the settings a window's programming reset are written again as a
  // stream start writes them, so that the next frames carry the exposure and gain set; an idle
  // camera gets them at its next start.
  void restore_settings(uint64_t handle);
  // True (logged) when the request, depth, bins and mode equal the last programmed ones and `extra`.
  bool unchanged(const zv::WindowKey& key, bool extra, const char* message) const;
  int32_t stop_reader(const char* op);
  // One frame through the pipeline with the camera's own settings.
  int32_t take_frame(uint64_t handle, const zv::FramePipelineOptions& options, const zv::FrameOutputs& out);

  zv::FrameDropCounter frame_drop_;
  const zv::FramePipelines& frames_;
};
