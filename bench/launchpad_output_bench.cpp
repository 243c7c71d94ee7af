// The engine step with four launchpads (2x2, 3x3, 4x4 and the 32-box 4x8) of live loopback
// sources published by another process, the active launchpad sent as NDI at 60 fps: the CPU share
// of the main-loop step (the output driver pass, run 60 times a second) and of the
// "output-compositor" thread, the mean and longest step, and the frame rate a receiver in another
// process gets. Once with the launchpad overview closed (only the active launchpad composed) and
// once open (every launchpad composed for its thumbnail). With --cores N (default 2) the process
// and its children run on the first N processors. Figures are printed, never judged.
//
// Usage: launchpad_output_bench [--cores N] [--seconds S]

#include <dirent.h>
#include <sched.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "audio/fake_audio_backend.h"
#include "common/host.h"
#include "config/database.h"
#include "config/multiviewer_config.h"
#include "core/multiviewer_app.h"
#include "ndi/finder.h"
#include "ndi/ndi_config.h"
#include "ndi_test_control.h"
#include "support/fake_host.h"
#include "support/process.h"
#include "support/temp_dir.h"

using namespace std::chrono_literals;
using namespace ovrex;

namespace {

// Measures only the calling thread's CPU time, so the main-loop step is counted apart from the
// compositor thread and any workers it wakes.
double thread_cpu_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// CPU seconds of this process's threads named `name` (from /proc, in clock ticks).
double named_threads_cpu_seconds(const std::string& name) {
  double total = 0;
  // Each entry under /proc/self/task is one thread of this process; if the directory cannot be
  // opened the result is 0, which makes the compositor's share read as zero.
  DIR* dir = opendir("/proc/self/task");
  if (dir == nullptr) return 0;
  // utime and stime in the stat file are counted in clock ticks; this is the number of ticks per
  // second used to turn them into seconds.
  const double tick = static_cast<double>(sysconf(_SC_CLK_TCK));
  while (dirent* e = readdir(dir)) {
    if (e->d_name[0] == '.') continue;
    const std::string base = std::string("/proc/self/task/") + e->d_name;
    std::string comm;
    std::getline(std::ifstream(base + "/comm"), comm);
    if (comm != name.substr(0, 15)) continue;  // the kernel keeps 15 characters of a name
    std::string stat;
    std::getline(std::ifstream(base + "/stat"), stat);
    // The thread name sits in parentheses and may itself contain spaces or ')', so parsing starts
    // after the last ')'; close + 2 skips ") " and the first field read is field 3.
    const auto close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    // The counter starts at 3 to match the field numbers of the stat file, so fields 14 and 15 are
    // utime and stime; reading stops after 15.
    for (int i = 3; i <= 15 && fields >> field; ++i) {
      if (i == 14) utime = std::stoull(field);
      if (i == 15) stime = std::stoull(field);
    }
    // Threads that share the name are summed: for example, utime 30 and stime 10 at 100 ticks a
    // second add 0.4 s.
    total += static_cast<double>(utime + stime) / tick;
  }
  closedir(dir);
  return total;
}

// The sources are named "<host label> (Cam i)" for i from 1 to count, the names under which the
// child's "Cam i" sources are looked for.
config::MultiviewerLaunchpad launchpad(const std::string& name, const std::string& layout, int count) {
  config::MultiviewerLaunchpad pad;
  pad.name = name;
  pad.layout = layout;
  for (int i = 1; i <= count; ++i) pad.quadrant_sources.push_back(ndi_loopback::test::host_label() + " (Cam " + std::to_string(i) + ")");
  return pad;
}

}  // namespace

