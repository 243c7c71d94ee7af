// The vectorised UYVY row forms for x86 processors; each gives exactly the scalar bytes.

#include "output/uyvy_kernels.h"

#if OVREX_UYVY_X86
// GCC 12 reports the AVX-512 header's own placeholder values as maybe uninitialized.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <immintrin.h>

namespace ovrex::output::uyvy_detail {

// The pair-sum chroma works on halved coefficients: (-38 rs - 74 gs + 112 bs) >> 9 equals
// (-19 rs - 37 gs + 56 bs) >> 8, whose every partial sum fits a signed 16-bit lane (|x| <= 28560).

// 8 pixels (32 samples) to 16 bytes.
inline __m128i convert8_sse2(const std::uint16_t* s) {
  const __m128i cap = _mm_set1_epi16(255);
  auto load = [&](int i) {
    return _mm_min_epi16(_mm_srli_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 8 * i)), 2), cap);
  };
  const __m128i a0 = load(0), a1 = load(1), a2 = load(2), a3 = load(3);
  const __m128i t0 = _mm_unpacklo_epi16(a0, a1), t1 = _mm_unpackhi_epi16(a0, a1);
  const __m128i t2 = _mm_unpacklo_epi16(a2, a3), t3 = _mm_unpackhi_epi16(a2, a3);
  const __m128i u0 = _mm_unpacklo_epi16(t0, t1), u1 = _mm_unpackhi_epi16(t0, t1);
  const __m128i u2 = _mm_unpacklo_epi16(t2, t3), u3 = _mm_unpackhi_epi16(t2, t3);
  const __m128i r = _mm_unpacklo_epi64(u0, u2), g = _mm_unpackhi_epi64(u0, u2), b = _mm_unpacklo_epi64(u1, u3);

  __m128i y = _mm_add_epi16(_mm_mullo_epi16(r, _mm_set1_epi16(66)), _mm_mullo_epi16(g, _mm_set1_epi16(129)));
  y = _mm_add_epi16(y, _mm_add_epi16(_mm_mullo_epi16(b, _mm_set1_epi16(25)), _mm_set1_epi16(128)));
  y = _mm_add_epi16(_mm_srli_epi16(y, 8), _mm_set1_epi16(16));

  const __m128i rs = _mm_add_epi16(r, _mm_srli_epi32(r, 16));  // pair sums in the even lanes
  const __m128i gs = _mm_add_epi16(g, _mm_srli_epi32(g, 16));
  const __m128i bs = _mm_add_epi16(b, _mm_srli_epi32(b, 16));
  __m128i u = _mm_add_epi16(_mm_mullo_epi16(rs, _mm_set1_epi16(-19)), _mm_mullo_epi16(gs, _mm_set1_epi16(-37)));
  u = _mm_srai_epi16(_mm_add_epi16(u, _mm_mullo_epi16(bs, _mm_set1_epi16(56))), 8);
  __m128i v = _mm_sub_epi16(_mm_mullo_epi16(rs, _mm_set1_epi16(56)), _mm_mullo_epi16(gs, _mm_set1_epi16(47)));
  v = _mm_srai_epi16(_mm_sub_epi16(v, _mm_mullo_epi16(bs, _mm_set1_epi16(9))), 8);
  const __m128i low = _mm_set1_epi16(-112), high = _mm_set1_epi16(240), bias = _mm_set1_epi16(128);
  u = _mm_min_epi16(_mm_add_epi16(_mm_max_epi16(u, low), bias), high);
  v = _mm_min_epi16(_mm_add_epi16(_mm_max_epi16(v, low), bias), high);

  const __m128i uv = _mm_or_si128(_mm_and_si128(u, _mm_set1_epi32(0xffff)), _mm_slli_epi32(v, 16));
  return _mm_or_si128(uv, _mm_slli_epi16(y, 8));
}

void row_sse2(const std::uint16_t* src, std::uint8_t* dst, std::size_t width) {
  std::size_t x = 0;
  for (; x + 8 <= width; x += 8) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 2 * x), convert8_sse2(src + 4 * x));
  }
  row_scalar_from(src, dst, x, width);
}

