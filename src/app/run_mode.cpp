/*
 * Picks one run mode from the parsed flags by fixed precedence and builds the banner printed for
 * it.
 */
#include "app/run_mode.h"

namespace ovrex::app {

// With both designer and debug set, the result is Designer.
RunMode choose_run_mode(const Args& args) {
  if (args.headless) return RunMode::Headless;
  if (args.designer) return RunMode::Designer;
  if (args.debug) return RunMode::DebugViewer;
  return RunMode::Multiviewer;
}

// Only the two viewer banners carry the proxy or full-resolution line.
std::vector<std::string> banner_lines(RunMode mode, const Args& args) {
  const std::string mode_line = args.fullres
                                    ? "Mode: Full resolution (high bandwidth)"
                                    : "Mode: Proxy (low bandwidth) - use --fullres for full quality";
  switch (mode) {
    case RunMode::Headless:
      return {"=== Quarn | Ovrex - Headless Mode ===", "No GUI window. Control via Web API.",
              "Shutdown: Ctrl+C or POST /api/shutdown"};
    case RunMode::Designer:
      return {"=== Quarn | Ovrex - Layout Designer ==="};
    case RunMode::DebugViewer:
      return {"=== Quarn | Ovrex - NDI Viewer ===", mode_line, "Starting in Debug Single Viewer Mode"};
    case RunMode::Multiviewer:
      return {"=== Quarn | Ovrex - NDI Viewer ===", mode_line, "Starting in Multiviewer Mode"};
  }
  // Reached only for a value outside the four enumerators, which prints nothing.
  return {};
}

}  // namespace ovrex::app
