#pragma once
// The Launchpads menu: overview/live view switch, the stored launchpads for direct choice,
// import and export of launchpad files and the order window.

#include <optional>
#include <string>
#include <vector>

#include "config/launchpad.h"
#include "core/multiviewer_app.h"
#include "window/launchpad_files.h"
#include "window/launchpad_manager.h"
#include "window/menu_model.h"

namespace ovrex::window {

enum LaunchpadsAction { kToggleOverview = 1, kChooseLaunchpad, kImportLaunchpad, kExportLaunchpad, kChangeOrder };

// overview_mode: the overview is shown. Each launchpad entry reads "{position}: {name}"; the
// first nine carry the hints "Ctrl+1" to "Ctrl+9".
std::vector<MenuEntry> launchpads_menu_entries(bool overview_mode,
                                               const std::vector<config::MultiviewerLaunchpad>& launchpads,
                                               bool export_enabled);

// "↕ Change Launchpad Order": the order window opens on a freshly read list.
void open_launchpad_order(ManageLaunchpadsUi& ui, config::Database& database);

// The menu's content, drawn inside its open drop-down.
void launchpads_menu(core::MultiviewerApp& engine, ManageLaunchpadsUi& ui, designer::FileDialog& dialogs);

// The status line's text as a label in `color` (packed RGBA of the toolkit).
void launchpad_status_label(const std::string& text, unsigned color);

}  // namespace ovrex::window
