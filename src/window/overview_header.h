#pragma once
// The buttons at the right end of the launchpad overview's top row: the web control page, the
// router window and "+ Add Launchpad". The overview places this group.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "config/database.h"
#include "framework/child_processes.h"
#include "window/launchpad_manager.h"

namespace ovrex::window {

// The web control page on this machine.
std::string web_page_address(std::uint16_t port);  // "localhost:{port}"
std::string web_page_url(std::uint16_t port);      // "http://localhost:{port}/"
// "  Web UI  (localhost:{port})"
std::string web_button_caption(std::uint16_t port);

// An icon-and-label caption: the glyph (icon family, 14 points), a 4-point gap, then the label
// (proportional, 13 points), both in `color`, vertically centred on each other.
struct IconTextJob {
  std::string glyph;
  std::string label;
  unsigned color = 0;  // packed RGBA of the toolkit
};
IconTextJob icon_text_job(std::string_view glyph, std::string_view label, unsigned color);
// A button showing the job; true when clicked. `hovered` receives whether the pointer is over it.
bool icon_text_button(const IconTextJob& job, bool* hovered = nullptr);

struct OverviewHeaderInputs {
  std::uint16_t web_api_port = 0;
  bool& show_router;
  ManageLaunchpadsUi& manage_launchpads;
  config::Database& database;
  bool adding_offered = true;  // fewer than the maximum of launchpads are stored
  framework::UrlOpener& url_opener;
};

// "+ Add Launchpad": the manager reloads; below the maximum the New window opens with an empty
// name, at the maximum it stays closed with the maximum's error.
void add_launchpad_clicked(ManageLaunchpadsUi& ui, config::Database& database);

// The three buttons, rightmost first, in a right-to-left group.
void overview_header_buttons(const OverviewHeaderInputs& in);

}  // namespace ovrex::window
