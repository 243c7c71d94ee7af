#pragma once
// Glyphs of the icon font on screen: a glyph at a given size (shown as a label or as a button's
// content) and a button showing a glyph followed by a caption. The glyphs render in the icon
// family, which the shell binds before the first frame. No state.

#include <string>
#include <string_view>

#include "framework/fonts.h"

namespace ovrex::framework::ptz {

// The icon glyphs of the PTZ panels (shared by both windows' panels).
namespace glyphs {
inline constexpr std::string_view kPanelTitle = "\uE04B";
inline constexpr std::string_view kPanTilt = "\uE074";
inline constexpr std::string_view kTiltUp = "\uE5CE";
inline constexpr std::string_view kPanLeft = "\uE5CB";
inline constexpr std::string_view kStop = "\uEF71";
inline constexpr std::string_view kPanRight = "\uE5CC";
inline constexpr std::string_view kTiltDown = "\uE5CF";
inline constexpr std::string_view kZoomIn = "\uE8FF";
inline constexpr std::string_view kZoomOut = "\uE900";
inline constexpr std::string_view kZoomStop = "\uE047";
inline constexpr std::string_view kAutoFocus = "\uE3B4";
inline constexpr std::string_view kFocusFar = "\uF08F";
inline constexpr std::string_view kFocusNear = "\uE3BA";
inline constexpr std::string_view kPresets = "\uE8E7";
inline constexpr std::string_view kWhiteBalance = "\uE42C";
inline constexpr std::string_view kIndoor = "\uE42E";
inline constexpr std::string_view kOutdoor = "\uE430";
inline constexpr std::string_view kExposure = "\uE3F6";
inline constexpr std::string_view kAutoExposure = "\uE1AB";
inline constexpr std::string_view kAll[] = {
    kPanelTitle, kPanTilt, kTiltUp, kPanLeft, kStop, kPanRight, kTiltDown, kZoomIn, kZoomOut, kZoomStop,
    kAutoFocus, kFocusFar, kFocusNear, kPresets, kWhiteBalance, kIndoor, kOutdoor, kExposure, kAutoExposure};
}  // namespace glyphs

// One run of text in one family and size; no colour of its own (the theme's text colour).
struct RichText {
  std::string text;
  float size = kBodyTextSize;
  FontFamily family = FontFamily::Proportional;
  bool operator==(const RichText&) const = default;
};

// The glyph (one private-use character) in the icon family at `size` points.
RichText mi(std::string_view glyph, float size);

// A button not yet placed: the glyph (icon family, 14 points) then " " + caption (proportional,
// 14 points), both in a fixed mid-grey whatever the theme.
struct IconButton {
  RichText glyph;
  RichText caption;
  unsigned color = 0;  // packed RGBA of the toolkit (IM_COL32)
};
IconButton icon_btn_with_text(std::string_view glyph, std::string_view caption);

inline constexpr unsigned char kIconButtonGrey = 160;

// Shows a rich text as a label.
void label(const RichText& text);
// Places the button with the toolkit's default look; true when clicked. `hovered` receives
// whether the pointer is over it.
bool show(const IconButton& button, bool* hovered = nullptr);

}  // namespace ovrex::framework::ptz
