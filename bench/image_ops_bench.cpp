// Whole-frame pixel operations in bytes per second, each with a memcpy of the same number of bytes
// timed between its calls (the cpu_x_memcpy column: the operation's cost in memcpys of its bytes,
// 1.0 runs at memcpy's speed), and OpenCV's own operation where one exists. One core: OpenCV's
// worker threads are switched off. Time is the calling thread's CPU time for the operation alone,
// so a loaded machine does not flatter either side of a comparison; the CPU column also holds the
// memcpy runs.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <type_traits>
#include <vector>

#include "cpu_vs_memcpy.h"
#include "image/byte_order.h"
#include "image/image_ops.h"
#include "image/image_tables.h"

namespace {

struct Frame {
  uint32_t w, h, bits;
  size_t samples() const { return size_t{w} * h; }
  size_t bytes() const { return samples() * bits / 8; }
  int cv_type(int channels = 1) const { return CV_MAKETYPE(bits == 8 ? CV_8U : CV_16U, channels); }
  template <class Buffer>
  auto view(Buffer& b) const {
    return zv::image::BasicFrameView<std::remove_reference_t<decltype(*b.data())>>{
        .data = b.data(), .bytes = b.size(), .width = w, .height = h, .bits = bits};
  }
};

constexpr Frame k8{4096, 4096, 8};
constexpr Frame k16{4096, 4096, 16};
constexpr Frame kLarge16{9576, 6388, 16};

using Buffer = std::vector<uint8_t>;

// A touched buffer with a varied pattern, so that no page fault or zero page lands in a timing.
Buffer filled(size_t bytes) {
  Buffer b(bytes);
  uint32_t x = 0x12345678;
  for (auto& v : b) {
    x = x * 1664525u + 1013904223u;
    v = static_cast<uint8_t>(x >> 24);
  }
  return b;
}

void nothing() {}

// Times op alone in the thread's CPU time (the benchmark's time), reports bytes per second over
// `bytes` per call and, as cpu_x_memcpy, the operation's cost against the memcpy runs between its
// calls. prepare runs untimed before each call.
template <class Op, class Prepare = void (*)()>
void run(benchmark::State& state, size_t bytes, Op&& op, Prepare prepare = nothing) {
  zv::bench::CpuVsMemcpy yardstick(state, bytes);
  for (auto _ : state) {
    prepare();
    yardstick.measure([&] {
      const double t0 = zv::bench::thread_cpu_seconds();
      op();
      benchmark::ClobberMemory();
      state.SetIterationTime(zv::bench::thread_cpu_seconds() - t0);
    });
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
  yardstick.report();
}

void Memcpy(benchmark::State& state, Frame f) {
  const Buffer src = filled(f.bytes());
  Buffer dst(f.bytes(), 1);
  run(state, f.bytes(), [&] { std::memcpy(dst.data(), src.data(), f.bytes()); });
}

// Region of interest: everything but a 64-pixel margin.
void RegionCopy(benchmark::State& state, Frame f) {
  const Buffer src = filled(f.bytes());
  const uint32_t w = f.w - 128, h = f.h - 128;
  Buffer dst(size_t{w} * h * f.bits / 8, 1);
  run(state, dst.size(), [&] { zv::ZORVEXImageROI(f.view(src), {.x = 64, .y = 64, .width = w, .height = h}, dst); });
}

void FlipCopy(benchmark::State& state, Frame f) {
  const Buffer src = filled(f.bytes());
  Buffer dst(f.bytes(), 1);
  run(state, f.bytes(), [&] { zv::ZORVEXFlip(f.view(src), dst, 0); });
}

void FlipInPlace(benchmark::State& state, Frame f) {
  Buffer frame = filled(f.bytes());
  run(state, f.bytes(), [&] { zv::ZORVEXFlip(f.view(frame), 0); });
}

void OpenCvFlip(benchmark::State& state, Frame f) {
  Buffer src = filled(f.bytes()), dst(f.bytes(), 1);
  const cv::Mat s(int(f.h), int(f.w), f.cv_type(), src.data());
  cv::Mat d(int(f.h), int(f.w), f.cv_type(), dst.data());
  run(state, f.bytes(), [&] { cv::flip(s, d, 0); });
}

void ByteSwap(benchmark::State& state, Frame f) {
  Buffer frame = filled(f.bytes());
  run(state, f.bytes(), [&] { zv::SWIFT_MSBLSB(f.view(frame)); });
}

void Realign12Bits(benchmark::State& state, Frame f) {
  Buffer frame = filled(f.bytes());
  run(state, f.bytes(), [&] { zv::SWIFT_MSBLSB12BITS(f.view(frame)); });
}

// Counted over the 16-bit bytes written.
void Widen8To16(benchmark::State& state, Frame f) {
  const Buffer src = filled(f.samples());
  Buffer dst(2 * f.samples(), 1);
  run(state, dst.size(), [&] { zv::bits8To16(f.view(src), dst); });
}

void RowNoise1312(benchmark::State& state) {
  const uint32_t w = 1312, h = 4096;
  Buffer frame = filled(size_t{w} * h);
  run(state, frame.size(), [&] { zv::removeRowNoise(Frame{w, h, 8}.view(frame), 10.0); });
}

// The 16-to-8 conversions are counted over their 16-bit input.
void HighByteInPlace(benchmark::State& state, Frame f) {
  Buffer frame = filled(f.bytes());  // the work per pass does not depend on the values
  run(state, f.bytes(), [&] { zv::ImgProcess_RAW16_TO_RAW8(frame.data(), frame.size(), f.w, f.h); });
}

void Stretch16To8(benchmark::State& state, Frame f) {
  const Buffer src = filled(f.bytes());
  Buffer dst(f.samples(), 1);
  run(state, f.bytes(), [&] { zv::Bit16To8_Stretch(f.view(src), dst, 1000, 50000); });
}

void OpenCvConvertTo8(benchmark::State& state, Frame f) {
  Buffer src = filled(f.bytes()), dst(f.samples(), 1);
  const cv::Mat s(int(f.h), int(f.w), CV_16UC1, src.data());
  cv::Mat d(int(f.h), int(f.w), CV_8UC1, dst.data());
  run(state, f.bytes(), [&] { s.convertTo(d, CV_8U, 1.0 / 256); });
}

// Binning and demosaicing are counted over their input.
void Binning2x2(benchmark::State& state, Frame f) {
  const Buffer src = filled(f.bytes());
  Buffer dst(f.bytes() / 4, 1);
  run(state, f.bytes(), [&] { zv::SoftwareBinning(f.view(src), {.x = 2, .y = 2}, dst); });
}

void OpenCvAreaResize2x2(benchmark::State& state, Frame f) {
  Buffer src = filled(f.bytes()), dst(f.bytes() / 4, 1);
  const cv::Mat s(int(f.h), int(f.w), f.cv_type(), src.data());
  cv::Mat d(int(f.h / 2), int(f.w / 2), f.cv_type(), dst.data());
  run(state, f.bytes(), [&] { cv::resize(s, d, d.size(), 0, 0, cv::INTER_AREA); });
}

void Debayer(benchmark::State& state, Frame f) {
  const Buffer src = filled(f.bytes());
  Buffer dst(3 * f.bytes(), 1);
  run(state, f.bytes(), [&] { zv::DebayerImage(f.view(src), zv::kBayerRG_GB, dst); });
}

void OpenCvBayerToBGR(benchmark::State& state, Frame f) {
  Buffer src = filled(f.bytes()), dst(3 * f.bytes(), 1);
  const cv::Mat s(int(f.h), int(f.w), f.cv_type(), src.data());
  cv::Mat d(int(f.h), int(f.w), f.cv_type(3), dst.data());
  run(state, f.bytes(), [&] { cv::cvtColor(s, d, cv::COLOR_BayerBG2BGR); });
}

void LookupTable(benchmark::State& state, Frame f) {
  Buffer frame = filled(f.bytes());
  zv::ImageLut lut;
  zv::ImgProcess_UpdateLUT(lut, f.bits, 0.1, 0.2, 0.8);
  run(state, f.bytes(), [&] {
    zv::ImgProcess_Contrast_Brightness_Gamma(lut, frame.data(), frame.size(), f.w, f.h, f.bits);
  });
}

void OpenCvLut8(benchmark::State& state, Frame f) {
  Buffer src = filled(f.bytes()), dst(f.bytes(), 1);
  cv::Mat table(1, 256, CV_8U);
  for (int i = 0; i < 256; ++i) table.at<uint8_t>(i) = static_cast<uint8_t>(255 - i);
  const cv::Mat s(int(f.h), int(f.w), CV_8UC1, src.data());
  cv::Mat d(int(f.h), int(f.w), CV_8UC1, dst.data());
  run(state, f.bytes(), [&] { cv::LUT(s, table, d); });
}

void BuildLookupTable16(benchmark::State& state) {
  zv::ImageLut lut;
  for (auto _ : state) {
    zv::ImgProcess_UpdateLUT(lut, 16, 0.1, 0.2, 0.8);
    benchmark::DoNotOptimize(lut.table()->entries.data());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * lut.table()->entries.size()));
}

void Histogram(benchmark::State& state, Frame f) {
  const Buffer src = filled(f.bytes());
  Buffer picture(zv::kHistPictureBytes);
  run(state, f.bytes(), [&] { zv::HistInfo(f.view(src), picture); });
}

// Halving each side, counted over the input.
void Resize(benchmark::State& state, Frame f) {
  const Buffer src = filled(f.bytes());
  Buffer dst(f.bytes() / 4, 1);
  run(state, f.bytes(), [&] { zv::ZORImgResize(f.view(src), Frame{f.w / 2, f.h / 2, f.bits}.view(dst)); });
}

void OpenCvLinearResize(benchmark::State& state, Frame f) {
  Buffer src = filled(f.bytes()), dst(f.bytes() / 4, 1);
  const cv::Mat s(int(f.h), int(f.w), f.cv_type(), src.data());
  cv::Mat d(int(f.h / 2), int(f.w / 2), f.cv_type(), dst.data());
  run(state, f.bytes(), [&] { cv::resize(s, d, d.size(), 0, 0, cv::INTER_LINEAR); });
}

// One two-column defect over the whole height, counted over the samples written.
void BadColumn(benchmark::State& state, Frame f) {
  Buffer frame = filled(f.bytes());
  run(state, 2 * size_t{f.h} * f.bits / 8, [&] {
    zv::ZORBadLineProc(f.view(frame),
                       {.column = f.w / 2, .start_row = 1, .end_row = f.h - 1, .kind = zv::kBadLineTwoColumns}, 0);
  });
}

// A 141-column band in the middle; the frame is restored, untimed, before each cut.
void DualADBandCut(benchmark::State& state, Frame f) {
  const Buffer original = filled(f.bytes());
  Buffer frame = original;
  run(
      state, f.bytes(), [&] { zv::EqualizeDualADLevels(f.view(frame), {.x = f.w / 2, .width = 141}); },
      [&] { std::memcpy(frame.data(), original.data(), frame.size()); });
}

#define ZV_FRAME_BENCH(fn, frame) BENCHMARK_CAPTURE(fn, frame, frame)->UseManualTime()->Unit(benchmark::kMillisecond)

ZV_FRAME_BENCH(Memcpy, k8);
ZV_FRAME_BENCH(Memcpy, k16);
ZV_FRAME_BENCH(Memcpy, kLarge16);

ZV_FRAME_BENCH(RegionCopy, k8);
ZV_FRAME_BENCH(RegionCopy, k16);
ZV_FRAME_BENCH(RegionCopy, kLarge16);

ZV_FRAME_BENCH(FlipCopy, k8);
ZV_FRAME_BENCH(FlipInPlace, k8);
ZV_FRAME_BENCH(OpenCvFlip, k8);
ZV_FRAME_BENCH(FlipCopy, k16);
ZV_FRAME_BENCH(FlipInPlace, k16);
ZV_FRAME_BENCH(OpenCvFlip, k16);
ZV_FRAME_BENCH(FlipCopy, kLarge16);
ZV_FRAME_BENCH(OpenCvFlip, kLarge16);

ZV_FRAME_BENCH(ByteSwap, k16);
ZV_FRAME_BENCH(ByteSwap, kLarge16);
ZV_FRAME_BENCH(Realign12Bits, k16);
ZV_FRAME_BENCH(Widen8To16, k8);
BENCHMARK(RowNoise1312)->UseManualTime()->Unit(benchmark::kMillisecond);

ZV_FRAME_BENCH(HighByteInPlace, k16);
ZV_FRAME_BENCH(HighByteInPlace, kLarge16);
ZV_FRAME_BENCH(Stretch16To8, k16);
ZV_FRAME_BENCH(Stretch16To8, kLarge16);
ZV_FRAME_BENCH(OpenCvConvertTo8, k16);
ZV_FRAME_BENCH(OpenCvConvertTo8, kLarge16);

ZV_FRAME_BENCH(Binning2x2, k8);
ZV_FRAME_BENCH(OpenCvAreaResize2x2, k8);
ZV_FRAME_BENCH(Binning2x2, k16);
ZV_FRAME_BENCH(OpenCvAreaResize2x2, k16);
ZV_FRAME_BENCH(Binning2x2, kLarge16);
ZV_FRAME_BENCH(OpenCvAreaResize2x2, kLarge16);

ZV_FRAME_BENCH(Debayer, k8);
ZV_FRAME_BENCH(OpenCvBayerToBGR, k8);
ZV_FRAME_BENCH(Debayer, k16);
ZV_FRAME_BENCH(OpenCvBayerToBGR, k16);
ZV_FRAME_BENCH(Debayer, kLarge16);
ZV_FRAME_BENCH(OpenCvBayerToBGR, kLarge16);

ZV_FRAME_BENCH(LookupTable, k8);
ZV_FRAME_BENCH(OpenCvLut8, k8);
ZV_FRAME_BENCH(LookupTable, k16);
BENCHMARK(BuildLookupTable16)->UseRealTime()->Unit(benchmark::kMillisecond);

ZV_FRAME_BENCH(Histogram, k16);
ZV_FRAME_BENCH(Histogram, kLarge16);
ZV_FRAME_BENCH(Resize, k8);
ZV_FRAME_BENCH(OpenCvLinearResize, k8);
ZV_FRAME_BENCH(Resize, k16);
ZV_FRAME_BENCH(OpenCvLinearResize, k16);
ZV_FRAME_BENCH(BadColumn, k16);
ZV_FRAME_BENCH(DualADBandCut, k8);
ZV_FRAME_BENCH(DualADBandCut, k16);

}  // namespace
