// The multiviewer window's own CPU work per frame, without graphics (the toolkit's null
// backend): frame pickup, 10-to-8-bit narrowing and upload preparation, the grid with its widget
// box, for 16 viewers of proxy-sized pictures (640 x 360) and for 4 full-resolution ones
// (1920 x 1080), every viewer receiving a new picture every frame. Also the narrowing of one
// 1080p picture against a plain scalar loop, and the uploads made while no picture changes.
// Printed figures only. Usage: window_frame_bench [--frames N]
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "audio/fake_audio_backend.h"
#include "common/host.h"
#include "config/database.h"
#include "config/multiviewer_config.h"
#include "core/multiviewer_app.h"
#include "ndi/ndi_config.h"
#include "support/fake_host.h"
#include "support/null_gui.h"
#include "support/temp_dir.h"
#include "window/multiviewer_window.h"
#include "window/narrow.h"

namespace {

using namespace ovrex;
using Clock = std::chrono::steady_clock;

__attribute__((optimize("no-tree-vectorize"))) void narrow_scalar(const std::uint16_t* in, std::uint8_t* out,
                                                                     std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(in[i] >> 2);
}

template <class F>
double median_ms(int runs, F&& f) {
  std::vector<double> t;
  for (int i = 0; i < runs; ++i) {
    const auto a = Clock::now();
    f();
    t.push_back(std::chrono::duration<double, std::milli>(Clock::now() - a).count());
  }
  std::sort(t.begin(), t.end());
  return t[t.size() / 2];
}

ndi::SharedVideoFrame picture(std::size_t w, std::size_t h, std::uint16_t seed) {
  auto f = std::make_shared<ndi::ProcessedVideoFrame>();
  f->width = w, f->height = h;
  f->data.resize(w * h * 4);
  for (std::size_t i = 0; i < f->data.size(); ++i) f->data[i] = static_cast<std::uint16_t>((i * 7 + seed) & 1023);
  return f;
}

config::ViewerBox box(float x, float y, float w, float h, std::uint64_t n, bool clock = false) {
  config::ViewerBox b = config::ViewerBox::source(x, y, w, h, n);
  if (clock) b.viewer_type = config::ViewerType::Clock;
  return b;
}

struct Figures {
  double frame_ms = 0, pickup_upload_ms = 0;
  std::uint64_t uploads_per_frame = 0, idle_uploads = 0;
};

// `count` viewers of w x h pictures in a layout of count boxes plus a clock box.
Figures run_case(const std::filesystem::path& dir, std::size_t count, std::size_t w, std::size_t h, int frames) {
  const auto db_file = dir / ("bench-" + std::to_string(count) + ".db");
  const std::size_t columns = count <= 4 ? 2 : 4;
  {
    auto database = config::Database::open_at(db_file).value();
    config::CustomLayout layout{"Bench", {}};
    for (std::size_t i = 0; i < count; ++i) {
      const float s = 1.0f / static_cast<float>(columns);
      layout.boxes.push_back(box(s * (i % columns), s * (i / columns), s, s, i + 1));
    }
    layout.boxes.push_back(box(0.8f, 0.0f, 0.2f, 0.1f, 0, true));
    (void)database.save_layout(layout);
    config::MultiviewerConfig cfg = config::MultiviewerConfig::load(database).value();
    cfg.layout = config::MultiviewLayout::custom("Bench");
    cfg.open_on_last_viewer = true;
    (void)database.save_config(cfg);
  }
  test::NullGui gui(1920, 1080);  // before the window, whose textures live in its registry
  ManualClock clock;
  core::EngineEnvironment env;
  env.clock = &clock;
  env.audio_backend = std::make_shared<audio::FakeAudioBackend>();
  env.database_file = db_file;
  auto window = window::MultiviewerWindow::wrap(core::MultiviewerApp::create(true, false, env));
  core::MultiviewerApp& app = *window->engine;
  app.launchpad_overview_open = false;
  app.viewers.clear();
  std::vector<std::shared_ptr<TryLockSlot<ndi::SharedVideoFrame>>> slots;
  for (std::size_t i = 0; i < count; ++i) {
    app.viewers.push_back(core::MultiviewerViewer::create(clock.now()));
    slots.push_back(std::make_shared<TryLockSlot<ndi::SharedVideoFrame>>());
    app.viewers.back().frame_slot = slots.back();
    app.viewers.back().media_key = "url::cam" + std::to_string(i);
  }
  // Two pictures per viewer, alternating, so every frame brings a new one.
  std::vector<std::array<ndi::SharedVideoFrame, 2>> pictures;
  for (std::size_t i = 0; i < count; ++i) pictures.push_back({picture(w, h, 1), picture(w, h, 2)});
  auto one_frame = [&] {
    gui.frame([&] {
      window->logic(gui.shell());
      window->ui(gui.shell());
    });
    (void)gui.shell().take_requests();
  };
  for (int i = 0; i < 5; ++i) one_frame();  // first textures, fonts, widget picture
  Figures f;
  const std::uint64_t before = window->state.viewer_frames.uploads_done;
  int k = 0;
  f.frame_ms = median_ms(frames, [&] {
    clock.advance(std::chrono::milliseconds(33));
    ++k;
    for (std::size_t i = 0; i < count; ++i) slots[i]->store(pictures[i][k % 2]);
    one_frame();
  });
  f.uploads_per_frame = (window->state.viewer_frames.uploads_done - before) / static_cast<std::uint64_t>(frames);
  // The pickup and upload step alone.
  f.pickup_upload_ms = median_ms(frames, [&] {
    clock.advance(std::chrono::milliseconds(33));
    ++k;
    for (std::size_t i = 0; i < count; ++i) slots[i]->store(pictures[i][k % 2]);
    window::run_viewer_frames(app.viewers, window->state.viewer_frames, window->state.retired_textures,
                              *window->video_textures, app.texture_upload_fps, clock);
  });
  // No new pictures: nothing is uploaded.
  const std::uint64_t idle_before = window->state.viewer_frames.uploads_done;
  for (int i = 0; i < 50; ++i) {
    clock.advance(std::chrono::milliseconds(33));
    one_frame();
  }
  f.idle_uploads = window->state.viewer_frames.uploads_done - idle_before;
  app.viewers.clear();
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  int frames = 200;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--frames") == 0) frames = std::atoi(argv[i + 1]);
  }
  test::TempDir tmp;
  ::setenv("NDI_LOOPBACK_DIR", (tmp / "rendezvous").c_str(), 1);
  const test::FakeHost fake = test::FakeHost::program_profile(tmp.path());
  ScopedHostSeams seams(fake.seams());
  ndi::ScopedNdiSystemConfigPath system_file(tmp / "etc/ndi-config.v1.json");

