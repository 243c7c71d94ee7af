// The receive path's two conversions of a 1920x1080 frame, each on one thread, beside libyuv's
// routines for the same work, measured in the same run (median of the runs, printed, never
// pass/fail):
//   UYVY -> BGRX        the runtime's colour conversion   vs libyuv UYVYToARGB
//   BGRX -> 16-bit RGBA convert_rows_to_rgba16            vs libyuv ARGBToAB64
// and a memcpy of the 16-bit frame as the floor; then the whole-frame conversion the capture
// thread runs on buffers no longer in the caches (as a receiver meets them), without and with
// the reduced levels (half and quarter size) written beside the frame, on one thread and on the
// worker pool: the difference is what the levels cost a receiver.
//
// Usage: receive_convert_bench [--runs N] (default 200)

#include <libyuv/convert_argb.h>
#include <libyuv/convert_from_argb.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "common/worker_pool.h"
#include "ndi/frame_convert.h"
#include "ndi/processed_frame.h"
#include "ndi_pixel_convert.h"
#include "ndi_runtime.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr std::size_t kPixels = static_cast<std::size_t>(kWidth) * kHeight;

std::vector<std::uint8_t> noise(std::size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::vector<std::uint8_t> bytes(n);
  for (auto& b : bytes) b = static_cast<std::uint8_t>(gen());
  return bytes;
}

template <class F>
double median_ms(int runs, F&& f) {
  f();  // pages faulted in, caches warm
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    const auto t0 = Clock::now();
    f();
    times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

volatile std::uint8_t sink;

}  // namespace

int main(int argc, char** argv) {
  int runs = 200;
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], "--runs") == 0) runs = std::max(1, std::atoi(argv[i + 1]));

  const std::vector<std::uint8_t> uyvy = noise(kPixels * 2, 3);
  const std::vector<std::uint8_t> bgrx = noise(kPixels * 4, 5);
  std::vector<std::uint8_t> bgrx_out(kPixels * 4);
  std::vector<std::uint16_t> rgba16(kPixels * 4);
  std::vector<std::uint16_t> copy16(kPixels * 4);

  const double ours_uyvy = median_ms(runs, [&] {
    ndi_loopback::convert_frame(NDIlib_FourCC_video_type_UYVY, uyvy.data(), kWidth * 2, kWidth, kHeight,
                                NDIlib_FourCC_video_type_BGRX, bgrx_out.data(), kWidth * 4);
    sink = bgrx_out[12345];
  });
  const double libyuv_uyvy = median_ms(runs, [&] {
    libyuv::UYVYToARGB(uyvy.data(), kWidth * 2, bgrx_out.data(), kWidth * 4, kWidth, kHeight);
    sink = bgrx_out[12345];
  });
  const double ours_rgba16 = median_ms(runs, [&] {
    ovrex::ndi::convert_rows_to_rgba16(NDIlib_FourCC_video_type_BGRX, bgrx.data(), kWidth * 4, kWidth, kHeight,
                                       rgba16.data());
    sink = static_cast<std::uint8_t>(rgba16[12345]);
  });
  const double libyuv_ab64 = median_ms(runs, [&] {
    libyuv::ARGBToAB64(bgrx.data(), kWidth * 4, rgba16.data(), kWidth * 4, kWidth, kHeight);
    sink = static_cast<std::uint8_t>(rgba16[12345]);
  });
  // As a receiver meets them: each conversion on another frame's buffers (six in turn, 180 MB),
  // so neither the input nor the output is still in the caches.
  struct Buffers {
    std::vector<std::uint8_t> bgrx;
    std::vector<std::uint16_t> frame, reduced;
  };
  std::vector<Buffers> rotation;
  for (unsigned i = 0; i < 6; ++i) {
    rotation.push_back({noise(kPixels * 4, 7 + i), std::vector<std::uint16_t>(kPixels * 4),
                        std::vector<std::uint16_t>(ovrex::ndi::reduced_level_samples(kWidth, kHeight))});
  }
  std::size_t turn = 0;
  const auto whole_frame = [&](bool levels) {
    Buffers& b = rotation[turn++ % rotation.size()];
    ovrex::ndi::convert_frame_to_rgba16(NDIlib_FourCC_video_type_BGRX, b.bgrx.data(), kWidth * 4, kWidth, kHeight,
                                        b.frame.data(), levels ? b.reduced.data() : nullptr);
    sink = static_cast<std::uint8_t>(b.frame[12345]);
  };
  double frame_one[2], frame_pool[2];
  for (int levels = 0; levels < 2; ++levels) {
    {
      ovrex::SerialScope single;
      frame_one[levels] = median_ms(runs, [&] { whole_frame(levels != 0); });
    }
    frame_pool[levels] = median_ms(runs, [&] { whole_frame(levels != 0); });
  }
  const double memcpy16 = median_ms(runs, [&] {
    std::memcpy(copy16.data(), rgba16.data(), copy16.size() * sizeof(std::uint16_t));
    sink = static_cast<std::uint8_t>(copy16[12345]);
  });

  std::printf("receive conversions of a 1920x1080 frame, one thread, median of %d runs\n", runs);
  std::printf("  %-34s %8s %8s %8s\n", "case", "ours ms", "libyuv", "ratio");
  std::printf("  %-34s %8.3f %8.3f %7.2fx\n", "UYVY -> BGRX (UYVYToARGB)", ours_uyvy, libyuv_uyvy,
              libyuv_uyvy / ours_uyvy);
  std::printf("  %-34s %8.3f %8.3f %7.2fx\n", "BGRX -> RGBA16 (ARGBToAB64)", ours_rgba16, libyuv_ab64,
              libyuv_ab64 / ours_rgba16);
  std::printf("  %-34s %8.3f\n", "memcpy of the 16-bit frame", memcpy16);
  std::printf("  (ratio: libyuv time / ours; above 1 means ours is faster)\n\n");
  std::printf("the capture thread's whole-frame BGRX -> RGBA16 from and into buffers not in the caches,\n"
              "median ms (pool: %zu workers besides the caller)\n",
              ovrex::WorkerPool::shared().worker_count());
  std::printf("  %-34s %8s %8s\n", "case", "1 thread", "pool");
  std::printf("  %-34s %8.3f %8.3f\n", "frame only", frame_one[0], frame_pool[0]);
  std::printf("  %-34s %8.3f %8.3f\n", "frame + reduced levels (+31 % bytes)", frame_one[1], frame_pool[1]);
  std::printf("  %-34s %7.0f%% %7.0f%%\n", "cost of the levels", (frame_one[1] / frame_one[0] - 1) * 100,
              (frame_pool[1] / frame_pool[0] - 1) * 100);
  return 0;
}