int main(int argc, char** argv) {
  int cores = 2;
  double seconds = 5;
  // Arguments are read in pairs; a flag left without a value at the end is ignored, and an unknown
  // flag is skipped together with the word after it.
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--cores") == 0) cores = std::atoi(argv[i + 1]);
    if (std::strcmp(argv[i], "--seconds") == 0) seconds = std::atof(argv[i + 1]);
  }
  test::TempDir tmp;
  const std::string rendezvous = (tmp / "rendezvous").string();
  ::setenv("NDI_LOOPBACK_DIR", rendezvous.c_str(), 1);
  // A count of zero or less leaves the affinity alone. It is set before any child is started, so
  // the children inherit it; a failure is reported and the run goes on unpinned.
  if (cores > 0) {
    cpu_set_t set;
    CPU_ZERO(&set);
    for (int c = 0; c < cores; ++c) CPU_SET(c, &set);
    if (sched_setaffinity(0, sizeof(set), &set) != 0) std::perror("sched_setaffinity");
  }
  const test::FakeHost fake = test::FakeHost::program_profile(tmp.path());
  ScopedHostSeams seams(fake.seams());
  ndi::ScopedNdiSystemConfigPath system_file(tmp / "etc/ndi-config.v1.json");

  test::ProcessOptions publish;
  // Thirty-two 640x360 stereo cameras at 60 fps, lasting long enough for both passes.
  publish.args = {"--width", "640", "--height", "360", "--fps", "60", "--channels", "2", "--duration", "600"};
  for (int i = 1; i <= 32; ++i) publish.args.push_back("Cam " + std::to_string(i));
  publish.env = test::base_env({{"NDI_LOOPBACK_DIR", rendezvous}});
  test::ChildProcess cameras(NDI_TEST_SOURCE_EXE, publish);

  const auto db_file = tmp / "data/quarn-ovrex.db";
  std::filesystem::create_directories(tmp / "data");
  {
    auto database = config::Database::open_at(db_file).value();
    config::MultiviewerConfig cfg = config::MultiviewerConfig::load(database).value();
    // Every launchpad already in the database is deleted first, so only the four saved below
    // exist.
    for (const auto& pad : database.load_launchpads().value()) (void)database.delete_launchpad(pad.name);
    for (const auto& pad : {launchpad("P2x2", "2x2", 4), launchpad("P3x3", "3x3", 9), launchpad("P4x4", "4x4", 16),
                            launchpad("P32", "4x8", 32)}) {
      (void)database.save_launchpad(pad.name, pad.layout, pad.quadrant_sources);
    }
    cfg.last_active_launchpad = "P32";
    (void)database.save_config(cfg);
  }
  core::EngineEnvironment env;
  env.audio_backend = std::make_shared<audio::FakeAudioBackend>();
  env.database_file = db_file;
  auto app = core::MultiviewerApp::create(false, false, env);
  app->refresh_sources_internal(false);
  app->config.output_name = "Bench";
  app->config.output_fps = 60;
  app->config.output_launchpads_enabled = true;
  (void)app->toggle_launchpad_ndi_output("P32");
  // Discovery is given up to 20 seconds; if fewer than 32 sources turn up, the run still goes on
  // and the count printed below shows it.
  const auto found_all = std::chrono::steady_clock::now() + 20s;
  while (app->sources.size() < 32 && std::chrono::steady_clock::now() < found_all) {
    app->last_auto_refresh = {};
    app->auto_refresh_sources();
    std::this_thread::sleep_for(100ms);
  }
  std::printf("launchpad output bench: %zu sources, 4 launchpads, output 60 fps, %d cores\n", app->sources.size(), cores);

  // The first pass runs with the overview closed and the second with it open, both against the
  // same app and cameras.
  for (const bool overview : {false, true}) {
    app->launchpad_overview_open = overview;
    // Settle: receivers, first frames, the compositor.
    const auto settle = std::chrono::steady_clock::now() + 2s;
    while (std::chrono::steady_clock::now() < settle) {
      app->update_launchpad_output_bridges(app->clock().now());
      std::this_thread::sleep_for(16ms);
    }
    test::ProcessOptions receive;
    // At the default of 5 seconds the receiver counts 300 frames.
    const int frames = static_cast<int>(seconds * 60);
    receive.args = {"--receive", "Bench - P32", "--frames", std::to_string(frames), "--timeout", "60000"};
    receive.env = test::base_env({{"NDI_LOOPBACK_DIR", rendezvous}});
    // The receiver is started only after settling, so the frames it counts come from the steady
    // state.
    test::ChildProcess receiver(NDI_TEST_SOURCE_EXE, receive);

    const double compositor_before = named_threads_cpu_seconds("output-compositor");
    const auto wall_start = std::chrono::steady_clock::now();
    double step_cpu = 0, step_wall_total = 0, step_wall_max = 0;
    int steps = 0;
    auto next = wall_start;
    // The loop ends when the receiver prints its "fps" report, or after four times the requested
    // seconds (20 s by default).
    while (receiver.out_so_far().find("fps") == std::string::npos &&
           std::chrono::steady_clock::now() - wall_start < std::chrono::duration<double>(seconds * 4)) {
      const double cpu0 = thread_cpu_seconds();
      const auto t0 = std::chrono::steady_clock::now();
      app->update_launchpad_output_bridges(app->clock().now());
      const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
      step_cpu += thread_cpu_seconds() - cpu0;
      step_wall_total += wall;
      step_wall_max = std::max(step_wall_max, wall);
      ++steps;
      // Deadlines advance from wall_start in fixed steps of one 60 Hz period, so a slow step does
      // not push the later ones back; when the loop is behind, sleep_until returns at once.
      next += std::chrono::microseconds(16'667);
      std::this_thread::sleep_until(next);
    }
    // Both CPU figures are shares of this wall time, which covers the whole measured loop.
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_start).count();
    const double compositor_cpu = named_threads_cpu_seconds("output-compositor") - compositor_before;
    const test::ProcessResult result = receiver.wait(5s);
    // std::max(steps, 1) keeps the mean defined when the loop ran no step.
    std::printf("overview %-6s: main-loop step %.1f%% of a core (mean %.3f ms, longest %.3f ms over %d steps); "
                "compositor %.1f%% of a core; receiver: %s",
                overview ? "open" : "closed", 100.0 * step_cpu / elapsed, 1000.0 * step_wall_total / std::max(steps, 1),
                1000.0 * step_wall_max, steps, 100.0 * compositor_cpu / elapsed,
                result.out.empty() ? "(nothing)\n" : result.out.c_str());
  }
  app.reset();
  return 0;
}
