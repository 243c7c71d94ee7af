/*
 * Checks how command-line flags pick one run mode and which startup banner lines each mode prints.
 * Headless wins over every other flag, then designer, then debug, and with none of them the
 * multiviewer runs. Full resolution changes only the quality line, and only the two viewer modes
 * print that line.
 */
#include "app/run_mode.h"

#include <gtest/gtest.h>

namespace ovrex::app {
namespace {

struct PrecedenceCase {
  Args args;
  RunMode expected;
};

TEST(RunModeChoice, HeadlessBeatsDesignerBeatsDebugBeatsMultiviewer) {
  // Each row's flags are in the order fullres, debug, designer, headless. The first two rows show
  // that fullres never changes the chosen mode on its own.
  const PrecedenceCase cases[] = {
      {{false, false, false, false}, RunMode::Multiviewer},
      {{true, false, false, false}, RunMode::Multiviewer},
      {{false, true, false, false}, RunMode::DebugViewer},
      {{true, true, false, false}, RunMode::DebugViewer},
      {{false, false, true, false}, RunMode::Designer},
      {{false, true, true, false}, RunMode::Designer},
      {{true, false, true, false}, RunMode::Designer},
      {{false, false, false, true}, RunMode::Headless},
      {{false, true, true, true}, RunMode::Headless},
  };
  for (const auto& c : cases) {
    // The four flags stream as digits to name the failing row; for example, 0110 means debug plus
    // designer.
    EXPECT_EQ(choose_run_mode(c.args), c.expected)
        << c.args.fullres << c.args.debug << c.args.designer << c.args.headless;
  }
}

TEST(RunModeBanner, ModeLineFollowsFullresOnlyInViewerModes) {
  const std::string proxy = "Mode: Proxy (low bandwidth) - use --fullres for full quality";
  const std::string full = "Mode: Full resolution (high bandwidth)";
  using Lines = std::vector<std::string>;
  // Default Args leave fullres false, so the multiviewer prints the proxy line.
  EXPECT_EQ(banner_lines(RunMode::Multiviewer, {}),
            (Lines{"=== Quarn | Ovrex - NDI Viewer ===", proxy, "Starting in Multiviewer Mode"}));
  EXPECT_EQ(banner_lines(RunMode::DebugViewer, {.fullres = true}),
            (Lines{"=== Quarn | Ovrex - NDI Viewer ===", full, "Starting in Debug Single Viewer Mode"}));
  EXPECT_EQ(banner_lines(RunMode::Designer, {.fullres = true}),
            (Lines{"=== Quarn | Ovrex - Layout Designer ==="}));
  EXPECT_EQ(banner_lines(RunMode::Headless, {.fullres = true}),
            (Lines{"=== Quarn | Ovrex - Headless Mode ===", "No GUI window. Control via Web API.",
                   "Shutdown: Ctrl+C or POST /api/shutdown"}));
}

}  // namespace
}  // namespace ovrex::app
