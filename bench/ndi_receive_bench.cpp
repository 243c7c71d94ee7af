// The receive path's costs, printed (never pass/fail):
//  1. Conversion of a 1920x1080 BGRA or RGBA frame to the 16-bit RGBA frame, against a plain
//     memcpy of the same source bytes in the same run, per byte written (target: within 2x).
//  2. CPU per received 1080p60 source end to end through the loopback runtime, with the test
//     source publishing in another process.
//  3. Sixteen attaches of new receivers, against the settle time each leaves to its capture
//     thread (an attach that waited would take at least that long), and the time until the
//     first capture, in the same run.
//  4. Many UYVY 1080p60 sources received at once (BGRX from the runtime, as the program asks
//     for): frames per second per source, cores used by this process, CPU per source and frame,
//     and the resident memory the receivers added, per source.
//
// Usage: ndi_receive_bench [--seconds N] [--sources M] [--only-many]
//   N: length of each end-to-end measurement (default 5); M: sources of case 4 (default 16);
//   --only-many runs case 4 alone (for profiling it).

#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/host.h"
#include "ndi/finder.h"
#include "ndi/frame_convert.h"
#include "ndi/capture_thread.h"
#include "ndi/media_engine.h"
#include "ndi/ndi_config.h"
#include "ndi_runtime.h"
#include "ndi_test_control.h"

// The environment is passed to posix_spawn, so the spawned test source inherits NDI_LOOPBACK_DIR
// and NDI_CONFIG_DIR set in main.
extern char** environ;

