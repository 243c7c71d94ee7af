/*
 * Copies 8-byte pixels from a source row into a destination row, either through a table of column
 * indices or at a fixed integer step, with plain loops everywhere and vector forms on x86-64
 * builds with SSE2. On those builds a table of two function pointers and a name is filled once,
 * during static initialisation, by asking the processor whether it has AVX2, and pick_pixels,
 * pick_pixels_stepped and pixel_pick_kernels all read that table. Except for the step-1 copy, each
 * vector loop handles whole groups and then finishes the leftover pixels with the same per-pixel
 * copy as the scalar forms.
 */
#include "common/pixel_pick.h"

#include <cstring>

#if defined(__x86_64__) && defined(__SSE2__)
#define OVREX_PICK_X86 1
#include <immintrin.h>
#else
#define OVREX_PICK_X86 0
#endif

namespace ovrex {
namespace {

// memcpy makes no assumption about alignment or aliasing of the pointer, and compilers lower an
// 8-byte memcpy to a single move.
inline std::uint64_t load_pixel(const std::uint64_t* p) {
  std::uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}
inline void store_pixel(std::uint64_t* p, std::uint64_t v) { std::memcpy(p, &v, 8); }

#if OVREX_PICK_X86

// Places *a in the low 64 bits and *b in the high 64 bits, so two scattered pixels leave in one
// 16-byte store; the double casts only move bits and do no arithmetic on them.
inline __m128i pair(const std::uint64_t* a, const std::uint64_t* b) {
  const __m128i lo = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(a));
  return _mm_castpd_si128(_mm_loadh_pd(_mm_castsi128_pd(lo), reinterpret_cast<const double*>(b)));
}

void pick_sse2(std::uint64_t* dst, const std::uint64_t* src, const std::uint32_t* columns, std::size_t n) {
  std::size_t i = 0;
  // With n = 5 the pairs cover i = 0 and 2 and the tail copies i = 4; writing i + 2 <= n instead
  // of i < n - 1 avoids unsigned wrap when n is 0.
  for (; i + 2 <= n; i += 2) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), pair(src + columns[i], src + columns[i + 1]));
  }
  for (; i < n; ++i) store_pixel(dst + i, load_pixel(src + columns[i]));
}

void stepped_sse2(std::uint64_t* dst, const std::uint64_t* src, std::size_t step, std::size_t n) {
  std::size_t i = 0;
  for (; i + 2 <= n; i += 2) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), pair(src + step * i, src + step * (i + 1)));
  }
  for (; i < n; ++i) store_pixel(dst + i, load_pixel(src + step * i));
}

// Four pixels per store: two pairs of 8-byte loads joined into one 32-byte register.
__attribute__((target("avx2"))) void pick_avx2(std::uint64_t* dst, const std::uint64_t* src,
                                               const std::uint32_t* columns, std::size_t n) {
  std::size_t i = 0;
  // With n = 10 one group covers i = 0..7 and the tail copies 8 and 9. _mm256_set_m128i takes the
  // high half first, so the pair for columns[i], columns[i + 1] lands in the low lanes, in
  // destination order.
  for (; i + 8 <= n; i += 8) {
    const __m256i a = _mm256_set_m128i(pair(src + columns[i + 2], src + columns[i + 3]),
                                       pair(src + columns[i], src + columns[i + 1]));
    const __m256i b = _mm256_set_m128i(pair(src + columns[i + 6], src + columns[i + 7]),
                                       pair(src + columns[i + 4], src + columns[i + 5]));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), a);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i + 4), b);
  }
  for (; i < n; ++i) store_pixel(dst + i, load_pixel(src + columns[i]));
}

