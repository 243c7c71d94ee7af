/*
 * Converts 10-bit samples held in 16-bit words to bytes by shifting each right by 2, in three
 * forms: plain, with stores that bypass the caches, and gathering whole RGBA pixels by column
 * index for nearest-neighbour scaling. On x86 each public function first lets a vector routine
 * handle as many whole blocks as fit. That routine returns how many samples it did, and a scalar
 * tail finishes from that index. On other processors the tail does all the work. The choice
 * between AVX2 and SSE2 rests on a processor check made once at start-up.
 */
#include "window/narrow.h"

#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
// Outside x86 the macro stays undefined, so each #if below sees 0 and only the scalar tails run.
#define OVREX_NARROW_X86 1
#endif

namespace ovrex::window {
namespace {

// The scalar rule every vector path must match: 1023 gives 255 and 512 gives 128, while 1024 gives
// 256, which the byte cast truncates to 0.
void narrow_tail(const std::uint16_t* in, std::uint8_t* out, std::size_t from, std::size_t count) {
  for (std::size_t i = from; i < count; ++i) out[i] = static_cast<std::uint8_t>(in[i] >> 2);
}

void pick_tail(const std::uint16_t* row, const std::uint32_t* columns, std::uint8_t* out, std::size_t from,
               std::size_t count) {
  for (std::size_t i = from; i < count; ++i) {
    // The pixel's four samples in one load, each shifted right by 2 into its byte.
    std::uint64_t v;
    // Each pixel is four consecutive samples, so column 3 starts at sample 12, and the 8-byte copy
    // reads all four samples of that pixel.
    std::memcpy(&v, row + static_cast<std::size_t>(columns[i]) * 4, sizeof v);
    // The shifts by 2, 18, 34 and 50 each take bits 2..9 of one 16-bit sample within the loaded
    // word and place them in the matching byte of the packed pixel.
    const auto packed = static_cast<std::uint32_t>(((v >> 2) & 0xFF) | (((v >> 18) & 0xFF) << 8) |
                                                   (((v >> 34) & 0xFF) << 16) | (((v >> 50) & 0xFF) << 24));
    std::memcpy(out + 4 * i, &packed, sizeof packed);
  }
}

#if OVREX_NARROW_X86
// 16 samples per step: shift, keep the low byte, pack.
std::size_t narrow_sse2(const std::uint16_t* in, std::uint8_t* out, std::size_t count) {
  // Masking each shifted word to its low byte before the saturating pack keeps out-of-range
  // samples from clamping to 255, so the results match the scalar cast.
  const __m128i mask = _mm_set1_epi16(0x00ff);
  std::size_t i = 0;
  for (; i + 16 <= count; i += 16) {
    const __m128i a = _mm_and_si128(_mm_srli_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i)), 2), mask);
    const __m128i b =
        _mm_and_si128(_mm_srli_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i + 8)), 2), mask);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(a, b));
  }
  // The returned count is a multiple of 16, and the caller's tail covers whatever remains after
  // it.
  return i;
}

// 32 samples per step; the pack works per 128-bit lane, so the quarters are put back in order.
__attribute__((target("avx2"))) std::size_t narrow_avx2(const std::uint16_t* in, std::uint8_t* out, std::size_t count) {
  const __m256i mask = _mm256_set1_epi16(0x00ff);
  std::size_t i = 0;
  for (; i + 32 <= count; i += 32) {
    const __m256i a =
        _mm256_and_si256(_mm256_srli_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i)), 2), mask);
    const __m256i b =
        _mm256_and_si256(_mm256_srli_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i + 16)), 2), mask);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), _mm256_permute4x64_epi64(_mm256_packus_epi16(a, b), 0xD8));
  }
  return i;
}

// As narrow_avx2, but the bytes bypass the caches (no read of the destination before it is
// written); the destination is brought to a 32-byte boundary first.
__attribute__((target("avx2"))) std::size_t narrow_avx2_stream(const std::uint16_t* in, std::uint8_t* out,
                                                                std::size_t count) {
  std::size_t i = 0;
  // The streaming store needs a 32-byte-aligned destination, so leading bytes are narrowed one at
  // a time until out + i is aligned; for a short count this loop may finish everything.
  while (i < count && (reinterpret_cast<std::uintptr_t>(out + i) & 31) != 0) {
    out[i] = static_cast<std::uint8_t>(in[i] >> 2);
    ++i;
  }
  const __m256i mask = _mm256_set1_epi16(0x00ff);
  for (; i + 32 <= count; i += 32) {
    const __m256i a =
        _mm256_and_si256(_mm256_srli_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i)), 2), mask);
    const __m256i b =
        _mm256_and_si256(_mm256_srli_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i + 16)), 2), mask);
    _mm256_stream_si256(reinterpret_cast<__m256i*>(out + i), _mm256_permute4x64_epi64(_mm256_packus_epi16(a, b), 0xD8));
  }
  // The fence orders the non-temporal stores before any later store, so code that reads the
  // picture next sees the finished bytes.
  _mm_sfence();
  return i;
}

// 8 pixels per step: two gathers of four 64-bit pixels, then shifted and packed like above.
__attribute__((target("avx2"))) std::size_t pick_avx2(const std::uint16_t* row, const std::uint32_t* columns,
                                                       std::uint8_t* out, std::size_t count) {
  const __m256i mask = _mm256_set1_epi16(0x00ff);
  // Viewing the row as 64-bit pixels lets a gather with scale 8 fetch pixel columns[i] in a single
  // element.
  const auto* base = reinterpret_cast<const long long*>(row);
  std::size_t i = 0;
  for (; i + 8 <= count; i += 8) {
    const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(columns + i));
    const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(columns + i + 4));
    const __m256i a = _mm256_and_si256(_mm256_srli_epi16(_mm256_i32gather_epi64(base, lo, 8), 2), mask);
    const __m256i b = _mm256_and_si256(_mm256_srli_epi16(_mm256_i32gather_epi64(base, hi, 8), 2), mask);
    // Eight pixels of four bytes each fill exactly the 32 bytes written at out + 4 * i.
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 4 * i),
                        _mm256_permute4x64_epi64(_mm256_packus_epi16(a, b), 0xD8));
  }
  return i;
}

// Evaluated once during static initialisation; every call afterwards only branches on this flag.
const bool kHasAvx2 = __builtin_cpu_supports("avx2");
#endif

}  // namespace

void narrow_10_to_8(const std::uint16_t* in, std::uint8_t* out, std::size_t count) {
  std::size_t done = 0;
#if OVREX_NARROW_X86
  done = kHasAvx2 ? narrow_avx2(in, out, count) : narrow_sse2(in, out, count);
#endif
  narrow_tail(in, out, done, count);
}

void narrow_10_to_8_streaming(const std::uint16_t* in, std::uint8_t* out, std::size_t count) {
  std::size_t done = 0;
#if OVREX_NARROW_X86
  // Without AVX2, streaming falls back to the SSE2 routine with ordinary cached stores.
  done = kHasAvx2 ? narrow_avx2_stream(in, out, count) : narrow_sse2(in, out, count);
#endif
  narrow_tail(in, out, done, count);
}

void narrow_10_to_8_pick(const std::uint16_t* row, const std::uint32_t* columns, std::uint8_t* out, std::size_t count) {
  std::size_t done = 0;
#if OVREX_NARROW_X86
  // Picking has no SSE2 routine, so without AVX2 the scalar tail handles every pixel.
  if (kHasAvx2) done = pick_avx2(row, columns, out, count);
#endif
  pick_tail(row, columns, out, done, count);
}

}  // namespace ovrex::window
