#pragma once
// Linear resampler for interleaved stereo, block by block: the last frame of each block and the
// fractional read position carry over, so interpolation runs on across block boundaries.
// Owned by the one thread that feeds it.

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

namespace ovrex::audio {

struct StereoResampler {
  double step = 1.0;       // input frames per output frame: input rate ÷ output rate
  double position = 0.0;   // read position of the next output frame, from the carried frame
  std::pair<float, float> last_frame{0.0f, 0.0f};  // final whole frame of the previous block
  std::uint32_t input_rate = 0;
  std::uint32_t output_rate = 0;
  bool has_last_frame = false;

  StereoResampler(std::uint32_t input_rate, std::uint32_t output_rate);

  // When the pair differs: stores it, recomputes the step, clamps the position to at most 1.0
  // and drops the carried frame. Nothing when unchanged.
  void set_rates(std::uint32_t input_rate, std::uint32_t output_rate);

  // Resamples interleaved stereo. Only whole left/right frames are used and handed on: an odd
  // trailing sample is ignored. With equal rates (or either rate 0) the whole frames pass
  // through unchanged.
  std::vector<float> process(std::span<const float> samples);
  // The same into `out` (replacing its contents), reusing its storage.
  void process_into(std::span<const float> samples, std::vector<float>& out);
};

}  // namespace ovrex::audio
