/*
 * Resizes an RGBA8 image with a Lanczos filter of radius 3 in two separable passes: first mixing
 * source rows into a float buffer of premultiplied colour, then mixing columns into bytes. For
 * each output position on one axis, compute_taps precomputes a window of normalised source
 * weights. Both passes read those windows, and the vertical pass relies on windows that only move
 * forward as the output position grows.
 */
#include "common/image_resize.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace ovrex {

namespace {

constexpr double kRadius = 3.0;

double sinc(double x) {
  if (x == 0.0) return 1.0;
  const double a = std::numbers::pi * x;
  return std::sin(a) / a;
}

// Zero outside (-3, 3); inside, a sinc windowed by a sinc three times wider.
double lanczos3(double x) {
  if (x <= -kRadius || x >= kRadius) return 0.0;
  return sinc(x) * sinc(x / kRadius);
}

// For every output position along one axis: the first source position it reads and its weights.
struct Taps {
  std::vector<std::uint32_t> first;
  std::vector<std::uint32_t> count;
  std::vector<std::size_t> offset;  // into weights
  std::vector<float> weights;
};

Taps compute_taps(std::uint32_t in_size, std::uint32_t out_size) {
  Taps taps;
  taps.first.resize(out_size);
  taps.count.resize(out_size);
  taps.offset.resize(out_size);
  const double ratio = static_cast<double>(in_size) / out_size;
  // When shrinking, the kernel is stretched by the ratio so each output covers all the source
  // pixels it stands for; for example, 4 to 2 pixels gives ratio 2 and support 6, and output 0,
  // centred at 1.0, reads source pixels 0 to 3.
  const double stretch = std::max(ratio, 1.0);  // widen the filter when shrinking
  const double support = kRadius * stretch;
  std::vector<double> w;
  for (std::uint32_t o = 0; o < out_size; ++o) {
    const double centre = (o + 0.5) * ratio;
    const auto left = static_cast<std::int64_t>(std::max(std::floor(centre - support), 0.0));
    auto right = static_cast<std::int64_t>(std::min(std::ceil(centre + support), static_cast<double>(in_size)));
    // Keeps at least one tap inside the source for every output.
    right = std::max(right, std::min<std::int64_t>(left + 1, in_size));
    w.clear();
    double sum = 0.0;
    for (std::int64_t i = left; i < right; ++i) {
      const double v = lanczos3((i + 0.5 - centre) / stretch);
      w.push_back(v);
      sum += v;
    }
    taps.first[o] = static_cast<std::uint32_t>(left);
    taps.count[o] = static_cast<std::uint32_t>(w.size());
    taps.offset[o] = taps.weights.size();
    // Weights are divided by their sum so they add up to 1 and a flat image stays flat; a window
    // summing to zero gets zero weights.
    for (double v : w) taps.weights.push_back(static_cast<float>(sum != 0.0 ? v / sum : 0.0));
  }
  return taps;
}

// The filter's negative lobes can overshoot below 0 or above 255, hence the clamp before rounding.
std::uint8_t to_byte(float v) {
  return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0f, 255.0f)));
}

}  // namespace

Rgba8Image resize_lanczos3(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height,
                           std::uint32_t new_width, std::uint32_t new_height) {
  const std::size_t src_pixels = static_cast<std::size_t>(width) * height;
  // Zero sizes, or a buffer shorter than width x height x 4 bytes, give an empty image.
  if (width == 0 || height == 0 || new_width == 0 || new_height == 0 || rgba.size() < src_pixels * 4) {
    return {};
  }

  // Vertical pass: new_height rows of the source width, in premultiplied floats (colour times
  // alpha / 255, then alpha). Each source row is converted once and added into every output row
  // whose filter reaches it.
  const std::size_t row_len = static_cast<std::size_t>(width) * 4;
  const Taps vt = compute_taps(height, new_height);
  std::vector<float> mid(static_cast<std::size_t>(new_height) * row_len, 0.0f);
  std::vector<float> src_row(row_len);
  std::uint32_t first_out = 0;  // the first output row whose filter has not ended yet
  for (std::uint32_t s = 0; s < height; ++s) {
    while (first_out < new_height && vt.first[first_out] + vt.count[first_out] <= s) ++first_out;
    // Source rows that no output window reaches are neither converted nor added.
    if (first_out == new_height || vt.first[first_out] > s) continue;
    const std::uint8_t* in = &rgba[s * row_len];
    for (std::size_t j = 0; j < row_len; j += 4) {
      // Premultiplying keeps the colour of fully transparent pixels from bleeding into their
      // neighbours.
      const float k = in[j + 3] * (1.0f / 255.0f);
      src_row[j] = in[j] * k;
      src_row[j + 1] = in[j + 1] * k;
      src_row[j + 2] = in[j + 2] * k;
      src_row[j + 3] = in[j + 3];
    }
    // Windows start in nondecreasing order, so the loop stops at the first output whose window
    // begins after s.
    for (std::uint32_t y = first_out; y < new_height && vt.first[y] <= s; ++y) {
      if (s >= vt.first[y] + vt.count[y]) continue;
      const float wt = vt.weights[vt.offset[y] + (s - vt.first[y])];
      float* out = &mid[y * row_len];
      for (std::size_t j = 0; j < row_len; ++j) out[j] += wt * src_row[j];
    }
  }

  // Horizontal pass, then back to straight alpha.
  const Taps ht = compute_taps(width, new_width);
  Rgba8Image result;
  result.width = new_width;
  result.height = new_height;
  result.pixels.resize(static_cast<std::size_t>(new_width) * new_height * 4);
  for (std::uint32_t y = 0; y < new_height; ++y) {
    const float* in_row = &mid[y * row_len];
    std::uint8_t* out_row = &result.pixels[static_cast<std::size_t>(y) * new_width * 4];
    for (std::uint32_t x = 0; x < new_width; ++x) {
      float acc[4] = {0, 0, 0, 0};
      const float* w = &ht.weights[ht.offset[x]];
      const float* in = in_row + static_cast<std::size_t>(ht.first[x]) * 4;
      for (std::uint32_t t = 0; t < ht.count[x]; ++t) {
        for (int c = 0; c < 4; ++c) acc[c] += w[t] * in[t * 4 + c];
      }
      std::uint8_t* o = out_row + static_cast<std::size_t>(x) * 4;
      const float a = acc[3];
      // Alpha that sums to zero or below leaves no colour to recover, so the colour channels are
      // set to 0.
      if (a > 0.0f) {
        const float k = 255.0f / a;
        o[0] = to_byte(acc[0] * k);
        o[1] = to_byte(acc[1] * k);
        o[2] = to_byte(acc[2] * k);
      } else {
        o[0] = o[1] = o[2] = 0;
      }
      o[3] = to_byte(a);
    }
  }
  return result;
}

}  // namespace ovrex
