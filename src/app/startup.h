#pragma once
// The steps that prepare the process before the command line is parsed.

#include <filesystem>
#include <optional>

#include "app/run_mode.h"

namespace ovrex::app {

// When the executable lies in a directory named exactly "MacOS" and its sibling "Resources"
// exists, makes that the working directory. Every failure is ignored.
void enter_bundle_resources(const std::optional<std::filesystem::path>& executable);

// The log of a run and the previous run's log of the same mode, file names in "<data_dir>/logs".
struct LogFileNames {
  const char* current;
  const char* previous;
};

// Each mode keeps a log of its own, so a mode started beside another never moves the log that
// one writes: the multiviewer (windowed or headless, the one instance that holds the profile's
// lock) writes "ovrex.log" and keeps "ovrex-prev.log"; the layout designer "ovrex-designer.log"
// and "ovrex-designer-prev.log"; the diagnostic viewer "ovrex-viewer.log" and
// "ovrex-viewer-prev.log".
LogFileNames log_file_names(RunMode mode);

// Rotates "<data_dir>/logs/<current>" to "<previous>", opens a fresh "<current>" for appending
// and makes standard error a duplicate of it; the standard error it replaced is kept for
// report_line (common/log.h). Returns the log path on success; nullopt (and nothing changed on
// standard error) on any failure.
std::optional<std::filesystem::path> redirect_stderr_to_log(const std::optional<std::filesystem::path>& data_dir,
                                                            const LogFileNames& names);

}  // namespace ovrex::app
