/*
 * Builds the toolkit's font atlas from five font files using FreeType. `open` checks every file,
 * opens the sans, symbol and icon faces, and gives each listed wide character that the symbol face
 * draws a private-use code point that none of those faces draws. `build` then adds every family at
 * its fixed sizes, merging symbol and icon glyphs into the text families. It rasterises the wide
 * characters itself into custom rectangles and copies their pixels into the texture after the
 * atlas is built. `display_text` rewrites captions to use those code points, and `get` and `named`
 * return the font of the nearest size. `add_font_file` queues extra fonts and marks a rebuild,
 * which `build` clears.
 */
#include "framework/fonts.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <imgui.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>

#include "common/utf8.h"

namespace ovrex::framework {
namespace fs = std::filesystem;

namespace {

// The first font added is the toolkit's default: body text.
constexpr std::array<float, 5> kProportionalSizes = {kBodyTextSize, kSmallTextSize, 14.0f, kHeadingSize, 22.0f};
// There is no small bold size; `get` falls back to the nearest one.
constexpr std::array<float, 4> kBoldSizes = {kBodyTextSize, 14.0f, kHeadingSize, 22.0f};
constexpr std::array<float, 2> kMonospaceSizes = {kMonospaceSize, 14.0f};
constexpr std::array<float, 2> kIconSizes = {14.0f, kHeadingSize};

// Text blocks taken from DejaVu (it fills what it has; the rest falls to the next font).
const ImWchar kTextRanges[] = {
    0x0020, 0x024F,  // Latin, Latin-1, Latin Extended-A/B
    0x0370, 0x03FF,  // Greek
    0x0400, 0x04FF,  // Cyrillic
    0x2000, 0x206F,  // general punctuation (dashes, bullet, ellipsis)
    0x20A0, 0x20CF,  // currency
    0x2100, 0x214F,  // letter-like symbols
    0x2190, 0x2BFF,  // arrows, mathematical and technical symbols, shapes, dingbats
    0xFFFD, 0xFFFD,  // replacement character
    0,
};
// Symbol blocks taken from Symbola where DejaVu has no glyph.
const ImWchar kSymbolRanges[] = {0x2190, 0x2BFF, 0};
// The icon font's private-use block, with the space for the icon family's own captions.
const ImWchar kIconRanges[] = {0x0020, 0x0020, 0xE000, 0xF8FF, 0};
const ImWchar kIconFallbackRanges[] = {0xE000, 0xF8FF, 0};
constexpr char32_t kPrivateUseFirst = 0xE000;
constexpr char32_t kPrivateUseLast = 0xF8FF;
constexpr char32_t kReplacement = 0xFFFD;

// The characters above U+FFFF the program's captions use, drawn from Symbola.
constexpr char32_t kWideCharacters[] = {
    0x1F195, 0x1F310, 0x1F319, 0x1F39E, 0x1F3A8, 0x1F3E0, 0x1F4BE, 0x1F4C1, 0x1F4C5, 0x1F4C9,
    0x1F4E1, 0x1F4E5, 0x1F4F6, 0x1F4FA, 0x1F504, 0x1F507, 0x1F50A, 0x1F50D, 0x1F512, 0x1F513,
    0x1F550, 0x1F55B, 0x1F5B5, 0x1F5BC, 0x1F5C4, 0x1F5D1, 0x1F680, 0x1F6AA, 0x1F4CB, 0x1F4CA,
    0x1F3A5, 0x1F3AC, 0x1F4F7, 0x1F5A5, 0x1F50C, 0x1F514, 0x1F515, 0x1F4A1, 0x1F441, 0x1F3AF,
};

// A file counts as readable when it opens for binary reading.
bool readable(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return static_cast<bool>(in);
}

// A font file queued by `add_font_file`, loaded at each of its sizes on every build.
struct AddedFont {
  std::string name;
  fs::path path;
  std::vector<float> sizes;
};

// A wide character's coverage, width × height bytes in rows, waiting to be copied into the custom
// rectangle `rect_id` once the atlas is packed.
struct RasterGlyph {
  int rect_id = -1;
  int width = 0, height = 0;
  std::vector<unsigned char> alpha;
};

}  // namespace

struct Fonts::Impl {
  FontFiles files;
  FT_Library library = nullptr;
  FT_Face sans = nullptr, symbols = nullptr, icons = nullptr;
  std::map<char32_t, char32_t> wide_to_private;  // mapped characters and their code points
  std::vector<AddedFont> added;
  // Set by `add_font_file`, cleared by a successful `build`.
  bool rebuild = false;
  // Fonts of the current atlas, by size (the atlas owns them).
  std::map<float, ImFont*> proportional, bold, mono, icon_family;
  std::map<std::string, std::map<float, ImFont*>, std::less<>> named;

