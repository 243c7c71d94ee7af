/*
 * Turns UTF-8 into code points, replacing rejected bytes with U+FFFD, then places the glyph of
 * each code point on one baseline. A pen advances by each glyph's scaled advance, and the scale
 * makes the font's ascent-to-descent span equal the pixel size.
 */
#include "output/text_layout.h"

namespace ovrex::output {

void decode_utf8_lossy(std::string_view text, std::vector<char32_t>& out) {
  out.clear();
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n) {
    const unsigned char b = s[i];
    if (b < 0x80) {
      out.push_back(b);
      ++i;
      continue;
    }
    int len = 0;
    char32_t cp = 0;
    char32_t min = 0;
    if ((b & 0xE0) == 0xC0) {
      len = 2, cp = b & 0x1F, min = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
      len = 3, cp = b & 0x0F, min = 0x800;
    } else if ((b & 0xF8) == 0xF0) {
      len = 4, cp = b & 0x07, min = 0x10000;
    }
    bool ok = len > 0 && i + len <= n;
    for (int k = 1; ok && k < len; ++k) {
      if ((s[i + k] & 0xC0) != 0x80) ok = false;
      else cp = (cp << 6) | (s[i + k] & 0x3F);
    }
    // Rejects overlong forms (below the minimum for the length), values past U+10FFFF and
    // surrogates. A rejected lead byte advances by only one byte, so C0 80 yields two U+FFFD.
    if (ok && (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) ok = false;
    if (ok) {
      out.push_back(cp);
      i += len;
    } else {
      out.push_back(0xFFFD);
      ++i;
    }
  }
}

TextLayout layout_text(Font& font, std::string_view text, float pixel_size) {
  TextLayout layout;
  // NaN fails every comparison, so pixel_size != pixel_size catches it; NaN and sizes below 1 both
  // become 1.
  const float s = pixel_size < 1.0f || pixel_size != pixel_size ? 1.0f : pixel_size;
  // Font units to pixels: with ascent 800, descent -200 and size 20, k is 0.02.
  const float k = s / (font.ascent() - font.descent());
  thread_local std::vector<char32_t> chars;
  decode_utf8_lossy(text, chars);
  layout.glyphs.reserve(chars.size());
  float pen = 0;
  for (char32_t c : chars) {
    const std::uint16_t id = font.glyph_id(c);
    if (id != 0) layout.glyphs.push_back(PositionedGlyph{s, s, pen, 0.0f, id});
    pen += font.advance(id) * k;
  }
  layout.width = pen;
  layout.ascent = font.ascent() * k;
  layout.height = layout.ascent - font.descent() * k;
  return layout;
}

}  // namespace ovrex::output
