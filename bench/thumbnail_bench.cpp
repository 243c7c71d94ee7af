// Cost of the overview's card thumbnails on one thread, in milliseconds (median of the runs):
//   - composing all nine thumbnails of nine launchpads with the built-in 4x4 layout, each box
//     showing its own source (144 distinct pictures), with 1920x1080 and with 640x360 sources;
//   - taking all nine from their program outputs' previews (the 10-bit to 8-bit narrowing only);
//   - a frame in which nothing changed: nine signature checks, and the number of pictures made
//     (must be 0);
//   - the overview's frames over two seconds at 60 frames per second with nine live launchpads
//     (1920x1080 sources, each picture due every 100 ms): the worst, 95th percentile and mean frame, composing
//     every due picture in its frame and composing at most the per-frame budget;
// next to writing nine 1920x1080 RGBA pictures with memset, measured in the same run as the unit.
// Target: all nine within 8 ms, and no recomposition when nothing changed.
//
//   build/bin/thumbnail_bench [runs=30]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "config/default_layouts.h"
#include "window/launchpad_thumbnail.h"
#include "window/thumbnail_schedule.h"

using namespace ovrex;
using Ms = std::chrono::duration<double, std::milli>;

namespace {

constexpr int kLaunchpads = 9;

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

double time_runs(int runs, const std::function<void()>& body) {
  std::vector<double> samples;
  body();  // warm-up
  for (int i = 0; i < runs; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    body();
    samples.push_back(Ms(std::chrono::steady_clock::now() - t0).count());
  }
  return median(samples);
}

ndi::SharedVideoFrame picture(std::size_t w, std::size_t h, std::uint16_t seed) {
  auto f = std::make_shared<ndi::ProcessedVideoFrame>();
  f->width = w;
  f->height = h;
  f->data.resize(w * h * 4);
  for (std::size_t i = 0; i < f->data.size(); ++i) f->data[i] = static_cast<std::uint16_t>((i * 7 + seed) & 1020);
  return f;
}

struct Scene {
  config::CustomLayout layout;
  std::vector<config::MultiviewerLaunchpad> pads;
  std::vector<core::OutputSource> outputs;
  std::map<std::string, Clock::time_point> offline;
};

Scene scene(std::size_t w, std::size_t h, Clock::time_point now) {
  Scene s;
  for (const auto& l : config::load_layouts_from_candidates({})) {
    if (l.name == "4x4") s.layout = l;
  }
  for (int p = 0; p < kLaunchpads; ++p) {
    config::MultiviewerLaunchpad pad{"Launchpad " + std::to_string(p + 1), "4x4", {}};
    for (int v = 0; v < 16; ++v) {
      const std::string name = "Source " + std::to_string(p * 16 + v);
      pad.quadrant_sources.push_back(name);
      core::OutputSource out;
      out.name = name;
      out.viewer.display_frame = picture(w, h, static_cast<std::uint16_t>(p * 16 + v));
      out.viewer.last_frame_at = now;
      s.outputs.push_back(std::move(out));
    }
    s.pads.push_back(std::move(pad));
  }
  return s;
}

window::ThumbnailInputs inputs_of(Scene& s) {
  window::ThumbnailInputs in;
  in.output_sources = &s.outputs;
  in.offline_since = &s.offline;
  return in;
}

// Two seconds of overview frames at 60 per second on an injected clock: each frame plans which
// pictures to compose (as the page does) and composes them into one reused buffer.
void live_frames(Scene& s, Clock::time_point now, double unit) {
  const window::ThumbnailInputs in = inputs_of(s);
  std::vector<std::uint8_t> picture;
  for (const std::size_t budget : {std::size_t{kLaunchpads}, window::kThumbnailComposesPerFrame}) {
    std::vector<std::optional<window::LaunchpadThumbnailEntry>> entries(kLaunchpads);
    std::vector<std::uint64_t> signatures;
    for (const auto& pad : s.pads) signatures.push_back(window::thumbnail_signature(s.layout, pad));
    Clock::time_point t = now;  // the sources' last frames: live throughout
    std::vector<double> frames;
    std::size_t composed = 0, most = 0;
    for (int f = 0; f < 120; ++f, t += std::chrono::microseconds(16667)) {
      const auto t0 = std::chrono::steady_clock::now();
      std::vector<window::ThumbnailCandidate> candidates;
      for (int p = 0; p < kLaunchpads; ++p) {
        candidates.push_back(window::thumbnail_candidate(entries[p] ? &*entries[p] : nullptr, signatures[p], t));
      }
      const window::ThumbnailPlan plan = window::plan_thumbnail_composes(candidates, budget);
      std::size_t in_frame = 0;
      for (int p = 0; p < kLaunchpads; ++p) {
        if (!plan.compose[p]) continue;
        window::compose_thumbnail(s.layout, s.pads[p], in, t, picture);
        entries[p] = window::LaunchpadThumbnailEntry{};
        entries[p]->width = window::kThumbnailWidth;
        entries[p]->height = window::kThumbnailHeight;
        entries[p]->signature = signatures[p];
        entries[p]->rendered_at = t;
        ++in_frame;
      }
      composed += in_frame;
      most = std::max(most, in_frame);
      frames.push_back(Ms(std::chrono::steady_clock::now() - t0).count());
    }
    std::vector<double> sorted = frames;
    std::sort(sorted.begin(), sorted.end());
    const double worst = sorted.back();
    const double p95 = sorted[sorted.size() * 95 / 100];
    double mean = 0;
    for (double v : frames) mean += v;
    mean /= static_cast<double>(frames.size());
    std::printf(
        "overview, nine live launchpads, 120 frames at 60/s, at most %zu pictures a frame: worst frame %.2f ms "
        "(%.2fx the unit), 95th percentile %.2f ms, mean %.2f ms, %zu pictures (most in one frame: %zu)\n",
        budget, worst, worst / unit, p95, mean, composed, most);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 30;
  const Clock::time_point now = Clock::time_point{} + std::chrono::hours(1);
  std::vector<std::vector<std::uint8_t>> out(kLaunchpads);

  const double unit = time_runs(runs, [&] {
    for (auto& o : out) {
      o.resize(window::kThumbnailSamples);
      std::memset(o.data(), 1, o.size());
    }
  });
  std::printf("memset of nine 1920x1080 RGBA pictures (unit): %.2f ms\n", unit);

  for (const auto& [w, h] : {std::pair<std::size_t, std::size_t>{1920, 1080}, {640, 360}}) {
    Scene s = scene(w, h, now);
    const window::ThumbnailInputs in = inputs_of(s);
    const double ms = time_runs(runs, [&] {
      for (int p = 0; p < kLaunchpads; ++p) window::compose_thumbnail(s.layout, s.pads[p], in, now, out[p]);
    });
    std::printf("compose nine 4x4 thumbnails, %zux%zu sources: %.2f ms (%.2f ms each, %.2fx the unit)\n", w, h, ms,
                ms / kLaunchpads, ms / unit);
    if (w == 1920) live_frames(s, now, unit);
  }

  {
    Scene s = scene(16, 9, now);
    std::vector<window::ThumbnailInputs> ins;
    for (int p = 0; p < kLaunchpads; ++p) {
      window::ThumbnailInputs in = inputs_of(s);
      in.preview = std::make_shared<PoisonMutex<std::vector<std::uint16_t>>>(
          std::vector<std::uint16_t>(window::kThumbnailSamples, static_cast<std::uint16_t>(4 * p)));
      ins.push_back(std::move(in));
    }
    const double ms = time_runs(runs, [&] {
      for (int p = 0; p < kLaunchpads; ++p) window::compose_thumbnail(s.layout, s.pads[p], ins[p], now, out[p]);
    });
    std::printf("nine thumbnails from their output previews: %.2f ms (%.2fx the unit)\n", ms, ms / unit);
  }

  {
    // A frame 50 ms after the last composition with the same inputs: the stored pictures stay.
    Scene s = scene(16, 9, now);
    std::vector<window::LaunchpadThumbnailEntry> entries(kLaunchpads);
    for (int p = 0; p < kLaunchpads; ++p) {
      entries[p].width = window::kThumbnailWidth;
      entries[p].height = window::kThumbnailHeight;
      entries[p].signature = window::thumbnail_signature(s.layout, s.pads[p]);
      entries[p].rendered_at = now;
    }
    int recomposed = 0;
    const window::ThumbnailInputs in = inputs_of(s);
    const double ms = time_runs(runs, [&] {
      for (int p = 0; p < kLaunchpads; ++p) {
        const std::uint64_t sig = window::thumbnail_signature(s.layout, s.pads[p]);
        if (!window::thumbnail_reusable(entries[p], sig, now + std::chrono::milliseconds(50))) {
          window::compose_thumbnail(s.layout, s.pads[p], in, now, out[p]);
          ++recomposed;
        }
      }
    });
    std::printf("frame with nothing changed: %.4f ms for nine signature checks, %d recompositions\n", ms, recomposed);
  }
  return 0;
}
