/*
 * Builds the tap layout one source frame of `channels` samples at a time, reading its channels two
 * by two into `pairs` output pairs, so every chunk yields exactly 2 × pairs floats.
 */
#include "audio/stereo_pairs.h"

namespace ovrex::audio {

void interleaved_to_stereo_pairs_into(std::span<const float> samples, std::size_t channels, std::size_t pairs,
                                      std::vector<float>& out) {
  out.clear();
  if (channels == 0 || pairs == 0) return;
  // Rounded up so a partial last frame counts: 7 samples of 2 channels give 4 chunks, the last
  // with len 1, so its right side is 0.0.
  const std::size_t chunks = (samples.size() + channels - 1) / channels;
  out.resize(chunks * 2 * pairs);
  float* dst = out.data();
  for (std::size_t chunk = 0; chunk < chunks; ++chunk) {
    const std::size_t base = chunk * channels;
    const std::size_t len = std::min(channels, samples.size() - base);
    const float* frame = samples.data() + base;
    for (std::size_t p = 0; p < pairs; ++p) {
      const std::size_t l = 2 * p;
      const std::size_t r = l + 1;
      const float left = l < len ? frame[l] : 0.0f;
      float right;
      if (r < channels) {
        right = r < len ? frame[r] : 0.0f;
      } else {
        right = p == 0 ? left : 0.0f;  // a mono source is duplicated into pair 0
      }
      *dst++ = left;
      *dst++ = right;
    }
  }
}

std::vector<float> interleaved_to_stereo_pairs(std::span<const float> samples, std::size_t channels,
                                               std::size_t pairs) {
  std::vector<float> out;
  interleaved_to_stereo_pairs_into(samples, channels, pairs, out);
  return out;
}

}  // namespace ovrex::audio
