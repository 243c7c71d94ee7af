#pragma once
// Painting into program pictures: tightly packed RGBA with one unsigned 16-bit sample per
// channel (R, G, B, A), holding 10-bit values 0 to 1023; an 8-bit value v is written as 4 * v.
// Rounding is to the nearest integer with halves away from zero; a blended sample is kept
// within 0 to 65,535.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "common/image_resize.h"
#include "output/font.h"
#include "output/text_layout.h"

namespace ovrex::output {

// A blended sample value stored back: nearest integer, halves away from zero, kept within 0 to
// 65,535. (Exact: a float plus 0.5 in double precision loses nothing, and truncating a
// non-negative value is its floor.)
inline std::uint16_t store_sample(float v) {
  if (!(v > 0.0f)) return 0;
  if (v >= 65535.0f) return 65535;
  return static_cast<std::uint16_t>(static_cast<double>(v) + 0.5);
}

// Four samples R, G, B, A in the 0 to 1023 range.
using Color16 = std::array<std::uint16_t, 4>;

// 8-bit colour (alpha taken as is) scaled to 16-bit samples: every component times 4.
constexpr Color16 color16_from_rgba8(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
  return {static_cast<std::uint16_t>(r * 4), static_cast<std::uint16_t>(g * 4), static_cast<std::uint16_t>(b * 4),
          static_cast<std::uint16_t>(a * 4)};
}

// A picture being painted: `samples` holds width * height * 4 values, rows without gaps.
struct WidgetPainter {
  std::span<std::uint16_t> samples;
  std::size_t width = 0;
  std::size_t height = 0;

  // Draws laid-out glyphs with their origin at (x, baseline_y), y growing downwards. Each
  // covered pixel inside the picture gets R, G, B blended towards the colour by its coverage
  // c = min(coverage * 1020 / 1023, 1) and alpha 1023; the colour's own alpha is not used.
  void draw_text_layout(Font& font, std::span<const PositionedGlyph> glyphs, Color16 color, float x,
                        float baseline_y);
  // Text whose right edge is at right_x and whose top is 6 pixels below the picture's top.
  void draw_text_top_right(Font& font, std::string_view text, float pixel_size, Color16 color, float right_x);
  // Text centred on centre_x with its top at top_y.
  void draw_text_centered_top(Font& font, std::string_view text, float pixel_size, Color16 color, float centre_x,
                              float top_y);
  // A filled disc: every pixel whose centre lies within `radius` of the centre is replaced by
  // the colour (all four samples, no blending). Nothing for a radius of 0 or less.
  void draw_circle(Color16 color, float centre_x, float centre_y, float radius);
  // Copies an 8-bit RGBA picture with its top-left corner at (x, y), which may lie outside the
  // picture: opaque pixels are written (times 4, alpha 1023), partly transparent ones blended
  // with alpha 1023, fully transparent ones skipped.
  void blit_rgba(std::span<const std::uint8_t> rgba, std::uint32_t image_width, std::uint32_t image_height,
                 std::int64_t x, std::int64_t y);
};

// One tile of the program canvas; coordinates given to it are relative to the tile's corner.
struct TileOverlayPainter {
  std::span<std::uint16_t> samples;  // the whole canvas
  std::size_t canvas_width = 0;
  std::size_t canvas_height = 0;
  std::size_t tile_x = 0;
  std::size_t tile_y = 0;
  std::size_t tile_width = 0;
  std::size_t tile_height = 0;

  // Blends an 8-bit colour (R | G << 8 | B << 16) with `alpha` over the rectangle, clipped to
  // the tile and to the canvas; blended pixels get alpha 1023. Nothing when width or height is
  // 0 or less, or alpha is 0 or less or not a number.
  void fill_rect_blended(std::int64_t x, std::int64_t y, std::int64_t width, std::int64_t height,
                         std::uint32_t color, float alpha);
};

// A copy of `image` at another size: unchanged when the size is the same, else resized with
// the Lanczos3 filter. An image whose buffer is shorter than width * height * 4 gives an empty
// image (0 x 0).
Rgba8Image resize_logo(const Rgba8Image& image, std::uint32_t new_width, std::uint32_t new_height);

}  // namespace ovrex::output
