#pragma once
// 8-bit RGBA pictures and their resizing with a Lanczos filter of radius 3.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace ovrex {

// Tightly packed 8-bit RGBA: 4 bytes per pixel in the order R, G, B, A (not premultiplied),
// rows top to bottom without gaps.
struct Rgba8Image {
  std::vector<std::uint8_t> pixels;
  std::uint32_t width = 0;
  std::uint32_t height = 0;

  bool empty() const { return width == 0 || height == 0; }
  bool operator==(const Rgba8Image&) const = default;
};

// `rgba` (width x height pixels) resized to new_width x new_height with a separable Lanczos3
// filter: first the vertical pass, then the horizontal one. When shrinking, the filter is widened
// by the size ratio so every source pixel contributes. Colours are weighted by their alpha, so
// the colour hidden under fully transparent pixels never bleeds into the result; an opaque
// picture is filtered channel by channel as usual. Near the edges the weights of an output pixel
// are renormalised over the source pixels that exist.
// An empty result (0 x 0) when a size is 0 or `rgba` is shorter than width * height * 4 bytes.
Rgba8Image resize_lanczos3(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height,
                           std::uint32_t new_width, std::uint32_t new_height);

}  // namespace ovrex
