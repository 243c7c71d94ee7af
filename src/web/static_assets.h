#pragma once
// The control page and its two images, embedded in the program at build time from assets/web.

#include <string_view>

namespace ovrex::web {

std::string_view control_page_html();  // assets/web/index.html
std::string_view icon_ico();           // assets/web/icon.ico
std::string_view logo_png();           // assets/web/ovrex-happy.png

}  // namespace ovrex::web
