/*
 * Paints glyph coverage, filled discs, 8-bit RGBA images and alpha-blended rectangles into buffers
 * of 16-bit RGBA samples. Each WidgetPainter method first returns when the span holds fewer than
 * width * height * 4 samples. It then clips its shape against the picture in signed 64-bit
 * coordinates and writes or blends only the samples inside, storing blended values through
 * store_sample. The two text helpers position a layout_text result and hand its glyphs to
 * draw_text_layout, which reads per-glyph grids from Font::coverage. TileOverlayPainter clips a
 * rectangle to its tile and to the canvas, then passes each row to blend_pixels.
 */
#include "output/widget_painter.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "output/blend_kernels.h"

namespace ovrex::output {

namespace {


// Coverage 0..255 to the blend weight min(coverage * 1020 / 1023, 1).
struct CoverageWeights {
  // Indexed by the 8-bit coverage value; filled once by the constructor below.
  std::array<float, 256> c{};
  CoverageWeights() {
    // Worked value: v = 255 gives 255 / 255 * 1020 / 1023 ≈ 0.997, so full coverage keeps about
    // 0.3% of the old sample. v = 128 gives about 0.50.
    for (int v = 0; v < 256; ++v) c[v] = std::min(static_cast<float>(v) / 255.0f * 1020.0f / 1023.0f, 1.0f);
  }
};
// Built once at static initialisation and only read afterwards.
const CoverageWeights kCoverageWeights;


}  // namespace

void WidgetPainter::draw_text_layout(Font& font, std::span<const PositionedGlyph> glyphs, Color16 color, float x,
                                     float baseline_y) {
  const auto w = static_cast<std::int64_t>(width);
  const auto h = static_cast<std::int64_t>(height);
  // This size check is what keeps every index computed below inside `samples`; a short buffer
  // draws nothing.
  if (samples.size() < width * height * 4) return;
  const float cr = color[0], cg = color[1], cb = color[2];
  for (const PositionedGlyph& g : glyphs) {
    std::int64_t ox = 0, oy = 0;
    int sx = 0, sy = 0;
    // Each coordinate is split into an integer pixel origin (ox, oy) and a second part (sx, sy)
    // that selects the coverage grid. A failed split skips only this glyph.
    if (!split_position(x + g.x, ox, sx) || !split_position(baseline_y + g.y, oy, sy)) continue;
    const GlyphCoverage* grid = font.coverage(g.glyph_id, g.scale_x, g.scale_y, sx, sy);
    if (grid == nullptr || grid->cells.empty()) continue;
    const std::int64_t left = ox + grid->left;
    const std::int64_t top = oy + grid->top;
    // Clips the grid's columns and rows to the picture. Example: left = -3, grid width 10, w = 100
    // gives c0 = 3 and c1 = 10, so grid columns 3 to 9 land on pixels 0 to 6.
    const std::int64_t c0 = std::max<std::int64_t>(0, -left);
    const std::int64_t c1 = std::min<std::int64_t>(grid->width, w - left);
    const std::int64_t r0 = std::max<std::int64_t>(0, -top);
    const std::int64_t r1 = std::min<std::int64_t>(grid->rows, h - top);
    for (std::int64_t r = r0; r < r1; ++r) {
      const std::uint8_t* cells = &grid->cells[static_cast<std::size_t>(r * grid->width)];
      const std::int64_t row_start = (top + r) * w + left;  // may be negative; each used pixel is not
      for (std::int64_t c = c0; c < c1; ++c) {
        const std::uint8_t v = cells[c];
        // Zero coverage leaves the pixel untouched, alpha included.
        if (v == 0) continue;
        const float k = kCoverageWeights.c[v];
        std::uint16_t* p = &samples[static_cast<std::size_t>((row_start + c) * 4)];
        // Linear blend towards the colour. Example: k = 0.5, cr = 1020 and an old sample of 0 give
        // 510.
        p[0] = store_sample(k * cr + (1.0f - k) * p[0]);
        p[1] = store_sample(k * cg + (1.0f - k) * p[1]);
        p[2] = store_sample(k * cb + (1.0f - k) * p[2]);
        // Alpha becomes opaque whatever it was and whatever the colour's alpha is.
        p[3] = 1023;
      }
    }
  }
}

void WidgetPainter::draw_text_top_right(Font& font, std::string_view text, float pixel_size, Color16 color,
                                        float right_x) {
  if (text.empty()) return;
  const TextLayout layout = layout_text(font, text, pixel_size);
  // Shifting x left by the layout width puts the right edge at right_x. A baseline at ascent + 6
  // puts the text's top 6 pixels down.
  draw_text_layout(font, layout.glyphs, color, right_x - layout.width, layout.ascent + 6.0f);
}

void WidgetPainter::draw_text_centered_top(Font& font, std::string_view text, float pixel_size, Color16 color,
                                           float centre_x, float top_y) {
  if (text.empty()) return;
  const TextLayout layout = layout_text(font, text, pixel_size);
  draw_text_layout(font, layout.glyphs, color, centre_x - layout.width / 2.0f, top_y + layout.ascent);
}

void WidgetPainter::draw_circle(Color16 color, float centre_x, float centre_y, float radius) {
  // The negated comparison also rejects a NaN radius.
  if (!(radius > 0.0f) || !std::isfinite(radius) || !std::isfinite(centre_x) || !std::isfinite(centre_y)) return;
  if (samples.size() < width * height * 4) return;
  const auto w = static_cast<std::int64_t>(width);
  const auto h = static_cast<std::int64_t>(height);
  // Bounding box of the disc, widened to whole pixels and clipped to the picture.
  const float row_lo = std::max(std::floor(centre_y - radius), 0.0f);
  const float row_hi = std::min(std::ceil(centre_y + radius), static_cast<float>(h - 1));
  const float col_lo = std::max(std::floor(centre_x - radius), 0.0f);
  const float col_hi = std::min(std::ceil(centre_x + radius), static_cast<float>(w - 1));
  if (row_lo > row_hi || col_lo > col_hi) return;
  const float r2 = radius * radius;
  for (auto row = static_cast<std::int64_t>(row_lo); row <= static_cast<std::int64_t>(row_hi); ++row) {
    // Distances are measured from pixel centres. Example: centre (10, 10) with radius 1.5 covers
    // pixel (9, 9), whose centre lies at distance √0.5.
    const float dy = static_cast<float>(row) + 0.5f - centre_y;
    for (auto col = static_cast<std::int64_t>(col_lo); col <= static_cast<std::int64_t>(col_hi); ++col) {
      const float dx = static_cast<float>(col) + 0.5f - centre_x;
      if (dx * dx + dy * dy > r2) continue;
      std::uint16_t* p = &samples[static_cast<std::size_t>((row * w + col) * 4)];
      p[0] = color[0];
      p[1] = color[1];
      p[2] = color[2];
      p[3] = color[3];
    }
  }
}

void WidgetPainter::blit_rgba(std::span<const std::uint8_t> rgba, std::uint32_t image_width,
                              std::uint32_t image_height, std::int64_t x, std::int64_t y) {
  if (samples.size() < width * height * 4) return;
  const auto w = static_cast<std::int64_t>(width);
  const auto h = static_cast<std::int64_t>(height);
  const auto iw = static_cast<std::int64_t>(image_width);
  const auto ih = static_cast<std::int64_t>(image_height);
  // Destination range inside the picture, as image coordinates.
  const std::int64_t c0 = std::max<std::int64_t>(0, -x);
  // A start at or beyond the right edge gives c1 = 0, an empty range. Example: x = -5, image width
  // 20 and w = 100 give c0 = 5 and c1 = 20.
  const std::int64_t c1 = x >= w ? 0 : std::min<std::int64_t>(iw, w - x);
  const std::int64_t r0 = std::max<std::int64_t>(0, -y);
  const std::int64_t r1 = y >= h ? 0 : std::min<std::int64_t>(ih, h - y);
  const auto available = static_cast<std::int64_t>(rgba.size());
  for (std::int64_t r = r0; r < r1; ++r) {
    for (std::int64_t c = c0; c < c1; ++c) {
      const std::int64_t at = (r * iw + c) * 4;
      if (at + 4 > available) return;  // rows are in order: nothing further lies inside the buffer
      const std::uint8_t* s = &rgba[static_cast<std::size_t>(at)];
      // Fully transparent source pixels leave the destination as it was, alpha included.
      if (s[3] == 0) continue;
      std::uint16_t* p = &samples[static_cast<std::size_t>(((y + r) * w + (x + c)) * 4)];
      // An opaque pixel is copied exactly, each channel times 4.
      if (s[3] == 255) {
        p[0] = static_cast<std::uint16_t>(s[0] * 4);
        p[1] = static_cast<std::uint16_t>(s[1] * 4);
        p[2] = static_cast<std::uint16_t>(s[2] * 4);
      } else {
        // Example: alpha 128 and source 255 over 0 give 0.502 * 1020 ≈ 512.
        const float a = static_cast<float>(s[3]) / 255.0f;
        p[0] = store_sample(a * 4.0f * s[0] + (1.0f - a) * p[0]);
        p[1] = store_sample(a * 4.0f * s[1] + (1.0f - a) * p[1]);
        p[2] = store_sample(a * 4.0f * s[2] + (1.0f - a) * p[2]);
      }
      p[3] = 1023;
    }
  }
}

void TileOverlayPainter::fill_rect_blended(std::int64_t x, std::int64_t y, std::int64_t rect_width,
                                           std::int64_t rect_height, std::uint32_t color, float alpha) {
  // The negated test also turns away a NaN alpha.
  if (rect_width <= 0 || rect_height <= 0 || !(alpha > 0.0f)) return;
  // Columns and rows relative to the tile, clipped to the tile and to the canvas.
  const auto clip = [](std::int64_t start, std::int64_t length, std::size_t tile_start, std::size_t tile_len,
                       std::size_t canvas_len, std::int64_t& lo, std::int64_t& hi) {
    // 128-bit sums keep start + length from overflowing at the int64 limits. The limit is the
    // smaller of the tile size and the canvas room past the tile's corner. Example: tile_x 1800,
    // tile width 200 and canvas width 1920 give limit 120, so x = 100 and width 50 give columns
    // 100 to 120.
    const __int128 end = static_cast<__int128>(start) + length;
    __int128 limit = static_cast<__int128>(tile_len);
    const __int128 canvas_room = static_cast<__int128>(canvas_len) - static_cast<__int128>(tile_start);
    if (canvas_room < limit) limit = canvas_room;
    lo = std::max<std::int64_t>(start, 0);
    hi = static_cast<std::int64_t>(std::max<__int128>(std::min(end, limit), 0));
  };
  std::int64_t col_lo = 0, col_hi = 0, row_lo = 0, row_hi = 0;
  clip(x, rect_width, tile_x, tile_width, canvas_width, col_lo, col_hi);
  clip(y, rect_height, tile_y, tile_height, canvas_height, row_lo, row_hi);
  // An empty column range stops here. An empty row range simply skips the loop.
  if (col_lo >= col_hi) return;
  BlendWeights weights;
  // The colour is unpacked low byte first as R, G, B. It is scaled to 10 bits and weighted by
  // alpha, while `keep` weights the old samples by 1 - alpha.
  weights.colour[0] = alpha * (4.0f * static_cast<float>(color & 0xFF));
  weights.colour[1] = alpha * (4.0f * static_cast<float>((color >> 8) & 0xFF));
  weights.colour[2] = alpha * (4.0f * static_cast<float>((color >> 16) & 0xFF));
  weights.keep = 1.0f - alpha;
  const auto columns = static_cast<std::size_t>(col_hi - col_lo);
  for (std::int64_t row = row_lo; row < row_hi; ++row) {
    const std::size_t canvas_row = tile_y + static_cast<std::size_t>(row);
    // Index of the row's first clipped pixel in the whole canvas.
    const std::size_t at = (canvas_row * canvas_width + tile_x + static_cast<std::size_t>(col_lo)) * 4;
    if (at + 4 > samples.size()) return;
    // Pixels past the end of the samples are left out (the rows below as well).
    const std::size_t n = std::min(columns, (samples.size() - at) / 4);
    blend_pixels(&samples[at], n, weights);
    // A row cut short by the buffer's end means every later row lies beyond it too.
    if (n < columns) return;
  }
}

Rgba8Image resize_logo(const Rgba8Image& image, std::uint32_t new_width, std::uint32_t new_height) {
  // This check comes before the same-size shortcut, so an image with a short buffer is never
  // returned as it is.
  if (image.pixels.size() < static_cast<std::size_t>(image.width) * image.height * 4) return {};
  if (new_width == image.width && new_height == image.height) return image;
  return resize_lanczos3(image.pixels, image.width, image.height, new_width, new_height);
}

}  // namespace ovrex::output
