#pragma once
// The multiviewer window's menu bar and launchpad windows, wired to the window's own members.

#include "framework/shell.h"
#include "window/menu_bar.h"

namespace ovrex::window {

class MultiviewerWindow;

// The bar's context over the window: its Preferences, Router, PTZ panel, About and discovery
// flags, its update manager and its starter of the diagnostic viewer.
MenuBarContext menu_bar_context(MultiviewerWindow& window, framework::ShellContext& shell);
// The menu bar row of the top panel.
void draw_window_menu_bar(MultiviewerWindow& window, framework::ShellContext& shell);
// The four launchpad windows while open, then the results they left behind.
void host_window_launchpad_windows(MultiviewerWindow& window, framework::ShellContext& shell);

}  // namespace ovrex::window
