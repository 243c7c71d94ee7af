#pragma once
// Row kernels of nearest-neighbour picking: each writes n 16-bit RGBA pixels (8 bytes, handled
// as one 64-bit word) picked from one source row. The AVX2 forms are chosen at run time when the
// processor has them; otherwise SSE2 (every x86-64), or plain loops elsewhere.

#include <cstddef>
#include <cstdint>

namespace ovrex {

// dst[i] = src[columns[i]] for i < n.
void pick_pixels(std::uint64_t* dst, const std::uint64_t* src, const std::uint32_t* columns, std::size_t n);
// dst[i] = src[step * i] for i < n (an integer reduction; step 1 is a copy). Reads no source
// pixel past src[step * (n - 1) + step - 1].
void pick_pixels_stepped(std::uint64_t* dst, const std::uint64_t* src, std::size_t step, std::size_t n);

// Which kernels run here ("avx2", "sse2" or "scalar"); for benches and logs.
const char* pixel_pick_kernels();

// Always the plain loops (the reference the vector forms are tested against).
void pick_pixels_scalar(std::uint64_t* dst, const std::uint64_t* src, const std::uint32_t* columns, std::size_t n);
void pick_pixels_stepped_scalar(std::uint64_t* dst, const std::uint64_t* src, std::size_t step, std::size_t n);

// The SSE2 forms, which processors without AVX2 run (false where they do not exist).
bool pick_pixels_sse2(std::uint64_t* dst, const std::uint64_t* src, const std::uint32_t* columns, std::size_t n);
bool pick_pixels_stepped_sse2(std::uint64_t* dst, const std::uint64_t* src, std::size_t step, std::size_t n);

}  // namespace ovrex
