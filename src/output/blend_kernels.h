#pragma once
// Row kernel of the blended rectangle fill: a colour laid over n 16-bit RGBA pixels with one
// weight. The AVX2 form is chosen at run time when the processor has it; otherwise SSE2 (every
// x86-64), or the plain loop elsewhere. Every form gives exactly the plain loop's samples.

#include <cstddef>
#include <cstdint>

namespace ovrex::output {

// The colour's share of each of R, G, B (alpha * 4 * the 8-bit component, computed in float)
// and the share kept of the picture (1 - alpha).
struct BlendWeights {
  float colour[3] = {0, 0, 0};
  float keep = 0;
};

// For i < n: sample c (0 to 2) of pixel i becomes store_sample(colour[c] + keep * sample), in
// float, and sample 3 becomes 1023.
void blend_pixels(std::uint16_t* pixels, std::size_t n, const BlendWeights& weights);

// Which kernel runs here ("avx2", "sse2" or "scalar"); for benches and logs.
const char* blend_kernels();

// Always the plain loop (the reference the vector forms are tested against).
void blend_pixels_scalar(std::uint16_t* pixels, std::size_t n, const BlendWeights& weights);
// The SSE2 form, which processors without AVX2 run (false where it does not exist).
bool blend_pixels_sse2(std::uint16_t* pixels, std::size_t n, const BlendWeights& weights);

}  // namespace ovrex::output
