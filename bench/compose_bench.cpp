// Cost of one output tick of the compositor, in milliseconds (median), next to references
// measured in the same run: a memcpy of one 1920x1080 16-bit canvas (16.6 MB), a plain copy of
// the source rows a 4x4 tick reads (the memory floor of a nearest-neighbour mosaic of
// full-resolution sources), and ffmpeg composing the same mosaic (nearest-neighbour scale and
// xstack, 8-bit RGBA, one thread and default threads) when ffmpeg is installed.
// The sources' frames carry the reduced levels a receiver makes for 1080p frames; the cases named
// "-full" have the compositor read the full frames instead (the path of sources without levels).
// Every source gets a new frame before every tick (frames rotate through a set one larger than
// the sources, so no tile can be left as it was), except where a case says otherwise:
//   - one launchpad with a 4x4 layout of sixteen 1920x1080 sources, label bars with tally
//     colours and meters on, without an encoder and with the NDI encoder (UYVY conversion);
//   - the same 4x4 launchpad with two pictures alternating between all sources (they stay in
//     the caches: the difference to the first line is the cost of reading sixteen distinct
//     pictures from memory, about 65 MB of cache lines per tick);
//   - the 4x4 launchpad with 30 fps sources (each gets a new frame every other tick, half of
//     them on even ticks) and with sources that send nothing new (every tile kept);
//   - one launchpad with the 32-box built-in layout, with the NDI encoder;
// each on one thread and on the whole worker pool, then for one second paced at 60 ticks a
// second on the pool with the process's CPU time as the share of one core (workers that spin
// between ticks show there), and the heap traffic per tick (a counting allocator).
// Targets: 4x4 under 3 ms on one thread (at least 10x faster than ffmpeg on one thread, within
// 4.5x a canvas memcpy), under 1 ms on the pool; 32 boxes at 60 fps within 40 % of one core.
//
//   build/bin/compose_bench [ticks=200] [launchpad: 4x4, 4x4-full, 4x4+ndi, 4x4-cached, 4x4-30fps,
//                            4x4-still, 32box+ndi or 32box+ndi-full] [--no-ffmpeg]
// The last lines ("result name=value") are for scripts.

#include <stdio.h>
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
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/worker_pool.h"
#include "config/default_layouts.h"
#include "ndi/frame_convert.h"
#include "output/blend_kernels.h"
#include "output/compositor.h"
#include "output/ndi_sender.h"
#include "common/pixel_pick.h"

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
  // The reduced levels a receiver makes for frames this large.
  frame->reduced.resize(ndi::reduced_level_samples(1920, 1080));
  ndi::reduce_rows(frame->data.data(), 1920, 1080, 0, 1080, frame->reduced.data());
  return frame;
}

config::ViewerBox source_box(float x, float y, float w, float h, std::uint64_t viewer) {
  return config::ViewerBox::source(x, y, w, h, viewer);
}

// The pictures the sources of one case show, and how often each gets a new one.
struct Feed {
  std::vector<ndi::SharedVideoFrame> frames;  // rotated through
  int every = 1;                              // ticks between new frames of one source; 0: never
};

Feed make_feed(std::size_t sources, bool two_pictures, int every) {
  Feed feed;
  feed.every = every;
  const std::size_t n = two_pictures ? 2 : sources + 1;
  for (std::size_t i = 0; i < n; ++i) feed.frames.push_back(source_frame(i));
  return feed;
}

// Hands the sources their frames for tick `t` as a receiver would: a new frame in the slot and
// the frame counter moved on.
void deliver(const CompositorInput& input, const Feed& feed, int t) {
  for (std::size_t i = 0; i < input.sources.size(); ++i) {
    const int n = static_cast<int>(i);
    if (t >= 0 && (feed.every == 0 || (t + n) % feed.every != 0)) continue;
    const std::size_t pick = (i + static_cast<std::size_t>(t < 0 ? 0 : t)) % feed.frames.size();
    input.sources[i].frame->store(feed.frames[pick]);
    input.sources[i].frame_counter->fetch_add(1);
  }
}