// The same on 16 pixels with 256-bit registers. Each register is loaded with 4 consecutive
// pixels, so its low half works on the even pairs of the 16 and its high half on the odd ones;
// a final permutation puts the 4-byte pair results back in order.
__attribute__((target("avx2"))) inline __m256i load_avx2(const std::uint16_t* s) {
  const __m256i words = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s));
  return _mm256_min_epi16(_mm256_srli_epi16(words, 2), _mm256_set1_epi16(255));
}

__attribute__((target("avx2"))) inline __m256i convert16_avx2(const std::uint16_t* s) {
  const __m256i a0 = load_avx2(s), a1 = load_avx2(s + 16), a2 = load_avx2(s + 32), a3 = load_avx2(s + 48);
  const __m256i t0 = _mm256_unpacklo_epi16(a0, a1), t1 = _mm256_unpackhi_epi16(a0, a1);
  const __m256i t2 = _mm256_unpacklo_epi16(a2, a3), t3 = _mm256_unpackhi_epi16(a2, a3);
  const __m256i u0 = _mm256_unpacklo_epi16(t0, t1), u1 = _mm256_unpackhi_epi16(t0, t1);
  const __m256i u2 = _mm256_unpacklo_epi16(t2, t3), u3 = _mm256_unpackhi_epi16(t2, t3);
  const __m256i r = _mm256_unpacklo_epi64(u0, u2), g = _mm256_unpackhi_epi64(u0, u2);
  const __m256i b = _mm256_unpacklo_epi64(u1, u3);

  __m256i y = _mm256_add_epi16(_mm256_mullo_epi16(r, _mm256_set1_epi16(66)),
                               _mm256_mullo_epi16(g, _mm256_set1_epi16(129)));
  y = _mm256_add_epi16(y, _mm256_add_epi16(_mm256_mullo_epi16(b, _mm256_set1_epi16(25)), _mm256_set1_epi16(128)));
  y = _mm256_add_epi16(_mm256_srli_epi16(y, 8), _mm256_set1_epi16(16));

  // Pair sums as 32-bit values (the upper halves zero).
  const __m256i ones = _mm256_set1_epi16(1);
  const __m256i rs = _mm256_madd_epi16(r, ones), gs = _mm256_madd_epi16(g, ones), bs = _mm256_madd_epi16(b, ones);
  __m256i u = _mm256_add_epi16(_mm256_mullo_epi16(rs, _mm256_set1_epi16(-19)),
                               _mm256_mullo_epi16(gs, _mm256_set1_epi16(-37)));
  u = _mm256_srai_epi16(_mm256_add_epi16(u, _mm256_mullo_epi16(bs, _mm256_set1_epi16(56))), 8);
  __m256i v = _mm256_sub_epi16(_mm256_mullo_epi16(rs, _mm256_set1_epi16(56)),
                               _mm256_mullo_epi16(gs, _mm256_set1_epi16(47)));
  v = _mm256_srai_epi16(_mm256_sub_epi16(v, _mm256_mullo_epi16(bs, _mm256_set1_epi16(9))), 8);
  // With 8-bit levels u and v lie in -112..111, so the clamps to -112 and 240 never act here.
  u = _mm256_add_epi16(u, _mm256_set1_epi16(128));
  v = _mm256_add_epi16(v, _mm256_set1_epi16(128));

  const __m256i uv = _mm256_or_si256(_mm256_and_si256(u, _mm256_set1_epi32(0xffff)), _mm256_slli_epi32(v, 16));
  const __m256i pairs = _mm256_or_si256(uv, _mm256_slli_epi16(y, 8));
  return _mm256_permutevar8x32_epi32(pairs, _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
}

__attribute__((target("avx2"))) void row_avx2(const std::uint16_t* src, std::uint8_t* dst, std::size_t width) {
  std::size_t x = 0;
  for (; x + 16 <= width; x += 16) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + 2 * x), convert16_avx2(src + 4 * x));
  }
  for (; x + 8 <= width; x += 8) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 2 * x), convert8_sse2(src + 4 * x));
  }
  row_scalar_from(src, dst, x, width);
}

// The same on 32 pixels with 512-bit registers: quarter k of every register works on the pairs
// k, 4 + k, 8 + k and 12 + k of the 16, put back in order at the end.
#define OVREX_AVX512 __attribute__((target("avx512f,avx512bw")))
OVREX_AVX512 inline __m512i load_avx512(const std::uint16_t* s) {
  const __m512i words = _mm512_loadu_si512(s);
  return _mm512_min_epi16(_mm512_srli_epi16(words, 2), _mm512_set1_epi16(255));
}

