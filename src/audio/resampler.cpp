/*
 * Resamples by linear interpolation over a gathered frame list: the frame carried from the
 * previous block comes first at index 0 when there is one, then the block's whole frames. Output
 * frames sit at fractional read positions that advance by step. When a block runs out, its final
 * frame becomes the carried frame, and the leftover position, measured from that frame, starts the
 * next block. set_rates drops the carry, so the first block after a rate change starts from its
 * own first frame.
 */
#include "audio/resampler.h"

#include <cmath>

namespace ovrex::audio {

StereoResampler::StereoResampler(std::uint32_t in, std::uint32_t out)
    : step(static_cast<double>(in) / static_cast<double>(out)), input_rate(in), output_rate(out) {}

void StereoResampler::set_rates(std::uint32_t in, std::uint32_t out) {
  if (in == input_rate && out == output_rate) return;
  input_rate = in;
  output_rate = out;
  step = static_cast<double>(in) / static_cast<double>(out);
  // A position of at most 1.0 keeps the next read inside the first gap of the next gathered list.
  position = std::min(position, 1.0);
  has_last_frame = false;
}

std::vector<float> StereoResampler::process(std::span<const float> samples) {
  std::vector<float> out;
  process_into(samples, out);
  return out;
}

void StereoResampler::process_into(std::span<const float> samples, std::vector<float>& out) {
  out.clear();
  const std::size_t block_frames = samples.size() / 2;  // whole frames only

  // Pass-through.
  if (input_rate == 0 || output_rate == 0 || input_rate == output_rate) {
    if (block_frames >= 1) {
      last_frame = {samples[2 * block_frames - 2], samples[2 * block_frames - 1]};
      has_last_frame = true;
    }
    // The carried frame is kept, so a later switch to differing rates interpolates on from it,
    // starting at position 0.
    position = 0.0;
    out.assign(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(2 * block_frames));
    return;
  }

  // Frames: the carried one first (index 0 when there is one), then the block's.
  const std::size_t offset = has_last_frame ? 1 : 0;
  const std::size_t count = offset + block_frames;
  const float* block = samples.data();
  auto left = [&](std::size_t k) { return k < offset ? last_frame.first : block[2 * (k - offset)]; };
  auto right = [&](std::size_t k) { return k < offset ? last_frame.second : block[2 * (k - offset) + 1]; };

  // One frame cannot bracket any read position, so it only becomes the carry and nothing is
  // output.
  if (count < 2) {
    if (count == 1) {
      last_frame = {left(0), right(0)};
      has_last_frame = true;
    }
    return;
  }

  const std::size_t n = count - 1;
  const double last = static_cast<double>(n);
  double e = position;
  if (e < last) out.reserve(2 * (static_cast<std::size_t>((last - e) / step) + 2));
  // Between the carried frame and the block's first frame.
  while (offset == 1 && e < 1.0 && e < last) {
    const float fraction = static_cast<float>(e);
    out.push_back(last_frame.first + (block[0] - last_frame.first) * fraction);
    out.push_back(last_frame.second + (block[1] - last_frame.second) * fraction);
    e += step;
  }
  // Within the block: frame i of the gathered list is block frame i - offset.
  while (e < last) {
    const std::size_t i = static_cast<std::size_t>(e);
    const float fraction = static_cast<float>(e - static_cast<double>(i));
    const float* f = block + 2 * (i - offset);
    out.push_back(f[0] + (f[2] - f[0]) * fraction);
    out.push_back(f[1] + (f[3] - f[1]) * fraction);
    e += step;
  }
  last_frame = {left(n), right(n)};
  has_last_frame = true;
  // E.g. step 0.5 with a carried frame and a 3-frame block: count 4 and last 3, so outputs fall at
  // 0, 0.5, 1, …, 2.5, and e = 3 leaves position 0.
  position = e - last;
}

}  // namespace ovrex::audio
