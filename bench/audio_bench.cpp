// Cost of the audio engine's sample paths. Each benchmark reports "core%_16ch48k": the share of
// one core that the measured work takes for 16 channels at 48 kHz (target: well under 1%). The
// queue benchmarks come in pairs: the audio queues (one stamp per frame) beside a ring of
// single samples (one stamp per sample) measured in the same run.
//
//   build/bin/audio_bench

#include <benchmark/benchmark.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <cmath>
#include <thread>
#include <vector>

#include "audio/audio_chain.h"
#include "audio/frame_queue.h"
#include "audio/resampler.h"
#include "common/drop_oldest_ring.h"

namespace {

using ovrex::DropOldestRing;
using ovrex::audio::StereoResampler;

constexpr double kSamplesPerSecond16ch = 16.0 * 48'000.0;  // floats per second
constexpr double kPairFramesPerSecond16ch = 8.0 * 48'000.0;  // stereo frames per second

// Percentage of one core for `needed_per_second` items, from `items_per_iteration`.
benchmark::Counter core_share(double items_per_iteration, double needed_per_second) {
  return benchmark::Counter(items_per_iteration / (needed_per_second * 100.0),
                            benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The queues' layouts side by side: the audio queues keep one position stamp per frame
// (FrameQueue); the baseline is the same ring holding single samples, a stamp per sample (the
// layout the audio queues had before).
using SampleRing = DropOldestRing<float>;
using ovrex::audio::StereoQueue;
using ovrex::audio::TapQueue;

// Bytes of a ring of `entries` entries of T: one stamp beside every entry.
template <class T>
double ring_bytes(std::size_t entries) {
  struct Slot {
    std::atomic<std::uint64_t> stamp;
    T value;
  };
  return static_cast<double>(entries * sizeof(Slot));
}

// One sample pushed and popped, one at a time (the single-entry path of the baseline).
void BM_SampleRingPushPopPerSample(benchmark::State& state) {
  SampleRing ring(192'000);
  float v = 0.0f, out = 0.0f;
  for (auto _ : state) {
    ring.push_drop_oldest(v);
    ring.try_pop(out);
    v += 1.0f;
    benchmark::DoNotOptimize(out);
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["core%_16ch48k"] = core_share(1, kSamplesPerSecond16ch);
}
BENCHMARK(BM_SampleRingPushPopPerSample);

// A tap frame (8 stereo pairs) pushed and popped: 16 stamped samples as one group...
void BM_SampleRingPushPopTapFrame(benchmark::State& state) {
  SampleRing ring(192'000);
  std::array<float, 16> in{}, out{};
  for (auto _ : state) {
    ring.push_n_drop_oldest(in);
    ring.try_pop_n(out);
    in[0] += 1.0f;
    benchmark::DoNotOptimize(out);
  }
  state.SetItemsProcessed(state.iterations() * 16);
  state.counters["core%_16ch48k"] = core_share(16, kSamplesPerSecond16ch);
  state.counters["MB_per_tap"] = ring_bytes<float>(192'000) / 1e6;
}
BENCHMARK(BM_SampleRingPushPopTapFrame);

// ...and as one frame of a tap's queue, as the capture path and the consumers do.
void BM_TapQueuePushPopFrame(benchmark::State& state) {
  TapQueue queue(192'000);
  std::array<float, 16> in{}, out{};
  for (auto _ : state) {
    queue.push_n_drop_oldest(in);
    queue.try_pop_n(out);
    in[0] += 1.0f;
    benchmark::DoNotOptimize(out);
  }
  state.SetItemsProcessed(state.iterations() * 16);
  state.counters["core%_16ch48k"] = core_share(16, kSamplesPerSecond16ch);
  state.counters["MB_per_tap"] = ring_bytes<TapQueue::Frame>(queue.frame_capacity()) / 1e6;
}
BENCHMARK(BM_TapQueuePushPopFrame);

// A stereo frame pushed into a full queue, so every push also discards the oldest frame, as the
// monitoring output's producer does when the device stalls.
void BM_SampleRingPushFullStereo(benchmark::State& state) {
  SampleRing ring(2'048);
  std::array<float, 2> frame{0.1f, 0.2f};
  while (ring.try_push_n(frame)) {}
  for (auto _ : state) {
    ring.push_n_drop_oldest(frame);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * 2);
  state.counters["core%_16ch48k"] = core_share(2, kSamplesPerSecond16ch);
}
BENCHMARK(BM_SampleRingPushFullStereo);

void BM_StereoQueuePushFull(benchmark::State& state) {
  StereoQueue queue(2'048);
  std::array<float, 2> frame{0.1f, 0.2f};
  while (queue.try_push_n(frame)) {}
  for (auto _ : state) {
    queue.push_n_drop_oldest(frame);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * 2);
  state.counters["core%_16ch48k"] = core_share(2, kSamplesPerSecond16ch);
}
BENCHMARK(BM_StereoQueuePushFull);

// Producer and consumer on two threads: the measured thread pops tap frames while another
// pushes them.
template <class Queue>
void contended_tap_frames(benchmark::State& state, Queue& queue) {
  std::atomic<bool> stop{false};
  std::thread producer([&] {
    std::array<float, 16> in{};
    while (!stop.load(std::memory_order_relaxed)) queue.push_n_drop_oldest(in);
  });
  std::array<float, 16> out{};
  std::int64_t popped = 0;
  for (auto _ : state) {
    if (queue.try_pop_n(out)) ++popped;
    benchmark::DoNotOptimize(out);
  }
  stop = true;
  producer.join();
  state.SetItemsProcessed(popped * 16);
  state.counters["core%_16ch48k"] = core_share(16, kSamplesPerSecond16ch);
}
void BM_SampleRingContendedTapFrames(benchmark::State& state) {
  SampleRing ring(192'000);
  contended_tap_frames(state, ring);
}
BENCHMARK(BM_SampleRingContendedTapFrames);
void BM_TapQueueContendedFrames(benchmark::State& state) {
  TapQueue queue(192'000);
  contended_tap_frames(state, queue);
}
BENCHMARK(BM_TapQueueContendedFrames);

// Blocks of 512 samples (256 stereo frames) pushed at once and popped in whole stereo frames,
// as the monitoring producer and the render callback do.
void BM_SampleRingBlockPushPop(benchmark::State& state) {
  SampleRing ring(307'200);
  std::vector<float> in(512, 0.25f), out(512);
  for (auto _ : state) {
    ring.try_push_n(in);
    benchmark::DoNotOptimize(ring.try_pop_up_to(out, 2));
  }
  state.SetItemsProcessed(state.iterations() * 512);
  state.counters["core%_16ch48k"] = core_share(512, kSamplesPerSecond16ch);
}
BENCHMARK(BM_SampleRingBlockPushPop);

void BM_StereoQueueBlockPushPop(benchmark::State& state) {
  StereoQueue queue(307'200);
  std::vector<float> in(512, 0.25f), out(512);
  for (auto _ : state) {
    queue.try_push_n(in);
    benchmark::DoNotOptimize(queue.try_pop_up_to(out));
  }
  state.SetItemsProcessed(state.iterations() * 512);
  state.counters["core%_16ch48k"] = core_share(512, kSamplesPerSecond16ch);
}
BENCHMARK(BM_StereoQueueBlockPushPop);

// 44.1 kHz to 48 kHz in blocks of 441 stereo frames (10 ms), reusing the output buffer.
void BM_StereoResampler(benchmark::State& state) {
  StereoResampler resampler(44'100, 48'000);
  std::vector<float> block(2 * 441);
  for (std::size_t i = 0; i < block.size(); ++i) block[i] = std::sin(static_cast<float>(i) * 0.01f);
  std::vector<float> out;
  out.reserve(2 * 600);
  for (auto _ : state) {
    resampler.process_into(block, out);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * 441);
  state.counters["core%_16ch48k"] = core_share(441, kPairFramesPerSecond16ch);
}
BENCHMARK(BM_StereoResampler);

}  // namespace

BENCHMARK_MAIN();
