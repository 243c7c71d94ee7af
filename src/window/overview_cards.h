#pragma once
// One launchpad card of the overview: header (name button, rename button and the right-aligned
// controls: delete, duplicate, audio source, NDI output, DeckLink output, enable switch), status
// line and live thumbnail.
//
// Threading: main thread only.

#include <cstdint>
#include <string>

#include "config/custom_layout.h"
#include "config/launchpad.h"
#include "framework/shell.h"
#include "window/launchpad_overview.h"

namespace ovrex::core {
class MultiviewerApp;
}

namespace ovrex::window {

struct CardInputs {
  float card_width = 0;
  float card_height = 0;
  bool active = false;    // the launchpad shown in the grid
  bool empty = false;     // a slot without a stored launchpad
  bool disabled = false;
  std::string name;
  std::uint64_t viewer_count = 0;
  std::uint64_t source_count = 0;
  std::uint64_t stored_launchpads = 0;  // for the duplicate button's limit
  const config::CustomLayout* layout = nullptr;                 // none: missing
  const config::MultiviewerLaunchpad* launchpad = nullptr;      // none: no record
};

// What the card hands back: its name button was clicked; its thumbnail was clicked or
// double-clicked.
struct CardResponse {
  bool name_clicked = false;
  bool thumbnail_clicked = false;
  bool thumbnail_double_clicked = false;
};

// Draws the card's content inside its frame, from the current cursor, `inner_width` points wide.
CardResponse launchpad_card_body(const CardInputs& card, float inner_width, core::MultiviewerApp& app,
                                 LaunchpadOverviewState& state, framework::ShellContext& shell);

// The card controls' actions (each as its button does it).
void open_audio_source_dialog(core::MultiviewerApp& app, LaunchpadOverviewState& state, const std::string& name);
void click_ndi_output(core::MultiviewerApp& app, const std::string& name);
void click_decklink_output(core::MultiviewerApp& app, const std::string& name);

}  // namespace ovrex::window
