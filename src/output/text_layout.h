#pragma once
// Single-line text layout: glyphs placed along a pen, no kerning.

#include <cstdint>
#include <string_view>
#include <vector>

#include "output/font.h"

namespace ovrex::output {

struct PositionedGlyph {
  float scale_x = 0;  // pixel size the glyph is drawn at, horizontally
  float scale_y = 0;  // and vertically
  float x = 0;        // pen position relative to the layout's origin
  float y = 0;        // always 0 (one line)
  std::uint16_t glyph_id = 0;
};

struct TextLayout {
  std::vector<PositionedGlyph> glyphs;
  float width = 0;   // final pen position, pixels
  float height = 0;  // ascent minus descent, pixels (the size, up to rounding)
  float ascent = 0;  // pixels above the baseline
};

// Lays out `text` (UTF-8; malformed bytes read as U+FFFD) at `pixel_size` (raised to 1 when
// below), so that the font's ascent-to-descent height spans that many pixels. A character the
// font has no glyph for is not placed but still advances the pen by the missing glyph's advance.
TextLayout layout_text(Font& font, std::string_view text, float pixel_size);

// The code points of UTF-8 text; a malformed sequence gives one U+FFFD and reading goes on.
void decode_utf8_lossy(std::string_view text, std::vector<char32_t>& out);

}  // namespace ovrex::output
