// Sends 1920x1080 UYVY at 60 frames per second from one process to N receivers in another over
// the loopback NDI runtime, and reports per stream the delivered frame rate, the drops and the
// CPU time, next to the cost of plain memory copies of the same frames measured in the same run.
//
//   ndi_loopback_bench [receivers=8] [seconds=5] [format: rgba|bgra|fastest]

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "ndi_runtime.h"

namespace {

using SteadyClock = std::chrono::steady_clock;
constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kFps = 60;

double cpu_seconds(int who) {
  rusage usage{};
  getrusage(who, &usage);
  // Adds user and system time, summing the microsecond parts before scaling them so their carry
  // into whole seconds is kept.
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The sender process: paced 1080p60 UYVY with asynchronous sends, until `seconds` pass. Writes
// its CPU seconds and the frames sent to `out`.
void run_sender(double seconds, int out) {
  // Video clocking is off in these settings, so the loop below paces the frames itself.
  NDIlib_send_create_t settings{"Bench", nullptr, false, false};
  NDIlib_send_instance_t sender = NDIlib_send_create(&settings);
  // _exit ends the child without running the parent's exit handlers; the parent's read of the pipe
  // then fails and the sender CPU is reported as 0.
  if (!sender) _exit(1);
  // Two UYVY buffers (2 bytes per pixel, 4,147,200 bytes each) alternate because an asynchronous
  // send may still read its buffer until the next send call, so each frame is written into the
  // buffer not in flight.
  std::vector<std::vector<uint8_t>> buffers(2, std::vector<uint8_t>(static_cast<size_t>(kWidth) * kHeight * 2, 128));
  auto start = SteadyClock::now();
  auto next = start;
  const auto period = std::chrono::duration_cast<SteadyClock::duration>(std::chrono::duration<double>(1.0 / kFps));
  long frames = 0;
  double cpu_start = cpu_seconds(RUSAGE_SELF);
  while (SteadyClock::now() - start < std::chrono::duration<double>(seconds)) {
    auto& buffer = buffers[frames % 2];
    // Changing the first byte makes each frame differ from the one before.
    buffer[0] = static_cast<uint8_t>(frames);
    NDIlib_video_frame_v2_t frame{kWidth, kHeight, NDIlib_FourCC_video_type_UYVY, kFps, 1, 16.0f / 9.0f,
                                  NDIlib_frame_format_type_progressive, NDIlib_send_timecode_synthesize,
                                  buffer.data(), kWidth * 2, nullptr, 0};
    NDIlib_send_send_video_async_v2(sender, &frame);
    ++frames;
    next += period;
    // A sender that fell behind (a busy machine) goes on at its pace instead of sending a burst.
    auto now = SteadyClock::now();
    // When the schedule has slipped by more than one period it restarts from now. With a 16.7 ms
    // period and next 40 ms in the past, next becomes now, the sleep returns at once and later
    // frames are paced from this point.
    if (next < now - period) next = now;
    std::this_thread::sleep_until(next);
  }
  // A null frame waits for the last asynchronous send to finish before the sender is destroyed.
  NDIlib_send_send_video_async_v2(sender, nullptr);
  double cpu = cpu_seconds(RUSAGE_SELF) - cpu_start;
  NDIlib_send_destroy(sender);
  // The parent reads these two values back with "%lf %ld".
  dprintf(out, "%f %ld\n", cpu, frames);
  close(out);
  _exit(0);
}

// Best-of time for one memcpy of `bytes`.
double memcpy_seconds(size_t bytes) {
  std::vector<uint8_t> from(bytes, 1), to(bytes);
  double best = 1e9;
  for (int i = 0; i < 20; ++i) {
    auto start = SteadyClock::now();
    std::memcpy(to.data(), from.data(), bytes);
    // The empty asm with a memory clobber keeps the copy from being removed as unused.
    asm volatile("" : : "r"(to.data()) : "memory");
    best = std::min(best, std::chrono::duration<double>(SteadyClock::now() - start).count());
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  // atoi gives 0 for a non-number, which the check below rejects.
  int receivers = argc > 1 ? std::atoi(argv[1]) : 8;
  double seconds = argc > 2 ? std::atof(argv[2]) : 5.0;
  std::string format_name = argc > 3 ? argv[3] : "rgba";
  // Any name other than "bgra" or "fastest" falls back to RGBX_RGBA.
  NDIlib_recv_color_format_e format = format_name == "bgra"      ? NDIlib_recv_color_format_BGRX_BGRA
                                      : format_name == "fastest" ? NDIlib_recv_color_format_fastest
                                                                 : NDIlib_recv_color_format_RGBX_RGBA;
  if (receivers < 1 || seconds <= 0) {
    std::fprintf(stderr, "usage: ndi_loopback_bench [receivers] [seconds] [rgba|bgra|fastest]\n");
    return 1;
  }

  char dir_template[] = "/tmp/ndi-bench-XXXXXX";
  if (!mkdtemp(dir_template)) return 1;
  // Set before fork, so sender and receivers share a fresh rendezvous directory and see no other
  // sources.
  setenv("NDI_LOOPBACK_DIR", dir_template, 1);

  // Warm-up second: receivers connect before the measured window starts.
  const double warmup = 1.0;
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return 1;
  pid_t child = fork();
  if (child == 0) {
    close(pipe_fds[0]);
    // The sender runs for the warm-up plus half a second beyond the measured window, so it is
    // still sending when the window ends; run_sender never returns.
    run_sender(seconds + warmup + 0.5, pipe_fds[1]);
  }
  // Closing the parent's copy of the write end lets the read below see end of file if the child
  // dies without writing.
  close(pipe_fds[1]);

  NDIlib_find_create_t find_settings{true, nullptr, nullptr};
  NDIlib_find_instance_t finder = NDIlib_find_create_v2(&find_settings);
  std::string name, url;
  auto give_up = SteadyClock::now() + std::chrono::seconds(10);
  while (name.empty() && SteadyClock::now() < give_up) {
    NDIlib_find_wait_for_sources(finder, 100);
    uint32_t count = 0;
    const NDIlib_source_t* list = NDIlib_find_get_current_sources(finder, &count);
    // The first source found is used; in the private directory that is the sender.
    if (count > 0) name = list[0].name, url = list[0].url;
  }
  NDIlib_find_destroy(finder);
  if (name.empty()) {
    std::fprintf(stderr, "sender not found\n");
    return 1;
  }

  struct Stream {
    NDIlib_recv_instance_t receiver = nullptr;
    std::atomic<long> frames{0};
    long frames_at_start = 0;
    NDIlib_recv_performance_t dropped_at_start{};
    std::thread thread;
  };
  // The vector is never resized, so the references to its elements captured by the threads stay
  // valid.
  std::vector<Stream> streams(static_cast<size_t>(receivers));
  std::atomic<bool> stop{false};
  for (auto& stream : streams) {
    NDIlib_recv_create_v3_t settings{{name.c_str(), url.c_str()}, format, NDIlib_recv_bandwidth_highest, false, "bench"};
    stream.receiver = NDIlib_recv_create_v3(&settings);
    stream.thread = std::thread([&stream, &stop] {
      while (!stop) {
        NDIlib_video_frame_v2_t frame{};
        // The 33 ms timeout lets the loop recheck stop about 30 times a second when no frame
        // arrives.
        if (NDIlib_recv_capture_v2(stream.receiver, &frame, nullptr, nullptr, 33) == NDIlib_frame_type_video) {
          ++stream.frames;
          NDIlib_recv_free_video_v2(stream.receiver, &frame);
        }
      }
    });
  }

  std::this_thread::sleep_for(std::chrono::duration<double>(warmup));
  for (auto& stream : streams) {
    // Snapshots taken after the warm-up leave frames and drops during connection out of the
    // figures.
    stream.frames_at_start = stream.frames;
    NDIlib_recv_get_performance(stream.receiver, nullptr, &stream.dropped_at_start);
  }
  // RUSAGE_SELF covers all receiver threads of this process.
  double cpu_start = cpu_seconds(RUSAGE_SELF);
  auto start = SteadyClock::now();
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  double elapsed = std::chrono::duration<double>(SteadyClock::now() - start).count();
  double cpu = cpu_seconds(RUSAGE_SELF) - cpu_start;

  std::printf("%d receivers of %dx%d UYVY at %d fps, receiver format %s, %.1f s measured\n", receivers, kWidth,
              kHeight, kFps, format_name.c_str(), elapsed);
  long total_dropped = 0;
  double worst_fps = 1e9;
  for (size_t i = 0; i < streams.size(); ++i) {
    NDIlib_recv_performance_t dropped{};
    NDIlib_recv_get_performance(streams[i].receiver, nullptr, &dropped);
    long frames = streams[i].frames - streams[i].frames_at_start;
    long lost = static_cast<long>(dropped.video_frames - streams[i].dropped_at_start.video_frames);
    double fps = frames / elapsed;
    worst_fps = std::min(worst_fps, fps);
    total_dropped += lost;
    std::printf("  receiver %zu: %.2f fps delivered, %ld dropped\n", i + 1, fps, lost);
  }
  // Statistics are read before stopping, and each thread is joined before its receiver is
  // destroyed, so no capture runs on a destroyed receiver.
  stop = true;
  for (auto& stream : streams) {
    stream.thread.join();
    NDIlib_recv_destroy(stream.receiver);
  }

  double sender_cpu = 0;
  long sent = 0;
  FILE* from_child = fdopen(pipe_fds[0], "r");
  if (from_child && std::fscanf(from_child, "%lf %ld", &sender_cpu, &sent) != 2) sender_cpu = 0;
  int status = 0;
  waitpid(child, &status, 0);
  std::filesystem::remove_all(dir_template);

  const size_t uyvy_bytes = static_cast<size_t>(kWidth) * kHeight * 2;
  // The fastest format is taken as delivering UYVY unchanged; the others write 4 bytes per pixel,
  // twice the 4,147,200 UYVY bytes.
  const size_t out_bytes = format == NDIlib_recv_color_format_fastest ? uyvy_bytes : uyvy_bytes * 2;
  double copy_in = memcpy_seconds(uyvy_bytes);
  double copy_out = memcpy_seconds(out_bytes);
  // Divides per stream by the worst stream's frame count, using 1 when that is zero: 2.0 s CPU, 8
  // receivers and 59 fps over 5 s give 2.0 / 8 / 295 = 0.85 ms.
  double receiver_cpu_per_stream_frame = cpu / receivers / (worst_fps * elapsed > 0 ? worst_fps * elapsed : 1);
  double sender_cpu_per_frame = sent > 0 ? sender_cpu / sent : 0;
  // What the transport must at least do per stream and frame: the receiver writes its frame
  // (out_bytes), the kernel copies the UYVY bytes in and out of the socket (2 x in).
  double baseline = copy_out + 2 * copy_in;
  std::printf("  delivered: worst stream %.2f fps, %ld frames dropped in all\n", worst_fps, total_dropped);
  std::printf("  receiver process CPU: %.1f%% of one core in all, %.1f%% per stream (%.2f ms per frame)\n",
              100 * cpu / elapsed, 100 * cpu / elapsed / receivers, 1000 * receiver_cpu_per_stream_frame);
  std::printf("  sender process CPU: %.1f%% of one core (%.2f ms per frame for %d receivers)\n",
              100 * sender_cpu / (seconds + warmup + 0.5), 1000 * sender_cpu_per_frame, receivers);
  std::printf("  memcpy baseline: %.2f ms per %zu-byte frame written, %.2f ms per %zu-byte UYVY frame\n",
              1000 * copy_out, out_bytes, 1000 * copy_in, uyvy_bytes);
  std::printf("  receiver CPU per stream frame / (frame written + 2 UYVY copies): %.2fx\n",
              receiver_cpu_per_stream_frame / baseline);
  return 0;
}
