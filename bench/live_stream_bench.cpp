// A live stream through the exported API: a simulated camera streams 8- or 16-bit frames and
// GetZORVEXLiveFrame takes each through the frame pipeline. The cameras are the generic USB3 camera
// (type 4046, any size, streaming as fast as the host reads; frame number drawn, swap at 16 bits,
// region, copy) and models of the simulator's factory at their own frame rate, at their full frame
// or a 1920 x 1080 window.
// Time per frame gives frames per second;
// `frame_cpu_ms` is the calling thread's CPU time in the call that delivered a frame, `caller_cpu_ms`
// its CPU time a frame with the polls in between, `process_cpu_ms` the whole process's
// (simulator and reader thread included); `memcpy_cpu_ms` is a memcpy of the frame's bytes as
// delivered, out of a ring slot another thread has just written as a frame's are, timed as CPU time
// in the same run, the yardstick; `frame_memcpys` and `caller_memcpys` are
// the ratios; `queue_bytes` is what the frame reads took out of the library's frame queue a frame,
// beside `frame_bytes`, the frame as delivered, and `queue_memcpys` the frame's CPU time in memcpys
// of the bytes taken from the queue.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "cpu_vs_memcpy.h"
#include "sdk/device_table.h"
#include "sim/sensor_identities.h"
#include "sim/sim_device.h"
#include "sim/usb3_camera_model.h"
#include "zorvex.h"