OVREX_AVX512 inline __m512i convert32_avx512(const std::uint16_t* s) {
  const __m512i a0 = load_avx512(s), a1 = load_avx512(s + 32), a2 = load_avx512(s + 64), a3 = load_avx512(s + 96);
  const __m512i t0 = _mm512_unpacklo_epi16(a0, a1), t1 = _mm512_unpackhi_epi16(a0, a1);
  const __m512i t2 = _mm512_unpacklo_epi16(a2, a3), t3 = _mm512_unpackhi_epi16(a2, a3);
  const __m512i u0 = _mm512_unpacklo_epi16(t0, t1), u1 = _mm512_unpackhi_epi16(t0, t1);
  const __m512i u2 = _mm512_unpacklo_epi16(t2, t3), u3 = _mm512_unpackhi_epi16(t2, t3);
  const __m512i r = _mm512_unpacklo_epi64(u0, u2), g = _mm512_unpackhi_epi64(u0, u2);
  const __m512i b = _mm512_unpacklo_epi64(u1, u3);

  __m512i y = _mm512_add_epi16(_mm512_mullo_epi16(r, _mm512_set1_epi16(66)),
                               _mm512_mullo_epi16(g, _mm512_set1_epi16(129)));
  y = _mm512_add_epi16(y, _mm512_add_epi16(_mm512_mullo_epi16(b, _mm512_set1_epi16(25)), _mm512_set1_epi16(128)));
  y = _mm512_add_epi16(_mm512_srli_epi16(y, 8), _mm512_set1_epi16(16));

  const __m512i ones = _mm512_set1_epi16(1);
  const __m512i rs = _mm512_madd_epi16(r, ones), gs = _mm512_madd_epi16(g, ones), bs = _mm512_madd_epi16(b, ones);
  __m512i u = _mm512_add_epi16(_mm512_mullo_epi16(rs, _mm512_set1_epi16(-19)),
                               _mm512_mullo_epi16(gs, _mm512_set1_epi16(-37)));
  u = _mm512_srai_epi16(_mm512_add_epi16(u, _mm512_mullo_epi16(bs, _mm512_set1_epi16(56))), 8);
  __m512i v = _mm512_sub_epi16(_mm512_mullo_epi16(rs, _mm512_set1_epi16(56)),
                               _mm512_mullo_epi16(gs, _mm512_set1_epi16(47)));
  v = _mm512_srai_epi16(_mm512_sub_epi16(v, _mm512_mullo_epi16(bs, _mm512_set1_epi16(9))), 8);
  // With 8-bit levels u and v lie in -112..111, so the clamps to -112 and 240 never act here.
  u = _mm512_add_epi16(u, _mm512_set1_epi16(128));
  v = _mm512_add_epi16(v, _mm512_set1_epi16(128));

  const __m512i uv = _mm512_or_si512(_mm512_and_si512(u, _mm512_set1_epi32(0xffff)), _mm512_slli_epi32(v, 16));
  const __m512i pairs = _mm512_or_si512(uv, _mm512_slli_epi16(y, 8));
  return _mm512_permutexvar_epi32(_mm512_setr_epi32(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15), pairs);
}

// With byte permutes (AVX-512 VBMI) the levels are narrowed to bytes by a saturating pack (which
// also caps them at 255) and regathered as planes in pixel order, so no reordering is left.
#define OVREX_AVX512_VBMI __attribute__((target("avx512f,avx512bw,avx512vbmi")))

// Byte positions, in the two packed registers taken together, of channel `c` of pixel `p`.
constexpr std::uint8_t packed_byte(int p, int c) {
  const int q = p / 8, r = p % 8;
  return static_cast<std::uint8_t>((q >= 2 ? 64 : 0) + 16 * (r / 2) + (q % 2) * 8 + (r % 2) * 4 + c);
}

struct VbmiIndexes {
  alignas(64) std::uint8_t rg[64];  // R, G of pixel k at bytes 2k, 2k + 1
  alignas(64) std::uint8_t b[64];   // B of pixel k at byte 2k
};
constexpr VbmiIndexes make_vbmi_indexes() {
  VbmiIndexes ix{};
  for (int k = 0; k < 32; ++k) {
    ix.rg[2 * k] = packed_byte(k, 0);
    ix.rg[2 * k + 1] = packed_byte(k, 1);
    ix.b[2 * k] = packed_byte(k, 2);
    ix.b[2 * k + 1] = 0;
  }
  return ix;
}
constexpr VbmiIndexes kVbmiIndexes = make_vbmi_indexes();

