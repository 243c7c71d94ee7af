/*
 * Sizes, converts and scales pictures in the packed formats the loopback runtime carries. The
 * sizing functions return 0 for unknown FourCCs and for widths or heights outside
 * 1..kMaxPictureDimension, and callers treat 0 as a frame they cannot size. delivered_fourcc picks
 * the format a receiver's colour setting calls for, and convert_frame produces it: a row copy when
 * the format is unchanged, UYVY to 32-bit RGB through uyvy_row_to_rgb32, or an R/B byte swap
 * between 32-bit orders. uyvy_row_to_rgb32 runs an AVX2 path, then SSE2, then a per-pixel tail,
 * and all three give the same integers. scale_frame makes nearest-sample copies at the size
 * proxy_size picks.
 */
#include "ndi_pixel_convert.h"

#include <cstring>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

#include "ndi_runtime.h"

namespace ndi_loopback {

namespace {

bool is_rgb32(uint32_t fourcc) {
  return fourcc == NDIlib_FourCC_video_type_BGRA || fourcc == NDIlib_FourCC_video_type_BGRX ||
         fourcc == NDIlib_FourCC_video_type_RGBA || fourcc == NDIlib_FourCC_video_type_RGBX;
}

bool is_bgr(uint32_t fourcc) {
  return fourcc == NDIlib_FourCC_video_type_BGRA || fourcc == NDIlib_FourCC_video_type_BGRX;
}

bool is_uyvy(uint32_t fourcc) {
  return fourcc == NDIlib_FourCC_video_type_UYVY || fourcc == NDIlib_FourCC_video_type_UYVA;
}

inline uint8_t clamp_byte(int v) { return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

}  // namespace

// A FourCC counts as known exactly when it has a row stride at width 1, so this function and
// tight_line_stride accept the same formats.
bool known_fourcc(uint32_t fourcc) { return tight_line_stride(fourcc, 1) != 0; }

int tight_line_stride(uint32_t fourcc, int xres) {
  if (xres <= 0 || xres > kMaxPictureDimension) return 0;
  switch (fourcc) {
    case NDIlib_FourCC_video_type_UYVY:
    case NDIlib_FourCC_video_type_UYVA:
      // UYVY packs pixels in pairs of four bytes, so an odd width rounds up: width 5 gives 3
      // pairs, which is 12 bytes.
      return (xres + 1) / 2 * 4;
    case NDIlib_FourCC_video_type_P216:
    case NDIlib_FourCC_video_type_PA16:
      // The first plane of P216 and PA16 takes 2 bytes per pixel.
      return xres * 2;
    case NDIlib_FourCC_video_type_BGRA:
    case NDIlib_FourCC_video_type_BGRX:
    case NDIlib_FourCC_video_type_RGBA:
    case NDIlib_FourCC_video_type_RGBX:
      return xres * 4;
    default:
      return 0;
  }
}

size_t frame_size_bytes(uint32_t fourcc, int xres, int yres, int line_stride) {
  int tight = tight_line_stride(fourcc, xres);
  // The stride may be larger than the tight row but never smaller; a result of 0 means the frame
  // cannot be sized.
  if (yres <= 0 || yres > kMaxPictureDimension || tight <= 0 || line_stride < tight) return 0;
  size_t rows = static_cast<size_t>(yres);
  size_t plane = static_cast<size_t>(line_stride) * rows;
  switch (fourcc) {
    case NDIlib_FourCC_video_type_UYVA:
      // UYVA adds an alpha plane after the UYVY plane, one byte per pixel with rows of exactly
      // xres: 1920x1080 at stride 3840 gives 4147200 + 2073600 bytes.
      return plane + static_cast<size_t>(xres) * rows;
    case NDIlib_FourCC_video_type_P216:
      // P216 holds a second plane of the same size; PA16 holds a third.
      return plane * 2;
    case NDIlib_FourCC_video_type_PA16:
      return plane * 3;
    default:
      return plane;
  }
}

bool has_alpha(uint32_t fourcc) {
  return fourcc == NDIlib_FourCC_video_type_UYVA || fourcc == NDIlib_FourCC_video_type_PA16;
}

// Formats other than UYVY, UYVA and the four 32-bit RGB orders pass through unchanged, and so does
// any colour setting not listed below.
uint32_t delivered_fourcc(uint32_t source, int color_format) {
  bool uyvy = is_uyvy(source);
  if (!uyvy && !is_rgb32(source)) return source;
  // Alpha is kept whenever the source has it: a UYVA source under RGBX_RGBA becomes RGBA, while a
  // UYVY source becomes RGBX.
  bool alpha = source == NDIlib_FourCC_video_type_UYVA || source == NDIlib_FourCC_video_type_BGRA ||
               source == NDIlib_FourCC_video_type_RGBA;
  switch (color_format) {
    case NDIlib_recv_color_format_BGRX_BGRA:
      return alpha ? NDIlib_FourCC_video_type_BGRA : NDIlib_FourCC_video_type_BGRX;
    case NDIlib_recv_color_format_RGBX_RGBA:
      return alpha ? NDIlib_FourCC_video_type_RGBA : NDIlib_FourCC_video_type_RGBX;
    case NDIlib_recv_color_format_UYVY_BGRA:
      // The UYVY_* settings let plain UYVY through untouched, but UYVA and every 32-bit source
      // become 32-bit RGB in the named order.
      if (source == NDIlib_FourCC_video_type_UYVY) return source;
      return alpha ? NDIlib_FourCC_video_type_BGRA : NDIlib_FourCC_video_type_BGRX;
    case NDIlib_recv_color_format_UYVY_RGBA:
      if (source == NDIlib_FourCC_video_type_UYVY) return source;
      return alpha ? NDIlib_FourCC_video_type_RGBA : NDIlib_FourCC_video_type_RGBX;
    default:
      return source;
  }
}

namespace {

// One pixel of a UYVY row, with the integer BT.601 limited-range formula that every path uses.
inline void uyvy_pixel(const uint8_t* pair, int x, const uint8_t* alpha, uint8_t* px, int ri, int bi) {
  // Even pixels take the pair's first Y and odd pixels its second; both share U (pair[0]) and V
  // (pair[2]). With Y=235 and U=V=128, c=219 and luma=65390, so each channel is 65390>>8 = 255.
  int c = (x & 1 ? pair[3] : pair[1]) - 16;
  int d = pair[0] - 128;
  int e = pair[2] - 128;
  int luma = 298 * c + 128;
  px[ri] = clamp_byte((luma + 409 * e) >> 8);
  px[1] = clamp_byte((luma - 100 * d - 208 * e) >> 8);
  px[bi] = clamp_byte((luma + 516 * d) >> 8);
  px[3] = alpha ? alpha[x] : 255;
}

#if defined(__SSE2__)
// Eight pixels (four UYVY pairs, 16 bytes) per step; the same integers as uyvy_pixel.
int uyvy_row_to_rgb32_sse2(const uint8_t* uyvy, const uint8_t* alpha, uint8_t* out, int width, bool bgr) {
  const __m128i low_bytes = _mm_set1_epi16(0x00FF);
  const __m128i sixteen = _mm_set1_epi16(16);
  const __m128i half = _mm_set1_epi16(128);
  const __m128i round = _mm_set1_epi32(128);
  // Each 32-bit lane holds two 16-bit coefficients, so one madd gives c*298 + v*409 per pixel; for
  // G, the +128 rounding travels in k_g2, paired with the constant 1.
  const __m128i k_r = _mm_set1_epi32((409 << 16) | 298);                        // (C, V) . (298, 409)
  const __m128i k_g1 = _mm_set1_epi32((static_cast<int>(0xFFFF & -100) << 16) | 298);  // (C, U) . (298, -100)
  const __m128i k_g2 = _mm_set1_epi32((128 << 16) | (0xFFFF & -208));           // (V, 1) . (-208, 128)
  const __m128i k_b = _mm_set1_epi32((516 << 16) | 298);                        // (C, U) . (298, 516)
  const __m128i ones = _mm_set1_epi16(1);
  const __m128i zero = _mm_setzero_si128();
  const __m128i max_byte = _mm_set1_epi16(255);
  const __m128i opaque = _mm_set1_epi16(static_cast<short>(0xFF00));
  int x = 0;
  for (; x + 8 <= width; x += 8) {
    __m128i in = _mm_loadu_si128(reinterpret_cast<const __m128i*>(uyvy + x * 2));
    // Each 16-bit lane holds one byte pair: the high byte is Y, and the low byte alternates
    // between U and V.
    __m128i c = _mm_sub_epi16(_mm_srli_epi16(in, 8), sixteen);            // C0..C7
    __m128i uv = _mm_sub_epi16(_mm_and_si128(in, low_bytes), half);       // U0 V0 U1 V1 ...
    // The U and V of each pair are copied to both of its pixels.
    __m128i u = _mm_shufflehi_epi16(_mm_shufflelo_epi16(uv, _MM_SHUFFLE(2, 2, 0, 0)), _MM_SHUFFLE(2, 2, 0, 0));
    __m128i v = _mm_shufflehi_epi16(_mm_shufflelo_epi16(uv, _MM_SHUFFLE(3, 3, 1, 1)), _MM_SHUFFLE(3, 3, 1, 1));
    __m128i cv_lo = _mm_unpacklo_epi16(c, v), cv_hi = _mm_unpackhi_epi16(c, v);
    __m128i cu_lo = _mm_unpacklo_epi16(c, u), cu_hi = _mm_unpackhi_epi16(c, u);
    __m128i v1_lo = _mm_unpacklo_epi16(v, ones), v1_hi = _mm_unpackhi_epi16(v, ones);
    auto channel = [&](__m128i lo, __m128i hi) {
      lo = _mm_srai_epi32(lo, 8);
      hi = _mm_srai_epi32(hi, 8);
      // After >>8 the sums fit in 16 bits; the pack and the min/max then clamp to 0..255, as
      // clamp_byte does.
      __m128i packed = _mm_packs_epi32(lo, hi);
      return _mm_max_epi16(_mm_min_epi16(packed, max_byte), zero);
    };
    __m128i r = channel(_mm_add_epi32(_mm_madd_epi16(cv_lo, k_r), round), _mm_add_epi32(_mm_madd_epi16(cv_hi, k_r), round));
    __m128i g = channel(_mm_add_epi32(_mm_madd_epi16(cu_lo, k_g1), _mm_madd_epi16(v1_lo, k_g2)),
                        _mm_add_epi32(_mm_madd_epi16(cu_hi, k_g1), _mm_madd_epi16(v1_hi, k_g2)));
    __m128i b = channel(_mm_add_epi32(_mm_madd_epi16(cu_lo, k_b), round), _mm_add_epi32(_mm_madd_epi16(cu_hi, k_b), round));
    if (bgr) std::swap(r, b);
    // Each pixel's four bytes come from interleaving two 16-bit words: channel 0 with G in its
    // high byte, then channel 2 with alpha.
    __m128i first_two = _mm_or_si128(r, _mm_slli_epi16(g, 8));
    __m128i last_two = opaque;
    if (alpha) {
      __m128i a = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(alpha + x)), zero);
      last_two = _mm_slli_epi16(a, 8);
    }
    last_two = _mm_or_si128(b, last_two);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x * 4), _mm_unpacklo_epi16(first_two, last_two));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x * 4 + 16), _mm_unpackhi_epi16(first_two, last_two));
  }
  // Returns how many pixels were written, a multiple of 8; the caller finishes the rest.
  return x;
}
#endif

