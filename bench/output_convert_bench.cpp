// The program output's per-frame conversions on 1920x1080 pictures (16-bit RGBA holding 10-bit
// levels, 16.6 MB): to UYVY for the NDI output and to BGRA (with and without the legal-range
// table, and letterboxed to 1280x720) for the DeckLink output; scalar, vectorised on one thread
// and on the worker pool. References measured in the same run:
//   x_memcpy  time per frame / one memcpy of the 16-bit frame
//   x_libyuv  time per frame / libyuv's ARGBToUYVY of an 8-bit frame of the same size, one thread

#include <benchmark/benchmark.h>
#include <libyuv/convert_from_argb.h>

#include <algorithm>
#include <cstdio>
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
// 2,073,600 pixels per frame.
constexpr std::size_t kPixels = kWidth * kHeight;

const std::vector<std::uint16_t>& canvas() {
  static const std::vector<std::uint16_t> samples = [] {
    std::mt19937 gen(42);
    std::vector<std::uint16_t> s(4 * kPixels);
    // Each pixel has four 16-bit samples, each in 0..1023 (10-bit levels), 16,588,800 bytes in
    // all. The static lambda builds this once for every benchmark and for the paired figures.
    for (auto& v : s) v = static_cast<std::uint16_t>(gen() % 1024);
    return s;
  }();
  return samples;
}

const std::vector<std::uint8_t>& argb8() {
  static const std::vector<std::uint8_t> bytes = [] {
    // A different seed and full 8-bit values form libyuv's input, at 4 bytes per pixel.
    std::mt19937 gen(7);
    std::vector<std::uint8_t> b(4 * kPixels);
    for (auto& v : b) v = static_cast<std::uint8_t>(gen());
    return b;
  }();
  return bytes;
}

// Best time of several runs of `body`, in seconds.
double best_of(int runs, const std::function<void()>& body) {
  // Returns the shortest of the runs, the one least disturbed by other work.
  double best = 1e9;
  for (int i = 0; i < runs; ++i) {
    const auto start = std::chrono::steady_clock::now();
    body();
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  return best;
}

double memcpy_seconds() {
  // Measured once, on the first report, and reused by every benchmark.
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
      // Source stride is 4 bytes per pixel and UYVY destination stride is 2 bytes per pixel.
      libyuv::ARGBToUYVY(argb8().data(), 4 * kWidth, to.data(), 2 * kWidth, kWidth, kHeight);
      benchmark::DoNotOptimize(to.data());
    });
  }();
  return seconds;
}

void report(benchmark::State& state) {
  using benchmark::Counter;
  // Each counter is the time per iteration over the reference time: the value times the iterations
  // over the elapsed time, inverted. 9 ms per frame against a 3 ms libyuv gives x_libyuv 3.0.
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

// The converter is a template argument, so the three UYVY paths share one loop; each takes source,
// destination, width and height.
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
        // The scalar path narrows and then maps to legal range in a second pass, while the vector
        // and pool paths take legal_range as a flag.
        rgba16_to_bgra8_scalar(canvas().data(), to.data(), kPixels, false);
        if (legal_range) map_legal_range(to.data(), kPixels);
        break;
      case Path::Vector: rgba16_to_bgra8(canvas().data(), to.data(), kPixels, false, legal_range); break;
      // The pool variant takes width and height rather than a pixel count.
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
  // The staging frame is reused, while the target is allocated and zeroed inside the loop, so that
  // cost is timed with the narrowing and the scale.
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
  // With constant input and a reused target, only the scale is timed here.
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
// Pool benchmarks use wall time, since the CPU time of the benchmark thread would leave out the
// work done on the pool's threads.
BENCHMARK(BM_UyvyVectorPool)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BgraScalar)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BgraVectorOneThread)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BgraVectorPool)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BgraLegalRangeScalar)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BgraLegalRangeVectorOneThread)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BgraLegalRangeVectorPool)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LetterboxOnlyTo720p)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BgraPoolThenLetterboxTo720p)->Unit(benchmark::kMillisecond)->UseRealTime();


