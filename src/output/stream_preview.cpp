#include "output/stream_preview.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define OVREX_STREAM_PREVIEW_AVX2 1
#endif

namespace ovrex::output {
namespace {

constexpr std::size_t kCanvasWidth = kStreamPreviewWidth * 2;

// One output row from one canvas row, the plain way; also the tail of the vector forms.
void reduce_row_scalar(const std::uint16_t* row, std::uint8_t* out, std::size_t from, std::size_t to) {
  for (std::size_t x = from; x < to; ++x) {
    const std::uint16_t* px = row + 2 * x * 4;
    for (std::size_t c = 0; c < 4; ++c) out[4 * x + c] = static_cast<std::uint8_t>(px[c] >> 2);
  }
}

#if defined(OVREX_STREAM_PREVIEW_AVX2)
// Eight output pixels (16 canvas pixels, 128 bytes in, 32 bytes out) per step: the even pixels'
// 64-bit groups picked, shifted, and packed to bytes.
__attribute__((target("avx2"))) std::size_t reduce_row_avx2(const std::uint16_t* row, std::uint8_t* out) {
  std::size_t x = 0;
  for (; x + 8 <= kStreamPreviewWidth; x += 8) {
    const auto* in = reinterpret_cast<const __m256i*>(row + 2 * x * 4);
    // Each load holds 4 canvas pixels (a, b, c, d); a and c are moved to the low half.
    constexpr int kEvenFirst = _MM_SHUFFLE(3, 1, 2, 0);
    const __m256i q0 = _mm256_permute4x64_epi64(_mm256_loadu_si256(in + 0), kEvenFirst);
    const __m256i q1 = _mm256_permute4x64_epi64(_mm256_loadu_si256(in + 1), kEvenFirst);
    const __m256i q2 = _mm256_permute4x64_epi64(_mm256_loadu_si256(in + 2), kEvenFirst);
    const __m256i q3 = _mm256_permute4x64_epi64(_mm256_loadu_si256(in + 3), kEvenFirst);
    const __m256i p01 = _mm256_permute2x128_si256(q0, q1, 0x20);
    const __m256i p23 = _mm256_permute2x128_si256(q2, q3, 0x20);
    // 16-bit samples of output pixels 0-3 and 4-7, shifted to bytes and packed (the pack works
    // per 128-bit lane, the permute puts the lanes back in order).
    const __m256i packed = _mm256_packus_epi16(_mm256_srli_epi16(p01, 2), _mm256_srli_epi16(p23, 2));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 4 * x), _mm256_permute4x64_epi64(packed, kEvenFirst));
  }
  return x;
}

bool has_avx2() {
  static const bool available = __builtin_cpu_supports("avx2");
  return available;
}
#endif

#if defined(__SSE2__)
// Four output pixels per step.
std::size_t reduce_row_sse2(const std::uint16_t* row, std::uint8_t* out) {
  std::size_t x = 0;
  for (; x + 4 <= kStreamPreviewWidth; x += 4) {
    const auto* in = reinterpret_cast<const __m128i*>(row + 2 * x * 4);
    // Each load holds 2 canvas pixels; the low 64 bits are the even one.
    const __m128i p01 = _mm_unpacklo_epi64(_mm_loadu_si128(in + 0), _mm_loadu_si128(in + 1));
    const __m128i p23 = _mm_unpacklo_epi64(_mm_loadu_si128(in + 2), _mm_loadu_si128(in + 3));
    const __m128i packed = _mm_packus_epi16(_mm_srli_epi16(p01, 2), _mm_srli_epi16(p23, 2));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * x), packed);
  }
  return x;
}
#endif

}  // namespace

void reduce_canvas_to_preview(const std::uint16_t* canvas, std::uint8_t* out) {
  for (std::size_t y = 0; y < kStreamPreviewHeight; ++y) {
    const std::uint16_t* row = canvas + 2 * y * kCanvasWidth * 4;
    std::uint8_t* dst = out + y * kStreamPreviewWidth * 4;
    std::size_t done = 0;
#if defined(OVREX_STREAM_PREVIEW_AVX2)
    if (has_avx2()) done = reduce_row_avx2(row, dst);
#endif
#if defined(__SSE2__)
    if (done == 0) done = reduce_row_sse2(row, dst);
#endif
    reduce_row_scalar(row, dst, done, kStreamPreviewWidth);
  }
}

bool StreamPreview::offer(const std::vector<std::uint16_t>& canvas, Clock::time_point now) {
  if (canvas.size() != kCanvasWidth * kStreamPreviewHeight * 2 * 4 || !send_) return false;
  if (last_) {
    const Clock::time_point::duration since = now > *last_ ? now - *last_ : Clock::time_point::duration::zero();
    if (since < interval_) return false;
  }
  last_ = now;
  std::vector<std::uint8_t> frame(kStreamPreviewBytes);
  reduce_canvas_to_preview(canvas.data(), frame.data());
  made_.fetch_add(1, std::memory_order_relaxed);
  (void)send_(std::move(frame));
  return true;
}

}  // namespace ovrex::output
