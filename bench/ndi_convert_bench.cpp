// The receiver-side colour conversion of the NDI runtime (UYVY to 4-byte pixels, RGB channel
// swaps) on 1920x1080 frames, against memcpy of the same output bytes measured in the same run.
// The "x_memcpy" counter is the time per frame divided by the memcpy time per frame.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <random>
#include <vector>

#include "ndi_pixel_convert.h"
#include "ndi_runtime.h"

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
// Each conversion writes 4-byte pixels, so every benchmark here, memcpy included, writes 1920 x
// 1080 x 4 = 8,294,400 bytes per frame, and the ratios compare equal output.
constexpr size_t kOutBytes = static_cast<size_t>(kWidth) * kHeight * 4;

std::vector<uint8_t> random_frame(size_t size) {
  // A fixed seed gives every run and every benchmark the same input bytes.
  std::mt19937 gen(42);
  std::vector<uint8_t> bytes(size);
  for (auto& b : bytes) b = static_cast<uint8_t>(gen());
  return bytes;
}

// Seconds for one memcpy of the output bytes (best of several).
double memcpy_seconds() {
  // The static lambda runs once, on the first call, and all later reports reuse its result; the
  // best of 30 copies keeps the one least disturbed by other work.
  static const double seconds = [] {
    std::vector<uint8_t> from = random_frame(kOutBytes), to(kOutBytes);
    double best = 1e9;
    for (int i = 0; i < 30; ++i) {
      auto start = std::chrono::steady_clock::now();
      std::memcpy(to.data(), from.data(), kOutBytes);
      benchmark::DoNotOptimize(to.data());
      best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return best;
  }();
  return seconds;
}

void report(benchmark::State& state) {
  // Counts the output bytes per iteration, so the reported throughput compares across source
  // formats.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kOutBytes));
  // With kIsIterationInvariantRate the value is multiplied by the iterations and divided by the
  // elapsed time, and kInvert turns that over. The result is time per frame over memcpy time: 3 ms
  // per frame against a 1 ms memcpy reads 3.0.
  state.counters["x_memcpy"] =
      benchmark::Counter(memcpy_seconds(), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_Memcpy1080pRgba(benchmark::State& state) {
  auto from = random_frame(kOutBytes);
  std::vector<uint8_t> to(kOutBytes);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), kOutBytes);
    benchmark::DoNotOptimize(to.data());
  }
  report(state);
}

void convert(benchmark::State& state, uint32_t from_fourcc, uint32_t to_fourcc) {
  // Source rows are packed with no padding, and the input buffer is sized from that stride for the
  // source format.
  int stride = ndi_loopback::tight_line_stride(from_fourcc, kWidth);
  auto from = random_frame(ndi_loopback::frame_size_bytes(from_fourcc, kWidth, kHeight, stride));
  std::vector<uint8_t> to(kOutBytes);
  for (auto _ : state) {
    // The destination stride of kWidth * 4 keeps the output packed, matching kOutBytes.
    ndi_loopback::convert_frame(from_fourcc, from.data(), stride, kWidth, kHeight, to_fourcc, to.data(), kWidth * 4);
    benchmark::DoNotOptimize(to.data());
  }
  report(state);
}

void BM_Uyvy1080pToRgbx(benchmark::State& state) {
  convert(state, NDIlib_FourCC_video_type_UYVY, NDIlib_FourCC_video_type_RGBX);
}
void BM_Uyvy1080pToBgrx(benchmark::State& state) {
  convert(state, NDIlib_FourCC_video_type_UYVY, NDIlib_FourCC_video_type_BGRX);
}
void BM_Uyva1080pToRgba(benchmark::State& state) {
  convert(state, NDIlib_FourCC_video_type_UYVA, NDIlib_FourCC_video_type_RGBA);
}
void BM_Bgra1080pToRgba(benchmark::State& state) {
  convert(state, NDIlib_FourCC_video_type_BGRA, NDIlib_FourCC_video_type_RGBA);
}

BENCHMARK(BM_Memcpy1080pRgba)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Uyvy1080pToRgbx)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Uyvy1080pToBgrx)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Uyva1080pToRgba)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Bgra1080pToRgba)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
