/*
 * Converts 16-bit four-channel pixels to 8-bit BGRA, optionally mapping colour into legal range,
 * and letterbox-scales BGRA pictures. rgba16_to_bgra8 uses an SSE2 loop over groups of four pixels
 * where available. The rest goes through the scalar loop and the lookup table. The parallel form
 * splits rows into bands, and letterbox_scale samples nearest-neighbour into a centred rectangle.
 */
#include "output/bgra_convert.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "common/worker_pool.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace ovrex::output {
namespace {
// Drops the two low bits, so 10-bit levels map onto 0..255; larger values clamp, for example 1100
// becomes 275 and then 255.
inline std::uint8_t narrow(std::uint16_t level) { return static_cast<std::uint8_t>(std::min(level >> 2, 255)); }
}  // namespace

void rgba16_to_bgra8_scalar(const std::uint16_t* src, std::uint8_t* dst, std::size_t pixels, bool source_is_bgra) {
  // For RGBA input the first and third channels trade places, so the output order is always B, G,
  // R, A.
  const int first = source_is_bgra ? 0 : 2, third = source_is_bgra ? 2 : 0;
  for (std::size_t i = 0; i < pixels; ++i, src += 4, dst += 4) {
    dst[0] = narrow(src[first]);
    dst[1] = narrow(src[1]);
    dst[2] = narrow(src[third]);
    dst[3] = narrow(src[3]);
  }
}

namespace {

#if defined(__SSE2__)
// 2 pixels: levels to 0..255 words, optionally through the legal-range table, in B, G, R, A order.
// The table in arithmetic: (219 v + 127) / 255 equals ((219 v + 128) * 257) >> 16 for every v.
template <bool kSwap, bool kLegal>
inline __m128i words_sse2(const std::uint16_t* s) {
  // Each load takes 8 words, which is two pixels; the shift and min match narrow().
  __m128i v = _mm_min_epi16(_mm_srli_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s)), 2),
                            _mm_set1_epi16(255));
  if constexpr (kLegal) {
    // 219 * 255 + 128 = 55973 fits in 16 bits, so mullo loses nothing. mulhi_epu16 by 257 then
    // gives the >>16: v = 255 yields 219, and 235 once 16 is added.
    const __m128i scaled = _mm_add_epi16(_mm_mullo_epi16(v, _mm_set1_epi16(219)), _mm_set1_epi16(128));
    const __m128i legal = _mm_add_epi16(_mm_mulhi_epu16(scaled, _mm_set1_epi16(257)), _mm_set1_epi16(16));
    // The mask keeps the fourth word of each pixel, the alpha, unchanged, just as map_legal_range
    // leaves alpha alone.
    const __m128i alpha = _mm_set_epi16(-1, 0, 0, 0, -1, 0, 0, 0);
    v = _mm_or_si128(_mm_and_si128(alpha, v), _mm_andnot_si128(alpha, legal));
  }
  if constexpr (kSwap) {
    // Shuffle (3, 0, 1, 2) swaps words 0 and 2 of each pixel, turning R, G, B, A into B, G, R, A.
    v = _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, _MM_SHUFFLE(3, 0, 1, 2)), _MM_SHUFFLE(3, 0, 1, 2));
  }
  return v;
}

template <bool kSwap, bool kLegal>
std::size_t run_sse2(const std::uint16_t* src, std::uint8_t* dst, std::size_t pixels) {
  std::size_t i = 0;
  // Four pixels per step, packed with saturation into 16 bytes. The count returned tells the
  // scalar path where to start: of 10 pixels, SSE2 does 8 and scalar does 2.
  for (; i + 4 <= pixels; i += 4) {
    const __m128i a = words_sse2<kSwap, kLegal>(src + 4 * i);
    const __m128i b = words_sse2<kSwap, kLegal>(src + 4 * i + 8);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 4 * i), _mm_packus_epi16(a, b));
  }
  return i;
}
#endif

}  // namespace

