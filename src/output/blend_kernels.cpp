/*
 * Lays one colour over a run of 16-bit RGBA pixels in place: each R, G and B sample becomes the
 * colour's share plus the kept share of the sample, and alpha becomes 1023. On x86-64 with SSE2
 * the kernel is picked once, while statics are initialised: AVX2 when the processor reports it,
 * SSE2 otherwise. Elsewhere only the plain loop exists. The vector forms take two or four pixels
 * per step and leave the remainder to the plain loop.
 */
#include "output/blend_kernels.h"

#include "output/widget_painter.h"

#if defined(__x86_64__) && defined(__SSE2__)
#define OVREX_BLEND_X86 1
#include <immintrin.h>
#else
#define OVREX_BLEND_X86 0
#endif

namespace ovrex::output {

// p advances four samples per pixel; with n of 0 nothing is touched.
void blend_pixels_scalar(std::uint16_t* p, std::size_t n, const BlendWeights& w) {
  for (std::size_t i = 0; i < n; ++i, p += 4) {
    p[0] = store_sample(w.colour[0] + w.keep * p[0]);
    p[1] = store_sample(w.colour[1] + w.keep * p[1]);
    p[2] = store_sample(w.colour[2] + w.keep * p[2]);
    p[3] = 1023;
  }
}

#if OVREX_BLEND_X86
namespace {

// The vector forms round as store_sample does: the float sum is held to 0..65535 (a NaN becomes
// 0), widened to double, 0.5 added (exact there) and the result truncated.

// One pixel per step: four floats, two doubles at a time.
void blend_sse2(std::uint16_t* p, std::size_t n, const BlendWeights& w) {
  const __m128 colour = _mm_setr_ps(w.colour[0], w.colour[1], w.colour[2], 0.0f);
  const __m128 keep = _mm_set1_ps(w.keep);
  const __m128 zero = _mm_setzero_ps(), top = _mm_set1_ps(65535.0f);
  const __m128d half = _mm_set1_pd(0.5);
  // _mm_packs_epi32 saturates to signed 16 bits, so results are biased down by 32768 before
  // packing and the top bit is flipped after: 65535 becomes 32767 (0x7FFF) and then 0xFFFF, and 0
  // becomes -32768 (0x8000) and then 0.
  const __m128i bias32 = _mm_set1_epi32(32768), bias16 = _mm_set1_epi16(static_cast<short>(0x8000));
  // rgb keeps samples 0 to 2 of both pixels, and alpha supplies 1023 as sample 3 in place of
  // whatever the arithmetic gave there.
  const __m128i rgb = _mm_setr_epi16(-1, -1, -1, 0, -1, -1, -1, 0);
  const __m128i alpha = _mm_setr_epi16(0, 0, 0, 1023, 0, 0, 0, 1023);
  std::size_t i = 0;
  for (; i + 2 <= n; i += 2, p += 8) {
    const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i words[2];
    for (int k = 0; k < 2; ++k) {
      const __m128i wide = k == 0 ? _mm_unpacklo_epi16(s, _mm_setzero_si128()) : _mm_unpackhi_epi16(s, _mm_setzero_si128());
      __m128 v = _mm_add_ps(colour, _mm_mul_ps(keep, _mm_cvtepi32_ps(wide)));
      // MAXPS returns its second operand when either operand is NaN, which is how a NaN sum
      // becomes 0.
      v = _mm_min_ps(_mm_max_ps(v, zero), top);
      // Each conversion turns two floats into doubles and truncates them into the low two 32-bit
      // lanes; unpacklo_epi64 then joins both pairs into the pixel's four results.
      const __m128i lo = _mm_cvttpd_epi32(_mm_add_pd(_mm_cvtps_pd(v), half));
      const __m128i hi = _mm_cvttpd_epi32(_mm_add_pd(_mm_cvtps_pd(_mm_movehl_ps(v, v)), half));
      words[k] = _mm_sub_epi32(_mm_unpacklo_epi64(lo, hi), bias32);
    }
    // 0..65535 as signed 16-bit values shifted by 32768, then shifted back.
    const __m128i out = _mm_xor_si128(_mm_packs_epi32(words[0], words[1]), bias16);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_or_si128(_mm_and_si128(out, rgb), alpha));
  }
  blend_pixels_scalar(p, n - i, w);
}

// Four pixels per step: two 8-sample halves, each widened to floats and then to doubles.
__attribute__((target("avx2"))) void blend_avx2(std::uint16_t* p, std::size_t n, const BlendWeights& w) {
  const __m256 colour = _mm256_setr_ps(w.colour[0], w.colour[1], w.colour[2], 0.0f, w.colour[0], w.colour[1],
                                       w.colour[2], 0.0f);
  const __m256 keep = _mm256_set1_ps(w.keep);
  const __m256 zero = _mm256_setzero_ps(), top = _mm256_set1_ps(65535.0f);
  const __m256d half = _mm256_set1_pd(0.5);
  const __m128i alpha = _mm_set1_epi16(1023);
  // Blends two pixels (eight samples). Values already held to 0..65535 fit _mm_packus_epi32's
  // unsigned saturation, so no bias is needed, and blend mask 0x88 takes samples 3 and 7 from
  // alpha.
  const auto two = [&](const __m128i s) __attribute__((target("avx2"))) {
    __m256 v = _mm256_add_ps(colour, _mm256_mul_ps(keep, _mm256_cvtepi32_ps(_mm256_cvtepu16_epi32(s))));
    v = _mm256_min_ps(_mm256_max_ps(v, zero), top);
    const __m128i lo = _mm256_cvttpd_epi32(_mm256_add_pd(_mm256_cvtps_pd(_mm256_castps256_ps128(v)), half));
    const __m128i hi = _mm256_cvttpd_epi32(_mm256_add_pd(_mm256_cvtps_pd(_mm256_extractf128_ps(v, 1)), half));
    return _mm_blend_epi16(_mm_packus_epi32(lo, hi), alpha, 0x88);
  };
  std::size_t i = 0;
  for (; i + 4 <= n; i += 4, p += 16) {
    const __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    // _mm256_set_m128i takes the high half first, so pixels 2 and 3 go back above pixels 0 and 1.
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p),
                        _mm256_set_m128i(two(_mm256_extracti128_si256(s, 1)), two(_mm256_castsi256_si128(s))));
  }
  // With two or three pixels left, one more pair goes through the 128-bit half and the last pixel,
  // if any, through the plain loop.
  if (i + 2 <= n) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), two(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))));
    i += 2;
    p += 8;
  }
  blend_pixels_scalar(p, n - i, w);
}

struct Kernel {
  void (*blend)(std::uint16_t*, std::size_t, const BlendWeights&);
  const char* name;
};

Kernel choose() {
  if (__builtin_cpu_supports("avx2")) return {blend_avx2, "avx2"};
  return {blend_sse2, "sse2"};
}

const Kernel kKernel = choose();

}  // namespace

// Runs the SSE2 form even where AVX2 exists, so it can be checked against the plain loop on any
// x86-64 build; true reports that it ran.
bool blend_pixels_sse2(std::uint16_t* pixels, std::size_t n, const BlendWeights& weights) {
  blend_sse2(pixels, n, weights);
  return true;
}
void blend_pixels(std::uint16_t* pixels, std::size_t n, const BlendWeights& weights) {
  kKernel.blend(pixels, n, weights);
}
const char* blend_kernels() { return kKernel.name; }
#else
bool blend_pixels_sse2(std::uint16_t*, std::size_t, const BlendWeights&) { return false; }
void blend_pixels(std::uint16_t* pixels, std::size_t n, const BlendWeights& weights) {
  blend_pixels_scalar(pixels, n, weights);
}
const char* blend_kernels() { return "scalar"; }
#endif

}  // namespace ovrex::output