// Sixteen (or as many as the layout needs) sources with tally, two channels of audio and meters.
CompositorInput make_input(const std::vector<config::ViewerBox>& boxes, std::size_t sources, bool ndi_encoder,
                           const std::string& name, const Feed& feed) {
  CompositorInput input;
  input.show_names = true;
  input.show_tally = true;
  input.show_audio = true;
  input.fps = 60;
  std::vector<std::optional<std::string>> viewer_sources;
  for (std::size_t i = 0; i < sources; ++i) {
    CompositorSourceSlot slot;
    slot.name = "CAM " + std::to_string(i + 1);
    slot.frame = std::make_shared<TryLockSlot<ndi::SharedVideoFrame>>(nullptr);
    slot.tally = std::make_shared<TryLockSlot<ndi::TallyState>>(static_cast<ndi::TallyState>(i % 3));
    slot.channels = std::make_shared<std::atomic<std::size_t>>(2);
    slot.meter = audio::make_visualizer_state(2);
    slot.meter->lock()->levels = {0.3f, 0.6f};
    slot.frame_counter = std::make_shared<std::atomic<std::uint64_t>>(1);
    slot.fps = 50.0f;
    viewer_sources.push_back(slot.name);
    input.sources.push_back(std::move(slot));
  }
  deliver(input, feed, -1);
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

// The memory floor of a 4x4 tick of full-resolution sources: a plain copy (into a small buffer
// per thread that stays in the caches) of exactly the source rows the sixteen 476x266 tiles
// read, on one thread or with the rows spread over the worker pool; from the frames themselves
// (level 0) or from their quarter-size level (level 2: 480-pixel rows).
double source_rows_floor_ms(const Feed& feed, int ticks, bool pool, std::size_t level = 0) {
  std::vector<double> times;
  const std::size_t width = 1920 >> level, height = 1080 >> level;
  for (int t = 0; t < ticks; ++t) {
    const auto start = std::chrono::steady_clock::now();
    auto rows = [&](std::size_t begin, std::size_t end) {
      std::uint16_t row[1920 * 4];
      for (std::size_t k = begin; k < end; ++k) {
        const std::size_t tile = k / 266, r = k % 266;
        const auto& frame = *feed.frames[(tile + static_cast<std::size_t>(t)) % feed.frames.size()];
        const std::uint16_t* samples = level == 0 ? frame.data.data() : frame.level(level).samples;
        std::memcpy(row, samples + r * height / 266 * width * 4, width * 8);
        asm volatile("" : : "r"(row) : "memory");
      }
    };
    if (pool) {
      parallel_bands(16 * 266, 8, rows);
    } else {
      rows(0, 16 * 266);
    }
    times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  return median(times);
}

// ffmpeg composing the same 4x4 mosaic (sixteen 1920x1080 8-bit RGBA inputs, each scaled
// nearest-neighbour to 476x266, padded to 480x270 and stacked), in ms of wall time per frame
// from its own benchmark line; none when ffmpeg cannot be run.
std::optional<double> ffmpeg_mosaic_ms(int frames, bool one_thread) {
  static const char* kColours[] = {"red",  "green", "blue",   "yellow", "cyan",  "magenta", "white", "gray",
                                   "orange", "purple", "brown", "pink", "navy", "olive", "teal", "maroon"};
  std::string inputs, filter, stack, layout;
  for (int i = 0; i < 16; ++i) {
    inputs += std::string(" -f lavfi -i color=c=") + kColours[i] + ":s=1920x1080:r=25,format=rgba";
    filter += "[" + std::to_string(i) + ":v]scale=476:266:flags=neighbor,pad=480:270:2:2[t" + std::to_string(i) + "];";
    stack += "[t" + std::to_string(i) + "]";
    layout += std::to_string((i % 4) * 480) + "_" + std::to_string((i / 4) * 270) + (i < 15 ? "|" : "");
  }
  const std::string threads = one_thread ? " -threads 1 -filter_threads 1 -filter_complex_threads 1" : "";
  const std::string command = "ffmpeg -hide_banner -nostdin -nostats -benchmark" + threads + inputs +
                              " -filter_complex '" + filter + stack + "xstack=inputs=16:layout=" + layout +
                              "[out]' -map '[out]' -frames:v " + std::to_string(frames) + " -f null - 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return std::nullopt;
  std::optional<double> seconds;
  char line[1024];
  while (std::fgets(line, sizeof line, pipe) != nullptr) {
    if (const char* at = std::strstr(line, "rtime=")) seconds = std::atof(at + 6);
  }
  if (::pclose(pipe) != 0 || !seconds) return std::nullopt;
  return *seconds * 1000.0 / frames;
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

Figures run_ticks(Compositor& compositor, const CompositorInput& input, const Feed& feed, int ticks) {
  const Clock::time_point now = system_clock().now();
  CompositorInput copy;
  int t = 0;
  for (int i = 0; i < 5; ++i) {  // warm: canvas, renderer, widgets
    deliver(input, feed, t++);
    tick(compositor, input, copy, now);
  }
  std::vector<double> times;
  times.reserve(static_cast<std::size_t>(ticks));
  std::uint64_t allocations = 0, bytes = 0;
  for (int i = 0; i < ticks; ++i) {
    deliver(input, feed, t++);
    const std::uint64_t a0 = g_allocations.load(), b0 = g_allocated_bytes.load();
    const auto start = std::chrono::steady_clock::now();
    tick(compositor, input, copy, now);
    times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    allocations += g_allocations.load() - a0;
    bytes += g_allocated_bytes.load() - b0;
  }
  Figures f;
  f.ms = median(times);
  f.allocations_per_tick = static_cast<double>(allocations) / ticks;
  f.bytes_per_tick = static_cast<double>(bytes) / ticks;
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
    bool two_pictures = false;
    int every = 1;
    bool levels = true;  // tiles read the sources' reduced levels where they can
  };
  const Case cases[] = {{"4x4", &grid, 16, false},
                        {"4x4-full", &grid, 16, false, false, 1, false},
                        {"4x4+ndi", &grid, 16, true},
                        {"4x4-cached", &grid, 16, false, true},
                        {"4x4-30fps", &grid, 16, false, false, 2},
                        {"4x4-still", &grid, 16, false, false, 0},
                        {"32box+ndi", &big, big_sources, true},
                        {"32box+ndi-full", &big, big_sources, true, false, 1, false}};
  std::string only;
  bool run_ffmpeg = true;
  for (int i = 2; i < argc; ++i) {
    if (std::strcmp(argv[i], "--no-ffmpeg") == 0) {
      run_ffmpeg = false;
    } else {
      only = argv[i];
    }
  }
  std::printf("pixel kernels: %s; blend kernel: %s; worker pool: %zu workers besides the caller\n\n",
              pixel_pick_kernels(), blend_kernels(), WorkerPool::shared().worker_count());
  // The label bars of a 4x4 tick alone: sixteen 476x30 rectangles blended at 0.72, with the
  // kernel the compositor runs and with the plain loop.
  double bars_ms[2];
  {
    BlendWeights weights;
    for (float& c : weights.colour) c = 0.72f * 4.0f * 20.0f;
    weights.keep = 1.0f - 0.72f;
    for (int plain = 0; plain < 2; ++plain) {
      std::vector<double> times;
      for (int t = 0; t < ticks; ++t) {
        const auto start = std::chrono::steady_clock::now();
        for (std::size_t tile = 0; tile < 16; ++tile) {
          const std::size_t x = (tile % 4) * 480 + 2, y = (tile / 4) * 270 + 238;
          for (std::size_t r = 0; r < 30; ++r) {
            std::uint16_t* row = a.data() + ((y + r) * kCanvasWidth + x) * 4;
            plain ? blend_pixels_scalar(row, 476, weights) : blend_pixels(row, 476, weights);
          }
        }
        times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
      }
      bars_ms[plain] = median(times);
    }
  }
  std::printf("label bars of a 4x4 tick (16 x 476x30 blended): %.3f ms, plain loop %.3f ms\n\n", bars_ms[0],
              bars_ms[1]);
  std::printf("%-15s %14s %14s %10s %12s %10s %14s\n", "launchpad", "1 thread ms", "pool ms", "x memcpy",
              "% core@60Hz", "allocs/tick", "bytes/tick");
  std::vector<std::pair<std::string, double>> results{
      {"memcpy_ms", memcpy_ms}, {"label_bars_ms", bars_ms[0]}, {"label_bars_plain_ms", bars_ms[1]}};
  double big_cpu_share = 0;
  Figures grid_one, grid_pool, full_one, full_pool;
  double floor_ms = 0, floor_pool_ms = 0, level_floor_ms = 0, level_floor_pool_ms = 0;
  for (const Case& c : cases) {
    if (!only.empty() && only != c.name) continue;
    const Feed feed = make_feed(c.sources, c.two_pictures, c.every);
    const CompositorInput input = make_input(*c.boxes, c.sources, c.ndi, std::string("Bench ") + c.name, feed);
    Figures one, pool;
    {
      SerialScope single;
      Compositor compositor(true);
      compositor.use_reduced_levels = c.levels;
      one = run_ticks(compositor, input, feed, ticks);
    }
    double cpu_share = 0;
    {
      Compositor compositor(true);
      compositor.use_reduced_levels = c.levels;
      pool = run_ticks(compositor, input, feed, ticks);
      // One second of output paced at 60 ticks a second, as the compositor thread runs it: the
      // process's CPU time as the share of one core (idle workers count when they spin).
      const double cpu0 = process_cpu_seconds();
      const auto t0 = std::chrono::steady_clock::now();
      const Clock::time_point now = system_clock().now();
      CompositorInput copy;
      for (int i = 0; i < 60; ++i) {
        deliver(input, feed, i);
        tick(compositor, input, copy, now);
        std::this_thread::sleep_until(t0 + std::chrono::microseconds(16667) * (i + 1));
      }
      cpu_share = (process_cpu_seconds() - cpu0) * 100.0 /
                  std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
      if (c.boxes == &big && c.levels) big_cpu_share = cpu_share;
    }
    std::printf("%-15s %14.3f %14.3f %10.2f %12.1f %10.1f %14.0f\n", c.name, one.ms, pool.ms, one.ms / memcpy_ms,
                cpu_share, one.allocations_per_tick, one.bytes_per_tick);
    if (c.boxes == &grid && c.every == 1 && !c.two_pictures && !c.ndi && c.levels) {
      grid_one = one;
      grid_pool = pool;
      floor_ms = source_rows_floor_ms(feed, ticks, false);
      floor_pool_ms = source_rows_floor_ms(feed, ticks, true);
      level_floor_ms = source_rows_floor_ms(feed, ticks, false, 2);
      level_floor_pool_ms = source_rows_floor_ms(feed, ticks, true, 2);
    }
    if (c.boxes == &grid && c.every == 1 && !c.two_pictures && !c.ndi && !c.levels) {
      full_one = one;
      full_pool = pool;
    }
    std::string key = c.name;
    std::replace(key.begin(), key.end(), '+', '_');
    std::replace(key.begin(), key.end(), '-', '_');
    results.emplace_back("compose_" + key + "_one_thread_ms", one.ms);
    results.emplace_back("compose_" + key + "_pool_ms", pool.ms);
    results.emplace_back("compose_" + key + "_cpu_percent_at_60fps", cpu_share);
  }
  if (only.empty() || only == "32box+ndi") {
    std::printf("\n32-box launchpad at 60 fps with the pool: %.1f %% of one core (target: within 40 %%)\n",
                big_cpu_share);
  }
  if (grid_one.ms > 0) {
    std::printf("\n4x4 of sixteen new 1080p frames into 1080p, side by side:\n");
    std::printf("  %-52s %9.3f ms\n", "ours, one thread (reduced levels)", grid_one.ms);
    std::printf("  %-52s %9.3f ms\n", "ours, worker pool (reduced levels)", grid_pool.ms);
    if (full_one.ms > 0) {
      std::printf("  %-52s %9.3f ms\n", "ours, one thread (full frames)", full_one.ms);
      std::printf("  %-52s %9.3f ms\n", "ours, worker pool (full frames)", full_pool.ms);
    }
    std::printf("  %-52s %9.3f ms  (ours: %.2fx)\n", "memcpy of the canvas", memcpy_ms, grid_one.ms / memcpy_ms);
    std::printf("  %-52s %9.3f ms  (ours: %.2fx)\n", "copy of the source rows a tick reads (memory floor)", floor_ms,
                grid_one.ms / floor_ms);
    std::printf("  %-52s %9.3f ms  (ours: %.2fx)\n", "the same copy on the worker pool", floor_pool_ms,
                grid_pool.ms / floor_pool_ms);
    std::printf("  %-52s %9.3f ms  (ours: %.2fx)\n", "copy of the quarter-level rows a tick reads", level_floor_ms,
                grid_one.ms / level_floor_ms);
    std::printf("  %-52s %9.3f ms  (ours: %.2fx)\n", "the same copy on the worker pool", level_floor_pool_ms,
                grid_pool.ms / level_floor_pool_ms);
    results.emplace_back("source_rows_floor_ms", floor_ms);
    results.emplace_back("source_rows_floor_pool_ms", floor_pool_ms);
    results.emplace_back("level_rows_floor_ms", level_floor_ms);
    results.emplace_back("level_rows_floor_pool_ms", level_floor_pool_ms);
    const std::optional<double> ff_one = run_ffmpeg ? ffmpeg_mosaic_ms(ticks, true) : std::nullopt;
    const std::optional<double> ff_all = run_ffmpeg ? ffmpeg_mosaic_ms(ticks, false) : std::nullopt;
    if (ff_one && ff_all) {
      std::printf("  %-52s %9.3f ms  (%.1fx ours on one thread)\n", "ffmpeg xstack 8-bit, one thread", *ff_one,
                  *ff_one / grid_one.ms);
      std::printf("  %-52s %9.3f ms  (%.1fx ours on the pool)\n", "ffmpeg xstack 8-bit, default threads", *ff_all,
                  *ff_all / grid_pool.ms);
      results.emplace_back("ffmpeg_one_thread_ms", *ff_one);
      results.emplace_back("ffmpeg_default_threads_ms", *ff_all);
    } else if (run_ffmpeg) {
      std::printf("  ffmpeg: not run (is it installed?)\n");
    }
  }
  std::printf("\ntargets: 4x4 under 3 ms on one thread (>= 10x ffmpeg, <= 4.5x memcpy), under 1 ms on the pool\n\n");
  for (const auto& [name, value] : results) std::printf("result %s=%.3f\n", name.c_str(), value);
  std::error_code ignored;
  std::filesystem::remove_all(rendezvous, ignored);
  return 0;
}