#if defined(__x86_64__) && defined(__GNUC__)
// Thirty-two pixels per step where the processor has AVX2, all in 16-bit lanes and giving the
// same integers as uyvy_pixel. With C = Y - 16, D = U - 128 and E = V - 128, whole multiples of
// 256 are taken out of each coefficient (298 = 256 + 42, 409 = 512 - 103, -208 = -256 + 48,
// 516 = 512 + 4), which leaves fractions with byte-sized coefficients and sums that fit in 16 bits:
//   R = C + 2E + ((42C - 103E + 128) >> 8)
//   G = C - E  + ((42C - 100D + 48E + 128) >> 8)
//   B = C + 2D + ((42C + 4D + 128) >> 8)
// Taking a whole multiple of 256 out of a sum before a shift right by 8 is exact, so these
// equal the 32-bit forms. Every product is a byte pair times a pair of small signed numbers
// (one multiply-add per term, on bytes shuffled to Y,V and Y,U pairs); the offsets of C, D and E
// go into constants. G's fraction, offset by 112 * 256, is never negative and is shifted
// unsigned, which adds the 112 of C - E on the way. Lane 0 of each 16-bit vector holds pixels
// 0-7 (and 16-23 after packing to bytes), lane 1 pixels 8-15 (and 24-31).
struct UyvyTerms16 {
  __m256i r, g, b;
};

