/*
 * Converts 8-bit four-channel NDI video (RGBA, RGBX, BGRA, BGRX) into 16-bit RGBA samples. Each
 * byte is shifted left by 2, so 255 becomes 1020, and the X formats get alpha 1020. Each row uses
 * the widest kernel available: AVX2 for 16-pixel blocks when the processor reports it, SSE2 for
 * 8-pixel blocks, scalar code for the rest. Large frames are split into row bands run on the
 * shared worker pool. When reduced levels are requested, each row is reduced right after it is
 * converted.
 */
#include "ndi/frame_convert.h"

#include <algorithm>
#include <cstring>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define OVREX_FRAME_CONVERT_AVX2 1
#endif

#include "common/pixel_pick.h"
#include "common/worker_pool.h"
#include "ndi/processed_frame.h"
#include "ndi_runtime.h"

namespace ovrex::ndi {
namespace {

// Keep leaves the channel order, Swap exchanges the first and third bytes, and the Opaque variants
// replace alpha with kOpaque.
enum class Order { Keep, Swap, SwapOpaque, Opaque };

Order order_of(std::uint32_t fourcc) {
  switch (fourcc) {
    case NDIlib_FourCC_video_type_BGRA: return Order::Swap;
    case NDIlib_FourCC_video_type_BGRX: return Order::SwapOpaque;
    case NDIlib_FourCC_video_type_RGBX: return Order::Opaque;
    default: return Order::Keep;
  }
}

// 1020, the 8-bit maximum widened the same way as every other sample.
constexpr std::uint16_t kOpaque = 255 << 2;

// Scalar form of one row (also the tail of the vector form).
template <Order order>
void row_scalar(const std::uint8_t* src, std::uint16_t* dst, std::size_t pixels) {
  for (std::size_t i = 0; i < pixels; ++i, src += 4, dst += 4) {
    // Both flags depend only on the template parameter, so each instantiation keeps just its own
    // branch.
    const bool swap = order == Order::Swap || order == Order::SwapOpaque;
    const bool opaque = order == Order::SwapOpaque || order == Order::Opaque;
    dst[0] = static_cast<std::uint16_t>(src[swap ? 2 : 0] << 2);
    dst[1] = static_cast<std::uint16_t>(src[1] << 2);
    dst[2] = static_cast<std::uint16_t>(src[swap ? 0 : 2] << 2);
    dst[3] = opaque ? kOpaque : static_cast<std::uint16_t>(src[3] << 2);
  }
}

#if defined(__SSE2__)
template <Order order>
inline __m128i finish(__m128i words, __m128i keep_rgb, __m128i alpha) {
  words = _mm_slli_epi16(words, 2);
  if constexpr (order == Order::Swap || order == Order::SwapOpaque) {
    // _MM_SHUFFLE(3, 0, 1, 2) puts word 2 in slot 0 and word 0 in slot 2 of each four-word pixel,
    // swapping R and B while G and A stay.
    words = _mm_shufflelo_epi16(words, _MM_SHUFFLE(3, 0, 1, 2));
    words = _mm_shufflehi_epi16(words, _MM_SHUFFLE(3, 0, 1, 2));
  }
  if constexpr (order == Order::SwapOpaque || order == Order::Opaque) {
    // _mm_set_epi16 lists the highest word first, so words 3 and 7 (each pixel's alpha) are
    // cleared by keep_rgb and set to 1020 by alpha.
    words = _mm_or_si128(_mm_and_si128(words, keep_rgb), alpha);
  }
  return words;
}

// 8 pixels (32 bytes in, 64 bytes out) per step.
template <Order order>
void row(const std::uint8_t* src, std::uint16_t* dst, std::size_t pixels) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i keep_rgb = _mm_set_epi16(0, -1, -1, -1, 0, -1, -1, -1);
  const __m128i alpha = _mm_set_epi16(kOpaque, 0, 0, 0, kOpaque, 0, 0, 0);
  std::size_t i = 0;
  for (; i + 8 <= pixels; i += 8, src += 32, dst += 32) {
    // Unpacking with zero widens bytes to words: the low half gives pixels 0 and 1 of a load, the
    // high half pixels 2 and 3.
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 16));
    __m128i* out = reinterpret_cast<__m128i*>(dst);
    _mm_storeu_si128(out + 0, finish<order>(_mm_unpacklo_epi8(a, zero), keep_rgb, alpha));
    _mm_storeu_si128(out + 1, finish<order>(_mm_unpackhi_epi8(a, zero), keep_rgb, alpha));
    _mm_storeu_si128(out + 2, finish<order>(_mm_unpacklo_epi8(b, zero), keep_rgb, alpha));
    _mm_storeu_si128(out + 3, finish<order>(_mm_unpackhi_epi8(b, zero), keep_rgb, alpha));
  }
  // The remaining 0 to 7 pixels go through the scalar form.
  row_scalar<order>(src, dst, pixels - i);
}
#else
template <Order order>
void row(const std::uint8_t* src, std::uint16_t* dst, std::size_t pixels) {
  row_scalar<order>(src, dst, pixels);
}
#endif

