// A live stream through the exported API: the simulated generic USB3 camera (type 4046) streams
// 8- or 16-bit frames and GetZORVEXLiveFrame takes each through the frame pipeline (frame number drawn,
// swap at 16 bits, region, copy). Time per frame gives frames per second;
// `frame_cpu_ms` is the calling thread's CPU time in the call that delivered a frame, `caller_cpu_ms`
// its CPU time a frame with the polls in between, `process_cpu_ms` the whole process's
// (simulator and reader thread included); `memcpy_cpu_ms` is a memcpy of the frame's bytes on the
// wire, out of a ring slot another thread has just written as a frame's are, timed as CPU time in
// the same run, the yardstick; `frame_memcpys` and `caller_memcpys` are
// the ratios.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>
#include <memory>
#include <thread>
#include <vector>

#include "cpu_vs_memcpy.h"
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

// A simulated camera plugged, found, opened and streaming live frames of width x height.
class LiveCamera {
 public:
  LiveCamera(uint32_t width, uint32_t height, uint32_t bits) {
    StartLibraryOnce();
    device_ = zv::sim::SimDevice::create(zv::sim::Usb3CameraModel::device_spec(0x5301));
    device_->set_model(std::make_unique<zv::sim::Usb3CameraModel>(zv::sim::Usb3ModelProfile{
        .width = width, .height = height, .bits = static_cast<uint8_t>(bits), .frame_counter = true,
        .stream_at_power_up = true}));
    device_->plug();
    char id[64] = {};
    if (ScanZORVEX() == 0 || GetZORVEXId(0, id) != ZORVEX_SUCCESS || (handle_ = OpenZORVEX(id)) == 0 ||
        InitZORVEX(handle_) != ZORVEX_SUCCESS || SetZORVEXBitsMode(handle_, bits) != ZORVEX_SUCCESS ||
        SetZORVEXResolution(handle_, 0, 0, width, height) != ZORVEX_SUCCESS || BeginZORVEXLive(handle_) != ZORVEX_SUCCESS)
      return;
    buffer_.resize(GetZORVEXMemLength(handle_));
    ok_ = true;
  }
  ~LiveCamera() {
    if (handle_ != 0) {
      StopZORVEXLive(handle_);
      CloseZORVEX(handle_);
    }
    ReleaseZORVEXResource();
    device_->unplug();
  }
  bool ok() const { return ok_; }
  // The next frame; polls with short pauses so that waiting costs the caller little CPU time. The
  // calling thread's CPU time of the call that delivered it is added to `frame_cpu`.
  bool next_frame(double& frame_cpu) {
    uint32_t w = 0, h = 0, bpp = 0, channels = 0;
    for (int i = 0; i < 200000; ++i) {
      const double before = zv::bench::thread_cpu_seconds();
      if (GetZORVEXLiveFrame(handle_, &w, &h, &bpp, &channels, buffer_.data()) == ZORVEX_SUCCESS) {
        frame_cpu += zv::bench::thread_cpu_seconds() - before;
        return true;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    return false;
  }

 private:
  std::shared_ptr<zv::sim::SimDevice> device_;
  uint64_t handle_ = 0;
  std::vector<uint8_t> buffer_;
  bool ok_ = false;
};

// CPU time of one memcpy of `bytes` out of a ring of slots as large as the library's frame queue
// for the largest camera, each slot written by another thread just before it is copied.
double fresh_memcpy_seconds(size_t bytes) {
  constexpr size_t kRingBytes = size_t{256} << 20;
  constexpr int kCopies = 20;
  const size_t slots = std::max<size_t>(2, kRingBytes / bytes);
  std::vector<uint8_t> ring(slots * bytes, 0x5A), to(bytes);
  std::memcpy(to.data(), ring.data(), bytes);  // the destination's pages are touched once
  double seconds = 0.0;
  for (int i = 0; i < kCopies; ++i) {
    uint8_t* from = ring.data() + (static_cast<size_t>(i) % slots) * bytes;
    std::thread([&] { std::memset(from, 0x5A + i, bytes); }).join();
    const double t0 = zv::bench::thread_cpu_seconds();
    std::memcpy(to.data(), from, bytes);
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
    seconds += zv::bench::thread_cpu_seconds() - t0;
  }
  return seconds / kCopies;
}

void BM_KiteCommonLiveFrames(benchmark::State& state) {
  const auto width = static_cast<uint32_t>(state.range(0)), height = static_cast<uint32_t>(state.range(1));
  const auto bits = static_cast<uint32_t>(state.range(2));
  // The camera streams at the depth asked: the frame on the wire is the yardstick.
  const size_t frame_bytes = size_t{width} * height * bits / 8;
  LiveCamera camera(width, height, bits);
  if (!camera.ok()) {
    state.SkipWithError("the simulated camera did not stream");
    return;
  }
  double frame_cpu = 0.0;
  if (!camera.next_frame(frame_cpu)) state.SkipWithError("no first frame");  // the stream is under way
  frame_cpu = 0.0;
  const double process_before = process_cpu_seconds();
  const double caller_before = zv::bench::thread_cpu_seconds();
  for (auto _ : state)
    if (!camera.next_frame(frame_cpu)) state.SkipWithError("no frame");
  const double caller_cpu = zv::bench::thread_cpu_seconds() - caller_before;
  const double process_cpu = process_cpu_seconds() - process_before;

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

}  // namespace
