/*
 * Draws the About window and the third-party licenses window from an AboutPageConfig, with their
 * open flags, loaded images and link opener kept in AboutPageState. ensure_about_textures loads
 * the icon and logo once, decoding them and resizing through fit_size to fit their boxes;
 * show_about_window then draws the page while about_open is set, its buttons either setting
 * third_party_open or opening links through state.opener. show_licenses_window parses the licence
 * text anew each frame with parse_license_entries and lays the entries out in two columns.
 */
#include "framework/about_page.h"

#include <imgui.h>

#include <algorithm>
#include <cctype>
#include <cmath>

#include "common/image_resize.h"
#include "framework/dialog_window.h"
#include "framework/fonts.h"
#include "framework/shell.h"
#include "framework/theme.h"
#include "framework/widgets.h"

namespace ovrex::framework {
namespace {

// Input that is all whitespace gives an empty view.
std::string_view trim(std::string_view s) {
  const char* ws = " \t\r\n\v\f";
  auto b = s.find_first_not_of(ws);
  if (b == std::string_view::npos) return {};
  auto e = s.find_last_not_of(ws);
  return s.substr(b, e - b + 1);
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

// The channels are divided by alpha, so the colour is read as premultiplied: (64, 0, 0, 128) gives
// red 0.251 / 0.502 = 0.5 at alpha 0.5. A fully transparent colour gives all zeros, avoiding the
// division by zero.
ImVec4 to_vec4(theme::Rgba c) {
  if (c.a == 0) return ImVec4(0, 0, 0, 0);
  const float a = c.a / 255.0f;
  return ImVec4(c.r / 255.0f / a, c.g / 255.0f / a, c.b / 255.0f / a, a);
}

ImVec4 inactive_text() { return to_vec4(theme::active_scheme().inactive.fg_stroke.color); }

// Without a current shell this gives nullptr, and centered_text then keeps the current font.
ImFont* font(float size, bool bold) {
  ShellContext* shell = current_shell();
  return shell ? shell->fonts().get(FontFamily::Proportional, size, bold) : nullptr;
}

// The cursor moves right by half the free room; an item wider than the row stays at the left edge.
void centered(float width) {
  const float avail = ImGui::GetContentRegionAvail().x;
  if (avail > width) ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (avail - width) * 0.5f);
}

void centered_text(const std::string& text, ImFont* f = nullptr, std::optional<ImVec4> colour = std::nullopt) {
  if (f) ImGui::PushFont(f);
  const std::string shown = display_text(text);
  centered(ImGui::CalcTextSize(shown.c_str()).x);
  if (colour) ImGui::PushStyleColor(ImGuiCol_Text, *colour);
  ImGui::TextUnformatted(shown.c_str());
  if (colour) ImGui::PopStyleColor();
  if (f) ImGui::PopFont();
}

// A full-width rule in a strip 8 points tall.
void rule() {
  const ImVec2 p = ImGui::GetCursorScreenPos();
  const float w = ImGui::GetContentRegionAvail().x;
  ImGui::Dummy(ImVec2(w, 8.0f));
  const theme::Stroke s = theme::active_scheme().noninteractive.bg_stroke;
  ImGui::GetWindowDrawList()->AddLine(ImVec2(p.x, p.y + 4.0f), ImVec2(p.x + w, p.y + 4.0f),
                                      ImGui::GetColorU32(to_vec4(s.color)), std::max(1.0f, s.width));
}

bool bold_label(const std::string& text) {
  widgets::strong_label(text);
  return false;
}

// A clickable, underlined label; true when clicked.
bool link_label(const std::string& text) {
  const std::string shown = display_text(text);
  const ImVec2 size = ImGui::CalcTextSize(shown.c_str());
  centered(size.x);
  const ImVec2 p = ImGui::GetCursorScreenPos();
  ImGui::PushStyleColor(ImGuiCol_Text, inactive_text());
  ImGui::TextUnformatted(shown.c_str());
  ImGui::PopStyleColor();
  // The click counts only when the left button is pressed in this frame while the text is hovered;
  // the underline is drawn along the text's bottom in the same faded colour.
  const bool hovered = ImGui::IsItemHovered();
  if (hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
  ImGui::GetWindowDrawList()->AddLine(ImVec2(p.x, p.y + size.y), ImVec2(p.x + size.x, p.y + size.y),
                                      ImGui::GetColorU32(inactive_text()), 1.0f);
  return hovered && ImGui::IsMouseClicked(ImGuiMouseButton_Left);
}

}  // namespace

namespace about_page_shared {
// Trims the text and adds "License: " unless it already starts with that prefix in any case: " MIT
// " gives "License: MIT", while "license: MIT" is kept as it is.
std::string normalize_license_line(std::string_view text) {
  std::string_view t = trim(text);
  if (starts_with(lower(t), "license:")) return std::string(t);
  return "License: " + std::string(t);
}
}  // namespace about_page_shared

// Turns a notice text into (name, licence line) pairs. Each line is trimmed; blank lines, "#"
// comments and header lines (mentioning third-party or starting with "generated" or "this
// software", in any case) are skipped. A line with "|" or " - " is split there; other lines pair
// up, a name line followed by its licence line, and a name left at the end gets "License:
// Unknown".
std::vector<std::pair<std::string, std::string>> parse_license_entries(std::string_view text) {
  using about_page_shared::normalize_license_line;
  std::vector<std::pair<std::string, std::string>> out;
  std::optional<std::string> pending;
  // Splits at the first separator; an empty name or licence rejects the line, so a "|" line is
  // dropped while a " - " line falls through to pairing. For example "zlib | Zlib" gives ("zlib",
  // "License: Zlib").
  auto split = [&](std::string_view line, std::string_view sep) -> bool {
    auto pos = line.find(sep);
    std::string_view name = trim(line.substr(0, pos));
    std::string_view licence = trim(line.substr(pos + sep.size()));
    if (name.empty() || licence.empty()) return false;
    out.emplace_back(std::string(name), normalize_license_line(licence));
    return true;
  };
  while (!text.empty()) {
    auto nl = text.find('\n');
    std::string_view raw = text.substr(0, nl);
    text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
    // Lines ending in CRLF lose the carriage return before trimming.
    if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
    std::string_view line = trim(raw);
    if (line.empty() || line[0] == '#') continue;
    const std::string low = lower(line);
    if (low.find("third-party") != std::string::npos || low.find("third party") != std::string::npos ||
        starts_with(low, "generated") || starts_with(low, "this software")) {
      continue;
    }
    if (line.find('|') != std::string_view::npos) {
      split(line, "|");
      continue;
    }
    if (line.find(" - ") != std::string_view::npos && split(line, " - ")) continue;
    // With no name pending, a line starting with "License:" (case-sensitive here) is dropped; with
    // a name pending, the next unsplit line becomes its licence, whatever it says.
    if (!pending) {
      if (!starts_with(line, "License:")) pending = std::string(line);
    } else {
      out.emplace_back(*pending, starts_with(line, "License:") ? std::string(line) : normalize_license_line(line));
      pending.reset();
    }
  }
  if (pending) out.emplace_back(*pending, "License: Unknown");
  return out;
}

// The largest size with the source's aspect that fits inside the target, scaling up or down, each
// side rounded and at least 1. For example 600 by 200 into 300 by 104 uses scale min(0.5, 0.52) =
// 0.5 and gives 300 by 100. A zero side gives 0 by 0.
std::pair<std::uint32_t, std::uint32_t> fit_size(std::uint32_t width, std::uint32_t height, std::uint32_t target_w,
                                                 std::uint32_t target_h) {
  if (width == 0 || height == 0) return {0, 0};
  const double scale = std::min(static_cast<double>(target_w) / width, static_cast<double>(target_h) / height);
  auto side = [&](std::uint32_t v) {
    return static_cast<std::uint32_t>(std::max(1.0, std::round(static_cast<double>(v) * scale)));
  };
  return {side(width), side(height)};
}

// An image already at the target size is loaded as decoded; otherwise it is fitted and resized
// with Lanczos. A failed decode, a non-positive size or an empty resize give no texture, and the
// page is drawn without that image.
std::optional<TextureHandle> load_about_texture(std::string_view image, std::string_view name, std::uint32_t target_w,
                                                std::uint32_t target_h, TextureRegistry& textures) {
  auto decoded = decode_icon(image);
  if (!decoded || decoded->width <= 0 || decoded->height <= 0) return std::nullopt;
  const auto w = static_cast<std::uint32_t>(decoded->width);
  const auto h = static_cast<std::uint32_t>(decoded->height);
  if (w == target_w && h == target_h) {
    return textures.load(name, decoded->width, decoded->height, decoded->rgba);
  }
  auto [nw, nh] = fit_size(w, h, target_w, target_h);
  Rgba8Image scaled = resize_lanczos3(decoded->rgba, w, h, nw, nh);
  if (scaled.empty()) return std::nullopt;
  return textures.load(name, static_cast<int>(scaled.width), static_cast<int>(scaled.height), scaled.pixels);
}

// Each image loads only while its handle is empty, so calling this every frame loads it once, and
// a failed load is tried again on the next call.
void ensure_about_textures(AboutPageState& state, std::string_view icon_png, std::string_view logo_png,
                           TextureRegistry& textures) {
  if (!state.icon) state.icon = load_about_texture(icon_png, "about_icon", 64, 64, textures);
  if (!state.logo) state.logo = load_about_texture(logo_png, "about_logo", 300, 104, textures);
}

// The licenses button needs both its flag and the licence text; the privacy and EULA buttons
// appear when their labels are not blank.
AboutButtons about_buttons(const AboutPageConfig& c) {
  AboutButtons b;
  b.licenses = c.show_licenses_button && c.licenses_text.has_value();
  b.privacy = !trim(c.privacy_button_label).empty();
  b.eula = !trim(c.eula_button_label).empty();
  return b;
}

namespace {
// The About window itself, its item spacing set by the caller.
void draw_about_page(const AboutPageConfig& c, AboutPageState& state, const std::string& privacy_link,
                     const std::string& eula_link);
}  // namespace

void show_about_window(const AboutPageConfig& c, AboutPageState& state, const std::string& privacy_link,
                       const std::string& eula_link) {
  // The opener's children are reaped every frame before the open check, so this also happens while
  // the page is closed.
  state.opener.children.reap();
  if (!state.about_open) return;
  // As tall as its contents while the window has room; otherwise the page scrolls above the
  // buttons, which stay in view.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(10.0f, 10.0f));
  draw_about_page(c, state, privacy_link, eula_link);
  ImGui::PopStyleVar();
}

namespace {
void draw_about_page(const AboutPageConfig& c, AboutPageState& state, const std::string& privacy_link,
                     const std::string& eula_link) {
  // The "###about_page" suffix keeps the window's id fixed whatever the title text says.
  DialogWindow dialog(display_text(c.window_title) + "###about_page", nullptr, {.width = 560.0f});
  if (dialog.shown()) {
    // Header.
    if (state.icon) {
      centered(static_cast<float>(state.icon->width));
      ImGui::Image(state.icon->imgui_id(), ImVec2(static_cast<float>(state.icon->width), static_cast<float>(state.icon->height)));
      ImGui::Dummy(ImVec2(0.0f, 6.0f));
    }
    centered_text(c.app_name, font(22.0f, true));
    centered_text("Version " + c.version, font(kSmallTextSize, false), inactive_text());
    if (c.tagline) centered_text(*c.tagline);
    // Body.
    if (c.description || !c.features.empty() || c.why_text) {
      rule();
      if (c.description) widgets::wrapped_label(*c.description);
    }
    if (!c.features.empty()) {
      if (c.description) ImGui::Dummy(ImVec2(0.0f, 8.0f));
      bold_label(c.features_heading ? *c.features_heading : std::string("Key Features:"));
      for (const auto& item : c.features) {
        const ImVec2 p = ImGui::GetCursorScreenPos();
        const float line = ImGui::GetTextLineHeight();
        ImGui::Dummy(ImVec2(6.0f, line));
        ImGui::GetWindowDrawList()->AddCircleFilled(ImVec2(p.x + 3.0f, p.y + line * 0.5f), 2.0f,
                                                    ImGui::GetColorU32(inactive_text()));
        ImGui::SameLine();
        widgets::wrapped_label(item);
      }
    }
    if (c.why_text) {
      ImGui::Dummy(ImVec2(0.0f, 8.0f));
      // The heading falls back from the configured one to "Why <app name>?" and, with no app name,
      // to "Why this app?".
      std::string heading = c.why_heading ? *c.why_heading
                            : !c.app_name.empty() ? "Why " + c.app_name + "?"
                                                  : std::string("Why this app?");
      bold_label(heading);
      widgets::wrapped_label(*c.why_text);
    }
    rule();
    // Footer.
    if (state.logo) {
      const ImVec2 size(static_cast<float>(state.logo->width), static_cast<float>(state.logo->height));
      centered(size.x);
      ImGui::Image(state.logo->imgui_id(), size);
      // Clicking the logo opens logo_link only when one is configured.
      if (c.logo_link && ImGui::IsItemHovered()) {
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        if (ImGui::IsMouseClicked(ImGuiMouseButton_Left)) state.opener.open(*c.logo_link);
      }
      ImGui::Dummy(ImVec2(0.0f, 8.0f));
    }
    for (const auto& [label, link] : c.credit_links) {
      if (link_label(label)) state.opener.open(link);
    }
    if (c.notice_line) centered_text(*c.notice_line);
    if (c.credits) {
      // The credits are split at newlines, each line centred; a trailing newline gives a final
      // empty line.
      std::string_view rest = *c.credits;
      while (true) {
        auto nl = rest.find('\n');
        centered_text(std::string(rest.substr(0, nl)));
        if (nl == std::string_view::npos) break;
        rest.remove_prefix(nl + 1);
      }
    }
    dialog.footer();
    rule();
    // Buttons, wrapping when the row is full.
    const AboutButtons b = about_buttons(c);
    // Each button after the first goes on the same row unless its estimated width (text plus frame
    // padding) would pass the content region's right edge, in which case it starts a new row.
    const float right = ImGui::GetWindowContentRegionMax().x;
    bool first = true;
    auto next_button = [&](const std::string& caption) {
      const std::string shown = display_text(caption);
      const float w = ImGui::CalcTextSize(shown.c_str()).x + ImGui::GetStyle().FramePadding.x * 2.0f;
      if (!first) {
        ImGui::SameLine();
        if (ImGui::GetCursorPosX() + w > right) ImGui::NewLine();
      }
      first = false;
      return widgets::button(caption);
    };
    if (b.licenses && next_button(c.licenses_button_label)) state.third_party_open = true;
    if (b.privacy && next_button(c.privacy_button_label)) state.opener.open(privacy_link);
    if (b.eula && next_button(c.eula_button_label)) state.opener.open(eula_link);
    // The Close button is always drawn, after the optional ones, and closes only the About page.
    if (next_button(c.close_button_label)) state.about_open = false;
  }
}
}  // namespace

void show_licenses_window(const AboutPageConfig& c, AboutPageState& state) {
  // The window is drawn only while the flag is set and licence text exists.
  if (!state.third_party_open || !c.licenses_text) return;
  DialogWindow dialog("Third-Party Software Licenses", nullptr, {.width = 900.0f, .height = 500.0f});
  if (dialog.shown()) {
    widgets::label("This software uses the following open source packages:");
    rule();
    if (ImGui::BeginChild("licenses", ImVec2(0.0f, std::max(ImGui::GetContentRegionAvail().y, 1.0f)))) {
      const auto entries = parse_license_entries(*c.licenses_text);
      if (entries.empty()) {
        widgets::label("No license data available.");
      } else {
        const float spacing = ImGui::GetStyle().ItemSpacing.x;
        const float column = (ImGui::GetContentRegionAvail().x - spacing) * 0.5f;
        // The left column takes the extra entry when the count is odd: 5 entries give 3 on the
        // left and 2 on the right.
        const std::size_t first = (entries.size() + 1) / 2;
        auto draw_column = [&](const char* id, std::size_t from, std::size_t to) {
          ImGui::BeginGroup();
          ImGui::PushID(id);
          // Each column wraps its text at half the width less the spacing between the columns.
          ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + column);
          for (std::size_t i = from; i < to; ++i) {
            widgets::strong_label(entries[i].first);
            widgets::label(entries[i].second);
            ImGui::Dummy(ImVec2(column, 4.0f));
          }
          ImGui::PopTextWrapPos();
          ImGui::PopID();
          ImGui::EndGroup();
        };
        draw_column("left", 0, first);
        ImGui::SameLine(0.0f, spacing);
        draw_column("right", first, entries.size());
      }
    }
    // EndChild is called whatever BeginChild returned, as the toolkit requires.
    ImGui::EndChild();
    dialog.footer();
    rule();
    if (widgets::button("Close")) state.third_party_open = false;
  }
}

}  // namespace ovrex::framework
