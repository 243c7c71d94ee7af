#include "app/window_modes.h"

#include <cstdlib>
#include <iostream>

#include "common/fatal.h"
#include "common/log.h"
#include "config/database.h"
#include "config/shell_env.h"
#include "designer/designer_app.h"
#include "ndi/finder.h"
#include "viewer/viewer_app.h"
#include "window/multiviewer_window.h"

namespace ovrex::app {

std::string_view embedded_window_icon();

std::string_view embedded_icon_png() { return embedded_window_icon(); }

framework::Icon load_icon_or_exit(std::string_view png) {
  auto icon = framework::decode_icon(png);
  if (!icon) fatal_exit("Failed to load icon: " + icon.error());
  return std::move(icon).value();
}

std::string_view window_app_name(RunMode mode) {
  switch (mode) {
    case RunMode::Designer: return "Layout Designer";
    case RunMode::DebugViewer: return "NDI® Viewer";
    default: return "NDI® Multiviewer";
  }
}

framework::WindowOptions window_options(RunMode mode, framework::Icon icon) {
  framework::WindowOptions options;
  options.icon = std::move(icon);
  switch (mode) {
    case RunMode::Designer:
      options.title = "Quarn | Ovrex - Layout Designer";
      options.inner_width = 1280;
      options.inner_height = 800;
      options.x = 0;
      options.y = 0;
      break;
    case RunMode::DebugViewer:
      options.title = "Quarn | Ovrex - NDI Viewer (Debug)";
      options.inner_width = 1280;
      options.inner_height = 720;
      options.x = 0;
      options.y = 0;
      break;
    default:
      options.title = "Quarn | Ovrex - NDI® Multiviewer";
      options.maximized = true;
      options.visible = false;  // shown by the window's first frame
      break;
  }
  return options;
}

namespace {

// Whether a window system can be reached at all: an X display or a Wayland socket is named.
bool has_display() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && value[0] != '\0') return true;
  }
  return false;
}

std::unique_ptr<framework::App> create_viewer(int argc, const char* const* argv) {
  shell_env::load_login_env();
  // The command line again, for `fullres`; an error exits through the parser.
  const ParseOutcome parsed = parse_command_line(argc, argv);
  if (parsed.exit) std::exit(parsed.status);
  viewer::NdiViewerApp::Start start;
  // The finder is made and primed by the viewer's first discovery, off the main thread.
  start.make_finder = [] { return ndi::NdiFinder::create(); };
  start.fullres = parsed.args.fullres;
  {
    config::Database db = value_or_exit(config::Database::open());
    start.dark_mode = value_or_exit(db.load_config()).dark_mode;
  }  // the viewer keeps no database connection open
  start.store_dark_mode = [](bool dark) {
    // The whole record is saved back; a failed write leaves the stored setting as it was.
    auto db = config::Database::open();
    if (!db) return;
    auto loaded = db.value().load_config();
    if (!loaded) return;
    loaded.value().dark_mode = dark;
    (void)db.value().save_config(loaded.value());
  };
  return viewer::NdiViewerApp::create(std::move(start));
}

}  // namespace

int run_window_mode(RunMode mode, const Args& args, int argc, const char* const* argv) {
  framework::Icon icon = load_icon_or_exit(embedded_icon_png());
  const framework::WindowOptions options = window_options(mode, std::move(icon));

  framework::AppCreator creator;
  switch (mode) {
    case RunMode::Designer:
      creator = [](framework::ShellContext&) -> std::unique_ptr<framework::App> {
        return value_or_exit(designer::MVDesignerApp::create());
      };
      break;
    case RunMode::DebugViewer:
      creator = [argc, argv](framework::ShellContext&) { return create_viewer(argc, argv); };
      break;
    default: {
      const bool proxy = !args.fullres;
      creator = [proxy](framework::ShellContext&) -> std::unique_ptr<framework::App> {
        return window::MultiviewerWindow::create(proxy);
      };
      break;
    }
  }
  const Status status = framework::run_native(window_app_name(mode), options, creator);
  if (!status) {
    report_line("Error: " + status.error());
    if (!has_display()) report_line("No display is available: --headless runs without a window.");
    return 1;
  }
  return 0;
}

}  // namespace ovrex::app
