#pragma once
// The dark and light colour schemes of the windows, written out in full as data, and the one
// button that switches between them.

#include <array>
#include <cstdint>
#include <string_view>

struct ImGuiContext;

namespace ovrex::framework::theme {

// 8-bit sRGB; `a` 0..255 (the colour channels are stored premultiplied by it).
struct Rgba {
  std::uint8_t r = 0, g = 0, b = 0, a = 255;
  bool operator==(const Rgba&) const = default;
};

struct Stroke {
  float width = 0;
  Rgba color{0, 0, 0, 0};
  bool operator==(const Stroke&) const = default;
};

// One interaction state of the widgets.
struct WidgetVisuals {
  Stroke bg_stroke;
  Stroke fg_stroke;  // text and icons
  Rgba bg_fill;
  Rgba weak_bg_fill;
  float corner_radius = 2;
  float expansion = 0;
  bool operator==(const WidgetVisuals&) const = default;
};

struct Shadow {
  float offset_x = 0, offset_y = 0, blur = 0, spread = 0;
  Rgba color;
  bool operator==(const Shadow&) const = default;
};

struct Scheme {
  bool dark = true;
  WidgetVisuals noninteractive, inactive, hovered, active, open;
  float weak_text_alpha = 0.6f;
  Rgba selection_bg;
  Stroke selection_stroke;
  Stroke text_cursor;
  float cursor_blink_on = 0.5f, cursor_blink_off = 0.5f;
  Rgba hyperlink;
  Rgba faint_bg;
  Rgba extreme_bg;
  Rgba code_bg;
  Rgba warn_fg;
  Rgba error_fg;
  Rgba window_fill, panel_fill;
  Stroke window_stroke;
  float window_rounding = 6, menu_rounding = 6;
  Shadow window_shadow, popup_shadow;
  float resize_corner_size = 12;
  bool operator==(const Scheme&) const = default;

  // Ordinary text (labels) and dimmed text.
  Rgba text() const { return noninteractive.fg_stroke.color; }
  Rgba weak_text() const;
};

const Scheme& dark_scheme();
const Scheme& light_scheme();
inline const Scheme& scheme(bool dark) { return dark ? dark_scheme() : light_scheme(); }
// The scheme last installed by apply_theme (dark before any).
const Scheme& active_scheme();

// Installs the whole scheme into the toolkit's style of `context` (null: the current context),
// replacing the previous one.
void apply_theme(ImGuiContext* context, bool dark);

// The spacing the theme gives windows (their padding) and the items in them; a popup opened from
// a panel drawn with other spacing pushes these back for itself.
inline constexpr float kWindowPaddingX = 6, kWindowPaddingY = 6;
inline constexpr float kItemSpacingX = 8, kItemSpacingY = 3;

inline constexpr std::string_view kLightModeCaption = "☀ Light Mode";
inline constexpr std::string_view kDarkModeCaption = "🌙 Dark Mode";
// The caption names the mode a click switches to.
inline std::string_view toggle_caption(bool dark) { return dark ? kLightModeCaption : kDarkModeCaption; }
// A plain button; true in the frame it is clicked. The caller inverts and stores its setting.
bool theme_toggle_button(bool dark);

}  // namespace ovrex::framework::theme
