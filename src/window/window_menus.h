#pragma once
// The multiviewer window's menus, launchpad windows and the overview's launchpad hooks, wired to
// the window's own members.

#include "framework/shell.h"
#include "window/menu_bar.h"

namespace ovrex::window {

class MultiviewerWindow;

// The bar's context over the window: its Preferences, Router, PTZ panel, About and discovery
// flags, its update manager and its starter of the diagnostic viewer.
MenuBarContext menu_bar_context(MultiviewerWindow& window, framework::ShellContext& shell);
// The menus inside the top panel's menu bar row.
void draw_window_menus(MultiviewerWindow& window, framework::ShellContext& shell);
// The four launchpad windows while they are open.
void host_window_launchpad_windows(MultiviewerWindow& window, framework::ShellContext& shell);
// The results the launchpad windows left behind.
void apply_window_launchpad_requests(MultiviewerWindow& window);
// The overview's header buttons, clear confirmation and its cards' rename and duplicate buttons.
void install_overview_hooks(MultiviewerWindow& window);

}  // namespace ovrex::window
