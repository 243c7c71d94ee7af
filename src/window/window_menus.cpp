#include "window/window_menus.h"

#include "common/log.h"
#include "window/launchpad_manager.h"
#include "window/multiviewer_window.h"

namespace ovrex::window {

MenuBarContext menu_bar_context(MultiviewerWindow& window, framework::ShellContext& shell) {
  return MenuBarContext{*window.engine,
                        shell,
                        window.update_manager,
                        window.menus,
                        window.preferences_open,
                        window.router_window_open,
                        window.ptz_panel_open,
                        window.about.about_open,
                        window.discovery_dialog.open,
                        [&window] {
                          if (Status started = window.open_debug_viewer(); !started) {
                            log_line("[Multiviewer] " + started.error());
                          }
                        }};
}

void draw_window_menu_bar(MultiviewerWindow& window, framework::ShellContext& shell) {
  MenuBarContext ctx = menu_bar_context(window, shell);
  multiviewer_menu_bar(ctx);
}

void host_window_launchpad_windows(MultiviewerWindow& window, framework::ShellContext& shell) {
  host_launchpad_windows(window.menus.manage_launchpads, *window.engine, shell);
  apply_launchpad_requests(window.menus.manage_launchpads, *window.engine);
}

}  // namespace ovrex::window
