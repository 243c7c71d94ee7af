/*
 * Wires the multiviewer window's members into the shared menu bar, the launchpad windows and the
 * overview's hooks, so those modules act on the window's flags and engine without knowing the
 * window type. draw_window_menus builds a fresh MenuBarContext on each call. The lambdas that
 * install_overview_hooks stores capture the window by reference, so the window must outlive the
 * overview's hooks.
 */
#include "window/window_menus.h"

#include "common/log.h"
#include "window/launchpad_clear_dialog.h"
#include "window/launchpad_manager.h"
#include "window/multiviewer_window.h"
#include "window/overview_header.h"

namespace ovrex::window {

MenuBarContext menu_bar_context(MultiviewerWindow& window, framework::ShellContext& shell) {
  // The bar holds references to the window's own flags, so a menu click that opens Preferences,
  // Router, the PTZ panel, About or discovery sets those members directly.
  return MenuBarContext{*window.engine,
                        shell,
                        window.update_manager,
                        window.menus,
                        window.manage_layouts,
                        window.layout_storage,
                        window.preferences_open,
                        window.router_window_open,
                        window.ptz_panel_open,
                        window.about.about_open,
                        window.discovery_dialog.open,
                        [&window] {
                          // A failure to start the diagnostic viewer is only written to the log
                          // with its error text; nothing is returned to the menu.
                          if (Status started = window.open_debug_viewer(); !started) {
                            log_line("[Multiviewer] " + started.error());
                          }
                        }};
}

void draw_window_menus(MultiviewerWindow& window, framework::ShellContext& shell) {
  MenuBarContext ctx = menu_bar_context(window, shell);
  multiviewer_menus(ctx);
}

void host_window_launchpad_windows(MultiviewerWindow& window, framework::ShellContext& shell) {
  host_launchpad_windows(window.menus.manage_launchpads, *window.engine, shell);
}

void apply_window_launchpad_requests(MultiviewerWindow& window) {
  apply_launchpad_requests(window.menus.manage_launchpads, *window.engine);
}

void install_overview_hooks(MultiviewerWindow& window) {
  OverviewHooks& hooks = window.overview.hooks;
  // Of the three header arguments only adding_offered is passed on; the other two are ignored
  // here.
  hooks.header_row = [&window](bool adding_offered, bool, std::size_t) {
    overview_header_buttons(OverviewHeaderInputs{window.engine->config.web_api_port, window.router_window_open,
                                                 window.menus.manage_launchpads, window.engine->database,
                                                 adding_offered, window.menus.url_opener});
  };
  // The pending launchpad name belongs to the overview; the dialog reads and may reset it in
  // place.
  hooks.clear_confirmation = [&window](std::optional<std::string>& pending) {
    clear_launchpad_dialog(pending, *window.engine, window.menus.manage_launchpads);
  };
  hooks.rename_launchpad = [&window](const std::string& name) {
    open_rename_launchpad(window.menus.manage_launchpads, window.engine->database, name);
  };
  hooks.duplicate_launchpad = [&window](const DuplicateRequest& request) {
    apply_duplicate_request(window.menus.manage_launchpads, window.engine->database, request);
  };
}

}  // namespace ovrex::window