// 2:1 and 4:1 take whole 32-byte loads and shuffle the wanted pixels together.
__attribute__((target("avx2"))) void stepped_avx2(std::uint64_t* dst, const std::uint64_t* src, std::size_t step,
                                                  std::size_t n) {
  std::size_t i = 0;
  if (step == 1) {
    // A step of 1 is a straight copy of n * 8 bytes and needs no tail.
    std::memcpy(dst, src, n * 8);
    return;
  }
  if (step == 2) {
    // Relative to src + 2i, a holds s0..s3 and b holds s4..s7; unpacklo takes the low word of each
    // 128-bit lane, and 0xD8 selects words 0, 2, 1, 3. The last source pixel read is s7 = 2(i + 3)
    // + 1, inside the bound the header gives.
    for (; i + 4 <= n; i += 4) {
      const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + 2 * i));
      const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + 2 * i + 4));
      // [s0 s4 s2 s6] -> [s0 s2 s4 s6]
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i),
                          _mm256_permute4x64_epi64(_mm256_unpacklo_epi64(a, b), 0xD8));
    }
  } else if (step == 4) {
    // Four loads cover s0..s15; ab holds s0 s4 | s2 s6 and cd holds s8 s12 | s10 s14, and 0x20
    // joins the low lanes of ab and cd into s0 s4 s8 s12. The last read is s15 = 4(i + 3) + 3.
    for (; i + 4 <= n; i += 4) {
      const __m256i* s = reinterpret_cast<const __m256i*>(src + 4 * i);
      const __m256i ab = _mm256_unpacklo_epi64(_mm256_loadu_si256(s), _mm256_loadu_si256(s + 1));      // s0 s4 s2 s6
      const __m256i cd = _mm256_unpacklo_epi64(_mm256_loadu_si256(s + 2), _mm256_loadu_si256(s + 3));  // s8 s12 ..
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), _mm256_permute2x128_si256(ab, cd, 0x20));
    }
  } else {
    // Any other step loads the four pixels one by one as two pairs.
    for (; i + 4 <= n; i += 4) {
      const std::uint64_t* s = src + step * i;
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i),
                          _mm256_set_m128i(pair(s + 2 * step, s + 3 * step), pair(s, s + step)));
    }
  }
  for (; i < n; ++i) store_pixel(dst + i, load_pixel(src + step * i));
}

struct Kernels {
  void (*pick)(std::uint64_t*, const std::uint64_t*, const std::uint32_t*, std::size_t);
  void (*stepped)(std::uint64_t*, const std::uint64_t*, std::size_t, std::size_t);
  const char* name;
};

Kernels choose() {
  if (__builtin_cpu_supports("avx2")) return {pick_avx2, stepped_avx2, "avx2"};
  return {pick_sse2, stepped_sse2, "sse2"};
}

// Decided once, before main normally runs; __builtin_cpu_supports asks the processor itself, so
// one binary picks AVX2 only where it exists.
const Kernels kKernels = choose();

#endif

}  // namespace

void pick_pixels_scalar(std::uint64_t* dst, const std::uint64_t* src, const std::uint32_t* columns, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) store_pixel(dst + i, load_pixel(src + columns[i]));
}

void pick_pixels_stepped_scalar(std::uint64_t* dst, const std::uint64_t* src, std::size_t step, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) store_pixel(dst + i, load_pixel(src + step * i));
}

#if OVREX_PICK_X86
// Runs the SSE2 loops even where AVX2 exists, so they can be tested on any x86-64 machine.
bool pick_pixels_sse2(std::uint64_t* dst, const std::uint64_t* src, const std::uint32_t* columns, std::size_t n) {
  pick_sse2(dst, src, columns, n);
  return true;
}
bool pick_pixels_stepped_sse2(std::uint64_t* dst, const std::uint64_t* src, std::size_t step, std::size_t n) {
  stepped_sse2(dst, src, step, n);
  return true;
}
void pick_pixels(std::uint64_t* dst, const std::uint64_t* src, const std::uint32_t* columns, std::size_t n) {
  kKernels.pick(dst, src, columns, n);
}
void pick_pixels_stepped(std::uint64_t* dst, const std::uint64_t* src, std::size_t step, std::size_t n) {
  kKernels.stepped(dst, src, step, n);
}
const char* pixel_pick_kernels() { return kKernels.name; }
#else
bool pick_pixels_sse2(std::uint64_t*, const std::uint64_t*, const std::uint32_t*, std::size_t) { return false; }
bool pick_pixels_stepped_sse2(std::uint64_t*, const std::uint64_t*, std::size_t, std::size_t) { return false; }
void pick_pixels(std::uint64_t* dst, const std::uint64_t* src, const std::uint32_t* columns, std::size_t n) {
  pick_pixels_scalar(dst, src, columns, n);
}
void pick_pixels_stepped(std::uint64_t* dst, const std::uint64_t* src, std::size_t step, std::size_t n) {
  // Matches the AVX2 path, which also copies step 1 with one memcpy.
  step == 1 ? static_cast<void>(std::memcpy(dst, src, n * 8)) : pick_pixels_stepped_scalar(dst, src, step, n);
}
const char* pixel_pick_kernels() { return "scalar"; }
#endif

}  // namespace ovrex