namespace {

double process_cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// The library, started once for the process with detection on request.
void StartLibraryOnce() {
  static const bool started = [] {
    SetZORVEXAutoDetectCamera(0);
    return InitZORVEXResource() == ZORVEX_SUCCESS;
  }();
  (void)started;
}

// The camera a figure streams: the generic USB3 camera at the size asked, or a model of the
// simulator's factory at its full frame or the window asked.
struct LiveSource {
  const char* model = nullptr;  // null: the generic camera
  uint32_t width = 0, height = 0;  // the generic camera's frame, a model's window (0: its full frame)
  uint32_t bits = 16;
};

std::shared_ptr<zv::sim::SimDevice> make_device(const LiveSource& source) {
  if (source.model != nullptr) return zv::sim::make_sensor_camera(source.model);
  auto device = zv::sim::SimDevice::create(zv::sim::Usb3CameraModel::device_spec(0x5301));
  device->set_model(std::make_unique<zv::sim::Usb3CameraModel>(zv::sim::Usb3ModelProfile{
      .width = source.width, .height = source.height, .bits = static_cast<uint8_t>(source.bits),
      .frame_counter = true, .stream_at_power_up = true}));
  return device;
}

// A simulated camera plugged, found, opened and streaming live frames.
class LiveCamera {
 public:
  explicit LiveCamera(const LiveSource& source) : device_(make_device(source)) {
    StartLibraryOnce();
    if (device_ == nullptr) return;
    device_->plug();
    char id[64] = {};
    if (ScanZORVEX() == 0 || GetZORVEXId(0, id) != ZORVEX_SUCCESS || (handle_ = OpenZORVEX(id)) == 0) return;
    // A model streams in stream mode, as an application's live view does, chosen before it
    // initialises (some sensors set up their geometry and FPGA by the mode).
    if (source.model != nullptr && SetZORVEXStreamMode(handle_, 1) != ZORVEX_SUCCESS) return;
    if (InitZORVEX(handle_) != ZORVEX_SUCCESS) return;
    width_ = source.width;
    height_ = source.height;
    // Its whole image unless a window is asked.
    if (source.model != nullptr && width_ == 0 && !full_frame()) return;
    if (SetZORVEXBitsMode(handle_, source.bits) != ZORVEX_SUCCESS ||
        SetZORVEXResolution(handle_, 0, 0, width_, height_) != ZORVEX_SUCCESS ||
        BeginZORVEXLive(handle_) != ZORVEX_SUCCESS)
      return;
    // Not zero-filled (a largest-frame buffer took most of a second): the first frame, before the
    // timing starts, touches the pages the frames are written to.
    buffer_.reset(new uint8_t[GetZORVEXMemLength(handle_)]);
    ok_ = true;
  }
  ~LiveCamera() {
    if (handle_ != 0) {
      StopZORVEXLive(handle_);
      CloseZORVEX(handle_);
    }
    ReleaseZORVEXResource();
    if (device_ != nullptr) device_->unplug();
  }
  // The size of the frames streamed.
  uint32_t width() const { return width_; }
  uint32_t height() const { return height_; }
  bool ok() const { return ok_; }
  // The bytes the camera's frame reads have taken out of its record's frame queue so far.
  uint64_t queue_bytes_read() const {
    for (const CyDev& record : cydev)
      if (handle_ != 0 && record.handle.load() == handle_) return record.port.bytes_read();
    return 0;
  }
  // The next frame; polls with short pauses so that waiting costs the caller little CPU time. The
  // calling thread's CPU time of the call that delivered it is added to `frame_cpu`.
  bool next_frame(double& frame_cpu) {
    uint32_t w = 0, h = 0, bpp = 0, channels = 0;
    for (int i = 0; i < 200000; ++i) {
      const double before = zv::bench::thread_cpu_seconds();
      if (GetZORVEXLiveFrame(handle_, &w, &h, &bpp, &channels, buffer_.get()) == ZORVEX_SUCCESS) {
        frame_cpu += zv::bench::thread_cpu_seconds() - before;
        return true;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    return false;
  }

 private:
  // The model's whole image, as the camera reports it.
  bool full_frame() {
    double chip_w = 0, chip_h = 0, pixel_w = 0, pixel_h = 0;
    uint32_t bpp = 0;
    const uint32_t got = GetZORVEXChipInfo(handle_, &chip_w, &chip_h, &width_, &height_, &pixel_w, &pixel_h, &bpp);
    return got == ZORVEX_SUCCESS && width_ != 0 && height_ != 0;
  }

  std::shared_ptr<zv::sim::SimDevice> device_;
  uint64_t handle_ = 0;
  uint32_t width_ = 0, height_ = 0;
  std::unique_ptr<uint8_t[]> buffer_;
  bool ok_ = false;
};

// CPU time of one memcpy of `bytes` out of a ring of slots as large as the library's frame queue
// for the largest camera, each slot written by another thread just before it is copied.
double fresh_memcpy_seconds(size_t bytes) {
  constexpr size_t kRingBytes = size_t{256} << 20;
  constexpr int kCopies = 20;
  const size_t slots = std::max<size_t>(2, kRingBytes / bytes);
  // Left unfilled: only the slots copied from are written, each just before its copy, and filling
  // the whole ring up front cost a second or more of every figure's wall time. The destination's
  // pages are touched once, by its zero fill.
  const std::unique_ptr<uint8_t[]> ring(new uint8_t[slots * bytes]);
  std::vector<uint8_t> to(bytes);
  double seconds = 0.0;
  for (int i = 0; i < kCopies; ++i) {
    uint8_t* from = ring.get() + (static_cast<size_t>(i) % slots) * bytes;
    std::thread([&] { std::memset(from, 0x5A + i, bytes); }).join();
    const double t0 = zv::bench::thread_cpu_seconds();
    std::memcpy(to.data(), from, bytes);
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
    seconds += zv::bench::thread_cpu_seconds() - t0;
  }
  return seconds / kCopies;
}

// One stream of the source's camera: a frame per iteration.
void live_frames(benchmark::State& state, const LiveSource& source) {
  LiveCamera camera(source);
  if (!camera.ok()) {
    state.SkipWithError("the simulated camera did not stream");
    return;
  }
  // The camera streams at the depth asked: the frame's bytes are the yardstick.
  const size_t frame_bytes = size_t{camera.width()} * camera.height() * source.bits / 8;
  double frame_cpu = 0.0;
  if (!camera.next_frame(frame_cpu)) state.SkipWithError("no first frame");  // the stream is under way
  frame_cpu = 0.0;
  const uint64_t queue_before = camera.queue_bytes_read();
  const double process_before = process_cpu_seconds();
  const double caller_before = zv::bench::thread_cpu_seconds();
  for (auto _ : state)
    if (!camera.next_frame(frame_cpu)) state.SkipWithError("no frame");
  const double caller_cpu = zv::bench::thread_cpu_seconds() - caller_before;
  const double process_cpu = process_cpu_seconds() - process_before;
  const uint64_t queue_bytes = camera.queue_bytes_read() - queue_before;

  // The yardstick: the same bytes copied, in the same run, and in the state the frame's bytes
  // reach the caller: written just before by another thread (the reader) into the next slot of a
  // ring far larger than the caches (the frame queue). Copying one buffer over and over would time
  // a copy out of the caller's own cache, which a frame that fits the cache (1080p) never gets.
  const double memcpy_s = fresh_memcpy_seconds(frame_bytes);

  const auto frames = static_cast<double>(state.iterations());
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * frame_bytes));
  state.counters["caller_cpu_ms"] = benchmark::Counter(caller_cpu * 1e3 / frames);
  state.counters["frame_cpu_ms"] = benchmark::Counter(frame_cpu * 1e3 / frames);
  state.counters["frame_memcpys"] = benchmark::Counter(frame_cpu / frames / memcpy_s);
  state.counters["process_cpu_ms"] = benchmark::Counter(process_cpu * 1e3 / frames);
  state.counters["memcpy_cpu_ms"] = benchmark::Counter(memcpy_s * 1e3);
  state.counters["caller_memcpys"] = benchmark::Counter(caller_cpu / frames / memcpy_s);
  state.counters["queue_bytes"] = benchmark::Counter(static_cast<double>(queue_bytes) / frames);
  state.counters["frame_bytes"] = benchmark::Counter(static_cast<double>(frame_bytes));
  // A camera that sends more than it delivers (deeper samples narrowed to 8 bits) is measured
  // against a memcpy of what it sends too: that copy alone is the floor of its frame.
  const auto queue_frame_bytes = static_cast<size_t>(static_cast<double>(queue_bytes) / frames);
  const double queue_memcpy_s = queue_frame_bytes > frame_bytes ? fresh_memcpy_seconds(queue_frame_bytes) : memcpy_s;
  state.counters["queue_memcpys"] = benchmark::Counter(frame_cpu / frames / queue_memcpy_s);
}

void BM_KiteCommonLiveFrames(benchmark::State& state) {
  live_frames(state, {.width = static_cast<uint32_t>(state.range(0)),
                      .height = static_cast<uint32_t>(state.range(1)),
                      .bits = static_cast<uint32_t>(state.range(2))});
}
// 1080p and the camera's full 8000 x 6000 frame at 8 and 16 bits; fixed frame counts keep one
// stream per size.
BENCHMARK(BM_KiteCommonLiveFrames)
    ->ArgNames({"width", "height", "bits"})
    ->Args({1920, 1080, 8})
    ->Args({1920, 1080, 16})
    ->Iterations(200)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_KiteCommonLiveFrames)
    ->ArgNames({"width", "height", "bits"})
    ->Args({8000, 6000, 8})
    ->Args({8000, 6000, 16})
    ->Iterations(10)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The factory's models at 8 and 16 bits, at their full frame or a 1080p window; the frame counts
