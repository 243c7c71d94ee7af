/*
 * Defines the dark and light colour schemes and copies one onto the toolkit's style. Each scheme
 * is built once, on first use, and then kept. apply_theme makes the chosen scheme the active one
 * and rewrites the style from a fresh default, so active_scheme and the toolkit's colours agree
 * after each call. Scheme colours are stored premultiplied by alpha and are converted to straight
 * alpha only when they reach the toolkit, in vec.
 */
#include "framework/theme.h"

#include <imgui.h>

#include "framework/widgets.h"

namespace ovrex::framework::theme {
namespace {

// Opaque, so its premultiplied and straight forms are the same.
constexpr Rgba gray(std::uint8_t v) { return {v, v, v, 255}; }
// With zero colour channels, only the alpha differs between premultiplied and straight form.
constexpr Rgba black_alpha(std::uint8_t a) { return {0, 0, 0, a}; }
constexpr Stroke stroke(float width, Rgba color) { return {width, color}; }
// Width 0 and fully transparent. As the inactive state's border it makes FrameBorderSize come out
// 0 below.
constexpr Stroke kNoStroke{0, {0, 0, 0, 0}};

Scheme make_dark() {
  Scheme s;
  s.dark = true;
  s.noninteractive = {stroke(1, gray(60)), stroke(1, gray(140)), gray(27), gray(27), 2, 0};
  s.inactive = {kNoStroke, stroke(1, gray(180)), gray(60), gray(60), 2, 0};
  s.hovered = {stroke(1, gray(150)), stroke(1.5f, gray(240)), gray(70), gray(70), 3, 0};
  s.active = {stroke(1, gray(255)), stroke(2, gray(255)), gray(55), gray(55), 2, 0};
  s.open = {stroke(1, gray(60)), stroke(1, gray(210)), gray(27), gray(45), 2, 0};
  s.weak_text_alpha = 0.6f;
  s.selection_bg = {0, 92, 128, 255};
  s.selection_stroke = stroke(1, {192, 222, 255, 255});
  s.text_cursor = stroke(2, {192, 222, 255, 255});
  s.hyperlink = {90, 170, 255, 255};
  // Its alpha is 0, so vec turns it into fully transparent black and TableRowBgAlt draws nothing
  // in either scheme.
  s.faint_bg = {5, 5, 5, 0};
  s.extreme_bg = gray(10);
  s.code_bg = gray(64);
  s.warn_fg = {255, 143, 0, 255};
  s.error_fg = {255, 0, 0, 255};
  s.window_fill = gray(27);
  s.panel_fill = gray(27);
  s.window_stroke = stroke(1, gray(60));
  // Only this shadow's colour reaches the toolkit, as the modal dimming: black at 96/255 (about
  // 0.38) alpha here, and 25/255 (about 0.10) in the light scheme.
  s.window_shadow = {10, 20, 15, 0, black_alpha(96)};
  s.popup_shadow = {6, 10, 8, 0, black_alpha(96)};
  return s;
}

Scheme make_light() {
  Scheme s;
  s.dark = false;
  s.noninteractive = {stroke(1, gray(190)), stroke(1, gray(80)), gray(248), gray(248), 2, 0};
  s.inactive = {kNoStroke, stroke(1, gray(60)), gray(230), gray(230), 2, 0};
  s.hovered = {stroke(1, gray(105)), stroke(1.5f, gray(0)), gray(220), gray(220), 3, 0};
  s.active = {stroke(1, gray(0)), stroke(2, gray(0)), gray(165), gray(165), 2, 0};
  s.open = {stroke(1, gray(160)), stroke(1, gray(0)), gray(220), gray(220), 2, 0};
  s.weak_text_alpha = 0.6f;
  s.selection_bg = {144, 209, 255, 255};
  s.selection_stroke = stroke(1, {0, 83, 125, 255});
  s.text_cursor = stroke(2, {0, 83, 125, 255});
  s.hyperlink = {0, 155, 255, 255};
  s.faint_bg = {5, 5, 5, 0};
  s.extreme_bg = gray(255);
  s.code_bg = gray(230);
  s.warn_fg = {255, 100, 0, 255};
  s.error_fg = {255, 0, 0, 255};
  s.window_fill = gray(248);
  s.panel_fill = gray(248);
  s.window_stroke = stroke(1, gray(190));
  s.window_shadow = {10, 20, 15, 0, black_alpha(25)};
  s.popup_shadow = {6, 10, 8, 0, black_alpha(25)};
  return s;
}

// Null until the first apply_theme; active_scheme falls back to the dark scheme until then.
const Scheme* g_active = nullptr;  // main thread only

// Divides the colour by alpha and then scales only the alpha. For example, premultiplied {64, 64,
// 64, 128} gives about (0.5, 0.5, 0.5, 0.502), and a scale of 0.6 makes the alpha about 0.30.
ImVec4 vec(Rgba c, float alpha_scale = 1.0f) {
  // Stored premultiplied; the toolkit blends straight alpha.
  const float a = c.a / 255.0f;
  // Avoids a division by zero; any colour with zero alpha becomes fully transparent black.
  if (a <= 0.0f) return ImVec4(0, 0, 0, 0);
  return ImVec4(c.r / 255.0f / a, c.g / 255.0f / a, c.b / 255.0f / a, a * alpha_scale);
}

}  // namespace

// The text colour at weak_text_alpha opacity, kept premultiplied. With 0.6, a channel of 200
// becomes 120 and the alpha becomes 153.
Rgba Scheme::weak_text() const {
  Rgba c = text();
  c.r = static_cast<std::uint8_t>(c.r * weak_text_alpha + 0.5f);
  c.g = static_cast<std::uint8_t>(c.g * weak_text_alpha + 0.5f);
  c.b = static_cast<std::uint8_t>(c.b * weak_text_alpha + 0.5f);
  c.a = static_cast<std::uint8_t>(255 * weak_text_alpha + 0.5f);
  return c;
}

const Scheme& dark_scheme() {
  // Built on the first call and kept, so addresses taken from it stay valid.
  static const Scheme s = make_dark();
  return s;
}
const Scheme& light_scheme() {
  static const Scheme s = make_light();
  return s;
}
// Gives the dark scheme while no theme has been applied.
const Scheme& active_scheme() { return g_active ? *g_active : dark_scheme(); }

// How the scheme lands on the toolkit's style. The toolkit (1.86) has no setting for: per-state
// stroke widths, corner radii and expansion (one frame rounding and one border width serve every
// state), the text cursor's colour, width and blink timing, hyperlink, code, faint, warning and
// error colours (kept in the scheme for our own widgets), window and popup shadows, the
// resize-corner size, and the text-coverage settings; those values live only in the Scheme.
void apply_theme(ImGuiContext* context, bool dark) {
  // With a null context the current one is styled; otherwise the given one is made current and
  // switched back at the end.
  ImGuiContext* previous = ImGui::GetCurrentContext();
  if (context) ImGui::SetCurrentContext(context);
  const Scheme& s = scheme(dark);
  g_active = &s;

  ImGuiStyle& style = ImGui::GetStyle();
  // Starting from the toolkit's defaults means every setting not written below is the same
  // whichever scheme was applied before.
  style = ImGuiStyle();  // every value below replaces the previous scheme's
  style.Alpha = 1.0f;
  style.DisabledAlpha = 0.5f;
  style.WindowRounding = s.window_rounding;
  style.PopupRounding = s.menu_rounding;
  // One radius stands for every state. Here that is 2, from the inactive state, so the hovered
  // state's 3 does not reach the toolkit.
  style.ChildRounding = s.noninteractive.corner_radius;
  style.FrameRounding = s.inactive.corner_radius;
  style.GrabRounding = s.inactive.corner_radius;
  style.ScrollbarRounding = s.inactive.corner_radius;
  style.TabRounding = s.inactive.corner_radius;
  style.WindowBorderSize = s.window_stroke.width;
  style.PopupBorderSize = s.window_stroke.width;
  style.ChildBorderSize = s.noninteractive.bg_stroke.width;
  // Comes out 0 because the inactive state uses kNoStroke, so framed widgets have no border.
  style.FrameBorderSize = s.inactive.bg_stroke.width;
  style.TabBorderSize = 0.0f;
  style.ItemSpacing = ImVec2(kItemSpacingX, kItemSpacingY);
  style.FramePadding = ImVec2(4, 1);
  style.WindowPadding = ImVec2(kWindowPaddingX, kWindowPaddingY);
  style.WindowTitleAlign = ImVec2(0.5f, 0.5f);

  ImVec4* c = style.Colors;
  c[ImGuiCol_Text] = vec(s.text());
  // Straight-alpha text with its alpha multiplied by weak_text_alpha, rather than the
  // premultiplied weak_text colour.
  c[ImGuiCol_TextDisabled] = vec(s.text(), s.weak_text_alpha);
  c[ImGuiCol_WindowBg] = vec(s.window_fill);
  // Transparent, so child regions show the fill of the window around them.
  c[ImGuiCol_ChildBg] = ImVec4(0, 0, 0, 0);
  c[ImGuiCol_PopupBg] = vec(s.window_fill);
  c[ImGuiCol_Border] = vec(s.window_stroke.color);
  c[ImGuiCol_BorderShadow] = ImVec4(0, 0, 0, 0);
  c[ImGuiCol_FrameBg] = vec(s.inactive.bg_fill);
  c[ImGuiCol_FrameBgHovered] = vec(s.hovered.bg_fill);
  c[ImGuiCol_FrameBgActive] = vec(s.active.bg_fill);
  c[ImGuiCol_TitleBg] = vec(s.window_fill);
  c[ImGuiCol_TitleBgActive] = vec(s.window_fill);
  c[ImGuiCol_TitleBgCollapsed] = vec(s.window_fill);
  c[ImGuiCol_MenuBarBg] = vec(s.panel_fill);
  c[ImGuiCol_ScrollbarBg] = vec(s.extreme_bg);
  c[ImGuiCol_ScrollbarGrab] = vec(s.inactive.bg_fill);
  c[ImGuiCol_ScrollbarGrabHovered] = vec(s.hovered.bg_fill);
  c[ImGuiCol_ScrollbarGrabActive] = vec(s.active.bg_fill);
  c[ImGuiCol_CheckMark] = vec(s.inactive.fg_stroke.color);
  c[ImGuiCol_SliderGrab] = vec(s.inactive.fg_stroke.color);
  c[ImGuiCol_SliderGrabActive] = vec(s.active.fg_stroke.color);
  c[ImGuiCol_Button] = vec(s.inactive.weak_bg_fill);
  c[ImGuiCol_ButtonHovered] = vec(s.hovered.weak_bg_fill);
  c[ImGuiCol_ButtonActive] = vec(s.active.weak_bg_fill);
  // Selected selectables and headers use the selection background; hovering and pressing use the
  // button fills.
  c[ImGuiCol_Header] = vec(s.selection_bg);
  c[ImGuiCol_HeaderHovered] = vec(s.hovered.weak_bg_fill);
  c[ImGuiCol_HeaderActive] = vec(s.active.weak_bg_fill);
  c[ImGuiCol_Separator] = vec(s.noninteractive.bg_stroke.color);
  c[ImGuiCol_SeparatorHovered] = vec(s.hovered.bg_stroke.color);
  c[ImGuiCol_SeparatorActive] = vec(s.active.bg_stroke.color);
  c[ImGuiCol_ResizeGrip] = vec(s.noninteractive.bg_stroke.color);
  c[ImGuiCol_ResizeGripHovered] = vec(s.hovered.bg_stroke.color);
  c[ImGuiCol_ResizeGripActive] = vec(s.active.bg_stroke.color);
  c[ImGuiCol_Tab] = vec(s.inactive.weak_bg_fill);
  c[ImGuiCol_TabHovered] = vec(s.hovered.weak_bg_fill);
  c[ImGuiCol_TabActive] = vec(s.selection_bg);
  c[ImGuiCol_TabUnfocused] = vec(s.inactive.weak_bg_fill);
  c[ImGuiCol_TabUnfocusedActive] = vec(s.open.weak_bg_fill);
  c[ImGuiCol_PlotLines] = vec(s.inactive.fg_stroke.color);
  c[ImGuiCol_PlotLinesHovered] = vec(s.hovered.fg_stroke.color);
  c[ImGuiCol_PlotHistogram] = vec(s.selection_bg);
  c[ImGuiCol_PlotHistogramHovered] = vec(s.selection_stroke.color);
  c[ImGuiCol_TableHeaderBg] = vec(s.open.weak_bg_fill);
  c[ImGuiCol_TableBorderStrong] = vec(s.noninteractive.bg_stroke.color);
  c[ImGuiCol_TableBorderLight] = vec(s.noninteractive.bg_stroke.color);
  c[ImGuiCol_TableRowBg] = ImVec4(0, 0, 0, 0);
  c[ImGuiCol_TableRowBgAlt] = vec(s.faint_bg);
  c[ImGuiCol_TextSelectedBg] = vec(s.selection_bg);
  c[ImGuiCol_DragDropTarget] = vec(s.selection_stroke.color);
  c[ImGuiCol_NavHighlight] = vec(s.selection_stroke.color);
  c[ImGuiCol_NavWindowingHighlight] = vec(s.selection_stroke.color);
  // Both dimmings use the window shadow's translucent black.
  c[ImGuiCol_NavWindowingDimBg] = vec(s.window_shadow.color);
  c[ImGuiCol_ModalWindowDimBg] = vec(s.window_shadow.color);

  // Switches back only when this call switched contexts.
  if (context) ImGui::SetCurrentContext(previous);
}

// Draws a button captioned by toggle_caption(dark) and returns widgets::button's result; it
// applies no scheme itself.
bool theme_toggle_button(bool dark) { return widgets::button(toggle_caption(dark)); }

}  // namespace ovrex::framework::theme
