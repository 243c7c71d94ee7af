// Cost of one output tick of the compositor, in milliseconds (median), next to a memcpy of one
// 1920x1080 16-bit canvas (16.6 MB) measured in the same run as the unit:
//   - one launchpad with a 4x4 layout of sixteen 1920x1080 sources, label bars with tally
//     colours and meters on, without an encoder and with the NDI encoder (UYVY conversion);
//   - the same 4x4 launchpad with one picture shared by all sixteen sources (it stays in the
//     caches: the difference to the first line is the cost of reading sixteen distinct 16.6 MB
//     pictures from memory, about 65 MB of cache lines per tick);
//   - one launchpad with the 32-box built-in layout, with the NDI encoder;
// each on one thread (a worker pool of one) and on the whole worker pool. For the 32-box
// launchpad it also prints the CPU share of one core that 60 ticks a second take, and for every
// case the heap traffic per tick (a counting allocator).
// Targets: 4x4 without encoder under 3 ms on one thread; with the NDI conversion under 5 ms on
// one thread; 32 boxes at 60 fps within 40 % of one core with the pool.
//
//   build/bin/compose_bench [ticks=200] [launchpad: 4x4, 4x4+ndi, 4x4-cached or 32box+ndi]
// The last lines ("result name=value") are read by bench/compare-compose.sh.

#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "common/worker_pool.h"
#include "config/default_layouts.h"
#include "output/compositor.h"
#include "output/ndi_sender.h"

// Heap counter: every allocation of the process is counted (malloc underneath, so free matches).
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
namespace {
std::atomic<std::uint64_t> g_allocations{0};
std::atomic<std::uint64_t> g_allocated_bytes{0};
}  // namespace