// Two signed byte coefficients in every 16-bit lane, for the first and second byte of each pair.
__attribute__((target("avx2"))) inline __m256i pairs(int first, int second) {
  return _mm256_set1_epi16(static_cast<short>((second << 8) | (first & 0xFF)));
}

__attribute__((target("avx2"))) inline void uyvy_terms_avx2(__m256i in, UyvyTerms16& t) {
  // Per pixel i of a lane's four pairs: its Y byte (1, 3, 5, 7, ...) with its pair's V or U byte.
  const __m256i yv_order = _mm256_setr_epi8(1, 2, 3, 2, 5, 6, 7, 6, 9, 10, 11, 10, 13, 14, 15, 14,  //
                                            1, 2, 3, 2, 5, 6, 7, 6, 9, 10, 11, 10, 13, 14, 15, 14);
  const __m256i yu_order = _mm256_setr_epi8(1, 0, 3, 0, 5, 4, 7, 4, 9, 8, 11, 8, 13, 12, 15, 12,  //
                                            1, 0, 3, 0, 5, 4, 7, 4, 9, 8, 11, 8, 13, 12, 15, 12);
  const __m256i yv = _mm256_shuffle_epi8(in, yv_order);
  const __m256i yu = _mm256_shuffle_epi8(in, yu_order);
  // R: 42Y - 103V + (42 * -16 + 103 * 128 + 128); whole part Y + 2V - 16 - 256.
  const __m256i r_frac = _mm256_add_epi16(_mm256_maddubs_epi16(yv, pairs(42, -103)), _mm256_set1_epi16(12640));
  const __m256i r_whole = _mm256_add_epi16(_mm256_maddubs_epi16(yv, pairs(1, 2)), _mm256_set1_epi16(-272));
  // G: 42Y - 100U + 48V + (42 * -16 + 100 * 128 - 48 * 128 + 128) + 112 * 256; whole part Y - V.
  const __m256i g_frac = _mm256_add_epi16(
      _mm256_add_epi16(_mm256_maddubs_epi16(yu, pairs(42, -100)), _mm256_maddubs_epi16(yv, pairs(0, 48))),
      _mm256_set1_epi16(static_cast<short>(6112 + 112 * 256 - 65536)));
  const __m256i g_whole = _mm256_maddubs_epi16(yv, pairs(1, -1));
  // B: 42Y + 4U + (42 * -16 - 4 * 128 + 128); whole part Y + 2U - 16 - 256.
  const __m256i b_frac = _mm256_add_epi16(_mm256_maddubs_epi16(yu, pairs(42, 4)), _mm256_set1_epi16(-1056));
  const __m256i b_whole = _mm256_add_epi16(_mm256_maddubs_epi16(yu, pairs(1, 2)), _mm256_set1_epi16(-272));
  t.r = _mm256_add_epi16(r_whole, _mm256_srai_epi16(r_frac, 8));
  t.g = _mm256_add_epi16(g_whole, _mm256_srli_epi16(g_frac, 8));
  t.b = _mm256_add_epi16(b_whole, _mm256_srai_epi16(b_frac, 8));
}

