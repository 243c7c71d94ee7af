/*
 * Converts 10-bit levels held in 16-bit RGBA into UYVY bytes. The scalar path works on pairs of
 * pixels, and on x86 a vectorised row form is picked once from the processor's features. The
 * multi-row entry points walk the rows either on the caller's thread or in bands on the worker
 * pool.
 */
#include "output/uyvy_convert.h"

#include <algorithm>

#include "common/worker_pool.h"
#include "output/uyvy_kernels.h"

namespace ovrex::output {
namespace uyvy_detail {
namespace {

// 1023 narrows to 255; 1100 would give 275, which is capped to 255.
inline int narrow(std::uint16_t level) { return std::min(level >> 2, 255); }

inline std::uint8_t luma(int r, int g, int b) {
  // White (255, 255, 255) gives 219 + 16 = 235; black gives 16.
  return static_cast<std::uint8_t>(((66 * r + 129 * g + 25 * b + 128) >> 8) + 16);
}

inline std::uint8_t chroma(int value) {
  return static_cast<std::uint8_t>(std::min(std::max(value, -112) + 128, 240));
}

// One pair, or a lone last pixel paired with itself (then only U and Y are written).
inline void pair_scalar(const std::uint16_t* p0, const std::uint16_t* p1, std::uint8_t* out, bool lone) {
  const int r0 = narrow(p0[0]), g0 = narrow(p0[1]), b0 = narrow(p0[2]);
  const int r1 = narrow(p1[0]), g1 = narrow(p1[1]), b1 = narrow(p1[2]);
  const int rs = r0 + r1, gs = g0 + g1, bs = b0 + b1;
  // Pair sums are twice the mean, so the shift is 9 where a single pixel would use 8. A grey pair
  // gives 0, stored as 128.
  out[0] = chroma((-38 * rs - 74 * gs + 112 * bs) >> 9);
  out[1] = luma(r0, g0, b0);
  // A lone pixel fills only two bytes, so a row of width pixels ends at 2 * width bytes.
  if (lone) return;
  out[2] = chroma((112 * rs - 94 * gs - 18 * bs) >> 9);
  out[3] = luma(r1, g1, b1);
}

}  // namespace

void row_scalar_from(const std::uint16_t* src, std::uint8_t* dst, std::size_t from, std::size_t width) {
  std::size_t x = from;
  // Pairs start at from, which must be even for the output bytes to line up.
  for (; x + 2 <= width; x += 2) pair_scalar(src + 4 * x, src + 4 * x + 4, dst + 2 * x, false);
  if (x < width) pair_scalar(src + 4 * x, src + 4 * x, dst + 2 * x, true);
}

}  // namespace uyvy_detail

namespace {

using namespace uyvy_detail;

#if OVREX_UYVY_X86
using RowFn = void (*)(const std::uint16_t*, std::uint8_t*, std::size_t);
RowFn pick_row() {
  __builtin_cpu_init();
  // Checked widest first; SSE2 is the fallback when no AVX form runs.
  if (__builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vbmi")) return row_vbmi;
  if (__builtin_cpu_supports("avx512bw")) return row_avx512;
  return __builtin_cpu_supports("avx2") ? row_avx2 : row_sse2;
}
#endif

}  // namespace

void rgba16_row_to_uyvy_scalar(const std::uint16_t* src, std::uint8_t* dst, std::size_t width) {
  row_scalar_from(src, dst, 0, width);
}

void rgba16_row_to_uyvy(const std::uint16_t* src, std::uint8_t* dst, std::size_t width) {
#if OVREX_UYVY_X86
  // The static is initialised on the first call only, so the feature probe is not repeated for
  // every row.
  static const RowFn row = pick_row();
  row(src, dst, width);
#else
  row_scalar_from(src, dst, 0, width);
#endif
}

bool uyvy_kernel_available(UyvyKernel kernel) {
#if OVREX_UYVY_X86
  __builtin_cpu_init();
  switch (kernel) {
    case UyvyKernel::Sse2: return true;
    case UyvyKernel::Avx2: return __builtin_cpu_supports("avx2");
    case UyvyKernel::Avx512: return __builtin_cpu_supports("avx512bw");
    case UyvyKernel::Avx512Vbmi: return __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vbmi");
  }
#endif
  (void)kernel;
  // Reached on non-x86 builds, where no vectorised form exists.
  return false;
}

void rgba16_row_to_uyvy_with(UyvyKernel kernel, const std::uint16_t* src, std::uint8_t* dst, std::size_t width) {
#if OVREX_UYVY_X86
  switch (kernel) {
    case UyvyKernel::Sse2: return row_sse2(src, dst, width);
    case UyvyKernel::Avx2: return row_avx2(src, dst, width);
    case UyvyKernel::Avx512: return row_avx512(src, dst, width);
    case UyvyKernel::Avx512Vbmi: return row_vbmi(src, dst, width);
  }
#endif
  // Non-x86 builds take the scalar path.
  row_scalar_from(src, dst, 0, width);
}

void rgba16_to_uyvy_scalar(const std::uint16_t* src, std::uint8_t* dst, std::size_t width, std::size_t rows) {
  // Rows are tightly packed: 4 * width samples in and 2 * width bytes out per row.
  for (std::size_t y = 0; y < rows; ++y) rgba16_row_to_uyvy_scalar(src + y * 4 * width, dst + y * 2 * width, width);
}

void rgba16_to_uyvy(const std::uint16_t* src, std::uint8_t* dst, std::size_t width, std::size_t rows) {
  for (std::size_t y = 0; y < rows; ++y) rgba16_row_to_uyvy(src + y * 4 * width, dst + y * 2 * width, width);
}

void rgba16_to_uyvy_parallel(const std::uint16_t* src, std::uint8_t* dst, std::size_t width, std::size_t rows) {
  // Empty pictures return before any work is queued.
  if (rows == 0 || width == 0) return;
  // Bands of a few rows: a 1080-row picture gives enough tasks to balance eight threads.
  parallel_bands(rows, 8, [&](std::size_t begin, std::size_t end) {
    // Each band converts its rows [begin, end) at matching offsets in both buffers, so bands write
    // disjoint output.
    rgba16_to_uyvy(src + begin * 4 * width, dst + begin * 2 * width, width, end - begin);
  });
}

}  // namespace ovrex::output
