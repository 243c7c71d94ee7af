// The program output's per-frame conversions on 1920x1080 pictures (16-bit RGBA holding 10-bit
// levels, 16.6 MB): to UYVY for the NDI output and to BGRA (with and without the legal-range
// table, and letterboxed to 1280x720) for the DeckLink output; scalar, vectorised on one thread
// and on the worker pool. References measured in the same run:
//   x_memcpy  time per frame / one memcpy of the 16-bit frame
//   x_libyuv  time per frame / libyuv's ARGBToUYVY of an 8-bit frame of the same size, one thread

#include <benchmark/benchmark.h>
#include <libyuv/convert_from_argb.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

#include "output/aligned_bytes.h"
#include "output/bgra_convert.h"
#include "output/uyvy_convert.h"

namespace {

using namespace ovrex::output;

constexpr std::size_t kWidth = 1920;
constexpr std::size_t kHeight = 1080;
constexpr std::size_t kPixels = kWidth * kHeight;

const std::vector<std::uint16_t>& canvas() {
  static const std::vector<std::uint16_t> samples = [] {
    std::mt19937 gen(42);
    std::vector<std::uint16_t> s(4 * kPixels);
    for (auto& v : s) v = static_cast<std::uint16_t>(gen() % 1024);
    return s;
  }();
  return samples;
}

const std::vector<std::uint8_t>& argb8() {
  static const std::vector<std::uint8_t> bytes = [] {
    std::mt19937 gen(7);
    std::vector<std::uint8_t> b(4 * kPixels);
    for (auto& v : b) v = static_cast<std::uint8_t>(gen());
    return b;
  }();
  return bytes;
}

// Best time of several runs of `body`, in seconds.
double best_of(int runs, const std::function<void()>& body) {
  double best = 1e9;
  for (int i = 0; i < runs; ++i) {
    const auto start = std::chrono::steady_clock::now();
    body();
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  return best;
}

double memcpy_seconds() {
  static const double seconds = [] {
    std::vector<std::uint16_t> to(4 * kPixels);
    return best_of(30, [&] {
      std::memcpy(to.data(), canvas().data(), to.size() * sizeof(std::uint16_t));
      benchmark::DoNotOptimize(to.data());
    });
  }();
  return seconds;
}

double libyuv_seconds() {
  static const double seconds = [] {
    AlignedBytes to(2 * kPixels);
    return best_of(30, [&] {
      libyuv::ARGBToUYVY(argb8().data(), 4 * kWidth, to.data(), 2 * kWidth, kWidth, kHeight);
      benchmark::DoNotOptimize(to.data());
    });
  }();
  return seconds;
}

void report(benchmark::State& state) {
  using benchmark::Counter;
  state.counters["x_memcpy"] = Counter(memcpy_seconds(), Counter::kIsIterationInvariantRate | Counter::kInvert);
  state.counters["x_libyuv"] = Counter(libyuv_seconds(), Counter::kIsIterationInvariantRate | Counter::kInvert);
}

void BM_Memcpy16BitFrame(benchmark::State& state) {
  std::vector<std::uint16_t> to(4 * kPixels);
  for (auto _ : state) {
    std::memcpy(to.data(), canvas().data(), to.size() * sizeof(std::uint16_t));
    benchmark::DoNotOptimize(to.data());
  }
  report(state);
}

void BM_LibyuvArgbToUyvy8Bit(benchmark::State& state) {
  AlignedBytes to(2 * kPixels);
  for (auto _ : state) {
    libyuv::ARGBToUYVY(argb8().data(), 4 * kWidth, to.data(), 2 * kWidth, kWidth, kHeight);
    benchmark::DoNotOptimize(to.data());
  }
  report(state);
}

template <void (*Convert)(const std::uint16_t*, std::uint8_t*, std::size_t, std::size_t)>
void uyvy(benchmark::State& state) {
  AlignedBytes to(2 * kPixels);
  for (auto _ : state) {
    Convert(canvas().data(), to.data(), kWidth, kHeight);
    benchmark::DoNotOptimize(to.data());
  }
  report(state);
}
void BM_UyvyScalar(benchmark::State& s) { uyvy<rgba16_to_uyvy_scalar>(s); }
void BM_UyvyVectorOneThread(benchmark::State& s) { uyvy<rgba16_to_uyvy>(s); }
void BM_UyvyVectorPool(benchmark::State& s) { uyvy<rgba16_to_uyvy_parallel>(s); }

enum class Path { Scalar, Vector, Pool };

void bgra(benchmark::State& state, Path path, bool legal_range) {
  AlignedBytes to(4 * kPixels);
  for (auto _ : state) {
    switch (path) {
      case Path::Scalar:
        rgba16_to_bgra8_scalar(canvas().data(), to.data(), kPixels, false);
        if (legal_range) map_legal_range(to.data(), kPixels);
        break;
      case Path::Vector: rgba16_to_bgra8(canvas().data(), to.data(), kPixels, false, legal_range); break;
      case Path::Pool: rgba16_to_bgra8_parallel(canvas().data(), to.data(), kWidth, kHeight, false, legal_range); break;
    }
    benchmark::DoNotOptimize(to.data());
  }
  report(state);
}
void BM_BgraScalar(benchmark::State& s) { bgra(s, Path::Scalar, false); }
void BM_BgraVectorOneThread(benchmark::State& s) { bgra(s, Path::Vector, false); }
void BM_BgraVectorPool(benchmark::State& s) { bgra(s, Path::Pool, false); }
void BM_BgraLegalRangeScalar(benchmark::State& s) { bgra(s, Path::Scalar, true); }
void BM_BgraLegalRangeVectorOneThread(benchmark::State& s) { bgra(s, Path::Vector, true); }
void BM_BgraLegalRangeVectorPool(benchmark::State& s) { bgra(s, Path::Pool, true); }

// The DeckLink sender's whole picture step for a 1280x720 card: narrowing on the pool, a zeroed
// target and the letterbox scale.
void BM_BgraPoolThenLetterboxTo720p(benchmark::State& state) {
  std::vector<std::uint8_t> staging(4 * kPixels);
  for (auto _ : state) {
    rgba16_to_bgra8_parallel(canvas().data(), staging.data(), kWidth, kHeight, false, false);
    std::vector<std::uint8_t> target(4 * 1280 * 720, 0);
    letterbox_scale(staging.data(), kWidth, kHeight, target.data(), 1280, 720);
    benchmark::DoNotOptimize(target.data());
  }
  report(state);
}

void BM_LetterboxOnlyTo720p(benchmark::State& state) {
  std::vector<std::uint8_t> staging(4 * kPixels, 200);
  std::vector<std::uint8_t> target(4 * 1280 * 720);
  for (auto _ : state) {
    letterbox_scale(staging.data(), kWidth, kHeight, target.data(), 1280, 720);
    benchmark::DoNotOptimize(target.data());
  }
  report(state);
}

BENCHMARK(BM_Memcpy16BitFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibyuvArgbToUyvy8Bit)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UyvyScalar)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UyvyVectorOneThread)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UyvyVectorPool)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BgraScalar)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BgraVectorOneThread)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BgraVectorPool)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BgraLegalRangeScalar)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BgraLegalRangeVectorOneThread)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BgraLegalRangeVectorPool)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LetterboxOnlyTo720p)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BgraPoolThenLetterboxTo720p)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
