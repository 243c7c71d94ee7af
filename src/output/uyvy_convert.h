#pragma once
// Program pictures (16-bit RGBA holding 10-bit levels) to 8-bit UYVY for the NDI output.
//
// Each level is narrowed to 8 bits by dropping its two lowest bits (levels above 1023 count as
// 1023); alpha is not used. Per pair of pixels, with BT.601 limited-range integer arithmetic:
//   Y = ((66 r + 129 g + 25 b + 128) >> 8) + 16 for each pixel,
//   U = min(max((-38 rs - 74 gs + 112 bs) >> 9, -112) + 128, 240),
//   V = min(max((112 rs - 94 gs - 18 bs) >> 9, -112) + 128, 240),
// rs, gs, bs being the pair's sums and >> a flooring shift; written U, Y0, V, Y1. A last odd
// pixel of a row is paired with itself and written as U, Y.
//
// The scalar and the vectorised forms give the same bytes.

#include <cstddef>
#include <cstdint>

namespace ovrex::output {

// One row of `width` pixels (4 * width samples) into 2 * width bytes.
void rgba16_row_to_uyvy_scalar(const std::uint16_t* src, std::uint8_t* dst, std::size_t width);
void rgba16_row_to_uyvy(const std::uint16_t* src, std::uint8_t* dst, std::size_t width);

// The vectorised forms this build has; rgba16_row_to_uyvy uses the widest the processor runs.
enum class UyvyKernel { Sse2, Avx2, Avx512, Avx512Vbmi };
// True when the processor runs that form here.
bool uyvy_kernel_available(UyvyKernel kernel);
// One row with that form (which must be available).
void rgba16_row_to_uyvy_with(UyvyKernel kernel, const std::uint16_t* src, std::uint8_t* dst, std::size_t width);

// `rows` tightly packed rows, on the calling thread (scalar or vectorised).
void rgba16_to_uyvy_scalar(const std::uint16_t* src, std::uint8_t* dst, std::size_t width, std::size_t rows);
void rgba16_to_uyvy(const std::uint16_t* src, std::uint8_t* dst, std::size_t width, std::size_t rows);

// The same, rows spread over the process-wide worker pool; returns when every row is done.
void rgba16_to_uyvy_parallel(const std::uint16_t* src, std::uint8_t* dst, std::size_t width, std::size_t rows);

}  // namespace ovrex::output