OVREX_AVX512_VBMI inline __m512i convert32_vbmi(const std::uint16_t* s, __m512i rg_index, __m512i b_index) {
  const __m512i b01 = _mm512_packus_epi16(_mm512_srli_epi16(_mm512_loadu_si512(s), 2),
                                          _mm512_srli_epi16(_mm512_loadu_si512(s + 32), 2));
  const __m512i b23 = _mm512_packus_epi16(_mm512_srli_epi16(_mm512_loadu_si512(s + 64), 2),
                                          _mm512_srli_epi16(_mm512_loadu_si512(s + 96), 2));
  const __m512i rg = _mm512_permutex2var_epi8(b01, rg_index, b23);
  const __m512i b = _mm512_maskz_permutex2var_epi8(0x5555555555555555ull, b01, b_index, b23);
  const __m512i r = _mm512_and_si512(rg, _mm512_set1_epi16(0xff));
  const __m512i g = _mm512_srli_epi16(rg, 8);

  // Y + 16 folded into the rounding term: ((66 r + 129 g + 25 b + 128 + 16 * 256) >> 8), below 2^16.
  __m512i y = _mm512_add_epi16(_mm512_mullo_epi16(r, _mm512_set1_epi16(66)),
                               _mm512_mullo_epi16(g, _mm512_set1_epi16(129)));
  y = _mm512_add_epi16(y, _mm512_add_epi16(_mm512_mullo_epi16(b, _mm512_set1_epi16(25)), _mm512_set1_epi16(4224)));
  y = _mm512_srli_epi16(y, 8);

  const __m512i ones = _mm512_set1_epi16(1);
  const __m512i rs = _mm512_madd_epi16(r, ones), gs = _mm512_madd_epi16(g, ones), bs = _mm512_madd_epi16(b, ones);
  __m512i u = _mm512_add_epi16(_mm512_mullo_epi16(rs, _mm512_set1_epi16(-19)),
                               _mm512_mullo_epi16(gs, _mm512_set1_epi16(-37)));
  u = _mm512_srai_epi16(_mm512_add_epi16(u, _mm512_mullo_epi16(bs, _mm512_set1_epi16(56))), 8);
  __m512i v = _mm512_sub_epi16(_mm512_mullo_epi16(rs, _mm512_set1_epi16(56)),
                               _mm512_mullo_epi16(gs, _mm512_set1_epi16(47)));
  v = _mm512_srai_epi16(_mm512_sub_epi16(v, _mm512_mullo_epi16(bs, _mm512_set1_epi16(9))), 8);
  // u and v lie in -112..111 (see above); their upper halves are 0 and stay out of the result.
  u = _mm512_and_si512(_mm512_add_epi16(u, _mm512_set1_epi16(128)), _mm512_set1_epi32(0xffff));
  v = _mm512_slli_epi32(_mm512_add_epi16(v, _mm512_set1_epi16(128)), 16);
  return _mm512_or_si512(_mm512_or_si512(u, v), _mm512_slli_epi16(y, 8));
}

OVREX_AVX512_VBMI void row_vbmi(const std::uint16_t* src, std::uint8_t* dst, std::size_t width) {
  const __m512i rg_index = _mm512_load_si512(kVbmiIndexes.rg);
  const __m512i b_index = _mm512_load_si512(kVbmiIndexes.b);
  std::size_t x = 0;
  for (; x + 32 <= width; x += 32) _mm512_storeu_si512(dst + 2 * x, convert32_vbmi(src + 4 * x, rg_index, b_index));
  row_avx2(src + 4 * x, dst + 2 * x, width - x);
}

OVREX_AVX512 void row_avx512(const std::uint16_t* src, std::uint8_t* dst, std::size_t width) {
  std::size_t x = 0;
  for (; x + 32 <= width; x += 32) _mm512_storeu_si512(dst + 2 * x, convert32_avx512(src + 4 * x));
  row_avx2(src + 4 * x, dst + 2 * x, width - x);
}

}  // namespace ovrex::output::uyvy_detail
#endif
