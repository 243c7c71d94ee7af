#pragma once
// The About page: a window presenting the product from a host-supplied description, and a
// second window listing the open-source packages with their licences. Links open with the
// system's URL opener (xdg-open, started with an argument vector; children are reaped).
//
// Threading: main thread only.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "framework/child_processes.h"
#include "framework/textures.h"

namespace ovrex::framework {

class ShellContext;

struct AboutPageConfig {
  std::string window_title;
  std::string app_name;
  std::string version;
  std::vector<std::string> features;
  std::vector<std::pair<std::string, std::string>> credit_links;  // label, link
  std::string licenses_button_label;
  std::string privacy_button_label;
  std::string eula_button_label;
  std::string close_button_label;
  bool show_licenses_button = false;
  std::optional<std::string> tagline;
  std::optional<std::string> description;
  std::optional<std::string> features_heading;
  std::optional<std::string> why_heading;
  std::optional<std::string> why_text;
  std::optional<std::string> notice_line;
  std::optional<std::string> credits;
  std::optional<std::string> logo_link;
  std::optional<std::string_view> licenses_text;
};

struct AboutPageState {
  std::optional<TextureHandle> icon;
  std::optional<TextureHandle> logo;
  bool about_open = false;
  bool third_party_open = false;
  UrlOpener opener;  // the page's links
};

namespace about_page_shared {
// Trimmed; "License: " put in front unless it already begins with "license:" in any case.
std::string normalize_license_line(std::string_view text);
}  // namespace about_page_shared

// The package list as (name, licence) entries.
std::vector<std::pair<std::string, std::string>> parse_license_entries(std::string_view text);

// The size an image of width x height takes when fitted inside target_w x target_h.
std::pair<std::uint32_t, std::uint32_t> fit_size(std::uint32_t width, std::uint32_t height, std::uint32_t target_w,
                                                 std::uint32_t target_h);

// Decodes `image`, fits it into target_w x target_h (Lanczos3) and registers it under `name`;
// nothing when it cannot be decoded.
std::optional<TextureHandle> load_about_texture(std::string_view image, std::string_view name, std::uint32_t target_w,
                                                std::uint32_t target_h, TextureRegistry& textures);

// Loads whichever of the two textures the state does not hold yet (icon 64 x 64, logo 300 x 104).
void ensure_about_textures(AboutPageState& state, std::string_view icon_png, std::string_view logo_png,
                           TextureRegistry& textures);

// Which buttons of the bottom row are offered.
struct AboutButtons {
  bool licenses = false;
  bool privacy = false;
  bool eula = false;
};
AboutButtons about_buttons(const AboutPageConfig& config);

// The About window's contents (drawn while state.about_open) and the package-list window
// (while state.third_party_open and the config holds a list).
void show_about_window(const AboutPageConfig& config, AboutPageState& state, const std::string& privacy_link,
                       const std::string& eula_link);
void show_licenses_window(const AboutPageConfig& config, AboutPageState& state);

}  // namespace ovrex::framework