namespace {

using namespace ovrex;
using namespace ovrex::ndi;
using Clock = std::chrono::steady_clock;

// Runs f the given number of times and returns the middle of the sorted times; with an even count
// such as 60 it takes the upper of the two middle values, index 30.
template <class F>
double median_ms(int runs, F&& f) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    const auto t0 = Clock::now();
    f();
    times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

void conversion_bench() {
  // The 16-bit RGBA target holds 8 bytes per pixel, so it receives 16,588,800 bytes against the
  // 8,294,400 source bytes the memcpy copies.
  constexpr std::size_t w = 1920, h = 1080, src_bytes = w * h * 4, dst_bytes = w * h * 4 * 2;
  std::vector<std::uint8_t> src(src_bytes);
  // A deterministic, varying byte pattern: the product is truncated to 8 bits.
  for (std::size_t i = 0; i < src_bytes; ++i) src[i] = static_cast<std::uint8_t>(i * 131 + 7);
  std::vector<std::uint8_t> copy(src_bytes);
  std::vector<std::uint16_t> dst(w * h * 4);
  const int runs = 60;
  const double memcpy_ms = median_ms(runs, [&] { std::memcpy(copy.data(), src.data(), src_bytes); });
  // This is the memcpy cost per byte written: 1 ms for 8,294,400 bytes is about 0.12 ns per byte.
  const double memcpy_ns_per_byte = memcpy_ms * 1e6 / src_bytes;
  std::printf("conversion of a 1920x1080 frame (median of %d runs)\n", runs);
  std::printf("  memcpy of the %zu source bytes: %.3f ms (%.3f ns per byte written)\n", src_bytes, memcpy_ms,
              memcpy_ns_per_byte);
  const struct {
    const char* name;
    std::uint32_t fourcc;
  } formats[] = {{"BGRA", NDIlib_FourCC_video_type_BGRA}, {"RGBA", NDIlib_FourCC_video_type_RGBA}};
  for (const auto& f : formats) {
    const double one_ms = median_ms(runs, [&] {
      convert_rows_to_rgba16(f.fourcc, src.data(), w * 4, w, h, dst.data());
    });
    const double pool_ms = median_ms(runs, [&] {
      convert_frame_to_rgba16(f.fourcc, src.data(), w * 4, w, h, dst.data());
    });
    // Compared per byte written because the conversion writes twice the bytes: a conversion taking
    // 2 ms against a 1 ms memcpy gives 1.0.
    const double one_ratio = (one_ms * 1e6 / dst_bytes) / memcpy_ns_per_byte;
    const double pool_ratio = (pool_ms * 1e6 / dst_bytes) / memcpy_ns_per_byte;
    std::printf("  %s -> 16-bit RGBA, one thread: %.3f ms, %.2fx memcpy per byte written\n", f.name, one_ms, one_ratio);
    std::printf("  %s -> 16-bit RGBA, worker pool: %.3f ms, %.2fx memcpy per byte written\n", f.name, pool_ms,
                pool_ratio);
  }
}

double cpu_seconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  // User plus system time of the whole process, all threads included.
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void end_to_end_bench(double seconds, const char* fourcc) {
  const std::string name = std::string("Bench 1080p60 ") + fourcc;
  std::vector<std::string> args = {NDI_TEST_SOURCE_EXE, name, "--width", "1920", "--height", "1080", "--fps", "60",
                                   "--fourcc", fourcc};
  std::vector<char*> argv;
  // The strings in args outlive the spawn, so pointers into them stay valid for posix_spawn.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t child = -1;
  // posix_spawn takes the path from argv[0] without a PATH search.
  if (::posix_spawn(&child, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
    std::printf("  cannot start the test source\n");
    return;
  }
  std::optional<NdiFinder> finder = NdiFinder::create();
  std::optional<NdiSource> source;
  // Waits for sources for up to 20 rounds, ending early once the source is found or if no finder
  // was created. Matching the name in parentheses picks this bench's source out of the listed
  // names.
  for (int i = 0; i < 20 && finder && !source; ++i) {
    for (const NdiSource& s : finder->wait_for_sources())
      if (s.name.find("(" + name + ")") != std::string::npos) source = s;
  }
  if (!source) {
    std::printf("  the test source was not found\n");
  } else {
    MediaEngine engine;
    const std::string key = "url::" + source->url;
    auto shared = engine.attach(key, *source, attach_flags(false, NDIlib_recv_color_format_RGBX_RGBA, 0));
    // The half second lets the receiver connect before the measured window starts.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // settle
    const std::uint64_t frames0 = (*shared)->frame_count.load();
    const double cpu0 = cpu_seconds();
    const auto t0 = Clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
    const double cpu = cpu_seconds() - cpu0;
    const std::uint64_t frames = (*shared)->frame_count.load() - frames0;
    std::printf("  %s source: %.1f frames/s received, %.1f%% of one core in this process (%.2f ms CPU per frame)\n",
                fourcc, static_cast<double>(frames) / wall, 100.0 * cpu / wall,
                frames ? cpu * 1000.0 / static_cast<double>(frames) : 0.0);
    // After detaching, the loop waits until the capture thread reports it has stopped, before the
    // engine goes out of scope and the source is killed.
    engine.detach(key);
    while ((*shared)->capture_running.load()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // The finder is released before the source process is ended.
  finder.reset();
  ::kill(child, SIGTERM);
  // waitpid reaps the terminated child.
  int status = 0;
  ::waitpid(child, &status, 0);
}

// Reads the VmRSS line, given in kB, and returns megabytes: "VmRSS:  204800 kB" gives 200, since
// atof stops at the unit. An unreadable file gives 0.
double resident_mb() {
  std::FILE* f = std::fopen("/proc/self/status", "r");
  if (f == nullptr) return 0;
  char line[256];
  double kb = 0;
  while (std::fgets(line, sizeof line, f) != nullptr) {
    if (std::strncmp(line, "VmRSS:", 6) == 0) kb = std::atof(line + 6);
  }
  std::fclose(f);
  return kb / 1024.0;
}

void many_sources_bench(double seconds, int count) {
  std::vector<std::string> names;
  // One test source process publishes all the names, passed after its options.
  for (int i = 0; i < count; ++i) names.push_back("Many " + std::to_string(i));
  std::vector<std::string> args = {NDI_TEST_SOURCE_EXE, "--width", "1920", "--height", "1080", "--fps", "60",
                                   "--fourcc", "UYVY", "--channels", "0"};
  args.insert(args.end(), names.begin(), names.end());
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t child = -1;
  if (::posix_spawn(&child, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
    std::printf("  cannot start the test sources\n");
    return;
  }
  std::optional<NdiFinder> finder = NdiFinder::create();
  std::vector<NdiSource> found;
  // found is rebuilt from the current list each round until every name is seen or 40 rounds pass.
  // The parentheses keep "(Many 1)" from matching "(Many 10)".
  for (int i = 0; i < 40 && finder && found.size() < names.size(); ++i) {
    found.clear();
    for (const NdiSource& s : finder->wait_for_sources()) {
      for (const std::string& n : names)
        if (s.name.find("(" + n + ")") != std::string::npos) found.push_back(s);
    }
  }
  if (found.size() < names.size()) {
    std::printf("  only %zu of the %d test sources were found\n", found.size(), count);
  } else {
    // Taken before the engine exists, so the difference includes the engine and all receivers.
    const double rss0 = resident_mb();
    MediaEngine engine;
    std::vector<std::shared_ptr<NdiSession>> sessions;
    std::vector<std::string> keys;
    for (const NdiSource& source : found) {
      keys.push_back("url::" + source.url);
      auto shared = engine.attach(keys.back(), source, attach_flags(false, NDIlib_recv_color_format_BGRX_BGRA, 0));
      // Only successful attaches are kept, so the per-source figures divide by the sessions, not
      // by the sources found.
      if (shared) sessions.push_back(*shared);
    }
    // Two readers hold each source's newest frame as the compositor and the window do, each
    // taking a new one at its own pace, so the frames in flight are those of a running program.
    std::atomic<bool> readers_stop{false};
    std::vector<std::thread> readers;
    // The two readers use slightly different periods, about 60 and 62.5 per second, so they drift
    // against each other as independent consumers would.
    for (const auto period : {std::chrono::microseconds(16'667), std::chrono::microseconds(16'000)}) {
      readers.emplace_back([&sessions, &readers_stop, period] {
        // Each reader keeps its newest frame per source until a newer one replaces it, so those
        // frames stay alive and count towards resident memory.
        std::vector<SharedVideoFrame> held(sessions.size());
        while (!readers_stop.load()) {
          for (std::size_t i = 0; i < sessions.size(); ++i) {
            // A frame is taken only when try_load yields one that is not null; otherwise the held
            // frame stays.
            if (auto frame = sessions[i]->latest_frame.try_load(); frame && *frame) held[i] = *frame;
          }
          std::this_thread::sleep_for(period);
        }
      });
    }
    // Two seconds let all receivers connect before counting starts.
    std::this_thread::sleep_for(std::chrono::seconds(2));  // settle
    std::uint64_t frames0 = 0;
    for (const auto& s : sessions) frames0 += s->frame_count.load();
    const double cpu0 = cpu_seconds();
    const auto t0 = Clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
    const double cpu = cpu_seconds() - cpu0;
    std::uint64_t frames = 0;
    for (const auto& s : sessions) frames += s->frame_count.load();
    frames -= frames0;
    const double rss = resident_mb();
    const double n = static_cast<double>(sessions.size());
    std::printf("%zu UYVY 1080p60 sources received at once (BGRX from the runtime, two readers holding the\n"
                "newest frames as the compositor and the window do, %.0f s)\n",
                sessions.size(), seconds);
    std::printf("  %.1f frames/s per source; this process used %.2f cores: %.3f core and %.2f ms CPU per frame "
                "per source\n",
                static_cast<double>(frames) / wall / n, cpu / wall, cpu / wall / n,
                frames ? cpu * 1000.0 / static_cast<double>(frames) : 0.0);
    std::printf("  resident memory %.0f MB before the receivers, %.0f MB with them: %.1f MB per source\n", rss0, rss,
                (rss - rss0) / n);
    // The readers are stopped and joined before detaching, so none reads a session while it is
    // torn down.
    readers_stop = true;
    for (auto& reader : readers) reader.join();
    for (const std::string& key : keys) engine.detach(key);
    // As in the single-source case, waits for every capture thread to stop before the engine is
    // destroyed.
    for (const auto& s : sessions)
      while (s->capture_running.load()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  finder.reset();
  ::kill(child, SIGTERM);
  int status = 0;
  ::waitpid(child, &status, 0);
}

void attach_bench() {
  constexpr int kReceivers = 16;
  namespace tc = ndi_loopback::test;
  // The settle time is converted to milliseconds, the unit of both ratios printed below.
  const double settle_ms = std::chrono::duration<double, std::milli>(kReceiverSettleTime).count();
  MediaEngine engine;
  // This is the baseline count of capture calls in the loopback runtime; the first capture after
  // the attaches is seen when the count changes.
  const std::uint64_t captures = tc::call_count(tc::Call::RecvCapture);
  const auto t0 = Clock::now();
  for (int i = 0; i < kReceivers; ++i) {
    const std::string url = "127.0.0.1:" + std::to_string(200 + i);
    (void)engine.attach("url::" + url, NdiSource{"BENCH (S" + std::to_string(i) + ")", url}, 0);
  }
  // An attach that waited for the settle time would make this at least 16 settle times; the loop
  // after it polls every 200 µs for the first capture.
  const double attach_ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
  while (tc::call_count(tc::Call::RecvCapture) == captures) std::this_thread::sleep_for(std::chrono::microseconds(200));
  const double first_capture_ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
  std::printf("%d attaches of new receivers (loopback runtime, nothing at the addresses)\n", kReceivers);
  std::printf("  the attaches: %.2f ms, %.3fx the %d settle times of %.0f ms an attach that waited would add\n",
              attach_ms, attach_ms / (kReceivers * settle_ms), kReceivers, settle_ms);
  std::printf("  first capture seen %.1f ms after the first attach (%.2fx one settle time)\n", first_capture_ms,
              first_capture_ms / settle_ms);
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = 5;
  int sources = 16;
  bool only_many = false;
  for (int i = 1; i < argc; ++i) {
    // Tested before the check for a following argument, so --only-many also works as the last
    // argument.
    if (std::strcmp(argv[i], "--only-many") == 0) only_many = true;
    if (i + 1 >= argc) continue;
    if (std::strcmp(argv[i], "--seconds") == 0) seconds = std::atof(argv[i + 1]);
    // A source count below 1 is raised to 1.
    if (std::strcmp(argv[i], "--sources") == 0) sources = std::max(1, std::atoi(argv[i + 1]));
  }

  // The conversion needs no NDI setup, so it runs before the temporary directory exists.
  if (!only_many) conversion_bench();

  // A rendezvous directory and NDI configuration of the bench's own.
  char tmpl[] = "/tmp/ovrex-ndi-bench-XXXXXX";
  const std::filesystem::path dir = ::mkdtemp(tmpl);
  ::setenv("NDI_LOOPBACK_DIR", (dir / "rendezvous").c_str(), 1);
  ::setenv("NDI_CONFIG_DIR", (dir / "ndi").c_str(), 1);
  // Kept until main returns, so the system configuration path stays set for every case.
  ScopedNdiSystemConfigPath system_file(dir / "system-ndi-config.v1.json");
  if (only_many) {
    many_sources_bench(seconds, sources);
    std::error_code ec;
    // The error_code overload reports a failure there instead of throwing.
    std::filesystem::remove_all(dir, ec);
    return 0;
  }
  attach_bench();
  std::printf("one received 1080p60 source end to end through the loopback runtime (%.0f s each;\n"
              "the runtime's colour conversion to RGBA runs in the receiving process)\n",
              seconds);
  end_to_end_bench(seconds, "RGBA");
  end_to_end_bench(seconds, "UYVY");
  many_sources_bench(seconds, sources);
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return 0;
}
