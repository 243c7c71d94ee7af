/*
 * Defines the entry lists of the File, View and Help menus, their dispatch, and multiviewer_menus,
 * which draws all six menus in a fixed order each frame followed by the status labels. Sources,
 * Layout and Launchpads hand off to their own routines. The other three draw their entry lists and
 * pass the clicked action code to a perform_*_action function. That function either sets a flag
 * borrowed through MenuBarContext or calls the engine, the shell or the update manager.
 */
#include "window/menu_bar.h"

#include <imgui.h>

#include "framework/theme.h"
#include "framework/widgets.h"
#include "window/launchpads_menu.h"
#include "window/layout_sources_menus.h"
#include "window/window_widgets.h"
#include "window/launchpad_activation.h"

namespace ovrex::window {

namespace {

bool begin_menu(const char* caption) {
  // The converted caption is kept in `shown` so that its buffer outlives the BeginMenu call that
  // reads c_str().
  const std::string shown = framework::display_text(caption);
  return ImGui::BeginMenu(shown.c_str());
}

}  // namespace

std::vector<MenuEntry> file_menu_entries() {
  return {button_entry("⚙ Preferences", kPreferences, shortcut_text("P")), separator_entry(),
          button_entry("🎨 Layout Designer", kLayoutDesigner, shortcut_text("L")), separator_entry(),
          button_entry("🚪 Quit", kQuit, shortcut_text("Q"), false)};
}

std::vector<MenuEntry> view_menu_entries(bool dark_mode, bool show_ptz_panel, bool show_router) {
  // Built by hand because button_entry always makes a Button; the ThemeToggle kind makes
  // draw_menu_entries use the framework's theme button.
  MenuEntry theme;
  theme.kind = EntryKind::ThemeToggle;
  theme.caption = std::string(framework::theme::toggle_caption(dark_mode));
  theme.action = kToggleTheme;
  return {button_entry("🖵 Fullscreen", kFullscreen, shortcut_text("F")),
          separator_entry(),
          theme,
          separator_entry(),
          button_entry(show_ptz_panel ? "Hide PTZ Controls" : "Show PTZ Controls", kTogglePtz),
          button_entry(show_router ? "Hide Router" : "Show Router", kToggleRouter)};
}

std::vector<MenuEntry> help_menu_entries() {
  return {button_entry("🔄 Check for Updates", kCheckUpdates), separator_entry(),
          button_entry("About Quarn | Ovrex", kAbout), button_entry("Open Debug Viewer", kDebugViewer)};
}

std::vector<std::string> status_labels(const std::optional<std::string>& active_launchpad, const std::string& layout) {
  std::vector<std::string> labels;
  // Only while a launchpad is active, so the list holds one label or two.
  if (active_launchpad) labels.push_back("Launchpad: " + *active_launchpad);
  labels.push_back("Layout: " + layout);
  return labels;
}

void toggle_theme(core::MultiviewerApp& engine) {
  // The whole configuration is copied so change_preferences receives every field. The flip starts
  // from the engine's current dark_mode, not from the copied value.
  config::MultiviewerConfig next = engine.config;
  next.dark_mode = !engine.dark_mode;
  show_if_failed(engine, engine.change_preferences(std::move(next)));
}

void perform_file_action(MenuBarContext& ctx, int action) {
  switch (action) {
    case kPreferences:
      ctx.show_preferences = true;
      break;
    case kLayoutDesigner:
      ctx.engine.open_designer();
      break;
    case kQuit:
      ctx.shell.close();
      break;
    default:
      break;
  }
}

void perform_view_action(MenuBarContext& ctx, int action) {
  switch (action) {
    case kFullscreen:
      // Toggles relative to the shell's present state, so the same entry both enters and leaves
      // fullscreen.
      ctx.shell.set_fullscreen(!ctx.shell.fullscreen());
      break;
    case kToggleTheme:
      toggle_theme(ctx.engine);
      break;
    case kTogglePtz:
      ctx.show_ptz_panel = !ctx.show_ptz_panel;
      break;
    case kToggleRouter:
      ctx.show_router = !ctx.show_router;
      break;
    default:
      break;
  }
}

void perform_help_action(MenuBarContext& ctx, int action) {
  switch (action) {
    case kCheckUpdates:
      ctx.update_manager.check_now();
      break;
    case kAbout:
      ctx.show_about = true;
      break;
    case kDebugViewer:
      // The starter is a std::function that may be empty; the click then does nothing.
      if (ctx.open_debug_viewer) ctx.open_debug_viewer();
      break;
    default:
      break;
  }
}

void multiviewer_menus(MenuBarContext& ctx) {
  // Runs once per frame, before any menu is drawn, whether or not a menu opens.
  ctx.menus.url_opener.children.reap();
  if (begin_menu("File")) {
    if (auto e = draw_menu_entries(file_menu_entries())) perform_file_action(ctx, e->action);
    // EndMenu is called only inside the branch, because it must pair with a BeginMenu that
    // returned true.
    ImGui::EndMenu();
  }
  if (begin_menu("Sources")) {
    sources_menu(ctx.engine, ctx.discovery_dialog_open);
    ImGui::EndMenu();
  }
  if (begin_menu("Layout")) {
    layout_menu(ctx.engine, ctx.manage_layouts, ctx.layout_storage);
    ImGui::EndMenu();
  }
  if (begin_menu("Launchpads")) {
    launchpads_menu(ctx.engine, ctx.menus.manage_launchpads, *ctx.menus.file_dialogs);
    ImGui::EndMenu();
  }
  if (begin_menu("View")) {
    const auto entries = view_menu_entries(ctx.engine.dark_mode, ctx.show_ptz_panel, ctx.show_router);
    // dark_mode is passed so that the theme button shows the theme currently in use.
    if (auto e = draw_menu_entries(entries, ctx.engine.dark_mode)) perform_view_action(ctx, e->action);
    ImGui::EndMenu();
  }
  if (begin_menu("Help")) {
    if (auto e = draw_menu_entries(help_menu_entries())) perform_help_action(ctx, e->action);
    ImGui::EndMenu();
  }
  // Separates the menus from the status labels that follow them on the same bar.
  ImGui::Separator();
  for (const std::string& label : status_labels(ctx.engine.active_launchpad, ctx.engine.config.layout.name())) {
    framework::widgets::label(label);
  }
}

}  // namespace ovrex::window
