#pragma once
// Inside the UYVY conversion: the scalar row from a given pixel on, and the vectorised row forms
// for x86 processors (each finishing its row with narrower forms and the scalar one).

#include <cstddef>
#include <cstdint>

namespace ovrex::output::uyvy_detail {

void row_scalar_from(const std::uint16_t* src, std::uint8_t* dst, std::size_t from, std::size_t width);

#if defined(__x86_64__) || defined(__i386__)
#define OVREX_UYVY_X86 1
void row_sse2(const std::uint16_t* src, std::uint8_t* dst, std::size_t width);
void row_avx2(const std::uint16_t* src, std::uint8_t* dst, std::size_t width);     // needs AVX2
void row_avx512(const std::uint16_t* src, std::uint8_t* dst, std::size_t width);   // needs AVX-512 BW
void row_vbmi(const std::uint16_t* src, std::uint8_t* dst, std::size_t width);     // needs AVX-512 BW, VBMI
#endif

}  // namespace ovrex::output::uyvy_detail
