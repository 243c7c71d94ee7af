/*
 * Draws the confirmation panel for clearing a launchpad and performs the removal.
 * clear_launchpad_dialog runs each frame while `pending` holds a name: Clear calls
 * clear_launchpad, and either button empties `pending`. clear_launchpad_panel_width sizes the
 * panel from the question's unbroken width, so the wrapped label keeps its two lines.
 */
#include "window/launchpad_clear_dialog.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>

#include "framework/dialog_window.h"
#include "framework/text_wrap.h"
#include "framework/widgets.h"
#include "window/launchpad_activation.h"

namespace ovrex::window {

namespace {

constexpr float kClearPanelMinWidth = 320.0f;

std::string question(const std::string& name) {
  return "Are you sure you want to clear \"" + name + "\"?\nThis will remove all assigned sources and cannot be undone.";
}

}  // namespace

float clear_launchpad_panel_width(const std::string& name) {
  // As wide as the wrapped label needs to keep its two lines (it measures word by word).
  const std::string shown = framework::display_text(question(name));
  const float label = framework::unbroken_width(shown, [](std::string_view piece) {
    return ImGui::CalcTextSize(piece.data(), piece.data() + piece.size()).x;
  });
  // Example: a label measuring 280.4 gives 320, and one measuring 400.2 gives 401.
  return std::max(kClearPanelMinWidth, std::ceil(label));
}

void clear_launchpad(core::MultiviewerApp& engine, ManageLaunchpadsUi& ui, const std::string& name) {
  // The cleanup below runs after a failed removal too, so the name is no longer active or last
  // active either way.
  if (Status removed = engine.database.remove_stored_launchpad(name); !removed) {
    set_status(engine, "Failed to clear launchpad: " + removed.error());
  }
  engine.remove_launchpad_output_entries(name);
  if (engine.active_launchpad == name) engine.active_launchpad.reset();
  if (engine.config.last_active_launchpad == name) engine.config.last_active_launchpad.reset();
  ui.reload(engine.database);
}

void clear_launchpad_dialog(std::optional<std::string>& pending, core::MultiviewerApp& engine, ManageLaunchpadsUi& ui) {
  if (!pending) return;
  // A zero-height spacer keeps the panel at least kClearPanelMinWidth wide, even for a short name.
  ImGui::Dummy(ImVec2(kClearPanelMinWidth, 0));
  framework::widgets::strong_label("Clear Launchpad?");
  ImGui::Dummy(ImVec2(0, 8));
  framework::widgets::wrapped_label(question(*pending));
  ImGui::Dummy(ImVec2(0, 12));
  framework::dialog_footer();
  const bool clear = framework::widgets::button("Clear");
  ImGui::SameLine();
  const bool cancel = framework::widgets::button("Cancel");
  if (clear) {
    const std::string name = *pending;
    clear_launchpad(engine, ui, name);
    pending.reset();
  } else if (cancel) {
    pending.reset();
  }
}

}  // namespace ovrex::window
