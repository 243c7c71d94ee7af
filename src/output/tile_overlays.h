#pragma once
// What the compositor draws over a source tile and beside the tiles: label bars with their
// caption text, tally strips, tile meters and the docked meter strip. A tile may lie partly off
// the canvas; drawing is clipped to the tile and to the canvas.

#include <cstdint>
#include <span>
#include <string_view>

#include "output/font.h"
#include "output/frame_blit.h"

namespace ovrex::output {

// A tile of the canvas whose origin may lie outside it; coordinates are relative to the tile.
struct TileOverlay {
  CanvasView canvas;
  std::int64_t x = 0;
  std::int64_t y = 0;
  std::int64_t width = 0;
  std::int64_t height = 0;

  // Blends an 8-bit colour (R | G << 8 | B << 16) with `alpha` over a rectangle of the tile.
  void fill_rect_blended(std::int64_t rx, std::int64_t ry, std::int64_t rw, std::int64_t rh, std::uint32_t color,
                         float alpha) const;
  // Halves R, G and B (nearest) of the columns [cx, cx + cw) from row `top` for `rows` rows, with
  // alpha 1023.
  void darken(std::int64_t cx, std::int64_t cw, std::int64_t top, std::int64_t rows) const;
  // Draws `text` in white at `pixel_size` with its origin at (tx, baseline) of the tile: each
  // covered pixel gets R, G, B = nearest(c * 1020 + (1 - c) * old), c the coverage, and A 1023.
  void draw_text(Font& font, std::string_view text, float pixel_size, float tx, float baseline) const;
};

// The label bar's height for a tile h pixels high: trunc(min(max(0.06 h, 14), 0.12 h)); below
// 117 pixels that is 0.12 h, which stays inside the tile.
std::int64_t label_bar_height(std::int64_t tile_height);

// Fraction of the meter height for a linear level: dB = 20 log10(level) (-60 at or below
// 0.000001) clamped to [-60, 0], mapped to (dB + 60) / 60.
float meter_fraction(float level, float& db);

// The label bar (and its caption), tally strip and meters of one source tile.
struct SourceTileOverlays {
  bool show_names = false;
  bool show_tally = false;
  bool show_audio = false;
  bool framed = false;
  float meter_orange_db = -18.0f;
  float meter_red_db = -6.0f;
  bool operator==(const SourceTileOverlays&) const = default;

  // tally: 0 none, 1 program, 2 preview. `levels` empty: no meters. `font` null: no text.
  void draw(const TileOverlay& tile, std::uint8_t tally, std::string_view caption, std::size_t channels,
            std::span<const float> levels, Font* font) const;
};

// The docked meter strip in canvas columns 1863 to 1919, one bar per level (at most 16).
void draw_docked_meter_strip(CanvasView canvas, std::span<const float> levels, float p_orange, float p_red);

}  // namespace ovrex::output
