#pragma once
// The multiviewer window's main menu bar: the File, Sources, Layout, Launchpads, View and Help
// menus and the two status labels after them, and what its entries do. The bar keeps no state;
// every entry sets a flag the window reads in a later frame or calls an operation at once.
//
// Threading: the window thread only, inside the frame.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/multiviewer_app.h"
#include "designer/file_dialog.h"
#include "designer/layout_storage.h"
#include "designer/manage_layouts.h"
#include "framework/shell.h"
#include "framework/update/update_manager.h"
#include "framework/child_processes.h"
#include "window/launchpad_files.h"
#include "window/launchpad_manager.h"
#include "window/menu_model.h"

namespace ovrex::window {

// What the menus and the launchpad windows keep on the window's side.
struct MenusState {
  ManageLaunchpadsUi manage_launchpads;
  std::unique_ptr<designer::FileDialog> file_dialogs = std::make_unique<designer::ZenityFileDialog>("zenity", "[Multiviewer]");
  framework::UrlOpener url_opener;  // the overview header's web page button
};

// Everything the bar reads and writes, borrowed for one frame: the open flags of the windows the
// frame shows, the "Manage Custom Layouts" dialog with its layout storage, and the window's
// starter of the diagnostic viewer.
struct MenuBarContext {
  core::MultiviewerApp& engine;
  framework::ShellContext& shell;
  framework::update::UpdateManager& update_manager;
  MenusState& menus;
  designer::ManageLayoutsUi& manage_layouts;
  const designer::LayoutStorage& layout_storage;
  bool& show_preferences;
  bool& show_router;
  bool& show_ptz_panel;
  bool& show_about;
  bool& discovery_dialog_open;
  std::function<void()> open_debug_viewer;
};

// ---- Entry lists (pure) ----
enum FileAction { kPreferences = 1, kLayoutDesigner, kQuit };
enum ViewAction { kFullscreen = 1, kToggleTheme, kTogglePtz, kToggleRouter };
enum HelpAction { kCheckUpdates = 1, kAbout, kDebugViewer };
std::vector<MenuEntry> file_menu_entries();
std::vector<MenuEntry> view_menu_entries(bool dark_mode, bool show_ptz_panel, bool show_router);
std::vector<MenuEntry> help_menu_entries();
// The labels after the separator: "Launchpad: {}" while one is active, then "Layout: {}".
std::vector<std::string> status_labels(const std::optional<std::string>& active_launchpad, const std::string& layout);

// ---- Actions ----
void perform_file_action(MenuBarContext& ctx, int action);
void perform_view_action(MenuBarContext& ctx, int action);
void perform_help_action(MenuBarContext& ctx, int action);
// The theme entry: the window's theme and the stored one flip, through the engine's one preference
// change (the whole configuration is saved).
void toggle_theme(core::MultiviewerApp& engine);

// The six menus and the two labels inside an open menu bar (the top bar's); performs the clicked
// entry.
void multiviewer_menus(MenuBarContext& ctx);

}  // namespace ovrex::window