__attribute__((target("avx2"))) int uyvy_row_to_rgb32_avx2(const uint8_t* uyvy, const uint8_t* alpha,
                                                            uint8_t* out, int width, bool bgr) {
  const __m256i opaque = _mm256_set1_epi8(static_cast<char>(0xFF));
  int x = 0;
  for (; x + 32 <= width; x += 32) {
    UyvyTerms16 p, q;
    uyvy_terms_avx2(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(uyvy + x * 2)), p);
    uyvy_terms_avx2(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(uyvy + x * 2 + 32)), q);
    // Bytes, clamped to 0..255: lane 0 pixels 0-7 then 16-23, lane 1 pixels 8-15 then 24-31.
    __m256i r = _mm256_packus_epi16(p.r, q.r);
    const __m256i g = _mm256_packus_epi16(p.g, q.g);
    __m256i b = _mm256_packus_epi16(p.b, q.b);
    __m256i a = opaque;
    if (alpha) {
      // The alpha row's 32 bytes put in the same order as the packed channels.
      a = _mm256_permute4x64_epi64(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(alpha + x)),
                                   _MM_SHUFFLE(3, 1, 2, 0));
    }
    if (bgr) std::swap(r, b);
    const __m256i first_lo = _mm256_unpacklo_epi8(r, g);   // pixels 0-7 | 8-15
    const __m256i first_hi = _mm256_unpackhi_epi8(r, g);   // pixels 16-23 | 24-31
    const __m256i last_lo = _mm256_unpacklo_epi8(b, a);
    const __m256i last_hi = _mm256_unpackhi_epi8(b, a);
    const __m256i p0 = _mm256_unpacklo_epi16(first_lo, last_lo);  // pixels 0-3 | 8-11
    const __m256i p1 = _mm256_unpackhi_epi16(first_lo, last_lo);  // pixels 4-7 | 12-15
    const __m256i p2 = _mm256_unpacklo_epi16(first_hi, last_hi);  // pixels 16-19 | 24-27
    const __m256i p3 = _mm256_unpackhi_epi16(first_hi, last_hi);  // pixels 20-23 | 28-31
    __m256i* to = reinterpret_cast<__m256i*>(out + x * 4);
    // Each lane holds half of two output groups, so the 128-bit halves are recombined: 0x20 joins
    // the two low lanes (pixels 0-7) and 0x31 the two high lanes (pixels 8-15).
    _mm256_storeu_si256(to + 0, _mm256_permute2x128_si256(p0, p1, 0x20));
    _mm256_storeu_si256(to + 1, _mm256_permute2x128_si256(p0, p1, 0x31));
    _mm256_storeu_si256(to + 2, _mm256_permute2x128_si256(p2, p3, 0x20));
    _mm256_storeu_si256(to + 3, _mm256_permute2x128_si256(p2, p3, 0x31));
  }
  return x;
}