// keep each figure to a second or two at the camera's own frame rate.
struct LiveModel {
  const char* model;
  int frames;
  uint32_t width = 0, height = 0;  // 0: the full frame
};
void BM_ModelLiveFrames(benchmark::State& state, const LiveModel& m) {
  live_frames(state, {.model = m.model, .width = m.width, .height = m.height, .bits = static_cast<uint32_t>(state.range(0))});
}
constexpr LiveModel kLiveModels[] = {
    {"CATALPAC", 8},          {"FICUSC", 30},           {"KAURIC", 20},           {"YARROWC", 12},
    {"ACACIAC", 20, 1920, 1080}, {"MIMOSAC", 20, 1920, 1080}, {"HEMLOCKC", 20, 1920, 1080},
    {"BAOBABC", 20, 1920, 1080}, {"WALNUTC", 20, 1920, 1080}};
[[maybe_unused]] const bool kLiveModelsRegistered = [] {
  for (const LiveModel& m : kLiveModels)
    benchmark::RegisterBenchmark((std::string("BM_ModelLiveFrames/") + m.model + (m.width != 0 ? "/1080p" : "")).c_str(),
                                 BM_ModelLiveFrames, m)
        ->ArgNames({"bits"})
        ->Args({8})
        ->Args({16})
        ->Iterations(m.frames)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  return true;
}();

}  // namespace
