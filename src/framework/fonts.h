#pragma once
// The fonts the windows draw with: DejaVu Sans (regular and bold) as the proportional family,
// DejaVu Sans Mono as the monospace family, Material Icons as a family of its own and as the last
// fallback of the proportional family, Symbola for the symbols DejaVu lacks, and fonts added from
// a file while the program runs (the atlas is rebuilt between frames).
//
// The toolkit draws 16-bit characters only. Characters above U+FFFF (the emoji of many captions)
// are mapped at draw time to private-use code points that no other font of the family uses; their
// glyphs are rasterised from Symbola. Captions in the code keep their exact texts: widgets pass
// them through display_text().
//
// Threading: main thread only.

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

struct ImFont;
struct ImFontAtlas;

namespace ovrex::framework {

enum class FontFamily { Proportional, Monospace, Icons };

// Which font of the proportional family draws a character.
enum class GlyphSource { Text, Symbol, Emoji, Icon, Missing };

// Sizes in points. Body text is the toolkit's default font. Small text (help lines, hints) stays
// visibly smaller than body text and still readable: at 9 points DejaVu Sans draws capitals about
// 6 pixels high.
inline constexpr float kSmallTextSize = 11.0f;
inline constexpr float kBodyTextSize = 12.5f;
inline constexpr float kMonospaceSize = 12.0f;
inline constexpr float kHeadingSize = 18.0f;

struct FontFiles {
  std::filesystem::path sans, sans_bold, mono, icons, symbols;
  // The Debian packages' files.
  static FontFiles system();
};

class Fonts {
 public:
  // Opens the font files (fails with a message naming a missing or unreadable file) and chooses
  // the private-use code points of the characters above U+FFFF.
  static Result<std::unique_ptr<Fonts>> open(const FontFiles& files);
  ~Fonts();

  // Fills the atlas (cleared first) with every family at its sizes and the added fonts, and
  // rasterises the mapped characters into it. The atlas texture must be (re)made afterwards.
  Status build(ImFontAtlas& atlas);
  // A font file to add under `name` at these sizes; takes effect at the next rebuild, which the
  // shell runs before the next frame. Fails when the file cannot be read.
  Status add_font_file(const std::string& name, const std::filesystem::path& path, std::vector<float> sizes);
  bool needs_rebuild() const;

  // The loaded font of the family closest to `size` (never null once built).
  ImFont* get(FontFamily family, float size, bool bold = false) const;
  // A font added from a file, closest to `size`; null when there is none of that name.
  ImFont* named(std::string_view name, float size) const;

  // The text as the toolkit must be given it: characters above U+FFFF replaced by their
  // private-use code points (U+FFFD when the program has no glyph for one).
  std::string display_text(std::string_view text) const;
  // The private-use code point drawing `c`, if it is one of the mapped characters.
  std::optional<char32_t> mapped(char32_t c) const;
  // The characters above U+FFFF that have a glyph.
  std::vector<char32_t> mapped_characters() const;
  // Which font of the proportional family draws `c` (a character as given to the toolkit).
  GlyphSource glyph_source(char32_t c) const;

  struct Impl;

 private:
  explicit Fonts(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace ovrex::framework