  // Faces are released before the library that made them.
  ~Impl() {
    for (FT_Face face : {sans, symbols, icons}) {
      if (face) FT_Done_Face(face);
    }
    if (library) FT_Done_FreeType(library);
  }
  // Ranges are inclusive pairs ending at a zero. For example, 0x03A9 lies in the 0x0370–0x03FF
  // pair.
  static bool in_ranges(const ImWchar* ranges, char32_t c) {
    for (; ranges[0]; ranges += 2) {
      if (c >= ranges[0] && c <= ranges[1]) return true;
    }
    return false;
  }
  // Glyph index 0 is FreeType's missing glyph.
  static bool has(FT_Face face, char32_t c) { return FT_Get_Char_Index(face, c) != 0; }
};

FontFiles FontFiles::system() {
  const fs::path dejavu = "/usr/share/fonts/truetype/dejavu";
  return {dejavu / "DejaVuSans.ttf", dejavu / "DejaVuSans-Bold.ttf", dejavu / "DejaVuSansMono.ttf",
          "/usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf",
          "/usr/share/fonts/truetype/ancient-scripts/Symbola_hint.ttf"};
}

Fonts::Fonts(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Fonts::~Fonts() = default;

// All five files are checked before anything is opened. Bold and monospace are not opened with
// FreeType here; the atlas loads them in `build`.
Result<std::unique_ptr<Fonts>> Fonts::open(const FontFiles& files) {
  for (const auto* path : {&files.sans, &files.sans_bold, &files.mono, &files.icons, &files.symbols}) {
    if (!readable(*path)) return make_error("Cannot read the font file " + path->string());
  }
  auto impl = std::make_unique<Impl>();
  impl->files = files;
  if (FT_Init_FreeType(&impl->library) != 0) return make_error("Cannot start the font rasteriser");
  const std::pair<const fs::path*, FT_Face*> faces[] = {
      {&files.sans, &impl->sans}, {&files.symbols, &impl->symbols}, {&files.icons, &impl->icons}};
  for (auto [path, face] : faces) {
    if (FT_New_Face(impl->library, path->c_str(), 0, face) != 0) {
      return make_error("Cannot open the font file " + path->string());
    }
  }
  // Private-use code points for the wide characters, from the top of the block down, skipping
  // every code point that a font of the proportional family already draws.
  char32_t next = kPrivateUseLast;
  // Characters the symbol face lacks get no code point, so `display_text` turns them into the
  // replacement character. If the icon face draws 0xF8FF, the first mappable character gets
  // 0xF8FE, or lower if that is also drawn.
  for (char32_t wide : kWideCharacters) {
    if (!Impl::has(impl->symbols, wide)) continue;
    while (next >= kPrivateUseFirst &&
           (Impl::has(impl->icons, next) || Impl::has(impl->sans, next) || Impl::has(impl->symbols, next))) {
      --next;
    }
    if (next < kPrivateUseFirst) return make_error("No free private-use code point is left for the symbol font");
    // Post-decrement, so the next character searches from the code point below this one.
    impl->wide_to_private[wide] = next--;
  }
  return std::unique_ptr<Fonts>(new Fonts(std::move(impl)));
}

// Queues the file without building. Empty sizes mean the body size. A repeated name adds its sizes
// to the same named map, and a size added again replaces the earlier font.
Status Fonts::add_font_file(const std::string& name, const fs::path& path, std::vector<float> sizes) {
  if (!readable(path)) return make_error("Cannot read the font file " + path.string());
  if (sizes.empty()) sizes.push_back(kBodyTextSize);
  impl_->added.push_back({name, path, std::move(sizes)});
  impl_->rebuild = true;
  return Status::success();
}

bool Fonts::needs_rebuild() const { return impl_->rebuild; }

// Clear drops every font of the atlas, so the size maps are emptied at once rather than left
// holding freed fonts.
Status Fonts::build(ImFontAtlas& atlas) {
  Impl& d = *impl_;
  atlas.Clear();
  atlas.TexDesiredWidth = 4096;
  d.proportional.clear();
  d.bold.clear();
  d.mono.clear();
  d.icon_family.clear();
  d.named.clear();

  // Text is oversampled twice horizontally and merged fonts once. MergeMode attaches glyphs to the
  // font added just before.
  ImFontConfig text;
  text.OversampleH = 2;
  text.FontDataOwnedByAtlas = true;
  ImFontConfig merged = text;
  merged.MergeMode = true;
  merged.OversampleH = 1;

  auto add = [&](const fs::path& path, float size, const ImFontConfig& cfg, const ImWchar* ranges) {
    return atlas.AddFontFromFileTTF(path.c_str(), size, &cfg, ranges);
  };

  // The pixels are kept until after Build, because custom rectangles get their place in the
  // texture only then.
  std::vector<RasterGlyph> raster;
  // DejaVu's ascent at a pixel height, as the toolkit's own rasteriser computes it.
  const double units = static_cast<double>(d.sans->ascender - d.sans->descender);
  // The wide characters, rasterised from Symbola at the font's size.
  auto add_wide_glyphs = [&](ImFont* font, float size) {
    // Lines the glyph's top up with the sans face's baseline. For example, with an ascender of 760
    // out of 1000 units at size 16, ceil(12.16) gives 13.
    const float ascent = std::ceil(static_cast<float>(d.sans->ascender * size / units));
    FT_Set_Pixel_Sizes(d.symbols, 0, static_cast<FT_UInt>(std::lround(size)));
    for (auto [wide, code] : d.wide_to_private) {
      if (FT_Load_Char(d.symbols, wide, FT_LOAD_RENDER | FT_LOAD_TARGET_NORMAL) != 0) continue;
      const FT_GlyphSlot slot = d.symbols->glyph;
      RasterGlyph glyph;
      // An empty bitmap still gets a 1×1 rectangle, left fully transparent.
      glyph.width = std::max(1, static_cast<int>(slot->bitmap.width));
      glyph.height = std::max(1, static_cast<int>(slot->bitmap.rows));
      glyph.alpha.assign(static_cast<std::size_t>(glyph.width) * glyph.height, 0);
      for (unsigned y = 0; y < slot->bitmap.rows; ++y) {
        for (unsigned x = 0; x < slot->bitmap.width; ++x) {
          // The source row stride is `pitch`, which may exceed the width.
          glyph.alpha[y * glyph.width + x] = slot->bitmap.buffer[y * slot->bitmap.pitch + static_cast<int>(x)];
        }
      }
      // FreeType's advance is in 26.6 fixed point, so dividing by 64 gives pixels.
      const float advance = static_cast<float>(slot->advance.x) / 64.0f;
      glyph.rect_id = atlas.AddCustomRectFontGlyph(
          font, static_cast<ImWchar>(code), glyph.width, glyph.height, advance,
          ImVec2(static_cast<float>(slot->bitmap_left), ascent - static_cast<float>(slot->bitmap_top)));
      raster.push_back(std::move(glyph));
    }
  };
  // A text family at each size, with the symbols, the icon fallback and the wide characters
  // merged into it.
  auto add_text_family = [&](const auto& file, const auto& sizes, auto& fonts) -> Status {
    for (float size : sizes) {
      ImFont* font = add(file, size, text, kTextRanges);
      if (!font) return make_error("Cannot load the font file " + file.string());
      add(d.files.symbols, size, merged, kSymbolRanges);
      add(d.files.icons, size, merged, kIconFallbackRanges);
      fonts[size] = font;
      add_wide_glyphs(font, size);
    }
    return {};
  };
  if (Status st = add_text_family(d.files.sans, kProportionalSizes, d.proportional); !st) return make_error(st.error());
  if (Status st = add_text_family(d.files.sans_bold, kBoldSizes, d.bold); !st) return make_error(st.error());
  // Monospace fonts get no symbols, icons or wide characters merged in.
  for (float size : kMonospaceSizes) {
    ImFont* font = add(d.files.mono, size, text, kTextRanges);
    if (!font) return make_error("Cannot load the font file " + d.files.mono.string());
    d.mono[size] = font;
  }
  // The icon family takes the space as well as the private-use block, for icon captions.
  ImFontConfig icon_cfg = text;
  icon_cfg.OversampleH = 1;
  for (float size : kIconSizes) {
    ImFont* font = add(d.files.icons, size, icon_cfg, kIconRanges);
    if (!font) return make_error("Cannot load the font file " + d.files.icons.string());
    d.icon_family[size] = font;
  }
  // Added fonts get the text ranges only, with nothing merged.
  for (const auto& f : d.added) {
    for (float size : f.sizes) {
      ImFont* font = add(f.path, size, text, kTextRanges);
      if (!font) return make_error("Cannot load the font file " + f.path.string());
      d.named[f.name][size] = font;
    }
  }
  if (!atlas.Build()) return make_error("Cannot build the font atlas");

  unsigned char* pixels = nullptr;
  int width = 0, height = 0;
  atlas.GetTexDataAsRGBA32(&pixels, &width, &height);
  // The texture is RGBA32; each glyph pixel is written white with the glyph's coverage as alpha,
  // like the atlas's own glyphs. Rectangles that were not packed are skipped.
  for (const auto& glyph : raster) {
    const ImFontAtlasCustomRect* rect = atlas.GetCustomRectByIndex(glyph.rect_id);
    if (!rect || !rect->IsPacked()) continue;
    for (int y = 0; y < glyph.height; ++y) {
      for (int x = 0; x < glyph.width; ++x) {
        unsigned char* px = pixels + (static_cast<std::size_t>(rect->Y + y) * width + rect->X + x) * 4;
        px[0] = px[1] = px[2] = 255;
        px[3] = glyph.alpha[static_cast<std::size_t>(y) * glyph.width + x];
      }
    }
  }
  // Only reached on success. Any earlier failure returns with the flag unchanged and the atlas
  // partly filled.
  d.rebuild = false;
  return Status::success();
}

namespace {
// Picks the font with the smallest size difference. On a tie the first, smaller size is kept
// because the test is strict; for example, 18 among {14, 22} gives 14. An empty map gives null.
ImFont* closest(const std::map<float, ImFont*>& fonts, float size) {
  ImFont* best = nullptr;
  float distance = 0;
  for (auto [s, font] : fonts) {
    const float dist = std::fabs(s - size);
    if (!best || dist < distance) {
      best = font;
      distance = dist;
    }
  }
  return best;
}
}  // namespace

// `bold` applies only to the proportional family.
ImFont* Fonts::get(FontFamily family, float size, bool bold) const {
  switch (family) {
    case FontFamily::Proportional: return closest(bold ? impl_->bold : impl_->proportional, size);
    case FontFamily::Monospace: return closest(impl_->mono, size);
    case FontFamily::Icons: return closest(impl_->icon_family, size);
  }
  return nullptr;
}

// An unknown name gives null. The transparent comparator lets the string_view search without
// building a string.
ImFont* Fonts::named(std::string_view name, float size) const {
  auto it = impl_->named.find(name);
  return it == impl_->named.end() ? nullptr : closest(it->second, size);
}

std::optional<char32_t> Fonts::mapped(char32_t c) const {
  auto it = impl_->wide_to_private.find(c);
  if (it == impl_->wide_to_private.end()) return std::nullopt;
  return it->second;
}

// Returned in ascending order of the wide character, the map's order.
std::vector<char32_t> Fonts::mapped_characters() const {
  std::vector<char32_t> out;
  for (auto [wide, code] : impl_->wide_to_private) out.push_back(wide);
  return out;
}

// Text with no byte of 0xF0 or more is returned unchanged. Otherwise each well-formed four-byte
// sequence above U+FFFF becomes its mapped code point, or U+FFFD when it has none. Every other
// byte is copied as is, including shorter sequences and malformed or truncated ones.
std::string Fonts::display_text(std::string_view text) const {
  if (std::none_of(text.begin(), text.end(), [](char ch) { return static_cast<unsigned char>(ch) >= 0xF0; })) {
    return std::string(text);
  }
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    // Requires all three continuation bytes to lie inside the text.
    if (lead >= 0xF0 && lead <= 0xF4 && i + 4 <= text.size()) {
      char32_t c = lead & 0x07;
      bool ok = true;
      for (std::size_t k = 1; k < 4; ++k) {
        const auto cont = static_cast<unsigned char>(text[i + k]);
        if ((cont & 0xC0) != 0x80) ok = false;
        c = (c << 6) | (cont & 0x3F);
      }
      // The bounds reject overlong encodings below U+10000 and F4 sequences beyond U+10FFFF.
      if (ok && c > 0xFFFF && c <= 0x10FFFF) {
        append_utf8(out, mapped(c).value_or(kReplacement));
        i += 4;
        continue;
      }
    }
    out.push_back(text[i]);
    ++i;
  }
  return out;
}

// Reports which face draws `c` in a proportional font, checking the wide-character code points
// first by a linear scan, then the text, symbol and icon faces within their own ranges. Anything
// else is Missing.
GlyphSource Fonts::glyph_source(char32_t c) const {
  const Impl& d = *impl_;
  for (auto [wide, code] : d.wide_to_private) {
    if (code == c) return GlyphSource::Emoji;
  }
  if (Impl::in_ranges(kTextRanges, c) && Impl::has(d.sans, c)) return GlyphSource::Text;
  if (Impl::in_ranges(kSymbolRanges, c) && Impl::has(d.symbols, c)) return GlyphSource::Symbol;
  if (Impl::in_ranges(kIconFallbackRanges, c) && Impl::has(d.icons, c)) return GlyphSource::Icon;
  return GlyphSource::Missing;
}

}  // namespace ovrex::framework
