// The receive path's two conversions of a 1920x1080 frame, each on one thread, beside libyuv's
// routines for the same work, measured in the same run (median of the runs, printed, never
// pass/fail):
//   UYVY -> BGRX        the runtime's colour conversion   vs libyuv UYVYToARGB
//   BGRX -> 16-bit RGBA convert_rows_to_rgba16            vs libyuv ARGBToAB64
// and a memcpy of the 16-bit frame as the floor.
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

#include "ndi/frame_convert.h"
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
  std::printf("  (ratio: libyuv time / ours; above 1 means ours is faster)\n");
  return 0;
}
