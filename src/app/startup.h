#pragma once
// The steps that prepare the process before the command line is parsed.

#include <filesystem>
#include <optional>

namespace ovrex::app {

// When the executable lies in a directory named exactly "MacOS" and its sibling "Resources"
// exists, makes that the working directory. Every failure is ignored.
void enter_bundle_resources(const std::optional<std::filesystem::path>& executable);

// Rotates "<data_dir>/logs/ovrex.log" to "ovrex-prev.log", opens a fresh "ovrex.log" for
// appending and makes standard error a duplicate of it; the standard error it replaced is kept
// for report_line (common/log.h). Returns the log path on success;
// nullopt (and nothing changed on standard error) on any failure.
std::optional<std::filesystem::path> redirect_stderr_to_log(
    const std::optional<std::filesystem::path>& data_dir);

}  // namespace ovrex::app