// Paired figures: every round times each step once, in turn, so that a busy machine slows the
// references and the conversions alike; the medians over the rounds are printed with their
// ratios to the memcpy and libyuv medians.
void print_paired_figures() {
  // Each step keeps its own list of per-round times.
  struct Step {
    const char* name;
    std::function<void()> run;
    std::vector<double> ms;
  };
  std::vector<std::uint16_t> copy(4 * kPixels);
  AlignedBytes uyvy_out(2 * kPixels), bgra_out(4 * kPixels);
  std::vector<std::uint8_t> target(4 * 1280 * 720);
  // The first two steps are the memcpy and libyuv references that the medians below are divided
  // by, so they must stay at indices 0 and 1.
  std::vector<Step> steps = {
      {"memcpy of the 16-bit frame", [&] { std::memcpy(copy.data(), canvas().data(), copy.size() * 2); }, {}},
      {"libyuv ARGBToUYVY, 8-bit, one thread",
       [&] { libyuv::ARGBToUYVY(argb8().data(), 4 * kWidth, uyvy_out.data(), 2 * kWidth, kWidth, kHeight); }, {}},
      {"UYVY scalar", [&] { rgba16_to_uyvy_scalar(canvas().data(), uyvy_out.data(), kWidth, kHeight); }, {}},
      {"UYVY vectorised, one thread", [&] { rgba16_to_uyvy(canvas().data(), uyvy_out.data(), kWidth, kHeight); }, {}},
      {"UYVY vectorised, worker pool",
       [&] { rgba16_to_uyvy_parallel(canvas().data(), uyvy_out.data(), kWidth, kHeight); }, {}},
      {"BGRA scalar", [&] { rgba16_to_bgra8_scalar(canvas().data(), bgra_out.data(), kPixels, false); }, {}},
      {"BGRA vectorised, one thread", [&] { rgba16_to_bgra8(canvas().data(), bgra_out.data(), kPixels, false); }, {}},
      {"BGRA vectorised, worker pool",
       [&] { rgba16_to_bgra8_parallel(canvas().data(), bgra_out.data(), kWidth, kHeight, false, false); }, {}},
      {"BGRA + legal range, scalar",
       [&] {
         // Legal range is applied as a separate pass, as in the scalar benchmark.
         rgba16_to_bgra8_scalar(canvas().data(), bgra_out.data(), kPixels, false);
         map_legal_range(bgra_out.data(), kPixels);
       },
       {}},
      {"BGRA + legal range, vectorised, one thread",
       [&] { rgba16_to_bgra8(canvas().data(), bgra_out.data(), kPixels, false, true); }, {}},
      {"BGRA + legal range, worker pool",
       [&] { rgba16_to_bgra8_parallel(canvas().data(), bgra_out.data(), kWidth, kHeight, false, true); }, {}},
      {"letterbox scale of BGRA to 1280x720",
       [&] { letterbox_scale(bgra_out.data(), kWidth, kHeight, target.data(), 1280, 720); }, {}},
  };
  // Runs 60 rounds, timing each step once per round in list order.
  for (int round = 0; round < 60; ++round) {
    for (auto& step : steps) {
      const auto start = std::chrono::steady_clock::now();
      step.run();
      step.ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
  }
  // Takes its vector by value, so the stored times stay unsorted; with 60 entries it returns the
  // upper middle value, index 30.
  auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  const double memcpy_ms = median(steps[0].ms), libyuv_ms = median(steps[1].ms);
  std::printf("\nPaired medians over 60 rounds (1920x1080 frames):\n");
  std::printf("  %-44s %9s %10s %10s\n", "step", "ms", "x memcpy", "x libyuv");
  for (const auto& step : steps) {
    const double ms = median(step.ms);
    // A step at 6 ms against a 2 ms memcpy and a 3 ms libyuv prints 3.00 and 2.00.
    std::printf("  %-44s %9.3f %10.2f %10.2f\n", step.name, ms, ms / memcpy_ms, ms / libyuv_ms);
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Consumes the framework's own flags; anything left over is reported and ends the program with
  // 1.
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // Printed after the framework's runs, reusing the canvas and argb8 buffers already built.
  print_paired_figures();
  return 0;
}
