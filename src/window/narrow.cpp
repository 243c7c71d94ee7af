#include "window/narrow.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace ovrex::window {

void narrow_10_to_8(const std::uint16_t* in, std::uint8_t* out, std::size_t count) {
  std::size_t i = 0;
#if defined(__SSE2__)
  for (; i + 16 <= count; i += 16) {
    __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
    __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i + 8));
    a = _mm_srli_epi16(a, 2);
    b = _mm_srli_epi16(b, 2);
    // Keep the low byte of each shifted sample (the plain shift's truncation to 8 bits).
    const __m128i mask = _mm_set1_epi16(0x00ff);
    a = _mm_and_si128(a, mask);
    b = _mm_and_si128(b, mask);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(a, b));
  }
#endif
  for (; i < count; ++i) out[i] = static_cast<std::uint8_t>(in[i] >> 2);
}

}  // namespace ovrex::window