bool has_avx2() {
  // The CPU check runs once, on the first call, and its result is reused after that.
  static const bool available = __builtin_cpu_supports("avx2");
  return available;
}
#endif

}  // namespace

void uyvy_row_to_rgb32(const uint8_t* uyvy, const uint8_t* alpha, uint8_t* out, int width, bool bgr) {
  const int ri = bgr ? 2 : 0;
  const int bi = bgr ? 0 : 2;
  int x = 0;
#if defined(__x86_64__) && defined(__GNUC__)
  // AVX2 converts blocks of 32, SSE2 goes on in blocks of 8 from where it stopped, and the scalar
  // loop finishes; width 75 with AVX2 splits as 64 + 8 + 3.
  if (has_avx2()) x = uyvy_row_to_rgb32_avx2(uyvy, alpha, out, width, bgr);
#endif
#if defined(__SSE2__)
  // x is a multiple of 32 here, so uyvy + x*2 starts on a whole pair, and the alpha row is shifted
  // along with the pixels.
  x += uyvy_row_to_rgb32_sse2(uyvy + x * 2, alpha ? alpha + x : nullptr, out + x * 4, width - x, bgr);
#endif
  // The scalar tail indexes from the start of each row, so it takes the pointers unshifted.
  for (; x < width; ++x) uyvy_pixel(uyvy + (x / 2) * 4, x, alpha, out + x * 4, ri, bi);
}