#if defined(OVREX_FRAME_CONVERT_AVX2)
// The byte picked for each 16-bit sample of two pixels, low byte first; -1 gives a zero byte,
// and the alpha byte of the opaque orders is left zero for the OR that sets it.
template <Order order>
__attribute__((target("avx2"))) inline __m256i widen_mask() {
  constexpr bool swap = order == Order::Swap || order == Order::SwapOpaque;
  constexpr bool opaque = order == Order::SwapOpaque || order == Order::Opaque;
  // For opaque orders a is -1, which zeroes the alpha byte; the later pixels' alpha bytes are
  // written as opaque ? -1 : a + 4 and so on.
  constexpr char r = swap ? 2 : 0, b = swap ? 0 : 2, a = opaque ? -1 : 3;
  // Lane 0 takes pixels 0 and 1 of the 16 bytes loaded into both lanes, lane 1 pixels 2 and 3.
  return _mm256_setr_epi8(r, -1, 1, -1, b, -1, a, -1, r + 4, -1, 5, -1, b + 4, -1, opaque ? -1 : a + 4, -1,
                          r + 8, -1, 9, -1, b + 8, -1, opaque ? -1 : a + 8, -1, r + 12, -1, 13, -1, b + 12, -1,
                          opaque ? -1 : a + 12, -1);
}

// Sixteen pixels (64 bytes in, 128 bytes out) per step where the processor has AVX2: one byte
// shuffle reorders and widens four pixels at once, a shift makes each byte the sample byte * 4.
template <Order order>
__attribute__((target("avx2"))) std::size_t row_avx2(const std::uint8_t* src, std::uint16_t* dst,
                                                     std::size_t pixels) {
  constexpr bool opaque = order == Order::SwapOpaque || order == Order::Opaque;
  const __m256i mask = widen_mask<order>();
  // Each 64-bit group is one pixel with alpha in its top 16 bits, hence kOpaque shifted by 48.
  const __m256i alpha = _mm256_set1_epi64x(static_cast<long long>(std::uint64_t{kOpaque} << 48));
  const auto four = [&](const std::uint8_t* from) __attribute__((target("avx2"))) {
    // The 16 bytes are copied into both lanes because _mm256_shuffle_epi8 only picks bytes within
    // a lane; the mask then takes pixels 0 and 1 in lane 0 and pixels 2 and 3 in lane 1.
    const __m256i both = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(from)));
    __m256i words = _mm256_slli_epi16(_mm256_shuffle_epi8(both, mask), 2);
    if constexpr (opaque) words = _mm256_or_si256(words, alpha);
    return words;
  };
  std::size_t i = 0;
  for (; i + 16 <= pixels; i += 16, src += 64, dst += 64) {
    __m256i* out = reinterpret_cast<__m256i*>(dst);
    _mm256_storeu_si256(out + 0, four(src));
    _mm256_storeu_si256(out + 1, four(src + 16));
    _mm256_storeu_si256(out + 2, four(src + 32));
    _mm256_storeu_si256(out + 3, four(src + 48));
  }
  // Returns the pixels done, a multiple of 16, so the caller converts the rest with the narrower
  // kernels.
  return i;
}

