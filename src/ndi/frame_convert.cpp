#include "ndi/frame_convert.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <cstring>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "ndi_runtime.h"

namespace ovrex::ndi {
namespace {

enum class Order { Keep, Swap, SwapOpaque, Opaque };

Order order_of(std::uint32_t fourcc) {
  switch (fourcc) {
    case NDIlib_FourCC_video_type_BGRA: return Order::Swap;
    case NDIlib_FourCC_video_type_BGRX: return Order::SwapOpaque;
    case NDIlib_FourCC_video_type_RGBX: return Order::Opaque;
    default: return Order::Keep;
  }
}

constexpr std::uint16_t kOpaque = 255 << 2;

// Scalar form of one row (also the tail of the vector form).
template <Order order>
void row_scalar(const std::uint8_t* src, std::uint16_t* dst, std::size_t pixels) {
  for (std::size_t i = 0; i < pixels; ++i, src += 4, dst += 4) {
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
    words = _mm_shufflelo_epi16(words, _MM_SHUFFLE(3, 0, 1, 2));
    words = _mm_shufflehi_epi16(words, _MM_SHUFFLE(3, 0, 1, 2));
  }
  if constexpr (order == Order::SwapOpaque || order == Order::Opaque) {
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
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 16));
    __m128i* out = reinterpret_cast<__m128i*>(dst);
    _mm_storeu_si128(out + 0, finish<order>(_mm_unpacklo_epi8(a, zero), keep_rgb, alpha));
    _mm_storeu_si128(out + 1, finish<order>(_mm_unpackhi_epi8(a, zero), keep_rgb, alpha));
    _mm_storeu_si128(out + 2, finish<order>(_mm_unpacklo_epi8(b, zero), keep_rgb, alpha));
    _mm_storeu_si128(out + 3, finish<order>(_mm_unpackhi_epi8(b, zero), keep_rgb, alpha));
  }
  row_scalar<order>(src, dst, pixels - i);
}
#else
template <Order order>
void row(const std::uint8_t* src, std::uint16_t* dst, std::size_t pixels) {
  row_scalar<order>(src, dst, pixels);
}
#endif

template <Order order>
void rows_of(const std::uint8_t* src, std::size_t stride, std::size_t width, std::size_t rows,
             std::uint16_t* dst) {
  for (std::size_t y = 0; y < rows; ++y) row<order>(src + y * stride, dst + y * width * 4, width);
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
  return stride >= xres * 4 && stride * yres <= std::numeric_limits<std::int32_t>::max();
}

void convert_rows_to_rgba16(std::uint32_t fourcc, const std::uint8_t* src, std::size_t src_stride,
                            std::size_t width, std::size_t rows, std::uint16_t* dst) {
  const Order order = order_of(fourcc);
  if (src == nullptr) return zero_rows(order, width, rows, dst);
  switch (order) {
    case Order::Keep: return rows_of<Order::Keep>(src, src_stride, width, rows, dst);
    case Order::Swap: return rows_of<Order::Swap>(src, src_stride, width, rows, dst);
    case Order::SwapOpaque: return rows_of<Order::SwapOpaque>(src, src_stride, width, rows, dst);
    case Order::Opaque: return rows_of<Order::Opaque>(src, src_stride, width, rows, dst);
  }
}

void convert_frame_to_rgba16(std::uint32_t fourcc, const std::uint8_t* src, std::size_t src_stride,
                             std::size_t width, std::size_t height, std::uint16_t* dst) {
  const std::size_t tight_bytes = width * 4 * height;
  if (tight_bytes < kParallelConversionBytes || tbb::this_task_arena::max_concurrency() < 2) {
    return convert_rows_to_rgba16(fourcc, src, src_stride, width, height, dst);
  }
  // Bands of about 64 KiB of input keep tasks large enough to be worth handing out.
  const std::size_t band = std::max<std::size_t>(1, 65'536 / std::max<std::size_t>(1, width * 4));
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, height, band),
                    [&](const tbb::blocked_range<std::size_t>& r) {
                      const std::uint8_t* from = src ? src + r.begin() * src_stride : nullptr;
                      convert_rows_to_rgba16(fourcc, from, src_stride, width, r.size(),
                                             dst + r.begin() * width * 4);
                    });
}

}  // namespace ovrex::ndi
