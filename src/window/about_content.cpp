/*
 * Fills a fresh framework::AboutPageConfig with the About page's fixed text and returns it: title,
 * name, version, tagline, description, feature list, credits, button labels and the list of
 * third-party licenses. The only value computed at run time is the notice line, which appends the
 * updater's platform key. Nothing is cached, so each call builds and returns a new record and asks
 * the updater for the key again.
 */
#include "window/about_content.h"

#include <string>

#include "framework/update/updater.h"

namespace ovrex::window::about {
namespace {

// One entry per line, in the form "package version | license expression", newline-separated and
// ending in a newline. It is a view over a string literal, which has static storage, so the view
// stays valid for the whole program and can be handed to licenses_text without copying.
constexpr std::string_view kLicenses =
    "Dear ImGui 1.86 | MIT\n"
    "GLFW 3.3.8 | Zlib\n"
    "FreeType 2.12.1 | FTL OR GPL-2.0-or-later\n"
    "stb 0.0-git20220908 | MIT OR Unlicense\n"
    "nlohmann-json 3.11.2 | MIT\n"
    "CLI11 2.1.2 | BSD-3-Clause\n"
    "SQLite 3.40.1 | blessing\n"
    "date 3.0.1 | MIT\n"
    "PortAudio 19.6.0 | MIT\n"
    "alsa-lib 1.2.8 | LGPL-2.1-or-later\n"
    "JACK 1.9.21 | LGPL-2.1-or-later\n"
    "Boost 1.74.0 | BSL-1.0\n"
    "libjpeg-turbo 2.1.5 | IJG AND BSD-3-Clause AND Zlib\n"
    "OpenSSL 3.0 | Apache-2.0\n"
    "libcurl 7.88.1 | curl\n"
    "libsodium 1.0.18 | ISC\n"
    "libarchive 3.6.2 | BSD-2-Clause\n"
    "zlib 1.2.13 | Zlib\n"
    "Mesa 22.3.6 | MIT\n"
    "libX11 1.8.4 | MIT\n"
    "DejaVu Fonts 2.37 | Bitstream-Vera\n"
    "Material Design Icons 6.7.0 | Apache-2.0\n"
    "Symbola 2.60 | LicenseRef-Symbola-Free-Use\n"
    "howardhinnant tz 3.0.1 | MIT\n"
    "Quarn Application Framework 1.0.88 | LicenseRef-Quarn-Proprietary\n";

}  // namespace

// Returns by value; the caller owns the record and may change it freely.
framework::AboutPageConfig about_config() {
  framework::AboutPageConfig c;
  c.window_title = "About Quarn | Ovrex";
  c.app_name = "Quarn | Ovrex";
  c.version = "1.0.88";
  c.tagline = "NDI® Multiviewer for Broadcast Monitoring";
  c.description =
      "A professional cross-platform tool for monitoring multiple NDI® video and audio sources simultaneously with "
      "real-time performance and flexible layouts.";
  c.features_heading = "Key Features:";
  // Each string becomes one feature entry, in the order given, under features_heading.
  c.features = {
      "Multiple multiviewer layouts (2x2, 3x3, 4x4, and custom)",
      "Custom layout designer with adjustable sizes and clocks",
      "Real-time 8-channel audio metering with VU displays",
      "Exclusive audio monitoring with live playback",
      "Low-latency video rendering with configurable buffering",
      "Persistent configuration and source selection",
      "NDI® bandwidth optimization (proxy/full resolution)",
      "Support NDI® HX 2/3 and high-bandwidth NDI® sources",
      "Supports NDI® Discovery Server",
  };
  c.why_heading = "Why Ovrex?";
  c.why_text =
      "An overseer keeps watch over many things at once without losing sight of any of them. Ovrex takes its name "
      "from that watchfulness: every source on the wall, every meter moving, and nothing missed.";
  // Each entry pairs the shown text with the link it opens.
  c.credit_links = {
      {"Built with C++", "https://isocpp.org/"},
      {"User interface by Dear ImGui", "https://github.com/ocornut/imgui"},
  };
  c.credits = "Artwork by the Quarn design team\nNDI® is a trademark of the Vizrt Group";
  // The platform key of this build, as the updater asks for it.
  c.notice_line = std::string("© Quarn. All rights reserved. • ") + framework::update::platform_key();
  // Left empty: the logo is given no link.
  c.logo_link = std::nullopt;
  // The button is switched on here; its label is set below and the text it shows is kLicenses.
  c.show_licenses_button = true;
  c.licenses_button_label = "Third-Party Licenses";
  c.privacy_button_label = "Privacy Policy";
  c.eula_button_label = "EULA";
  c.close_button_label = "OK";
  c.licenses_text = kLicenses;
  return c;
}

}  // namespace ovrex::window::about