bool has_avx2() {
  // Queried once per process and cached in the static.
  static const bool available = __builtin_cpu_supports("avx2");
  return available;
}
#endif

// One row: the widest kernel the processor runs, then the narrower ones for what is left.
template <Order order>
void row_any(const std::uint8_t* src, std::uint16_t* dst, std::size_t pixels) {
  std::size_t done = 0;
#if defined(OVREX_FRAME_CONVERT_AVX2)
  if (has_avx2()) done = row_avx2<order>(src, dst, pixels);
#endif
  // Example: width 1930 with AVX2 gives 1920 pixels by AVX2, then SSE2 converts 8 of the remaining
  // 10 and the scalar tail converts 2.
  row<order>(src + done * 4, dst + done * 4, pixels - done);
}

template <Order order>
void rows_of(const std::uint8_t* src, std::size_t stride, std::size_t width, std::size_t rows,
             std::uint16_t* dst) {
  // Source rows advance by stride bytes, while destination rows are packed at width × 4 samples
  // with no padding.
  for (std::size_t y = 0; y < rows; ++y) row_any<order>(src + y * stride, dst + y * width * 4, width);
}

// Rows of a frame whose data pointer was null: zero bytes, so only the alpha rule can show.
void zero_rows(Order order, std::size_t width, std::size_t rows, std::uint16_t* dst) {
  const std::size_t samples = width * rows * 4;
  std::memset(dst, 0, samples * sizeof(std::uint16_t));
  if (order == Order::SwapOpaque || order == Order::Opaque) {
    for (std::size_t i = 3; i < samples; i += 4) dst[i] = kOpaque;
  }
}

}  // namespace

std::uint32_t normalized_fourcc(std::uint32_t fourcc) {
  switch (fourcc) {
    case NDIlib_FourCC_video_type_BGRA:
    case NDIlib_FourCC_video_type_BGRX:
    case NDIlib_FourCC_video_type_RGBX:
    case NDIlib_FourCC_video_type_RGBA: return NDIlib_FourCC_video_type_RGBA;
    default: return fourcc;
  }
}

bool video_frame_is_convertible(std::uint32_t fourcc, std::int64_t xres, std::int64_t yres, std::int64_t stride,
                                bool has_data) {
  switch (fourcc) {
    case NDIlib_FourCC_video_type_BGRA:
    case NDIlib_FourCC_video_type_BGRX:
    case NDIlib_FourCC_video_type_RGBX:
    case NDIlib_FourCC_video_type_RGBA: break;
    default: return false;
  }
  if (!has_data) return false;
  if (xres < 1 || yres < 1 || xres > kMaxPictureSide || yres > kMaxPictureSide) return false;
  // Each row must hold at least 4 bytes per pixel, and the whole frame's byte count must fit in
  // int32; the product is formed in int64, and the bounds on both sides keep it from overflowing.
  return stride >= xres * 4 && stride * yres <= std::numeric_limits<std::int32_t>::max();
}

void convert_rows_to_rgba16(std::uint32_t fourcc, const std::uint8_t* src, std::size_t src_stride,
                            std::size_t width, std::size_t rows, std::uint16_t* dst) {
  const Order order = order_of(fourcc);
  // A null source writes zero rows instead of reading, so the buffer is still fully written.
  if (src == nullptr) return zero_rows(order, width, rows, dst);
  switch (order) {
    case Order::Keep: return rows_of<Order::Keep>(src, src_stride, width, rows, dst);
    case Order::Swap: return rows_of<Order::Swap>(src, src_stride, width, rows, dst);
    case Order::SwapOpaque: return rows_of<Order::SwapOpaque>(src, src_stride, width, rows, dst);
    case Order::Opaque: return rows_of<Order::Opaque>(src, src_stride, width, rows, dst);
  }
}

