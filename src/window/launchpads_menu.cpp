/*
 * Builds and runs the Launchpads drop-down. Each frame launchpads_menu reads the stored launchpads
 * in their saved order, works out the export target, collects the answers of pending file dialogs,
 * then draws the entries made by launchpads_menu_entries and dispatches the clicked entry's action
 * code. A launchpad entry carries its position in the list read that same frame.
 * open_launchpad_order prepares the order window before it is shown.
 */
#include "window/launchpads_menu.h"

#include <imgui.h>

#include "common/log.h"
#include "config/multiviewer_config.h"
#include "framework/widgets.h"
#include "window/launchpad_activation.h"
#include "window/window_widgets.h"

namespace ovrex::window {

std::vector<MenuEntry> launchpads_menu_entries(bool overview_mode,
                                               const std::vector<config::MultiviewerLaunchpad>& launchpads,
                                               bool export_enabled) {
  std::vector<MenuEntry> entries;
  entries.push_back(button_entry(overview_mode ? "📺 Show Live View" : "📺 Launchpad Overview", kToggleOverview,
                                 shortcut_text("O")));
  entries.push_back(separator_entry());
  for (std::size_t i = 0; i < launchpads.size(); ++i) {
    // Positions are shown 1-based: i = 0 reads "1: {name}" with the hint for "1". Only i < 9 gets
    // a hint, so the tenth launchpad and later ones show none.
    MenuEntry e = button_entry(std::to_string(i + 1) + ": " + launchpads[i].name, kChooseLaunchpad,
                               i < 9 ? shortcut_text(std::to_string(i + 1)) : std::string());
    // The position in `launchpads`; launchpads_menu looks it up again in the list it read in the
    // same call.
    e.index = i;
    entries.push_back(std::move(e));
  }
  entries.push_back(separator_entry());
  // Closed by hand once a file was chosen: a cancelled dialog leaves the menu open (unless the
  // chooser's window took the focus, which closes every menu).
  entries.push_back(button_entry("⬆ Import Launchpad...", kImportLaunchpad, {}, false));
  MenuEntry export_entry = button_entry("⬇ Export Launchpad...", kExportLaunchpad);
  // The entry stays listed but greyed out when there is no export target.
  export_entry.enabled = export_enabled;
  entries.push_back(std::move(export_entry));
  entries.push_back(separator_entry());
  entries.push_back(button_entry("↕ Change Launchpad Order", kChangeOrder));
  return entries;
}

void open_launchpad_order(ManageLaunchpadsUi& ui, config::Database& database) {
  ui.show_order = true;
  ui.error.reset();
  ui.reload(database);
}

void launchpads_menu(core::MultiviewerApp& engine, ManageLaunchpadsUi& ui, designer::FileDialog& dialogs) {
  auto stored = config::MultiviewerConfig::load_launchpads_ordered(engine.database);
  // A failed load is only logged: the menu still shows with no launchpads listed, keeping the
  // overview, import and order entries.
  if (!stored) log_line("[Multiviewer] " + stored.error());
  const std::vector<config::MultiviewerLaunchpad> launchpads =
      stored ? std::move(stored).value() : std::vector<config::MultiviewerLaunchpad>{};
  // Worked out once, before drawing, so that the Export entry's enabled state and the export call
  // both use the same target.
  const std::optional<std::string> target = export_target(ui, engine.active_launchpad, launchpads);
  // A file chosen in an import dialog while the menu stayed open closes it.
  if (take_launchpad_file_answers(engine, ui, dialogs)) ImGui::CloseCurrentPopup();
  const auto clicked =
      draw_menu_entries(launchpads_menu_entries(engine.launchpad_overview_open, launchpads, target.has_value()));
  if (!clicked) return;
  switch (clicked->action) {
    case kToggleOverview:
      engine.launchpad_overview_open = !engine.launchpad_overview_open;
      break;
    case kChooseLaunchpad:
      // The index comes from entries built from this same `launchpads` vector, so it is within its
      // range.
      activate_launchpad(engine, launchpads[clicked->index]);
      break;
    case kImportLaunchpad:
      // The Import entry was built with closes = false, so the menu is closed here only when
      // import_launchpad returns true.
      if (import_launchpad(engine, ui, dialogs)) ImGui::CloseCurrentPopup();
      break;
    case kExportLaunchpad:
      if (target) export_launchpad(engine, ui, *target, dialogs);
      break;
    case kChangeOrder:
      open_launchpad_order(ui, engine.database);
      break;
    default:
      break;
  }
}

// The pushed color applies only to this label; the push and pop must stay paired.
void launchpad_status_label(const std::string& text, unsigned color) {
  ImGui::PushStyleColor(ImGuiCol_Text, color);
  framework::widgets::label(text);
  ImGui::PopStyleColor();
}

}  // namespace ovrex::window
