// Every caption the program draws resolves, character by character, to a glyph of the font
// meant for it: text to DejaVu, symbols DejaVu lacks to Symbola, characters above U+FFFF to
// their rasterised private-use glyphs, icon code points to Material Icons.

#include <gtest/gtest.h>

#include <imgui.h>

#include "common/utf8.h"
#include "designer/designer_app.h"
#include "framework/icon_font.h"
#include "framework/settings.h"
#include "framework/theme.h"
#include "support/null_gui.h"
#include "viewer/viewer_app.h"

namespace ovrex::framework {
namespace {

// A settings tab carrying just a label and an icon code for tab_caption(); its ui() draws nothing
// and returns false.
struct Tab : SettingsTab {
  Tab(std::string l, std::uint32_t i) : l_(std::move(l)), i_(i) {}
  std::string_view label() const override { return l_; }
  std::uint32_t icon() const override { return i_; }
  bool ui(ShellContext&) override { return false; }
  std::string l_;
  std::uint32_t i_;
};

// Gathers the captions to check: the theme and window captions, one tab caption per label and icon
// pair, every PTZ glyph, each character the font set maps (encoded on its own as UTF-8) and a line
// of assorted symbols.
std::vector<std::string> drawn_captions(const Fonts& fonts) {
  std::vector<std::string> captions = {std::string(theme::kLightModeCaption), std::string(theme::kDarkModeCaption),
                                       "Close", designer::MVDesignerApp::kNewLayoutName, "No connection"};
  const std::pair<const char*, std::uint32_t> tabs[] = {{"Video", 2110}, {"Output", 372}, {"Display", 1256},
                                                        {"Audio", 2147}, {"PTZ", 468},    {"API", 1080},
                                                        {"Recordings", 2110}};
  for (auto [label, icon] : tabs) captions.push_back(tab_caption(Tab(label, icon)));
  for (auto glyph : ptz::glyphs::kAll) captions.emplace_back(glyph);
  // The characters above U+FFFF that captions use, and the symbols DejaVu lacks.
  for (char32_t wide : fonts.mapped_characters()) {
    std::string one;
    append_utf8(one, wide);
    captions.push_back(one);
  }
  captions.push_back("✅ ⏱ ☑ ✗ ⚠ ⚙ ↺ ⌫ ⬆ ⬇ ➕ ✖ ⚡ ↕ → — • …");
  return captions;
}

// Chooses the source a caption character should be drawn from: above U+FFFF a mapped emoji glyph,
// U+E000 to U+F8FF an icon, anything else Missing, which the test takes as "Text or Symbol will
// do". For example U+1F504 gives Emoji and U+E5CD gives Icon.
GlyphSource intended(char32_t original) {
  if (original > 0xFFFF) return GlyphSource::Emoji;
  if (original >= 0xE000 && original <= 0xF8FF) return GlyphSource::Icon;
  return GlyphSource::Missing;  // text or symbol: either is right
}

// display_text() may swap characters for the code points they are drawn with, but each caption is
// checked against both the body font and the bold 18-pixel font, and each shown character against
// the source intended for the original character at the same index.
TEST(GlyphCoverage, EveryCaptionCharacterHasAGlyphOfItsIntendedFont) {
  test::NullGui gui;
  const Fonts& fonts = gui.fonts();
  ImFont* body = fonts.get(FontFamily::Proportional, kBodyTextSize);
  ImFont* bold = fonts.get(FontFamily::Proportional, 18.0f, true);
  ASSERT_NE(body, nullptr);
  for (const std::string& caption : drawn_captions(fonts)) {
    const std::u32string original = decode_utf8(caption);
    const std::u32string shown = decode_utf8(fonts.display_text(caption));
    // Equal lengths are what let shown[i] be paired with original[i]; a swap that changed the
    // count would misalign every later character.
    ASSERT_EQ(original.size(), shown.size()) << caption;
    for (std::size_t i = 0; i < shown.size(); ++i) {
      const char32_t c = shown[i];
      SCOPED_TRACE(caption + " U+" + std::to_string(static_cast<unsigned>(original[i])));
      // FindGlyphNoFallback gives null when the font has no glyph of its own, so a hit here means
      // the character is really covered, not drawn as the fallback glyph.
      EXPECT_NE(body->FindGlyphNoFallback(static_cast<ImWchar>(c)), nullptr);
      EXPECT_NE(bold->FindGlyphNoFallback(static_cast<ImWchar>(c)), nullptr);
      const GlyphSource source = fonts.glyph_source(c);
      const GlyphSource want = intended(original[i]);
      if (want == GlyphSource::Missing) {
        EXPECT_TRUE(source == GlyphSource::Text || source == GlyphSource::Symbol);
      } else {
        EXPECT_EQ(source, want);
      }
    }
  }
}

// Every listed wide character must be mapped, each to a code point the font set attributes to
// Emoji; the set catches two characters mapped to one code point, and the second loop checks the
// 14-pixel icon font draws none of those code points.
TEST(GlyphCoverage, MappedCodePointsClashWithNoIconAndCoverEveryCaptionEmoji) {
  test::NullGui gui;
  const Fonts& fonts = gui.fonts();
  const char32_t used[] = {0x1F195, 0x1F310, 0x1F319, 0x1F39E, 0x1F3A8, 0x1F3E0, 0x1F4BE, 0x1F4C1, 0x1F4C5,
                           0x1F4C9, 0x1F4E1, 0x1F4E5, 0x1F4F6, 0x1F4FA, 0x1F504, 0x1F507, 0x1F50A, 0x1F50D,
                           0x1F512, 0x1F513, 0x1F550, 0x1F55B, 0x1F5B5, 0x1F5BC, 0x1F5C4, 0x1F5D1, 0x1F680,
                           0x1F6AA};
  std::set<char32_t> codes;
  for (char32_t wide : used) {
    const auto code = fonts.mapped(wide);
    ASSERT_TRUE(code) << static_cast<unsigned>(wide);
    EXPECT_EQ(fonts.glyph_source(*code), GlyphSource::Emoji);
    EXPECT_TRUE(codes.insert(*code).second) << "each character has its own code point";
  }
  ImFont* icons = fonts.get(FontFamily::Icons, 14.0f);
  for (char32_t code : codes) {
    EXPECT_EQ(icons->FindGlyphNoFallback(static_cast<ImWchar>(code)), nullptr) << "clashes with an icon";
  }
}

}  // namespace
}  // namespace ovrex::framework