std::size_t conversion_band_rows(std::size_t width, std::size_t height) {
  // The floor of 1 keeps the division below from dividing by zero when width is 0.
  const std::size_t row_bytes = std::max<std::size_t>(1, width * 4);
  if (row_bytes * height < kParallelConversionBytes) return height;
  // Otherwise each band holds about kConversionBandBytes of rows, never fewer than one row.
  return std::max<std::size_t>(1, kConversionBandBytes / row_bytes);
}

void reduce_rows(const std::uint16_t* frame, std::size_t width, std::size_t height, std::size_t begin,
                 std::size_t end, std::uint16_t* reduced) {
  // Each pixel's four 16-bit samples are handled as one 64-bit value, so picking copies whole
  // pixels.
  const auto* pixels = reinterpret_cast<const std::uint64_t*>(frame);
  auto* out = reinterpret_cast<std::uint64_t*>(reduced);
  for (std::size_t y = begin; y < end; ++y) {
    for (std::size_t k = 1; k <= kReducedLevels; ++k) {
      const std::size_t lw = width >> k, lh = height >> k;
      // Level k takes every 2^k-th row that has a place in it. Example: with k = 2 and height
      // 1081, lh is 270, so rows 0, 4, …, 1076 fill reduced rows 0 to 269, and row 1080 is skipped
      // because 270 is not below 270.
      if ((y & ((std::size_t{1} << k) - 1)) == 0 && (y >> k) < lh) {
        // The offset counts 16-bit samples; dividing by 4 turns it into 64-bit pixels.
        std::uint64_t* level = out + reduced_level_offset(width, height, k) / 4;
        pick_pixels_stepped(level + (y >> k) * lw, pixels + y * width, std::size_t{1} << k, lw);
      }
    }
  }
}

namespace {

// Rows [begin, end) of the frame, each reduced (when `reduced` is given) right after it is made.
void convert_band(std::uint32_t fourcc, const std::uint8_t* src, std::size_t src_stride, std::size_t width,
                  std::size_t height, std::size_t begin, std::size_t end, std::uint16_t* dst,
                  std::uint16_t* reduced) {
  // Without reduced levels, the whole band is converted in one call.
  if (reduced == nullptr) {
    convert_rows_to_rgba16(fourcc, src ? src + begin * src_stride : nullptr, src_stride, width, end - begin,
                           dst + begin * width * 4);
    return;
  }
  // Row by row, each row is reduced right after it is written. Each source row maps to at most one
  // reduced row per level, so parallel bands write disjoint parts of `reduced`.
  for (std::size_t y = begin; y < end; ++y) {
    convert_rows_to_rgba16(fourcc, src ? src + y * src_stride : nullptr, src_stride, width, 1, dst + y * width * 4);
    reduce_rows(dst, width, height, y, y + 1, reduced);
  }
}

}  // namespace

void convert_frame_to_rgba16(std::uint32_t fourcc, const std::uint8_t* src, std::size_t src_stride,
                             std::size_t width, std::size_t height, std::uint16_t* dst, std::uint16_t* reduced) {
  const std::size_t band = conversion_band_rows(width, height);
  // Frames that fit in one band, and processes whose shared pool has no workers, are converted on
  // the calling thread.
  if (band >= height || WorkerPool::shared().worker_count() == 0) {
    return convert_band(fourcc, src, src_stride, width, height, 0, height, dst, reduced);
  }
  parallel_bands(height, band, [&](std::size_t begin, std::size_t end) {
    convert_band(fourcc, src, src_stride, width, height, begin, end, dst, reduced);
  });
}

}  // namespace ovrex::ndi