void rgb32_row_to_uyvy(const uint8_t* in, uint8_t* uyvy, int width, bool bgr) {
  const int ri = bgr ? 2 : 0;
  const int bi = bgr ? 0 : 2;
  // Each pair of pixels shares one U and one V taken from the sums of both; at an odd width the
  // last pixel is paired with itself.
  for (int x = 0; x < width; x += 2) {
    const uint8_t* p0 = in + x * 4;
    const uint8_t* p1 = x + 1 < width ? p0 + 4 : p0;
    int r0 = p0[ri], g0 = p0[1], b0 = p0[bi];
    int r1 = p1[ri], g1 = p1[1], b1 = p1[bi];
    int rs = r0 + r1, gs = g0 + g1, bs = b0 + b1;
    // Shifting the two-pixel sums right by 9 both averages them and applies the /256 scale.
    int u = (-38 * rs - 74 * gs + 112 * bs) >> 9;
    int v = (112 * rs - 94 * gs - 18 * bs) >> 9;
    uint8_t* out = uyvy + (x / 2) * 4;
    out[0] = clamp_byte(u + 128);
    // Y needs no clamp: for any RGB bytes it lies between 16 and 235.
    out[1] = static_cast<uint8_t>(((66 * r0 + 129 * g0 + 25 * b0 + 128) >> 8) + 16);
    out[2] = clamp_byte(v + 128);
    out[3] = static_cast<uint8_t>(((66 * r1 + 129 * g1 + 25 * b1 + 128) >> 8) + 16);
  }
}

bool convert_frame(uint32_t src_fourcc, const uint8_t* src, int src_stride, int xres, int yres,
                   uint32_t dst_fourcc, uint8_t* dst, int dst_stride) {
  if (xres <= 0 || yres <= 0) return false;
  // With an unchanged format, rows are copied at the tight width, so each side's stride is
  // honoured and row padding is not copied.
  if (src_fourcc == dst_fourcc) {
    size_t row = static_cast<size_t>(tight_line_stride(src_fourcc, xres));
    if (row == 0) return false;
    for (int y = 0; y < yres; ++y) {
      std::memcpy(dst + static_cast<size_t>(y) * dst_stride, src + static_cast<size_t>(y) * src_stride, row);
    }
    // The alpha plane is copied as one block because both sides store it with rows of exactly
    // xres.
    if (src_fourcc == NDIlib_FourCC_video_type_UYVA) {
      // The alpha plane follows each picture's own UYVY plane.
      std::memcpy(dst + static_cast<size_t>(dst_stride) * yres, src + static_cast<size_t>(src_stride) * yres,
                  static_cast<size_t>(xres) * yres);
    }
    return true;
  }
  // Only 32-bit RGB targets are produced; any other format change returns false, and the caller
  // keeps the original picture.
  if (!is_rgb32(dst_fourcc)) return false;
  bool dst_bgr = is_bgr(dst_fourcc);
  bool dst_keeps_alpha = dst_fourcc == NDIlib_FourCC_video_type_BGRA || dst_fourcc == NDIlib_FourCC_video_type_RGBA;
  if (is_uyvy(src_fourcc)) {
    // The alpha plane is read only when the target keeps alpha; otherwise uyvy_row_to_rgb32 writes
    // 255.
    const uint8_t* alpha_plane = src_fourcc == NDIlib_FourCC_video_type_UYVA && dst_keeps_alpha
                                     ? src + static_cast<size_t>(src_stride) * yres
                                     : nullptr;
    for (int y = 0; y < yres; ++y) {
      uyvy_row_to_rgb32(src + static_cast<size_t>(y) * src_stride,
                        alpha_plane ? alpha_plane + static_cast<size_t>(y) * xres : nullptr,
                        dst + static_cast<size_t>(y) * dst_stride, xres, dst_bgr);
    }
    return true;
  }
  if (!is_rgb32(src_fourcc)) return false;
  // Between 32-bit orders only the R and B bytes swap; the fourth byte is copied as it stands, so
  // BGRA to RGBX keeps the alpha byte.
  bool swap = is_bgr(src_fourcc) != dst_bgr;
  for (int y = 0; y < yres; ++y) {
    const uint8_t* in = src + static_cast<size_t>(y) * src_stride;
    uint8_t* out = dst + static_cast<size_t>(y) * dst_stride;
    if (!swap) {
      std::memcpy(out, in, static_cast<size_t>(xres) * 4);
      continue;
    }
    for (int x = 0; x < xres; ++x) {
      out[x * 4 + 0] = in[x * 4 + 2];
      out[x * 4 + 1] = in[x * 4 + 1];
      out[x * 4 + 2] = in[x * 4 + 0];
      out[x * 4 + 3] = in[x * 4 + 3];
    }
  }
  return true;
}