  // Narrowing one 1080p picture on one thread.
  const std::size_t n = std::size_t{1920} * 1080 * 4;
  const auto big = picture(1920, 1080, 3);
  std::vector<std::uint8_t> out(n);
  const double vec = median_ms(200, [&] { window::narrow_10_to_8(big->data.data(), out.data(), n); });
  const double scalar = median_ms(200, [&] { narrow_scalar(big->data.data(), out.data(), n); });
  std::printf("narrow 1920x1080 10->8 bit, one thread: %.3f ms (scalar loop %.3f ms, %.1fx; target < 1.5 ms)\n", vec,
              scalar, scalar / vec);

  // Narrowing alone for 16 proxy pictures that are not in the cache (32 pictures in turn).
  std::vector<ndi::SharedVideoFrame> proxies;
  for (int i = 0; i < 32; ++i) proxies.push_back(picture(640, 360, static_cast<std::uint16_t>(i)));
  std::vector<std::uint8_t> small(std::size_t{640} * 360 * 4);
  int turn = 0;
  const double sixteen = median_ms(100, [&] {
    for (int i = 0; i < 16; ++i) {
      const auto& p = proxies[static_cast<std::size_t>((turn * 16 + i) % 32)];
      window::narrow_10_to_8(p->data.data(), small.data(), p->data.size());
    }
    ++turn;
  });
  std::printf("narrow 16 pictures 640x360 (memory-bound part of a 16-viewer frame): %.3f ms\n", sixteen);

  const Figures proxy = run_case(tmp.path(), 16, 640, 360, frames);
  std::printf("16 viewers 640x360, new picture every frame: window frame %.3f ms (target < 4 ms), of which pickup+"
              "narrow+upload %.3f ms; %llu uploads per frame\n",
              proxy.frame_ms, proxy.pickup_upload_ms, static_cast<unsigned long long>(proxy.uploads_per_frame));
  std::printf("16 viewers, 50 frames without new pictures: %llu uploads (target 0)\n",
              static_cast<unsigned long long>(proxy.idle_uploads));
  const Figures full = run_case(tmp.path(), 4, 1920, 1080, frames / 2);
  std::printf("4 viewers 1920x1080, new picture every frame: window frame %.3f ms, of which pickup+narrow+upload "
              "%.3f ms; %llu uploads per frame\n",
              full.frame_ms, full.pickup_upload_ms, static_cast<unsigned long long>(full.uploads_per_frame));
  return 0;
}