void rgba16_to_bgra8(const std::uint16_t* src, std::uint8_t* dst, std::size_t pixels, bool source_is_bgra,
                     bool legal_range) {
  std::size_t done = 0;
#if defined(__SSE2__)
  if (source_is_bgra) {
    done = legal_range ? run_sse2<false, true>(src, dst, pixels) : run_sse2<false, false>(src, dst, pixels);
  } else {
    done = legal_range ? run_sse2<true, true>(src, dst, pixels) : run_sse2<true, false>(src, dst, pixels);
  }
#endif
  rgba16_to_bgra8_scalar(src + 4 * done, dst + 4 * done, pixels - done, source_is_bgra);
  // The tail is narrowed at full range first, then mapped through the table; only pixels the SIMD
  // loop skipped are touched.
  if (legal_range) map_legal_range(dst + 4 * done, pixels - done);
}

const std::array<std::uint8_t, 256>& legal_range_table() {
  static const std::array<std::uint8_t, 256> table = [] {
    std::array<std::uint8_t, 256> t{};
    // Maps 0..255 onto 16..235: 0 gives 16, 128 gives 126, 255 gives 235.
    for (unsigned v = 0; v < 256; ++v) t[v] = static_cast<std::uint8_t>((219 * v + 127) / 255 + 16);
    return t;
  }();
  return table;
}

void map_legal_range(std::uint8_t* bgra, std::size_t pixels) {
  const auto& table = legal_range_table();
  for (std::size_t i = 0; i < pixels; ++i, bgra += 4) {
    bgra[0] = table[bgra[0]];
    bgra[1] = table[bgra[1]];
    bgra[2] = table[bgra[2]];
  }
}

void rgba16_to_bgra8_parallel(const std::uint16_t* src, std::uint8_t* dst, std::size_t width, std::size_t rows,
                              bool source_is_bgra, bool legal_range) {
  if (width == 0 || rows == 0) return;
  // Each band is a run of whole rows, so it covers the contiguous pixels starting at begin * width
  // and can be converted on its own.
  parallel_bands(rows, 8, [&](std::size_t begin, std::size_t end) {
    const std::size_t first = begin * width, pixels = (end - begin) * width;
    rgba16_to_bgra8(src + 4 * first, dst + 4 * first, pixels, source_is_bgra, legal_range);
  });
}

void letterbox_scale(const std::uint8_t* src, std::size_t src_width, std::size_t src_height, std::uint8_t* dst,
                     std::size_t dst_width, std::size_t dst_height) {
  if (src_width == 0 || src_height == 0 || dst_width == 0 || dst_height == 0) return;
  const double src_aspect = static_cast<double>(src_width) / static_cast<double>(src_height);
  const double dst_aspect = static_cast<double>(dst_width) / static_cast<double>(dst_height);
  std::size_t pic_w, pic_h;
  // A wider source fills the width: 1920x1080 into 1024x768 gives 1024x576 with a top margin of
  // 96. Margins are never written, so the border keeps whatever `dst` held.
  if (src_aspect > dst_aspect) {
    pic_w = dst_width;
    pic_h = std::min(dst_height, static_cast<std::size_t>(std::floor(static_cast<double>(dst_width) / src_aspect)));
  } else {
    pic_h = dst_height;
    pic_w = std::min(dst_width, static_cast<std::size_t>(std::floor(src_aspect * static_cast<double>(dst_height))));
  }
  // A picture that scales to zero rows or columns leaves the destination untouched.
  if (pic_w == 0 || pic_h == 0) return;
  const std::size_t left = (dst_width - pic_w) / 2, top = (dst_height - pic_h) / 2;
  std::vector<std::uint32_t> column(pic_w);
  for (std::size_t x = 0; x < pic_w; ++x) {
    // Each destination column's source column is worked out once, rounding down and capped at the
    // last column.
    column[x] = static_cast<std::uint32_t>(std::min(x * src_width / pic_w, src_width - 1));
  }
  for (std::size_t y = 0; y < pic_h; ++y) {
    const std::size_t sy = std::min(y * src_height / pic_h, src_height - 1);
    const std::uint8_t* from = src + sy * src_width * 4;
    std::uint8_t* to = dst + ((top + y) * dst_width + left) * 4;
    for (std::size_t x = 0; x < pic_w; ++x) std::memcpy(to + 4 * x, from + 4 * column[x], 4);
  }
}

}  // namespace ovrex::output
