#pragma once
// What the multiviewer's About page shows: the product, its features, credits and the list of
// open-source packages, with the pictures embedded in the program and the maker's two links.

#include <string_view>

#include "framework/about_page.h"

namespace ovrex::window::about {

// A new record each call.
framework::AboutPageConfig about_config();

inline constexpr const char* kPrivacyLink = "https://quarn-ovrex.com/privacy";
inline constexpr const char* kEulaLink = "https://quarn-ovrex.com/eula";

// The embedded pictures (PNG): 630 x 630 icon and 1294 x 447 logo.
std::string_view icon_png();
std::string_view logo_png();

}  // namespace ovrex::window::about