void* operator new(std::size_t size) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  g_allocated_bytes.fetch_add(size, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

using namespace ovrex;
using namespace ovrex::output;

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

double process_cpu_seconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// A 1920x1080 source picture with colour bars, different for every source.
ndi::SharedVideoFrame source_frame(std::size_t seed) {
  auto frame = std::make_shared<ndi::ProcessedVideoFrame>();
  frame->width = 1920;
  frame->height = 1080;
  frame->data.resize(1920 * 1080 * 4);
  for (std::size_t y = 0; y < 1080; ++y) {
    for (std::size_t x = 0; x < 1920; ++x) {
      std::uint16_t* p = &frame->data[4 * (y * 1920 + x)];
      const std::size_t bar = (x / 240 + seed) % 8;
      p[0] = static_cast<std::uint16_t>((bar & 1) ? 1020 : 64);
      p[1] = static_cast<std::uint16_t>((bar & 2) ? 1020 : 64);
      p[2] = static_cast<std::uint16_t>((bar & 4) ? 1020 : (y * 1020 / 1079));
      p[3] = 1020;
    }
  }
  return frame;
}

config::ViewerBox source_box(float x, float y, float w, float h, std::uint64_t viewer) {
  return config::ViewerBox::source(x, y, w, h, viewer);
}

// Sixteen (or as many as the layout needs) sources with tally, two channels of audio and meters.
// With `shared_frame` every source shows the same picture, which then stays in the processor's
// caches: the difference to distinct pictures is the cost of reading them from memory.
CompositorInput make_input(const std::vector<config::ViewerBox>& boxes, std::size_t sources, bool ndi_encoder,
                           const std::string& name, bool shared_frame = false) {
  const ndi::SharedVideoFrame common = shared_frame ? source_frame(0) : nullptr;
  CompositorInput input;
  input.show_names = true;
  input.show_tally = true;
  input.show_audio = true;
  input.fps = 60;
  std::vector<std::optional<std::string>> viewer_sources;
  for (std::size_t i = 0; i < sources; ++i) {
    CompositorSourceSlot slot;
    slot.name = "CAM " + std::to_string(i + 1);
    slot.frame = std::make_shared<TryLockSlot<ndi::SharedVideoFrame>>(shared_frame ? common : source_frame(i));
    slot.tally = std::make_shared<TryLockSlot<ndi::TallyState>>(static_cast<ndi::TallyState>(i % 3));
    slot.channels = std::make_shared<std::atomic<std::size_t>>(2);
    slot.meter = audio::make_visualizer_state(2);
    slot.meter->lock()->levels = {0.3f, 0.6f};
    slot.frame_counter = std::make_shared<std::atomic<std::uint64_t>>(1);
    slot.fps = 50.0f;
    viewer_sources.push_back(slot.name);
    input.sources.push_back(std::move(slot));
  }
  CompositorBridgeSlot bridge;
  bridge.launchpad = name;
  bridge.layout_key = name;
  bridge.boxes = boxes;
  bridge.viewer_sources = viewer_sources;
  config::OutputTargets targets;
  bridge.bridge = std::make_shared<PoisonMutex<OutputBridge>>(MediaOutputSettings{name, 60}, targets);
  {
    auto b = bridge.bridge->lock();
    b->enabled = ndi_encoder;
  }
  bridge.preview = std::make_shared<PoisonMutex<std::vector<std::uint16_t>>>();
  input.bridges.push_back(std::move(bridge));
  return input;
}

struct Figures {
  double ms = 0;
  double allocations_per_tick = 0;
  double bytes_per_tick = 0;
};

// One tick as the thread runs it: a copy of the input (sharing every slot), the composition,
// then the copy's lists let go.
void tick(Compositor& compositor, const CompositorInput& input, CompositorInput& copy, Clock::time_point now) {
  copy = input;
  compositor.compose(copy, now, std::chrono::system_clock::now());
  copy.sources.clear();
  copy.bridges.clear();
}

Figures run_ticks(Compositor& compositor, const CompositorInput& input, int ticks) {
  const Clock::time_point now = system_clock().now();
  CompositorInput copy;
  for (int i = 0; i < 5; ++i) tick(compositor, input, copy, now);  // warm: canvas, renderer, widgets
  std::vector<double> times;
  times.reserve(static_cast<std::size_t>(ticks));
  const std::uint64_t a0 = g_allocations.load(), b0 = g_allocated_bytes.load();
  for (int i = 0; i < ticks; ++i) {
    const auto start = std::chrono::steady_clock::now();
    tick(compositor, input, copy, now);
    times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  Figures f;
  f.ms = median(times);
  f.allocations_per_tick = static_cast<double>(g_allocations.load() - a0) / ticks;
  f.bytes_per_tick = static_cast<double>(g_allocated_bytes.load() - b0) / ticks;
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  const int ticks = argc > 1 ? std::max(10, std::atoi(argv[1])) : 200;
  // The NDI sender publishes on this machine only; keep its announcement out of the user's list.
  const std::string rendezvous = "/tmp/compose-bench-" + std::to_string(::getpid());
  ::setenv("NDI_LOOPBACK_DIR", rendezvous.c_str(), 1);

  // Unit: a memcpy of one canvas.
  std::vector<std::uint16_t> a(kCanvasSamples, 1), b(kCanvasSamples, 2);
  std::vector<double> copies;
  for (int i = 0; i < 100; ++i) {
    const auto start = std::chrono::steady_clock::now();
    std::memcpy(b.data(), a.data(), kCanvasSamples * sizeof(std::uint16_t));
    copies.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  const double memcpy_ms = median(copies);
  std::printf("memcpy of one 1920x1080 canvas (16.6 MB): %.3f ms\n\n", memcpy_ms);

  std::vector<config::ViewerBox> grid;
  for (int i = 0; i < 16; ++i) grid.push_back(source_box((i % 4) / 4.0f, (i / 4) / 4.0f, 0.25f, 0.25f, i + 1));
  std::vector<config::ViewerBox> big;
  for (const config::CustomLayout& layout : config::load_layouts_from_candidates({})) {
    if (layout.boxes.size() > big.size()) big = layout.boxes;
  }
  std::size_t big_sources = 0;
  for (const auto& box : big) big_sources = std::max<std::size_t>(big_sources, box.viewer_number);

  struct Case {
    const char* name;
    const std::vector<config::ViewerBox>* boxes;
    std::size_t sources;
    bool ndi;
    bool shared = false;
  };
  const Case cases[] = {{"4x4", &grid, 16, false},
                        {"4x4+ndi", &grid, 16, true},
                        {"4x4-cached", &grid, 16, false, true},
                        {"32box+ndi", &big, big_sources, true}};
  std::printf("%-12s %14s %14s %10s %10s %14s\n", "launchpad", "1 thread ms", "pool ms", "x memcpy", "allocs/tick",
              "bytes/tick");
  std::vector<std::pair<std::string, double>> results{{"memcpy_ms", memcpy_ms}};
  double big_cpu_share = 0;
  const std::string only = argc > 2 ? argv[2] : "";
  for (const Case& c : cases) {
    if (!only.empty() && only != c.name) continue;
    const CompositorInput input = make_input(*c.boxes, c.sources, c.ndi, std::string("Bench ") + c.name, c.shared);
    Figures one, pool;
    {
      SerialScope single;
      Compositor compositor(true);
      one = run_ticks(compositor, input, ticks);
    }
    {
      Compositor compositor(true);
      pool = run_ticks(compositor, input, ticks);
      if (c.boxes == &big) {
        // CPU time of 60 ticks, as the share of one core per second of output.
        const double cpu0 = process_cpu_seconds();
        const auto t0 = std::chrono::steady_clock::now();
        const Clock::time_point now = system_clock().now();
        CompositorInput copy;
        for (int i = 0; i < 60; ++i) tick(compositor, input, copy, now);
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        big_cpu_share = (process_cpu_seconds() - cpu0) * 100.0;  // 60 ticks = one second at 60 fps
        std::printf("  (60 ticks took %.1f ms of wall time)\n", wall * 1000);
      }
    }
    std::printf("%-12s %14.3f %14.3f %10.2f %10.1f %14.0f\n", c.name, one.ms, pool.ms, one.ms / memcpy_ms,
                one.allocations_per_tick, one.bytes_per_tick);
    std::string key = c.name;
    std::replace(key.begin(), key.end(), '+', '_');
    std::replace(key.begin(), key.end(), '-', '_');
    results.emplace_back("compose_" + key + "_one_thread_ms", one.ms);
    results.emplace_back("compose_" + key + "_pool_ms", pool.ms);
  }
  if (only.empty() || only == "32box+ndi") {
    std::printf("\n32-box launchpad at 60 fps with the pool: %.1f %% of one core (target: within 40 %%)\n",
                big_cpu_share);
    results.emplace_back("compose_32box_cpu_percent_at_60fps", big_cpu_share);
  }
  std::printf("targets: 4x4 under 3 ms on one thread, 4x4 with the NDI conversion under 5 ms on one thread\n\n");
  for (const auto& [name, value] : results) std::printf("result %s=%.3f\n", name.c_str(), value);
  std::error_code ignored;
  std::filesystem::remove_all(rendezvous, ignored);
  return 0;
}