PictureSize proxy_size(int xres, int yres) {
  // Pictures 640 wide or narrower keep their size; wider ones go to width 640, with the height
  // scaled, rounded, raised to even and at least 2: 1920x1080 gives 360, and 1000x333 gives 213,
  // then 214.
  if (xres <= 640 || yres <= 0) return {xres, yres};
  long long h = (static_cast<long long>(yres) * 640 + xres / 2) / xres;
  h = (h + 1) / 2 * 2;
  if (h < 2) h = 2;
  return {640, static_cast<int>(h)};
}

bool scale_frame(uint32_t fourcc, const uint8_t* src, int src_stride, int xres, int yres, PictureSize to,
                 uint8_t* dst) {
  if (xres <= 0 || yres <= 0 || to.width <= 0 || to.height <= 0) return false;
  bool uyvy = is_uyvy(fourcc);
  if (!uyvy && !is_rgb32(fourcc)) return false;
  // The output uses the tight stride, so dst must hold to.height such rows, plus the alpha plane
  // for UYVA.
  int dst_stride = tight_line_stride(fourcc, to.width);
  for (int y = 0; y < to.height; ++y) {
    // Nearest sample: output row y reads source row y*yres/height, rounded down, so source rows
    // are skipped evenly.
    int sy = static_cast<int>(static_cast<long long>(y) * yres / to.height);
    const uint8_t* in = src + static_cast<size_t>(sy) * src_stride;
    uint8_t* out = dst + static_cast<size_t>(y) * dst_stride;
    if (uyvy) {
      int src_pairs = (xres + 1) / 2;
      int dst_pairs = (to.width + 1) / 2;
      // UYVY is scaled by whole pairs, so a pair's chroma is never split; each output pair copies
      // one source pair.
      for (int p = 0; p < dst_pairs; ++p) {
        int sp = static_cast<int>(static_cast<long long>(p) * src_pairs / dst_pairs);
        std::memcpy(out + p * 4, in + sp * 4, 4);
      }
    } else {
      for (int x = 0; x < to.width; ++x) {
        int sx = static_cast<int>(static_cast<long long>(x) * xres / to.width);
        std::memcpy(out + x * 4, in + sx * 4, 4);
      }
    }
  }
  // UYVA's alpha plane, stored after the UYVY plane with rows of xres bytes, is sampled per pixel
  // with the same mapping.
  if (fourcc == NDIlib_FourCC_video_type_UYVA) {
    const uint8_t* alpha_in = src + static_cast<size_t>(src_stride) * yres;
    uint8_t* alpha_out = dst + static_cast<size_t>(dst_stride) * to.height;
    for (int y = 0; y < to.height; ++y) {
      int sy = static_cast<int>(static_cast<long long>(y) * yres / to.height);
      for (int x = 0; x < to.width; ++x) {
        int sx = static_cast<int>(static_cast<long long>(x) * xres / to.width);
        alpha_out[static_cast<size_t>(y) * to.width + x] = alpha_in[static_cast<size_t>(sy) * xres + sx];
      }
    }
  }
  return true;
}

}  // namespace ndi_loopback
