/*
 * Draws overlays onto a canvas of 16-bit RGBA samples on a 10-bit scale, four samples per pixel.
 * TileOverlay clips each drawing to both the tile and the canvas, and SourceTileOverlays::draw
 * uses it for a tile's label bar, caption, tally strip and meters. draw_docked_meter_strip paints
 * bars in a fixed column range and blends there directly, scaling 8-bit colour channels by four.
 */
#include "output/tile_overlays.h"

#include <algorithm>
#include <cmath>

#include "output/text_layout.h"
#include "output/widget_painter.h"

namespace ovrex::output {
namespace {


// Packs 8-bit channels with red in the low byte: rgb(200, 20, 20) is 0x1414C8.
constexpr std::uint32_t rgb(std::uint32_t r, std::uint32_t g, std::uint32_t b) { return r | (g << 8) | (b << 16); }


}  // namespace

void TileOverlay::fill_rect_blended(std::int64_t rx, std::int64_t ry, std::int64_t rw, std::int64_t rh,
                                    std::uint32_t color, float alpha) const {
  // The visible part of the tile as a painter's tile; rectangles shift with its origin.
  const std::int64_t vx = std::max<std::int64_t>(x, 0);
  const std::int64_t vy = std::max<std::int64_t>(y, 0);
  // Each visible span is the clipped far edge minus the clipped near edge; a tile wholly off the
  // canvas gives zero or less and draws nothing.
  const std::int64_t vw = std::min<std::int64_t>(x + width, static_cast<std::int64_t>(canvas.width)) - vx;
  const std::int64_t vh = std::min<std::int64_t>(y + height, static_cast<std::int64_t>(canvas.height)) - vy;
  if (vw <= 0 || vh <= 0) return;
  TileOverlayPainter painter{canvas.samples,
                             canvas.width,
                             canvas.height,
                             static_cast<std::size_t>(vx),
                             static_cast<std::size_t>(vy),
                             static_cast<std::size_t>(vw),
                             static_cast<std::size_t>(vh)};
  // Painter coordinates start at the visible origin, so rectangles move by the clipped amount:
  // with x = -10, vx is 0 and rx 15 becomes 5, still canvas column 5.
  painter.fill_rect_blended(rx - (vx - x), ry - (vy - y), rw, rh, color, alpha);
}

void TileOverlay::darken(std::int64_t cx, std::int64_t cw, std::int64_t top, std::int64_t rows) const {
  // Clips to the requested range, the tile and the canvas; -x and canvas.width - x are the canvas
  // edges in tile coordinates, and an empty range skips the loops.
  const std::int64_t c0 = std::max<std::int64_t>({cx, 0, -x});
  const std::int64_t c1 = std::min<std::int64_t>({cx + cw, width, static_cast<std::int64_t>(canvas.width) - x});
  const std::int64_t r0 = std::max<std::int64_t>({top, 0, -y});
  const std::int64_t r1 = std::min<std::int64_t>({top + rows, height, static_cast<std::int64_t>(canvas.height) - y});
  for (std::int64_t r = r0; r < r1; ++r) {
    for (std::int64_t c = c0; c < c1; ++c) {
      std::uint16_t* p = &canvas.samples[static_cast<std::size_t>(((y + r) * static_cast<std::int64_t>(canvas.width) + x + c) * 4)];
      // Adding 1 before halving rounds halves up: 5 becomes 3 and 1023 becomes 512.
      p[0] = static_cast<std::uint16_t>((p[0] + 1) / 2);
      p[1] = static_cast<std::uint16_t>((p[1] + 1) / 2);
      p[2] = static_cast<std::uint16_t>((p[2] + 1) / 2);
      p[3] = 1023;
    }
  }
}

void TileOverlay::draw_text(Font& font, std::string_view text, float pixel_size, float tx, float baseline) const {
  const TextLayout layout = layout_text(font, text, pixel_size);
  // The tile's visible window in tile coordinates, computed once for all glyphs.
  const std::int64_t col_lo = std::max<std::int64_t>(0, -x);
  const std::int64_t col_hi = std::min<std::int64_t>(width, static_cast<std::int64_t>(canvas.width) - x);
  const std::int64_t row_lo = std::max<std::int64_t>(0, -y);
  const std::int64_t row_hi = std::min<std::int64_t>(height, static_cast<std::int64_t>(canvas.height) - y);
  for (const PositionedGlyph& g : layout.glyphs) {
    std::int64_t ox = 0, oy = 0;
    int sx = 0, sy = 0;
    // Glyphs whose pen or baseline position split_position rejects are skipped; ox and oy place
    // the grid, and sx and sy go to font.coverage.
    if (!split_position(tx + g.x, ox, sx) || !split_position(baseline + g.y, oy, sy)) continue;
    const GlyphCoverage* grid = font.coverage(g.glyph_id, g.scale_x, g.scale_y, sx, sy);
    if (grid == nullptr || grid->cells.empty()) continue;
    const std::int64_t left = ox + grid->left;
    const std::int64_t top = oy + grid->top;
    // Clips the grid's columns and rows to the visible window, shifted by the grid's own origin,
    // so only on-canvas cells are read.
    const std::int64_t c0 = std::max<std::int64_t>(0, col_lo - left);
    const std::int64_t c1 = std::min<std::int64_t>(grid->width, col_hi - left);
    const std::int64_t r0 = std::max<std::int64_t>(0, row_lo - top);
    const std::int64_t r1 = std::min<std::int64_t>(grid->rows, row_hi - top);
    for (std::int64_t r = r0; r < r1; ++r) {
      const std::uint8_t* cells = &grid->cells[static_cast<std::size_t>(r * grid->width)];
      for (std::int64_t c = c0; c < c1; ++c) {
        const std::uint8_t v = cells[c];
        if (v == 0) continue;
        // Coverage 255 gives k = 1, so the pixel becomes 1020 (255 scaled by four); 128 blends
        // about halfway toward it.
        const float k = std::min(static_cast<float>(v) / 255.0f, 1.0f);
        const std::int64_t px = x + left + c, py = y + top + r;
        std::uint16_t* p = &canvas.samples[static_cast<std::size_t>((py * static_cast<std::int64_t>(canvas.width) + px) * 4)];
        p[0] = store_sample(k * 1020.0f + (1.0f - k) * p[0]);
        p[1] = store_sample(k * 1020.0f + (1.0f - k) * p[1]);
        p[2] = store_sample(k * 1020.0f + (1.0f - k) * p[2]);
        p[3] = 1023;
      }
    }
  }
}

// For h = 1080: 0.06 h = 64.8 and 0.12 h = 129.6, giving 64. For h = 200 the floor of 14 applies,
// since it stays below 0.12 h = 24.
std::int64_t label_bar_height(std::int64_t tile_height) {
  const float h = static_cast<float>(tile_height);
  return static_cast<std::int64_t>(std::min(std::max(0.06f * h, 14.0f), 0.12f * h));
}

float meter_fraction(float level, float& db) {
  // For level 0.5, db is about -6.02 and the fraction about 0.90. Levels of 1 or more clamp to 0
  // dB and fraction 1, and negative levels read as -60.
  db = level <= 0.000001f ? -60.0f : 20.0f * std::log10(level);
  if (!(db >= -60.0f)) db = -60.0f;  // NaN reads as silence
  db = std::min(db, 0.0f);
  return (db + 60.0f) / 60.0f;
}

// t stays 0 unless names are shown, and the framed meter height subtracts it.
void SourceTileOverlays::draw(const TileOverlay& tile, std::uint8_t tally, std::string_view caption,
                              std::size_t channels, std::span<const float> levels, Font* font) const {
  const std::int64_t w = tile.width, h = tile.height;
  std::int64_t t = 0;
  if (show_names) {
    t = label_bar_height(h);
    // Framed tiles carry the bar along the bottom; otherwise it sits at the top.
    const std::int64_t top = framed ? h - t : 0;
    std::uint32_t colour = rgb(0, 0, 0);
    // Tally colours replace the black bar only when tally display is on; other tally values keep
    // it black.
    if (show_tally && tally == 1) colour = rgb(200, 20, 20);
    if (show_tally && tally == 2) colour = rgb(20, 160, 20);
    tile.fill_rect_blended(0, top, w, t, colour, 0.72f);
    if (font != nullptr) {
      // Caption size is 72% of the bar, at least 8. If the layout is wider than the tile width
      // less 8, the size is scaled by room / width and the caption laid out again. With t = 14 the
      // size is 10.08; a 240-pixel layout in a 200-pixel tile (room 192) then gives 8.064.
      float size = std::max(0.72f * static_cast<float>(t), 8.0f);
      TextLayout layout = layout_text(*font, caption, size);
      const float room = static_cast<float>(w - 8);
      if (layout.width > room && layout.width > 0.0f) {
        size = std::max(size * room / layout.width, 8.0f);
        layout = layout_text(*font, caption, size);
      }
      const float tx = static_cast<float>(w) / 2.0f - layout.width / 2.0f;
      // Centres the ascent-to-descent box in the bar, then moves down to its baseline.
      const float baseline =
          static_cast<float>(top) + static_cast<float>(t) / 2.0f - layout.height / 2.0f + layout.ascent;
      tile.draw_text(*font, caption, size, tx, baseline);
    }
  } else if (show_tally && tally != 0) {
    // Without names, the tally strip is 1.5% of the height, at least 4 and at most h: 16 rows for
    // h = 1080.
    const std::int64_t s = std::min<std::int64_t>(static_cast<std::int64_t>(std::max(0.015f * static_cast<float>(h), 4.0f)), h);
    const std::int64_t top = framed ? h - s : 0;
    tile.fill_rect_blended(0, top, w, s, tally == 2 ? rgb(20, 160, 20) : rgb(200, 20, 20), 1.0f);
  }

  if (!show_audio || channels == 0 || levels.empty()) return;
  const std::size_t n = std::min<std::size_t>({channels, levels.size(), 16});
  std::int64_t mh = 0, top = 0;
  // Framed meters run from the top down to the label bar, or over the full height when names are
  // off. Unframed meters take 55% of the height, centred: for h = 1080, 594 rows starting at row
  // 243.
  if (framed) {
    mh = h - t;
  } else {
    mh = static_cast<std::int64_t>(0.55f * static_cast<float>(h));
    top = (h - mh) / 2;
  }
  // The first half of the bars, rounded up, sits at x = 8j + 2 from the left edge, and the rest
  // end at the right: n = 3 and w = 1920 put bars at 2, 10 and 1912.
  const std::size_t left_bars = (n + 1) / 2;
  for (std::size_t j = 0; j < n; ++j) {
    const std::int64_t bx = j < left_bars ? static_cast<std::int64_t>(8 * j + 2) : w - static_cast<std::int64_t>(8 * (n - j));
    if (mh <= 0) continue;
    tile.darken(bx, 6, top, mh);
    float db = 0.0f;
    const float f = meter_fraction(levels[j], db);
    // Silence gives f = 0, leaving the darkened track alone.
    if (!(f > 0.0f)) continue;
    const auto fh = static_cast<std::int64_t>(std::lround(f * static_cast<float>(mh)));
    std::uint32_t colour = rgb(60, 200, 60);
    // Red is tested first, so a level past both thresholds is red.
    if (db >= meter_red_db) {
      colour = rgb(220, 60, 60);
    } else if (db >= meter_orange_db) {
      colour = rgb(220, 140, 60);
    }
    // Bars rise from the track's bottom; fh is f of the track height, rounded.
    tile.fill_rect_blended(bx, top + mh - fh, 6, fh, colour, 0.9f);
  }
}

// Draws up to 16 bars, each split into green, orange and red segments at fractions p_orange and
// p_red of the full canvas height.
void draw_docked_meter_strip(CanvasView canvas, std::span<const float> levels, float p_orange, float p_red) {
  constexpr std::int64_t kStripX = 1863, kStripWidth = 57;
  const std::size_t n = std::min<std::size_t>(levels.size(), 16);
  if (n == 0 || canvas.width < static_cast<std::size_t>(kStripX + kStripWidth)) return;
  const auto rows = static_cast<std::int64_t>(canvas.height);
  const float fheight = static_cast<float>(rows);
  // Bar width shares the 55 columns left after the 2-column gaps: n = 2 gives 25, and n = 16 gives
  // 1, with bars at strip columns 2, 5, … 47.
  const std::int64_t bw = std::max<std::int64_t>((55 - 2 * static_cast<std::int64_t>(n)) / static_cast<std::int64_t>(n), 1);
  // Used only to darken each bar's track with clipping.
  const TileOverlay strip{canvas, kStripX, 0, kStripWidth, rows};
  auto blend_rows = [&](std::int64_t c0, std::int64_t c1, std::int64_t from, std::int64_t to, std::uint32_t colour) {
    // Colour channels are scaled by four to the 10-bit range and blended at 90% over the old
    // sample.
    const float cr = 4.0f * static_cast<float>(colour & 0xFF), cg = 4.0f * static_cast<float>((colour >> 8) & 0xFF),
                cb = 4.0f * static_cast<float>((colour >> 16) & 0xFF);
    from = std::max<std::int64_t>(from, 0);
    to = std::min<std::int64_t>(to, rows);
    for (std::int64_t r = from; r < to; ++r) {
      for (std::int64_t c = c0; c < c1; ++c) {
        std::uint16_t* p = &canvas.samples[static_cast<std::size_t>((r * static_cast<std::int64_t>(canvas.width) + kStripX + c) * 4)];
        p[0] = store_sample(0.9f * cr + 0.1f * p[0]);
        p[1] = store_sample(0.9f * cg + 0.1f * p[1]);
        p[2] = store_sample(0.9f * cb + 0.1f * p[2]);
        p[3] = 1023;
      }
    }
  };
  // Fractions count up from the bottom: with 1080 rows, 0.7 is row 324.
  auto row_of = [&](float fraction) { return static_cast<std::int64_t>(std::lround(fheight - fraction * fheight)); };
  for (std::size_t j = 0; j < n; ++j) {
    const std::int64_t c0 = static_cast<std::int64_t>(j) * (bw + 2) + 2;
    const std::int64_t c1 = std::min<std::int64_t>(c0 + bw, kStripWidth);
    if (c0 >= c1) continue;
    strip.darken(c0, c1 - c0, 0, rows);
    float db = 0.0f;
    const float f = meter_fraction(levels[j], db);
    // Splits f at the two thresholds: f = 0.8, p_orange = 0.7 and p_red = 0.9 give g = 0.7, o =
    // 0.1 and r = 0.
    const float g = std::min(f, p_orange);
    const float o = std::max(std::min(f, p_red) - p_orange, 0.0f);
    const float r = std::max(f - p_red, 0.0f);
    const std::int64_t green_top = row_of(g);
    const std::int64_t orange_top = row_of(g + o);
    const std::int64_t red_top = row_of(g + o + r);
    // Each segment fills from its own top down to the top of the segment below, so segments meet
    // without overlapping.
    if (g > 0.0f) blend_rows(c0, c1, green_top, rows, rgb(60, 200, 60));
    if (o > 0.0f) blend_rows(c0, c1, orange_top, green_top, rgb(220, 140, 60));
    if (r > 0.0f) blend_rows(c0, c1, red_top, orange_top, rgb(220, 60, 60));
  }
}

}  // namespace ovrex::output
